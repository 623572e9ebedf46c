/*
 * Places the frames of bodies and systems so that the connectors of their mates meet. A run
 * collects ranges, mates and frames, links the frames into a tree and sweeps a table of mates,
 * deepest common ancestor first, until no constraint is added; then it forces one open choice and
 * sweeps again. Each turn of a mate places a single free frame, closes a loop with two DOFs, or
 * notes a choice. Placements are kept in the frames during a run and written to the model at its
 * end. Settled mates sleep, so changes to DOFs or constraints must reach frameChanged.
 */
#include "mivra/Physics3D/Snap/Snap.h"

#include "mivra/Internal/Log.h"
#include "mivra/Math/AffineTransform.h"
#include "mivra/Math/Algebra.h"
#include "mivra/Math/Kernels.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Charges/Charge.h"
#include "mivra/Physics3D/Bodies/Body.h"
#include "mivra/Physics3D/Bodies/Kinematics.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/AdaptiveMateConnector.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Charges/RedirectedMateConnector.h"
#include "mivra/Physics3D/Interactions/Cylindrical.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/LinearRange.h"
#include "mivra/Physics3D/Interactions/Mate.h"
#include "mivra/Physics3D/Interactions/Prismatic.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"
#include "mivra/Physics3D/System.h"
#include "mivra/Physics3D/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

// Trace lines are formatted only when someone listens: the arguments (names, owners) cost
// allocations on every step of a run.
#define SNAP_TRACE(...)                                                              \
    do {                                                                             \
        if (spdlog::default_logger_raw()->should_log(spdlog::level::trace))          \
            MIVRA_LOG_TRACE(__VA_ARGS__);                                            \
    } while (0)

// A solver's failure: its general line with the mate's name, then the reason; written in the
// solver's own body (not a lambda) so that the trace names the solver's function.
#define SNAP_FAIL(general, reason)            \
    do {                                      \
        SNAP_TRACE(general, model.getName()); \
        SNAP_TRACE("{}", reason);             \
        return false;                         \
    } while (0)

namespace Mivra::Physics3D::Snap {

using Math::AffineTransform;
using Math::Quat;
using Math::Vec3;
using Math::Kernels::Q;
using Math::Kernels::Rigid;
using Math::Kernels::V3;
namespace K = Math::Kernels;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Angles beyond this many turns are first reduced by remainder, so the stepwise wraps stay short
// whatever a model writes into a range.
constexpr double kReduceBeyond = 256 * kTwoPi;
// Slack at both ends of a range, so that a value computed onto the limit is not refused for its
// rounding: 1.00000005 still passes a range that ends at 1.
constexpr double kRangeTolerance = 1e-07;
// A cosine: axes up to about 0.00045 radians, or 0.026 degrees, apart count as parallel.
constexpr double kParallel = 0.9999999;
// Also a cosine, but a looser one: directions up to about 0.014 radians, or 0.81 degrees, apart
// count as the same when DOFs are compared.
constexpr double kDOFAgreement = 0.9999;
// Lengths below this count as zero in the rotation solver, where they would be divided by or
// normalised.
constexpr double kShortest = 1.4901161193847656e-08;  // 2^-26
// The same kind of limit for the solver that turns and slides, applied to lengths projected into
// the circle's plane.
constexpr double kShortestRotateTranslate = 1e-07;

std::string nameOf(const Core::Object* object) { return object ? object->getName() : std::string(); }

// The model owns its objects for the whole run, and the solver never replaces one (it writes only
// their fields): the records of a run refer to them without sharing ownership, so copying such a
// reference during the passes, or letting the records go, never touches the model's objects.
template <typename T>
std::shared_ptr<T> borrowed(T* object) {
    // The aliasing constructor with an empty owner stores just the address: there is no control
    // block, use_count() is 0 and copies touch no counter. Nothing keeps the object alive, so the
    // result must not outlive the model.
    return std::shared_ptr<T>(std::shared_ptr<T>(), object);
}

// The owner of a frame's transform names the frame: a body's kinematics or a system.
std::string frameName(const FramePtr& frame) {
    if (!frame || !frame->transform) return std::string();
    return nameOf(frame->transform->getOwner().get());
}

// The solver computes on plain values with the Math kernels, in the same order as the Math
// operations they stand for; only what it writes into the model becomes Math objects.

// An absent position counts as the origin, an absent rotation as the identity.
Rigid partsOf(const Vec3* position, const Quat* rotation) {
    return {position ? K::load(*position) : V3{0.0, 0.0, 0.0},
            rotation ? K::load(*rotation) : Q{0.0, 0.0, 0.0, 1.0}};
}
Rigid partsOf(const Vec3Ptr& position, const std::shared_ptr<Quat>& rotation) {
    return partsOf(position.get(), rotation.get());
}

Rigid placementOf(const SnapFrame& frame) {
    // While a frame is held its own copy is the valid one and the model's transform may be out of
    // date, so code that needs a placement during a run has to read it here.
    if (frame.held) return frame.placement;
    return partsOf(frame.transform->m_position.get(), frame.transform->m_rotation.get());
}

Rigid inversePlacementOf(const SnapFrame& frame) { return K::inverse(placementOf(frame)); }

// This frame's placement in the coordinates of `target` (up to and including the root when
// `target` is empty or not an ancestor).
Rigid reduce(const SnapFrame& frame, const SnapFrame* target) {
    // A frame seen from itself is the identity; without this test the walk would miss the target
    // and go on to the root.
    if (target == &frame) return K::kIdentityRigid;
    Rigid result = placementOf(frame);
    // Each parent is composed on the left, so the innermost placement applies first. With plain
    // offsets, a frame at x = 1 in a parent at x = 2 ends at x = 3.
    for (const SnapFrame* f = frame.parent.get(); f && f != target; f = f->parent.get())
        result = K::compose(placementOf(*f), result);
    return result;
}

// Leads the other way from reduce: from the coordinates of the target into those of the frame. The
// inverse of a chain reverses its order, so the placement nearest the target has to be undone
// first.
Rigid reduceInverse(const SnapFrame& frame, const SnapFrame* target) {
    if (target == &frame) return K::kIdentityRigid;
    // The frames from `frame`'s parent up to, not including, `target`, composed from the top.
    thread_local std::vector<const SnapFrame*> chain;
    // The buffer survives between calls to spare an allocation and has to be emptied first. It can
    // be shared because nothing called below enters this function again.
    chain.clear();
    for (const SnapFrame* f = frame.parent.get(); f && f != target; f = f->parent.get())
        chain.push_back(f);
    // Starts at the top of the chain and puts each lower inverse on the left; the frame's own
    // inverse comes last, as the leftmost factor.
    Rigid result = K::kIdentityRigid;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        result = K::compose(inversePlacementOf(**it), result);
    return K::compose(inversePlacementOf(frame), result);
}

// An operand the Math operation would require, with its message when it is empty.
V3 pointOf(const Vec3Ptr& point) {
    return K::load(K::require(point, "Math::AffineTransform::transformVec3Point", "point"));
}
V3 directionOf(const Vec3Ptr& direction) {
    return K::load(K::require(direction, "Math::AffineTransform::transformVec3Vector", "direction"));
}

TransformPtr transformOf(const Rigid& t) {
    return AffineTransform::from(K::make(t.position), K::make(t.rotation));
}

// The local transform of a connector: its axes and its position.
Rigid connectorLocal(const ConnectorPtr& connector) {
    // The main axis becomes the local z axis and the normal the local x axis. Both are required,
    // whereas an absent position stands for the origin.
    static constexpr const char* kOperation = "Math::AffineTransform::fromAxes";
    const V3 z = K::load(K::require(connector->main_axis(), kOperation, "z_axis"));
    const V3 x = K::load(K::require(connector->normal(), kOperation, "x_axis"));
    const Q rotation = K::fromAxes(z, x);
    auto position = connector->position();
    return {position ? K::load(*position) : V3{0.0, 0.0, 0.0}, rotation};
}

Rigid connectorLocal(const ConnectorGeometry& geometry) {
    return {geometry.position, K::fromAxes(geometry.mainAxis, geometry.normal)};
}

// Reads what the passes need of a connector the solver never writes; false for a redirected or
// an adaptive connector, and for one lacking a part.
bool readGeometry(const Charges::MateConnector& connector, ConnectorGeometry& out) {
    const Vec3* position = connector.m_position.get();
    const Vec3* mainAxis = connector.m_main_axis.get();
    const Vec3* normal = connector.m_normal.get();
    if (!position || !mainAxis || !normal) return false;
    out = {K::load(*position), K::load(*mainAxis), K::load(*normal)};
    return true;
}

// At a few thousand links the model no longer fits the cache, and each object a sweep reads
// waits on memory. The sweeps over the model ask for what they read a few entries ahead, one
// link of each pointer chain per stage, so that those waits overlap.
void prefetch(const void* at) { __builtin_prefetch(at); }
// An object's first line (its class) and the lines of its owner and of the fields its class
// adds; a hint only, so an object of another class costs a wasted request at most.
void prefetchObject(const Core::Object* object) {
    if (!object) return;
    const char* at = reinterpret_cast<const char*>(object);
    prefetch(at);
    prefetch(at + sizeof(Core::Object) - 24);
    prefetch(at + sizeof(Core::Object) + 40);
}
void prefetchVec3(const Vec3* v) {
    if (v) prefetch(&v->m_x);
}

// What collection asks of an object's class.
enum ClassBits : std::uint32_t {
    // The bits combine, since they are set by dynamic casts: a redirected connector carries
    // kConnectorClass as well as kRedirectedClass. Tests therefore use a mask and not equality.
    kRotationalRangeClass = 1u << 0,
    kLinearRangeClass = 1u << 1,
    kSystemClass = 1u << 2,
    kMateClass = 1u << 3,
    kBodyClass = 1u << 4,
    kConnectorClass = 1u << 5,
    kRedirectedClass = 1u << 6,
    kAdaptiveClass = 1u << 7,
    kHingeClass = 1u << 8,
    kPrismaticClass = 1u << 9,
    kCylindricalClass = 1u << 10,
    kKinematicsClass = 1u << 11,
};

bool componentsDefault(const Core::Object& object, std::initializer_list<const char*> keys) {
    // One changed key is enough for false, so a position with just its x set counts as given.
    for (const char* key : keys)
        if (!object.isDefault(key)) return false;
    return true;
}

// Wraps into [-pi, pi] step by step; a non-finite value is returned as it is and a huge one is
// reduced by remainder first.
double wrapAngle(double a) {
    // An infinity stays infinite however many turns are added, so the loops below would not end
    // for it.
    if (!std::isfinite(a)) return a;
    // The remainder already lies within half a turn of zero, so the loops have at most a rounding
    // error left to correct. Ordinary angles skip this and go stepwise: 4.0 becomes 4.0 - 6.2832 =
    // -2.2832.
    if (std::fabs(a) > kReduceBeyond) a = std::remainder(a, kTwoPi);
    while (a < -kPi) a = a + kTwoPi;
    while (a > kPi) a = a - kTwoPi;
    return a;
}

// The unsigned angle on the circle for a distance |a - m| that may span several turns.
double foldDistance(double dist) {
    // Expects a distance that is not negative. 5.0 folds to |5.0 - 6.2832| = 1.2832; 10.0 needs
    // two steps, by way of 3.7168 to 2.5664. The result lies between 0 and pi, and a non-finite
    // distance is returned as it is.
    if (!std::isfinite(dist)) return dist;
    if (dist > kReduceBeyond) dist = std::fabs(std::remainder(dist, kTwoPi));
    while (dist > kPi) dist = std::fabs(dist - kTwoPi);
    return dist;
}

std::vector<ConnectorPtr> connectorsOf(const Interactions::Mate& mate) { return mate.charges(); }

ConnectorPtr connectorAt(const std::vector<ConnectorPtr>& connectors, std::size_t i) {
    // A missing connector becomes an empty pointer, which connectorFrame turns into an empty
    // frame, so callers need no check of the count of their own.
    return i < connectors.size() ? connectors[i] : ConnectorPtr();
}

bool sameObject(const Core::Object* a, const Core::Object* b) { return a == b; }

// The frame below `common` on the way up from `frame` (the top of the way when `common` is not
// on it).
FramePtr childOnTheWay(const FramePtr& frame, const FramePtr& common) {
    // Walks over the addresses of the parent links, so no reference is counted on the way; one
    // copy is made for the result. A frame that is itself `common` does not meet it above, and the
    // walk then ends at the root.
    const FramePtr* at = &frame;
    while (*at && (*at)->parent && (*at)->parent != common) at = &(*at)->parent;
    return *at;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records and the frame tree

SnapFrame::SnapFrame(std::shared_ptr<Transform> t) : transform(std::move(t)) {
    // A frame is free when neither its position nor its rotation was given a value other than the
    // default. One changed component of either makes it not free, and snap then enters it as
    // fixed.
    if (!transform) return;
    const Vec3* position = transform->m_position.get();
    const Quat* rotation = transform->m_rotation.get();
    const bool positionGiven = position && !componentsDefault(*position, {"x", "y", "z"});
    const bool rotationGiven = rotation && !componentsDefault(*rotation, {"x", "y", "z", "w"});
    free = !positionGiven && !rotationGiven;
    // This copy is what collectedFrame marks as read, which lets snap hold the frame without
    // reading the transform again.
    placement = partsOf(position, rotation);
}

TransformPtr SnapFrame::reduceTo(const FramePtr& target) const {
    return transformOf(reduce(*this, target.get()));
}

TransformPtr SnapFrame::reduceInverseTo(const FramePtr& target) const {
    return transformOf(reduceInverse(*this, target.get()));
}

// Takes the two parts out of the transform and hands them on; the model receives these objects and
// not copies made here.
void SnapFrame::updateTransform(const TransformPtr& placement) {
    updateTransform(placement->position(), placement->rotation());
}

void SnapFrame::updateTransform(const Rigid& placement) {
    // Outside a run the placement goes straight to the model as new Math objects. Inside a run the
    // frame's copy and its two flags change, and the model is left for writeBack.
    if (!held) {
        updateTransform(K::make(placement.position), K::make(placement.rotation));
        return;
    }
    this->placement = placement;
    positionChanged = rotationChanged = true;
    const V3& p = placement.position;
    const Q& r = placement.rotation;
    SNAP_TRACE("Updating transform of {}: {} {} {} {} {} {} {}",
               nameOf(transform->getOwner().get()), p.x, p.y, p.z, r.x, r.y, r.z, r.w);
}

void SnapFrame::updateTransform(const Vec3Ptr& position, const std::shared_ptr<Quat>& rotation) {
    transform->setDynamic("position", Core::Any::fromObject(position));
    transform->setDynamic("rotation", Core::Any::fromObject(rotation));
    if (held) {
        // The model holds the placement again.
        placement = partsOf(position, rotation);
        // Clearing the flags matters: with a flag still set, writeBack would replace the objects
        // just stored by new ones.
        positionChanged = rotationChanged = false;
    }
    SNAP_TRACE("Updating transform of {}: {} {} {} {} {} {} {}",
               nameOf(transform->getOwner().get()), position->x(), position->y(), position->z(),
               rotation->x(), rotation->y(), rotation->z(), rotation->w());
}

// Moves the frame in the coordinates of its parent and leaves the rotation alone, so that a held
// frame marks its position as changed and nothing else. The offset is required; an absent position
// counts as the origin.
void SnapFrame::translate(const Vec3Ptr& offset) {
    auto current = held ? Vec3Ptr() : transform->position();
    const V3 by = K::load(K::right(offset, "Math::operator_+::Math.Vec3::Math.Vec3"));
    if (held) {
        placement.position = K::add(placement.position, by);
        positionChanged = true;
        const V3& moved = placement.position;
        SNAP_TRACE("Updating transform of {}: {} {} {}", nameOf(transform->getOwner().get()),
                   moved.x, moved.y, moved.z);
        return;
    }
    auto moved = K::make(K::add(current ? K::load(*current) : V3{0.0, 0.0, 0.0}, by));
    transform->setDynamic("position", Core::Any::fromObject(moved));
    SNAP_TRACE("Updating transform of {}: {} {} {}", nameOf(transform->getOwner().get()),
               moved->x(), moved->y(), moved->z());
}

// Makes the frame's copy the valid placement, starting from what the model holds now. From here
// until writeBack, a change made directly to the transform would go unnoticed.
void SnapFrame::hold() {
    placement = partsOf(transform->m_position.get(), transform->m_rotation.get());
    positionChanged = rotationChanged = false;
    held = true;
}

// Ends the hold and puts into the model just the parts that changed, so untouched position and
// rotation objects stay the same ones and an absent part stays absent. A second call finds nothing
// held and returns.
void SnapFrame::writeBack() {
    if (!held) return;
    held = false;
    // The short way is taken for exactly Transform. A derived class may do more in setDynamic, so
    // it gets the full call.
    if (typeid(*transform) == typeid(Transform)) {
        // What Transform::setDynamic does with a new position or rotation object, without the
        // trip through a key and a value of any kind.
        if (positionChanged) transform->m_position = K::make(placement.position);
        if (rotationChanged) transform->m_rotation = K::make(placement.rotation);
    } else {
        if (positionChanged)
            transform->setDynamic("position", Core::Any::fromObject(K::make(placement.position)));
        if (rotationChanged)
            transform->setDynamic("rotation", Core::Any::fromObject(K::make(placement.rotation)));
    }
    positionChanged = rotationChanged = false;
}

SnapDOF::SnapDOF(SnapDOFType type, SnapDOFAxis axis, ConnectorPtr connector, FramePtr frame,
                 SnapMatePtr mate)
    : type(type), axis(axis), connector(std::move(connector)), frame(std::move(frame)),
      mate(std::move(mate)) {}

void SnapDOF::addRotationalRanges(const RotationalRangeSet& ranges) {
    for (auto* range : ranges) rotationalRanges.insert(range);
}

void SnapDOF::addLinearRanges(const LinearRangeSet& ranges) {
    for (auto* range : ranges) linearRanges.insert(range);
}

SnapMate::SnapMate(std::shared_ptr<Interactions::Mate> m) : mate(std::move(m)) {}

FramePtr findCommonAncestor(const FramePtr& a, const FramePtr& b) {
    // The recursion of the definition, unrolled: each step moves at least one frame up. The walk
    // goes through the links themselves, each frame held by the one below it.
    const FramePtr* x = &a;
    const FramePtr* y = &b;
    while (*x && *y) {
        // Needs the depths that linkFrameTree sets. The deeper of the two climbs until both are
        // level, then they climb together: with depths 3 and 1, the first goes up two steps before
        // the second moves. Frames of separate trees, or an empty one, give an empty result.
        if (*x == *y) return *x;
        if ((*x)->depth == (*y)->depth) {
            x = &(*x)->parent;
            y = &(*y)->parent;
        } else if ((*y)->depth < (*x)->depth) {
            x = &(*x)->parent;
        } else {
            y = &(*y)->parent;
        }
    }
    return FramePtr();
}

Snap::Snap() = default;

Snap::~Snap() {
    // The records own one another in rings (a frame and its DOFs, a mate record and its pending
    // DOF): every link between records is cut, so that all of them go with the solver, and a
    // record a caller still holds keeps its own fields but no way back into the run.
    auto cut = [](SnapDOF& dof) {
        // A DOF refers to its frame, to the mate that made it and to its connector's frame; these
        // three are the links that would close a ring.
        dof.frame.reset();
        dof.mate.reset();
        dof.connectorFrame.reset();
    };
    for (const auto& entry : mates) {
        SnapMate* record = entry.second.get();
        if (!record) continue;
        if (record->pendingDOF) cut(*record->pendingDOF);
        record->pendingFrame.reset();
        record->pendingDOF.reset();
        record->ancestor.reset();
    }
    for (const auto& entry : frames) {
        SnapFrame* frame = entry.second.get();
        if (!frame) continue;
        for (const auto& dof : frame->dofs)
            if (dof) cut(*dof);
        frame->dofs.clear();
        frame->parent.reset();
    }
}

// Tells whether everything from `start` up to, not including, `stop` has its final place: no free
// frame without a constraint and no DOF still open. An empty `stop` means up to the root, and an
// empty `start` counts as settled.
bool Snap::isFullySnapped(const FramePtr& start, const FramePtr& stop) const {
    for (const SnapFrame* f = start.get(); f && f != stop.get(); f = f->parent.get()) {
        if (f->free && !f->constrained) return false;
        for (const auto& dof : f->dofs)
            if (!dof->used) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Range tests

double transform_to_unit_circle(double angle) { return wrapAngle(angle); }

double sign(double x) {
    if (x < 0) return -1.0;
    if (x > 0) return 1.0;
    return 0.0;
}

// Both limits are widened by the tolerance. A range whose start lies beyond its end by more than
// twice that amount refuses every ordinary position.
bool Snap::insideLinearRange(Interactions::LinearRange* range, double position) const {
    if (range->start() - kRangeTolerance > position) return false;
    if (position > range->end() + kRangeTolerance) return false;
    return true;
}

bool Snap::insideRotationalRange(Interactions::RotationalRange* range, double angle) const {
    const double start = range->start();
    const double end = range->end();
    // Comparing with the middle and the half width lets a range run across pi. For 3.0 to 3.6 the
    // middle 3.3 wraps to -2.983 and the half width is 0.3; the angle 3.1 is 6.083 away, which
    // folds to 0.2 and is accepted.
    const double mid = (start + end) * 0.5;
    const double half = end - mid;
    const double m = transform_to_unit_circle(mid);
    // The folded distance does not exceed pi, so a range at least a full turn wide accepts all
    // finite angles.
    const double dist = foldDistance(std::fabs(angle - m));
    // Rejects only on a comparison that holds, so a NaN angle is accepted.
    return !(dist > half + kRangeTolerance);
}

namespace {

// Whether the range accepts the angle from `from` to `to` about `axis`, turned by `rotation`.
bool rotationalRangeAccepts(const Snap& snap, Interactions::RotationalRange* range, const V3& from,
                            const V3& to, const V3& axis, double rotation) {
    // theta is the angle the connectors have now, and `rotation` is what a planned move would add.
    // Their sum can leave the circle, as 3.0 + 0.5 does, and is wrapped to -2.783 before the test.
    const double theta = K::angleBetween(from, to, axis);
    return snap.insideRotationalRange(range, transform_to_unit_circle(theta + rotation));
}

}  // namespace

// The form for Math objects: each operand must be present, and the answer comes from the same test
// the solvers use on plain values.
bool Snap::validateRotationalRange(Interactions::RotationalRange* range, const Vec3Ptr& from,
                                   const Vec3Ptr& to, const Vec3Ptr& axis,
                                   double rotation) const {
    static constexpr const char* kOperation = "Math::Vec3::angleBetweenVectors";
    const V3 a = K::load(K::require(from, kOperation, "a"));
    const V3 b = K::load(K::require(to, kOperation, "b"));
    return rotationalRangeAccepts(*this, range, a, b,
                                  K::load(K::require(axis, kOperation, "reference")), rotation);
}

// A mate's first two connectors with the transforms that lead from their frames into their common
// ancestor, which makes their points and axes comparable.
struct Snap::JointPose {
    ConnectorPtr first, second;
    Rigid toCommon0, toCommon1;
};

// Works out the pose from the current placements at each call, so it is right after a move as
// well. On false the transforms are not filled. Without a common ancestor each side is reduced to
// its own root.
bool Snap::jointPose(const SnapMate& mate, JointPose& pose) const {
    const auto connectors = connectorsOf(*mate.mate);
    pose.first = connectorAt(connectors, 0);
    pose.second = connectorAt(connectors, 1);
    auto f0 = connectorFrame(pose.first);
    auto f1 = connectorFrame(pose.second);
    if (!f0 || !f1) return false;
    auto common = findCommonAncestor(f0, f1);
    pose.toCommon0 = reduce(*f0, common.get());
    pose.toCommon1 = reduce(*f1, common.get());
    return true;
}

bool Snap::validateLinearRange(Interactions::LinearRange* range, const SnapMatePtr& mate,
                               double translation) const {
    JointPose pose;
    // Without both frames there is no offset to test, and the range counts as violated.
    if (!jointPose(*mate, pose)) return false;
    const V3 p0 = K::transformPoint(pose.toCommon0, pointOf(pose.first->position()));
    const V3 p1 = K::transformPoint(pose.toCommon1, pointOf(pose.second->position()));
    const V3 n = K::transformVector(pose.toCommon0, directionOf(pose.first->main_axis()));
    const V3 delta = K::sub(p1, p0);
    const V3 across = K::sub(delta, K::scale(n, K::dot(delta, n)));
    return insideLinearRange(range, K::length(across) + translation);
}

// ---------------------------------------------------------------------------------------------
// Redirected and adaptive connectors

const SnapFrame* Snap::frameOfConnector(const SnapDOF& dof) const {
    // A DOF made during a run carries its connector's frame; otherwise the frame is looked up. The
    // plain pointer outlives the temporary returned by the lookup because `frames` goes on holding
    // the frame.
    return dof.connectorFrame ? dof.connectorFrame.get() : connectorFrame(dof.connector).get();
}

// Finds the frame whose coordinates the connector's position and axes are given in. Normally that
// is its owner's; for a redirected connector it is the redirected parent's, unless the caller asks
// for the owner's own frame.
FramePtr Snap::connectorFrame(const ConnectorPtr& connector, bool ownFrameOnly) const {
    if (!connector) return FramePtr();
    auto owner = connector->getOwner();
    FramePtr frame = owner ? frames.find(owner.get()) : FramePtr();
    if (!ownFrameOnly) {
        if (auto* redirected = dynamic_cast<Charges::RedirectedMateConnector*>(connector.get())) {
            auto parent = redirected->redirected_parent();
            // A redirected connector without a parent, or with one that has no frame, gets an
            // empty result; it does not fall back to its owner.
            frame = parent ? frames.find(parent.get()) : FramePtr();
        }
    }
    return frame;
}

TransformPtr Snap::computeConnectorLocalTransform(const ConnectorPtr& connector) const {
    return AffineTransform::fromAxes(connector->main_axis(), connector->normal(),
                                     connector->position());
}

// Answers with the branch of the first connector just below the ancestor it shares with the second
// one, which is the highest frame on its side that can move against the other side.
FramePtr Snap::findCommonAncestorChildFrame(const ConnectorPtr& connector1,
                                            const ConnectorPtr& connector2) const {
    auto f1 = connectorFrame(connector1);
    return childOnTheWay(f1, findCommonAncestor(f1, connectorFrame(connector2)));
}

bool Snap::hasUnhandledRedirectedConnector(Interactions::Mate* mate) const {
    const auto connectors = connectorsOf(*mate);
    for (std::size_t i = 0; i < 2; ++i) {
        auto redirected =
            std::dynamic_pointer_cast<Charges::RedirectedMateConnector>(connectorAt(connectors, i));
        // Handled connectors stay in the set, so a connector that two mates use blocks just until
        // one of them has handled it.
        if (redirected && !handledRedirectedConnectors.contains(redirected)) return true;
    }
    return false;
}

// Rewrites the mate's redirected connectors, each one at most once: its position is read in the
// owner's coordinates and stored in the parent's, so a second rewrite would move it again. One
// connector may succeed now and the other at a later turn; the result is true once neither is
// left.
bool Snap::handleRedirectedConnectors(Interactions::Mate* mate) {
    const auto connectors = connectorsOf(*mate);
    for (std::size_t i = 0; i < 2; ++i) {
        auto redirected =
            std::dynamic_pointer_cast<Charges::RedirectedMateConnector>(connectorAt(connectors, i));
        if (!redirected || handledRedirectedConnectors.contains(redirected)) continue;
        if (redirectLocalTransform(redirected)) handledRedirectedConnectors.insert(redirected);
    }
    return !hasUnhandledRedirectedConnector(mate);
}

// Expresses the connector in the frame of its redirected parent while keeping its place in space.
// The position goes up from the owner's frame to the common ancestor and down again to the
// parent's, and the rotation of that same chain turns both axes.
bool Snap::redirectLocalTransform(
    const std::shared_ptr<Charges::RedirectedMateConnector>& connector) {
    if (!connector || !connector->main_axis() || !connector->normal()) return false;
    auto ownFrame = connectorFrame(connector, true);
    auto parent = connector->redirected_parent();
    auto parentFrame = parent ? frames.find(parent.get()) : FramePtr();
    if (!ownFrame || !parentFrame) return false;
    auto common = findCommonAncestor(ownFrame, parentFrame);
    // The new numbers hold for the present placements of both branches. If a frame on either
    // branch could still move, they would be wrong afterwards, so the step waits until both are
    // settled.
    if (!isFullySnapped(ownFrame, common) || !isFullySnapped(parentFrame, common)) return false;
    const Rigid z = K::compose(
        reduceInverse(*parentFrame, common.get()),
        K::compose(reduce(*ownFrame, common.get()), partsOf(connector->position(), nullptr)));
    updateConnectorTransform(connector, z, connector->main_axis(), connector->normal());
    return true;
}

bool Snap::hasAdaptiveConnector(Interactions::Mate* mate) const {
    const auto connectors = connectorsOf(*mate);
    for (std::size_t i = 0; i < 2; ++i)
        if (dynamic_cast<Charges::AdaptiveMateConnector*>(connectorAt(connectors, i).get()))
            return true;
    return false;
}

// Closes the mate by moving the connector and not a frame: the adaptive connector takes the
// position and the axes of the other one, expressed in its own frame. If both are adaptive, the
// first is the one that moves.
bool Snap::handleAdaptiveConnector(Interactions::Mate* mate) {
    const auto connectors = connectorsOf(*mate);
    auto c0 = connectorAt(connectors, 0);
    auto c1 = connectorAt(connectors, 1);
    ConnectorPtr moving, other;
    if (dynamic_cast<Charges::AdaptiveMateConnector*>(c0.get())) {
        moving = c0;
        other = c1;
    } else if (dynamic_cast<Charges::AdaptiveMateConnector*>(c1.get())) {
        moving = c1;
        other = c0;
    } else {
        return false;
    }
    // The other connector supplies both axes, so without them there is nothing to copy. Its
    // position may be absent and then counts as the origin of its frame.
    if (!other || !other->main_axis() || !other->normal()) return false;
    auto movingFrame = connectorFrame(moving);
    auto otherFrame = connectorFrame(other);
    if (!movingFrame || !otherFrame) return false;
    auto common = findCommonAncestor(movingFrame, otherFrame);
    // Leads from the other connector's position up to the common ancestor and down into the frame
    // of the connector that moves.
    const Rigid z = K::compose(
        reduceInverse(*movingFrame, common.get()),
        K::compose(reduce(*otherFrame, common.get()), partsOf(other->position(), nullptr)));
    updateConnectorTransform(moving, z, other->main_axis(), other->normal());
    return true;
}

void Snap::updateConnectorTransform(const ConnectorPtr& connector, const TransformPtr& transform,
                                    const Vec3Ptr& mainAxis, const Vec3Ptr& normal) {
    // All four are needed. Leaving before the first write keeps a connector from getting a new
    // position with its old axes.
    if (!connector || !transform || !mainAxis || !normal) return;
    connector->setDynamic("position", Core::Any::fromObject(transform->position()));
    connector->setDynamic("main_axis",
                          Core::Any::fromObject(transform->transformVec3Vector(mainAxis)->normal()));
    connector->setDynamic("normal",
                          Core::Any::fromObject(transform->transformVec3Vector(normal)->normal()));
}

void Snap::updateConnectorTransform(const ConnectorPtr& connector, const Rigid& transform,
                                    const Vec3Ptr& mainAxis, const Vec3Ptr& normal) {
    // The same update from plain values. The axes turn with the rotation of the transform, ignore
    // its position and are brought to unit length again.
    if (!connector || !mainAxis || !normal) return;
    connector->setDynamic("position", Core::Any::fromObject(K::make(transform.position)));
    connector->setDynamic("main_axis", Core::Any::fromObject(K::make(
                                           K::normal(K::transformVector(transform, K::load(*mainAxis))))));
    connector->setDynamic("normal", Core::Any::fromObject(K::make(
                                        K::normal(K::transformVector(transform, K::load(*normal))))));
}

// ---------------------------------------------------------------------------------------------
// Rotation solver

void Snap::rotateFrame(double angle, const DOFPtr& dof) const {
    const auto& frame = dof->frame;
    const auto& connector = dof->connector;
    const SnapFrame* connectorFrame_ = frameOfConnector(*dof);
    if (!frame || !connectorFrame_) return;
    const Rigid toParent = reduce(*connectorFrame_, frame->parent.get());
    // For a connector the solver does not write, the values read at collection save the way
    // through the model. Redirected and adaptive connectors have no such copy and are read now.
    const auto* geometry = dof->knownGeometry();
    const V3 centre =
        K::transformPoint(toParent, geometry ? geometry->position : pointOf(connector->position()));
    const V3 axis = K::transformVector(
        toParent, geometry ? geometry->mainAxis : directionOf(connector->main_axis()));
    SNAP_TRACE("Rotating {} degrees {}", nameOf(frame->transform.get()), angle);
    const Rigid turn{V3{0.0, 0.0, 0.0}, K::angleAxis(angle, axis)};
    // Chosen so that shift and turn together leave the centre where it was: R * c + (c - R * c) =
    // c.
    const Rigid shift{K::sub(centre, K::transformVector(turn, centre)),
                      K::angleAxis(0, V3{1.0, 0.0, 0.0})};
    // compose applies its right operand first: the frame takes its old placement, is turned about
    // the parent's origin and is then shifted back onto the centre.
    frame->updateTransform(K::compose(K::compose(shift, turn), placementOf(*frame)));
}

// Checks the ranges of the joint that created the DOF, as opposed to those of the mate being
// closed. The joint's present angle is measured anew and the planned rotation added. No ranges
// means no limit; a pose that cannot be formed is a refusal.
bool Snap::jointRangesAccept(const DOFPtr& dof, double rotation) const {
    if (dof->rotationalRanges.empty()) return true;
    JointPose pose;
    if (!jointPose(*dof->mate, pose)) return false;
    const V3 n0 = K::transformVector(pose.toCommon0, directionOf(pose.first->normal()));
    const V3 n1 = K::transformVector(pose.toCommon1, directionOf(pose.second->normal()));
    const V3 a0 = K::transformVector(pose.toCommon0, directionOf(pose.first->main_axis()));
    // The angle runs from the first connector to the second, so turning the first side forward
    // makes it smaller: 0.3 counts as -0.3 there. The comparison is one of addresses, so a
    // borrowed reference equals an owning one to the same connector.
    const double signedRotation = dof->connector == pose.first ? -rotation : rotation;
    for (auto* range : dof->rotationalRanges)
        if (!rotationalRangeAccepts(*this, range, n0, n1, a0, signedRotation)) return false;
    return true;
}

// Decides on a pair of angles without moving anything. For the mate being closed the change is the
// difference of the two, so -0.1 and 0.4 count as 0.5; the joints behind the DOFs each see their
// own angle.
bool Snap::validateAngles(double angle0, double angle1, const Rigid& transform0,
                          const Rigid& transform1, const SnapMatePtr& mate, const DOFPtr& dof0,
                          const DOFPtr& dof1, const ConnectorPtr& connector0,
                          const ConnectorPtr& connector1) const {
    const V3 axis = K::transformVector(transform0, directionOf(dof0->connector->main_axis()));
    if (!mate->rotationalRanges.empty()) {
        const V3 n0 = K::transformVector(transform0, directionOf(connector0->normal()));
        const V3 n1 = K::transformVector(transform1, directionOf(connector1->normal()));
        for (auto* range : mate->rotationalRanges)
            if (!rotationalRangeAccepts(*this, range, n0, n1, axis, angle1 - angle0)) return false;
    }
    return jointRangesAccept(dof0, angle0) && jointRangesAccept(dof1, angle1);
}

// Closes a loop with one hinge-like DOF on either side, by intersecting the circles on which the
// two connectors travel. The checks before the loop refuse poses without a usable intersection,
// and the frames are changed once one solution has passed all ranges.
bool Snap::rotateFrames(const DOFPtr& dof0, const DOFPtr& dof1, const SnapMatePtr& mate) const {
    const auto& model = *mate->mate;
    const auto connectors = connectorsOf(model);
    auto c0 = connectorAt(connectors, 0);
    auto c1 = connectorAt(connectors, 1);
    auto f0 = connectorFrame(c0);
    auto f1 = connectorFrame(c1);
#define FAIL(reason) SNAP_FAIL("SNAP failed to rotated frames for mate: {}", reason)

    // Covers the frames of both connectors and of both DOFs, so that all points and axes below
    // share one set of coordinates.
    auto common = findCommonAncestor(
        findCommonAncestor(dof0->frame, dof1->frame),
        findCommonAncestor(findCommonAncestor(f0, dof1->frame), findCommonAncestor(f1, dof0->frame)));
    const SnapFrame* g0 = frameOfConnector(*dof0);
    const SnapFrame* g1 = frameOfConnector(*dof1);
    // An empty f0 or f1 makes `common` empty as well, which is why the reductions below can
    // dereference them.
    if (!common || !g0 || !g1) {
        SNAP_TRACE("SNAP failed to rotated frames for mate: {}", model.getName());
        SNAP_TRACE("{}, {}, {} and {} does not have a common ancestor", nameOf(c0.get()),
                   nameOf(c1.get()), nameOf(dof0->connector.get()), nameOf(dof1->connector.get()));
        return false;
    }
    const Rigid tg0 = reduce(*g0, common.get());
    const Rigid tg1 = reduce(*g1, common.get());
    const Rigid tf0 = reduce(*f0, common.get());
    const Rigid tf1 = reduce(*f1, common.get());

    const V3 o0 = K::transformPoint(tg0, pointOf(dof0->connector->position()));
    const V3 o1 = K::transformPoint(tg1, pointOf(dof1->connector->position()));
    const V3 k0 = K::normal(K::transformVector(tg0, directionOf(dof0->connector->main_axis())));
    const V3 k1 = K::normal(K::transformVector(tg1, directionOf(dof1->connector->main_axis())));
    // The absolute value lets the two DOF axes point against each other; the circles still lie in
    // parallel planes.
    if (std::fabs(K::dot(k0, k1)) < kParallel)
        FAIL("Rotation axes of the rotational degrees of freedom are not parallel.");

    const V3 e0 = K::normal(K::transformVector(tf0, directionOf(c0->main_axis())));
    const V3 e1 = K::normal(K::transformVector(tf1, directionOf(c1->main_axis())));
    // Here the sign counts: turning about the DOF axes cannot flip a connector whose main axis
    // points the other way.
    if (K::dot(e0, e1) < kParallel)
        FAIL("Rotation axes of the mate connectors does not point in the same direction");

    auto project = [&](const V3& v) { return K::sub(v, K::scale(k0, K::dot(k0, v))); };
    const V3 m0 = K::transformPoint(tf0, pointOf(c0->position()));
    const V3 m1 = K::transformPoint(tf1, pointOf(c1->position()));
    const V3 rho0 = K::sub(project(m0), project(o0));
    const V3 rho1 = K::sub(project(m1), project(o1));
    const double r0 = K::length(rho0);
    const double r1 = K::length(rho1);
    // A connector on its own axis of rotation stays where it is however far the frame turns.
    if (r0 < kShortest || r1 < kShortest) FAIL("Zero radius rotation is not possible");

    const V3 delta = K::sub(o1, o0);
    const double d = K::length(delta);
    if (d < kShortest) FAIL("Rotate frames failed since both rotation centers are the same");
    const V3 u = K::divide(delta, d);

    // One circle lies inside the other. Radii 5 and 1 with the centres 2 apart fail, since 5 is
    // more than 1 + 2.
    if (std::max(r0, r1) > std::min(r0, r1) + d)
        FAIL("Rotate frames did not reach, too close to each other");
    if (d > r0 + r1) {
        SNAP_TRACE("Rotate frames did not reach, too far apart");
        return false;
    }
    // Distance from o0 along the line of centres to the chord through both meeting points. Two
    // radii of 2 with the centres 2 apart give x = 4 / 4 = 1 and h = sqrt(4 - 1) = 1.732.
    const double x = (d * d + (r0 * r0 - r1 * r1)) / (d + d);
    const double h2 = r0 * r0 - x * x;
    // Circles that just touch are refused too: radii 2 and 3 at distance 5 give x = 2 and h2 = 0.
    if (h2 <= 0) FAIL("Unsolvable second degree equation");
    const double h = std::sqrt(h2);
    const V3 w = K::normal(K::cross(u, k0));
    // The two solutions mirror each other in the line of centres. They are directions from o0,
    // which is why the loop scales them by r0 again.
    const V3 candidates[2] = {K::normal(K::add(K::scale(w, h), K::scale(u, x))),
                              K::normal(K::sub(K::scale(u, x), K::scale(w, h)))};

    // The order decides between two valid poses: the solution on the side of w is taken if it
    // passes, and the other is then not looked at.
    for (const auto& s : candidates) {
        const V3 meeting = K::add(o0, K::scale(s, r0));
        const V3 t = K::normal(K::sub(meeting, o1));
        const double alpha = K::angleBetween(rho0, s, k0);
        // Measured about the second DOF's own axis, the one rotateFrame will use, so the sign is
        // right even if k1 points against k0.
        const double beta = K::angleBetween(rho1, t, k1);
        if (validateAngles(alpha, beta, tg0, tg1, mate, dof0, dof1, c0, c1)) {
            rotateFrame(alpha, dof0);
            rotateFrame(beta, dof1);
            return true;
        }
    }
    SNAP_TRACE("SNAP failed to rotate frames for mate: {}, due to range limits", model.getName());
    return false;
#undef FAIL
}

// ---------------------------------------------------------------------------------------------
// Rotation and translation solver

bool Snap::axisInParent(const DOFPtr& dof, V3& out) const {
    const SnapFrame* frame = frameOfConnector(*dof);
    if (!frame || !dof->frame) return false;
    out = K::transformVector(reduce(*frame, dof->frame->parent.get()),
                             directionOf(dof->connector->main_axis()));
    return true;
}

// Slides the frame along its joint's axis. The axis is worked out from the placements at the time
// of the call, and the frame keeps its rotation.
void Snap::translateFrame(double distance, const DOFPtr& linear) const {
    V3 axis;
    if (!axisInParent(linear, axis)) return;
    const Rigid shift{K::scale(axis, distance), Q{0.0, 0.0, 0.0, 1.0}};
    linear->frame->updateTransform(K::compose(shift, placementOf(*linear->frame)));
}

// The counterpart of validateAngles for one turn and one slide. It has to pass before either frame
// is touched, because neither move is taken back afterwards.
bool Snap::validateAngleAndDistance(double angle, double distance, const Rigid& transformA,
                                    const Rigid& transformB, const SnapMatePtr& mate,
                                    const DOFPtr& rotational, const DOFPtr& linear,
                                    const ConnectorPtr& connectorA,
                                    const ConnectorPtr& connectorB) const {
    if (!linear->linearRanges.empty()) {
        const auto own = connectorsOf(*linear->mate->mate);
        // The slide is counted from the joint's first connector to its second, so moving the first
        // one's side turns the sign round.
        const double signedDistance =
            linear->connector == connectorAt(own, 1) ? distance : -distance;
        for (auto* range : linear->linearRanges)
            if (!validateLinearRange(range, linear->mate, signedDistance)) return false;
    }
    if (!mate->rotationalRanges.empty()) {
        const V3 nA = K::transformVector(transformA, directionOf(connectorA->normal()));
        const V3 nB = K::transformVector(transformB, directionOf(connectorB->normal()));
        const V3 axis = K::transformVector(transformB, directionOf(connectorB->main_axis()));
        for (auto* range : mate->rotationalRanges)
            if (!rotationalRangeAccepts(*this, range, nA, nB, axis, angle)) return false;
    }
    return jointRangesAccept(rotational, angle);
}

// Closes a loop whose two open DOFs, one rotational and one linear, are on the same side.
// Connector a slides along a line until it is as far from the rotation axis as b, and a turn then
// takes it to b. With firstSide false the mate's connectors change roles.
bool Snap::rotateTranslateFrames(const DOFPtr& rotational, const DOFPtr& linear,
                                 const SnapMatePtr& mate, bool firstSide) const {
    const auto& model = *mate->mate;
    const auto connectors = connectorsOf(model);
    auto a = connectorAt(connectors, firstSide ? 0 : 1);
    auto b = connectorAt(connectors, firstSide ? 1 : 0);
#define FAIL(reason) SNAP_FAIL("SNAP failed to rotate and translate frames for mate: {}", reason)

    auto fa = connectorFrame(a);
    auto fb = connectorFrame(b);
    auto work = findCommonAncestor(
        findCommonAncestor(rotational->frame, linear->frame),
        findCommonAncestor(findCommonAncestor(fa, linear->frame),
                           findCommonAncestor(fb, rotational->frame)));
    const SnapFrame* gr = frameOfConnector(*rotational);
    const SnapFrame* gl = frameOfConnector(*linear);
    if (!work || !gr || !gl) {
        SNAP_TRACE("SNAP failed to rotate and translate frames for mate: {}", model.getName());
        SNAP_TRACE("{}, {}, {} and {} does not have a common ancestor", nameOf(a.get()),
                   nameOf(b.get()), nameOf(rotational->connector.get()),
                   nameOf(linear->connector.get()));
        return false;
    }
    const Rigid tr = reduce(*gr, work.get());
    const Rigid tl = reduce(*gl, work.get());
    const Rigid ta = reduce(*fa, work.get());
    const Rigid tb = reduce(*fb, work.get());

    const V3 o = K::transformPoint(tr, pointOf(rotational->connector->position()));
    const V3 n = K::transformVector(tr, directionOf(rotational->connector->main_axis()));
    const V3 pA = K::transformPoint(ta, pointOf(a->position()));
    const V3 d = K::sub(pA, o);
    const V3 l = K::transformVector(tl, directionOf(linear->connector->main_axis()));
    // Drops the part along the rotation axis n, which neither the circle nor the distance from the
    // axis depends on.
    auto project = [&](const V3& v) { return K::sub(v, K::scale(n, K::dot(n, v))); };
    const V3 dp = project(d);
    const V3 lp = project(l);
    const V3 op = project(o);
    // The slide would run along the rotation axis, so the connector's distance from that axis
    // could not change. Leaving here also keeps a zero vector out of the normalisation.
    if (K::length(lp) < kShortestRotateTranslate)
        FAIL("There is no vector to move along in the circle plane.");
    const V3 u = K::normal(lp);
    const V3 pB = K::transformPoint(tb, pointOf(b->position()));
    const V3 e = K::sub(project(pB), op);
    // b lies on the rotation axis, so there is no direction to turn towards.
    if (K::length(e) < kShortestRotateTranslate) FAIL("Vector to rotate has zero radius.");

    const double k = K::dot(dp, u);
    // The quadratic for the slide t at which |dp + t * u| equals |e|. For dp = (0, 3), u = (1, 0)
    // and |e| = 5, k is 0 and disc is 16, which gives t1 = 4 and t2 = -4. A line that just touches
    // the circle gives disc = 0 and is accepted.
    const double disc = k * k - (K::dot(dp, dp) - K::dot(e, e));
    if (disc < 0) FAIL(" Translational dof does not cut circle of rotational dof.");
    const double s = std::sqrt(disc);
    const double t1 = s - k;
    const double t2 = -k - s;
    const V3 q1 = K::normal(K::add(dp, K::scale(u, t1)));
    const V3 q2 = K::normal(K::add(dp, K::scale(u, t2)));

    // Runs after all checks have passed; from here on the solver cannot fail.
    auto apply = [&](double theta, double t) {
        rotateFrame(theta, rotational);
        translateFrame(t, linear);
        return true;
    };
    const double theta1 = K::angleBetween(q1, e, n);
    if (K::dot(K::rotate(K::angleAxis(theta1, n), d), e) > 0 &&
        validateAngleAndDistance(theta1, t1, ta, tb, mate, rotational, linear, a, b))
        return apply(theta1, t1);
    const double theta2 = K::angleBetween(q2, e, n);
    if (K::dot(K::rotate(K::angleAxis(theta2, n), q2), e) > 0 &&
        validateAngleAndDistance(theta2, t2, ta, tb, mate, rotational, linear, a, b))
        return apply(theta2, t2);
    SNAP_TRACE("SNAP failed to rotate and translate frames for mate: {}, due to range limits",
               model.getName());
    return false;
#undef FAIL
}

// ---------------------------------------------------------------------------------------------
// Constraint propagation and degrees of freedom

void Snap::search(const ConnectorPtr& connector, const SnapMatePtr& mate,
                  std::vector<FramePtr>& out) const {
    search(connectorFrame(connector), mate, out);
}

// Collects the frames between the start and the mate's ancestor that have no constraint yet,
// lowest first. The ancestor is left out because moving it moves both connectors alike, and a root
// is left out as well.
void Snap::search(const FramePtr& start, const SnapMatePtr& mate, std::vector<FramePtr>& out) const {
    for (const FramePtr* frame = &start; *frame; frame = &(*frame)->parent) {
        if (!(*frame)->parent || *frame == mate->ancestor) break;
        if (!isConstrained(frame->get())) out.push_back(*frame);
    }
}

void Snap::searchDOFs(const ConnectorPtr& connector, const SnapMatePtr& mate,
                      std::vector<DOFPtr>& out) const {
    searchDOFs(connectorFrame(connector), mate, out);
}

// Collects open DOFs on the same way up, but stops at the first frame without a constraint: the
// DOFs above it are not offered before that frame is placed.
void Snap::searchDOFs(const FramePtr& start, const SnapMatePtr& mate,
                      std::vector<DOFPtr>& out) const {
    for (const FramePtr* frame = &start; *frame; frame = &(*frame)->parent) {
        if (!(*frame)->parent || *frame == mate->ancestor) break;
        if (!isConstrained(frame->get())) break;
        for (const auto& dof : (*frame)->dofs)
            if (!dof->used) out.push_back(dof);
    }
}

// Gives the DOF's direction in the coordinates of the ancestor, so that DOFs of different
// connectors can be compared. The third kind of axis is the cross product of main axis and normal.
// False when the frame or an axis that is needed is missing.
bool Snap::getAncestorFrameAxis(const FramePtr& ancestor, const DOFPtr& dof, V3& out) const {
    const SnapFrame* frame = frameOfConnector(*dof);
    if (!frame) return false;
    const auto& c = dof->connector;
    V3 axis;
    if (const auto* g = dof->knownGeometry()) {
        axis = dof->axis == SnapDOFAxis::MainAxis     ? g->mainAxis
               : dof->axis == SnapDOFAxis::NormalAxis ? g->normal
                                                      : K::cross(g->mainAxis, g->normal);
        out = K::transformVector(reduce(*frame, ancestor.get()), axis);
        return true;
    }
    switch (dof->axis) {
    case SnapDOFAxis::MainAxis: {
        auto mainAxis = c->main_axis();
        if (!mainAxis) return false;
        axis = K::load(*mainAxis);
        break;
    }
    case SnapDOFAxis::NormalAxis: {
        auto normal = c->normal();
        if (!normal) return false;
        axis = K::load(*normal);
        break;
    }
    default: {
        auto mainAxis = c->main_axis();
        auto normal = c->normal();
        if (!mainAxis || !normal) return false;
        axis = K::cross(K::load(*mainAxis), K::load(*normal));
        break;
    }
    }
    out = K::transformVector(reduce(*frame, ancestor.get()), axis);
    return true;
}

// The same for the DOF's origin, the position of its connector. With known geometry no connector
// is read; otherwise an absent position gives false here and not the origin.
bool Snap::getAncestorFrameOrigin(const FramePtr& ancestor, const DOFPtr& dof, V3& out) const {
    const SnapFrame* frame = frameOfConnector(*dof);
    if (frame && dof->geometryKnown) {
        out = K::transformPoint(reduce(*frame, ancestor.get()), dof->geometry.position);
        return true;
    }
    auto position = dof->connector->position();
    if (!frame || !position) return false;
    out = K::transformPoint(reduce(*frame, ancestor.get()), K::load(*position));
    return true;
}

// Compares directions and not undirected lines: opposite vectors have a cosine of -1 and count as
// different.
bool Snap::sameLine(const V3& u, const V3& v) {
    const double d = K::dot(K::normal(u), K::normal(v));
    return !(d < kDOFAgreement);
}

bool Snap::sameLineAndOrigin(const V3& a, const V3& originA, const V3& b, const V3& originB) {
    if (!sameLine(a, b)) return false;
    const V3 w = K::sub(originB, originA);
    // Origins this close count as one point. The test also comes before the normalisation of w,
    // which would have no direction at zero length.
    if (K::length(w) < 0.0001) return true;
    return !(K::dot(K::normal(a), K::normal(w)) < kDOFAgreement);
}

std::vector<DOFPtr> Snap::updateDOFs(const SnapMatePtr& mate, const ConnectorPtr& connector,
                                     const FramePtr& frame) const {
    return updateDOFs(mate, connector, connectorFrame(connector), nullptr, frame);
}

// Gives a frame the DOFs that the mate's joint class leaves open and checks them against those the
// frame already has. A frame held by two hinges with different axes can turn about neither, so
// both DOFs are marked as used. Returns the new DOFs, the used ones included; a mate of no joint
// class adds none.
std::vector<DOFPtr> Snap::updateDOFs(const SnapMatePtr& mate, const ConnectorPtr& connector,
                                     const FramePtr& connectorFrame_,
                                     const ConnectorGeometry* geometry,
                                     const FramePtr& frame) const {
    std::vector<DOFPtr> created;
    auto* model = mate->mate.get();
    auto add = [&](SnapDOFType type) {
        auto dof = std::make_shared<SnapDOF>(type, SnapDOFAxis::MainAxis, connector, frame, mate);
        // Keeping the connector's frame in the DOF saves frameOfConnector the lookup at each later
        // step.
        dof->connectorFrame = connectorFrame_;
        if (geometry) {
            dof->geometryKnown = true;
            dof->geometry = *geometry;
        }
        if (type == SnapDOFType::Rotational)
            dof->addRotationalRanges(mate->rotationalRanges);
        else
            dof->addLinearRanges(mate->linearRanges);
        created.push_back(std::move(dof));
    };
    const SnapJoint& joint = jointOf(*mate);
    if (joint.hinge) add(SnapDOFType::Rotational);
    if (joint.prismatic) add(SnapDOFType::Linear);
    if (joint.cylindrical) {
        add(SnapDOFType::Linear);
        add(SnapDOFType::Rotational);
    }

    // The new DOFs enter the frame's list after this loop, so the two DOFs of one cylindrical
    // joint are not compared with each other.
    for (const auto& n : created) {
        V3 axis, origin_;
        // Without an axis or an origin there is no verdict, and the DOFs stay open.
        if (!getAncestorFrameAxis(mate->ancestor, n, axis) ||
            !getAncestorFrameOrigin(mate->ancestor, n, origin_))
            continue;
        for (const auto& e : frame->dofs) {
            V3 otherAxis, otherOrigin;
            if (!getAncestorFrameAxis(mate->ancestor, e, otherAxis) ||
                !getAncestorFrameOrigin(mate->ancestor, e, otherOrigin))
                continue;
            // Two slides agree if their directions do. As soon as a rotation takes part, the axes
            // must lie on one line as well, because a turn also depends on where its axis runs.
            const bool agree =
                (n->type == SnapDOFType::Rotational || n->type != e->type)
                    ? sameLineAndOrigin(axis, origin_, otherAxis, otherOrigin)
                    : sameLine(axis, otherAxis);
            if (!agree) {
                // Used means closed for good: searchDOFs skips such a DOF, and isFullySnapped no
                // longer waits for it.
                n->used = true;
                e->used = true;
            }
        }
    }
    for (const auto& n : created) {
        SNAP_TRACE("Mate {} add dof", model->getName());
        frame->dofs.push_back(n);
    }
    return created;
}

void Snap::constrain(const FramePtr& frame, const SnapMatePtr& mate, const ConnectorPtr& moving,
                     const ConnectorPtr& target) {
    // Looks up both frames and passes no geometry, so the connectors are read from the model.
    constrain(frame, mate, moving, connectorFrame(moving), nullptr, target, connectorFrame(target),
              nullptr);
}

// Places the frame so that the moving connector coincides with the target, registers the DOFs the
// joint leaves open on both sides, wakes the mates concerned and applies the joint's initial angle
// and position. The mate's ancestor must be known. The caller marks the record as snapped and the
// frame as constrained.
void Snap::constrain(const FramePtr& frame, const SnapMatePtr& mate, const ConnectorPtr& moving,
                     const FramePtr& movingFrame, const ConnectorGeometry* movingGeometry,
                     const ConnectorPtr& target, const FramePtr& targetFrame,
                     const ConnectorGeometry* targetGeometry) {
    SNAP_TRACE("Constraining from {} to {} by {}", nameOf(moving.get()), nameOf(target.get()),
               nameOf(frame->transform.get()));
    if (!movingFrame || !targetFrame) return;
    const auto& common = mate->ancestor;
    const Rigid movingLocal =
        movingGeometry ? connectorLocal(*movingGeometry) : connectorLocal(moving);
    const Rigid targetLocal =
        targetGeometry ? connectorLocal(*targetGeometry) : connectorLocal(target);

    // p leads from the frame's coordinates into the moving connector's and q from the target
    // connector's into the ancestor's. Composed as q * p they lay one connector on the other, and
    // z brings the result down to the frame.
    const Rigid p = K::compose(K::inverse(movingLocal), reduceInverse(*movingFrame, frame.get()));
    const Rigid q = K::compose(reduce(*targetFrame, common.get()), targetLocal);
    const Rigid z = frame->parent ? reduceInverse(*frame, common.get()) : K::kIdentityRigid;
    frame->updateTransform(K::compose(K::compose(z, q), p));

    auto constraint = std::make_shared<SnapConstraint>(SnapConstraint::ByMate);
    // The DOFs are made after the frame has moved, because updateDOFs compares axes and origins at
    // the current placements.
    const auto added = updateDOFs(mate, moving, movingFrame, movingGeometry, frame);

    // The highest frame on the target's branch below the ancestor both share. If the target's
    // frame is that ancestor, the walk ends at the root, isFullySnapped(root, root) is true at
    // once and no DOF is added there.
    auto targetSide = childOnTheWay(targetFrame, findCommonAncestor(targetFrame, movingFrame));
    const FramePtr* root = &common;
    while (*root && (*root)->parent) root = &(*root)->parent;
    // A target side that can still move gets the joint's DOFs as well, so that a later loop may be
    // closed by moving that side.
    if (!isFullySnapped(targetSide, *root))
        updateDOFs(mate, target, targetFrame, targetGeometry, targetSide);

    // The table growing is what makes snap start another pass; without this entry the sweep could
    // stop too early.
    constraints.emplace(frame.get(), constraint);
    // The frame has left the candidate lists and new DOFs have appeared, so settled mates that
    // watch either frame have to look again.
    frameChanged(frame.get());
    if (targetSide) frameChanged(targetSide.get());
    // With no DOF on the frame there is nothing an initial angle or position could move.
    if (added.empty()) return;

    auto* model = mate->mate.get();
    const SnapJoint& joint = jointOf(*mate);
    double angle = joint.angle;
    const double position = joint.position;
    const bool angleGiven = joint.angleGiven, positionGiven = joint.positionGiven;

    bool rotate = angleGiven;
    if (!angleGiven) {
        // No angle given: leave the joint at the end of its first range that excludes zero.
        for (auto* range : mate->rotationalRanges) {
            const double start = range->start();
            const double end = range->end();
            // A joint at zero already satisfies this range, so it asks for no turn.
            if (start <= 0 && end >= 0) continue;
            const double wrappedStart = wrapAngle(start);
            const double wrappedEnd = wrapAngle(end);
            const double lo = std::min(wrappedStart, wrappedEnd);
            const double hi = std::max(wrappedStart, wrappedEnd);
            if (lo <= 0 && hi >= 0) continue;
            // Takes the limit nearest to zero: the range 0.5 to 1.0 gives 0.5, and -1.0 to -0.5
            // gives -0.5.
            angle = lo < 0 ? hi : lo;
            const auto charges = static_cast<Physics::Interactions::Interaction*>(range)->charges();
            // The range counts from its first connector to its second. If the first is the one
            // that moves, turning its frame forward lowers the angle, so 0.5 has to be applied as
            // -0.5.
            if (!charges.empty() && sameObject(charges[0].get(), moving.get())) angle = -angle;
            rotate = true;
            break;
        }
    }
    if (rotate) {
        // updateDOFs may have closed the new DOF already because it disagreed with an older one,
        // so an open one has to be looked for.
        auto it = std::find_if(added.begin(), added.end(), [](const DOFPtr& dof) {
            return dof->type == SnapDOFType::Rotational && !dof->used;
        });
        if (it == added.end()) {
            SNAP_TRACE("Initial angle of {} could not be satisfied. Could not find a DOF to rotate",
                       model->getName());
        } else {
            rotateFrame(angle, *it);
            // A given angle is final and uses up the DOF. An angle taken from a range is a
            // starting pose, and the DOF stays open for the loop solvers.
            if (angleGiven) (*it)->used = true;
        }
    }
    if (positionGiven) {
        // A given position works the same way on the linear DOF. It is added along the joint's
        // axis in the parent's coordinates and closes that DOF.
        auto it = std::find_if(added.begin(), added.end(), [](const DOFPtr& dof) {
            return dof->type == SnapDOFType::Linear && !dof->used;
        });
        if (it != added.end()) {
            V3 axis;
            if (axisInParent(*it, axis)) {
                (*it)->frame->translate(K::make(K::scale(axis, position)));
                (*it)->used = true;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Driver

const Snap::Contents& Snap::contentsOf(System* s) {
    // The fields of a system are walked once, although ranges and mates are collected separately.
    // Callers keep the reference while recursion adds further systems, so the table must leave
    // references valid on insertion.
    auto [it, added] = contents_.try_emplace(s);
    auto& contents = it->second;
    if (!added) return contents;
    // One walk over the fields; each class keeps the fields' order.
    std::vector<Core::ObjectPtr> fields;
    s->extractObjectFieldsTo(fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i + 8 < fields.size()) prefetch(fields[i + 8].get());
        auto* object = fields[i].get();
        if (!object) continue;
        // The tests are independent of each other, so an object whose class answers to several of
        // them enters several lists.
        const std::uint32_t bits = classOf(*object);
        if (bits & kRotationalRangeClass)
            contents.rotational.push_back(static_cast<Interactions::RotationalRange*>(object));
        if (bits & kLinearRangeClass)
            contents.linear.push_back(static_cast<Interactions::LinearRange*>(object));
        if (bits & kSystemClass) contents.subsystems.push_back(static_cast<System*>(object));
        if (bits & kMateClass) contents.mates.push_back(static_cast<Interactions::Mate*>(object));
        if (bits & kBodyClass) contents.bodies.push_back(static_cast<Bodies::Body*>(object));
    }
    return contents;
}

// Remembers the answers by class, so the row of dynamic casts runs once for each class met and
// later objects cost a short search.
std::uint32_t Snap::classOf(const Core::Object& object) const {
    const std::type_info* type = &typeid(object);
    // Compares the addresses of the type records. If one class had two such records, it would get
    // a second entry with the same bits.
    for (const auto& [known, bits] : classes_)
        if (known == type) return bits;
    const Core::Object* o = &object;
    std::uint32_t bits = 0;
    if (dynamic_cast<const Interactions::RotationalRange*>(o)) bits |= kRotationalRangeClass;
    if (dynamic_cast<const Interactions::LinearRange*>(o)) bits |= kLinearRangeClass;
    if (dynamic_cast<const System*>(o)) bits |= kSystemClass;
    if (dynamic_cast<const Interactions::Mate*>(o)) bits |= kMateClass;
    if (dynamic_cast<const Bodies::Body*>(o)) bits |= kBodyClass;
    if (dynamic_cast<const Charges::MateConnector*>(o)) bits |= kConnectorClass;
    if (dynamic_cast<const Charges::RedirectedMateConnector*>(o)) bits |= kRedirectedClass;
    if (dynamic_cast<const Charges::AdaptiveMateConnector*>(o)) bits |= kAdaptiveClass;
    if (dynamic_cast<const Interactions::Hinge*>(o)) bits |= kHingeClass;
    if (dynamic_cast<const Interactions::Prismatic*>(o)) bits |= kPrismaticClass;
    if (dynamic_cast<const Interactions::Cylindrical*>(o)) bits |= kCylindricalClass;
    if (dynamic_cast<const Bodies::Kinematics*>(o)) bits |= kKinematicsClass;
    classes_.emplace_back(type, bits);
    return bits;
}

// Reads the joint's class and initial values once and keeps them in the record, so a later change
// to the mate is not seen. A record without a mate gets its unfilled joint back.
const SnapJoint& Snap::jointOf(SnapMate& mate) const {
    SnapJoint& joint = mate.joint;
    if (joint.known || !mate.mate) return joint;
    joint.known = true;
    auto* model = mate.mate.get();
    const std::uint32_t bits = classOf(*model);
    joint.hinge = bits & kHingeClass;
    joint.prismatic = bits & kPrismaticClass;
    joint.cylindrical = bits & kCylindricalClass;
    if (joint.hinge) {
        auto* hinge = static_cast<const Interactions::Hinge*>(model);
        joint.angle = hinge->m_initial_angle;
        // Whether a value was given is kept beside the value, because an angle set by the model is
        // applied and uses up the DOF, while a default is ignored.
        joint.angleGiven = !hinge->isDefault("initial_angle");
    }
    if (joint.prismatic) {
        auto* prismatic = static_cast<const Interactions::Prismatic*>(model);
        joint.position = prismatic->m_initial_position;
        joint.positionGiven = !prismatic->isDefault("initial_position");
    }
    if (joint.cylindrical) {
        auto* cylindrical = static_cast<const Interactions::Cylindrical*>(model);
        joint.angle = cylindrical->m_initial_angle;
        joint.angleGiven = !cylindrical->isDefault("initial_angle");
        joint.position = cylindrical->m_initial_position;
        joint.positionGiven = !cylindrical->isDefault("initial_position");
    }
    return joint;
}

// Gathers the ranges of the whole tree of systems before any mate is read, since a range need not
// sit in the same system as its mate. A system visited before is skipped, which also ends a ring
// of subsystems.
void Snap::collectRanges(System* s, std::vector<Interactions::RotationalRange*>& rotational,
                         std::vector<Interactions::LinearRange*>& linear) {
    if (!s || !collectedRanges_.insert(s).second) return;
    const auto& contents = contentsOf(s);
    rotational.insert(rotational.end(), contents.rotational.begin(), contents.rotational.end());
    linear.insert(linear.end(), contents.linear.begin(), contents.linear.end());
    for (auto* sub : contents.subsystems) collectRanges(sub, rotational, linear);
}

namespace {

// Whether the range's charges are the mate's, the same objects in the same order.
bool rangeOfMate(const Physics::Interactions::Interaction& range,
                 const Interactions::Mate& mate) {
    const auto& charges = range.m_charges;
    const auto& connectors = mate.m_charges;
    if (charges.size() != connectors.size()) return false;
    for (std::size_t i = 0; i < charges.size(); ++i)
        if (!sameObject(charges[i].get(), connectors[i].get())) return false;
    return true;
}

}  // namespace

// Makes a record for each readable mate and a frame for each body that has a transform and for the
// system itself, then goes down into the subsystems. Needs the complete lists of ranges; parents
// are left to linkFrameTree, because a parent's frame may not exist yet.
void Snap::collectMatesAndFrames(System* s, std::vector<Core::Object*>& kinematic,
                                 const std::vector<Interactions::RotationalRange*>& rotational,
                                 const std::vector<Interactions::LinearRange*>& linear) {
    if (!s || !collectedFrames_.insert(s).second) return;
    const auto& contents = contentsOf(s);
    // Room for what this system adds, so that the tables do not move their entries at every
    // doubling on the way.
    auto makeRoom = [](auto& table, std::size_t size) {
        // Grows to at least twice the old capacity, so that many small systems do not cause a new
        // allocation each.
        if (table.capacity() < size) table.reserve(std::max(size, 2 * table.capacity()));
    };
    makeRoom(collected_, mates.size() + contents.mates.size());
    makeRoom(frameOwners_, frames.size() + contents.bodies.size() + 1);

    for (std::size_t i = 0; i < contents.mates.size(); ++i) {
        prefetchMates(contents.mates, i);
        auto* m = contents.mates[i];
        CollectedMate seen;
        // A mate that cannot be read gets no record at all and takes no part in the run.
        if (!readMate(*m, seen)) continue;
        auto record = std::make_shared<SnapMate>(borrowed(m));
        for (auto* range : rotational)
            if (rangeOfMate(*range, *m)) record->rotationalRanges.insert(range);
        for (auto* range : linear)
            if (rangeOfMate(*range, *m)) record->linearRanges.insert(range);
        jointOf(*record);
        const std::size_t index = mates.assign(m, std::move(record));
        // collected_ runs parallel to `mates`: the entry at an index describes the mate at that
        // index, and snap reads both in step.
        if (collected_.size() <= index) collected_.resize(index + 1);
        collected_[index] = seen;
    }
    for (std::size_t i = 0; i < contents.bodies.size(); ++i) {
        prefetchBodies(contents.bodies, i);
        auto* body = contents.bodies[i];
        // The kinematics as the body's own class declares it.
        auto* kinematics = body->m_kinematics.get();
        auto* transform =
            kinematics && (classOf(*kinematics) & kKinematicsClass)
                ? static_cast<Bodies::Kinematics*>(kinematics)->m_local_transform.get()
                : nullptr;
        if (transform) collectedFrame(body, transform);
    }
    if (auto* transform = s->m_local_transform.get()) {
        collectedFrame(s, transform);
    } else {
        // The bodies below still form one tree: a placement of the solver's own, held fixed and
        // never written into the model.
        auto frame = std::make_shared<SnapFrame>(std::make_shared<Transform>());
        // Not free means that snap enters it as fixed. This frame owns its transform, whereas the
        // others borrow theirs from the model.
        frame->free = false;
        frames.assign(s, frame);
    }
    for (auto* sub : contents.subsystems) collectMatesAndFrames(sub, kinematic, rotational, linear);
    // The controlled objects are just noted here; snap marks their frames as fixed once all frames
    // exist.
    for (const auto& body : s->m_kinematically_controlled) kinematic.push_back(body.get());
}

void Snap::collectedFrame(Core::Object* object, Transform* transform) {
    auto frame = std::make_shared<SnapFrame>(borrowed(transform));
    // The constructor has just read the placement, so snap can hold this frame without a second
    // read.
    frame->placementRead = true;
    const std::size_t index = frames.assign(object, std::move(frame));
    if (frameOwners_.size() <= index) frameOwners_.resize(index + 1);
    // Saves the owner for linkFrameTree, at the frame's own index, so the first step up needs no
    // further access to the object.
    frameOwners_[index] = {true, object->getOwner().get()};
}

// Each stage follows pointers that an earlier one, two or more entries before, has already
// requested: the mate 8 ahead, its list of charges 6 ahead, the charges 4 ahead and their vectors
// 2 ahead. This changes timing and not results.
void Snap::prefetchMates(const std::vector<Interactions::Mate*>& list, std::size_t i) const {
    auto ahead = [&](std::size_t n) { return i + n < list.size() ? list[i + n] : nullptr; };
    if (auto* m = ahead(8)) {
        // Its class, its default keys (which the initial values are checked against), its
        // charges and the fields of its class.
        const char* at = reinterpret_cast<const char*>(m);
        prefetch(at);
        prefetch(at + 96);
        prefetch(&m->m_charges);
        prefetch(&m->m_enable_snap);
    }
    if (auto* m = ahead(6); m && !m->m_charges.empty()) prefetch(m->m_charges.data());
    if (auto* m = ahead(4))
        for (std::size_t k = 0; k < 2 && k < m->m_charges.size(); ++k)
            prefetchObject(m->m_charges[k].get());
    if (auto* m = ahead(2)) {
        for (std::size_t k = 0; k < 2 && k < m->m_charges.size(); ++k) {
            const auto* charge = m->m_charges[k].get();
            if (!charge || !(classOf(*charge) & kConnectorClass)) continue;
            auto* c = static_cast<const Charges::MateConnector*>(charge);
            prefetchVec3(c->m_position.get());
            prefetchVec3(c->m_main_axis.get());
            prefetchVec3(c->m_normal.get());
        }
    }
}

// The same in three stages for bodies: the kinematics pointer, the object behind it, and then its
// transform.
void Snap::prefetchBodies(const std::vector<Bodies::Body*>& list, std::size_t i) const {
    auto ahead = [&](std::size_t n) { return i + n < list.size() ? list[i + n] : nullptr; };
    if (auto* body = ahead(6)) prefetch(&body->m_kinematics);
    if (auto* body = ahead(4)) prefetchObject(body->m_kinematics.get());
    if (auto* body = ahead(2)) {
        auto* kinematics = body->m_kinematics.get();
        if (kinematics && (classOf(*kinematics) & kKinematicsClass))
            if (auto* t = static_cast<const Bodies::Kinematics*>(kinematics)->m_local_transform.get())
                prefetch(&t->m_position);
    }
}

// Reads the mate's first two connectors in place: where their frames are found, their classes
// and, for a connector the solver never writes, its position and axes. False when the mate has
// fewer than two charges or a charge that is not a connector with a position and both axes.
bool Snap::readMate(Interactions::Mate& mate, CollectedMate& out) {
    const auto& charges = mate.m_charges;
    if (charges.size() < 2) return false;
    // All charges are checked, although two are used: one unsuitable charge further back also
    // drops the mate.
    for (const auto& charge : charges) {
        if (!charge || !(classOf(*charge) & kConnectorClass)) return false;
        auto* c = static_cast<const Charges::MateConnector*>(charge.get());
        if (!c->m_main_axis || !c->m_position || !c->m_normal) return false;
    }
    for (int i = 0; i < 2; ++i)
        readConnector(*static_cast<Charges::MateConnector*>(charges[i].get()), i, out);
    out.enabled = mate.m_enable_snap;
    out.kept = true;
    return true;
}

void Snap::readConnector(Charges::MateConnector& connector, int i, CollectedMate& out) const {
    const std::uint32_t bits = classOf(connector);
    const bool redirected = bits & kRedirectedClass;
    const bool adaptive = bits & kAdaptiveClass;
    out.connectors[i] = &connector;
    // Has to name the same object as connectorFrame does: the redirected parent for a redirected
    // connector, otherwise the owner. The frame is looked up later, when all frames exist.
    out.frameObjects[i] =
        redirected
            ? static_cast<Charges::RedirectedMateConnector&>(connector).m_redirected_parent.get()
            : connector.getOwner().get();
    // The flags gather over both connectors, so one redirected or adaptive connector marks the
    // whole mate.
    out.redirected = out.redirected || redirected;
    out.adaptive = out.adaptive || adaptive;
    // Redirected and adaptive connectors are rewritten during the run, and a copy of their
    // geometry would go stale; they stay unknown and are read from the model when needed.
    out.geometry.known[i] =
        !redirected && !adaptive && readGeometry(connector, out.geometry.connectors[i]);
}

// Gives each frame its parent, cuts rings and sets depths, in this order: the walk for the depths
// ends because no ring is left, and findCommonAncestor relies on the depths.
void Snap::linkFrameTree() {
    // The objects met on the current walk up: a short list, and a set once the walk is long.
    std::vector<const Core::Object*> seen;
    std::unordered_set<const Core::Object*> seenSet;
    auto firstVisit = [&](const Core::Object* object) {
        if (seen.size() < 16) {
            if (std::find(seen.begin(), seen.end(), object) != seen.end()) return false;
            seen.push_back(object);
            return true;
        }
        // On the change to the set, the 16 objects seen so far move into it first, or a ring
        // through them would be missed.
        if (seenSet.empty()) seenSet.insert(seen.begin(), seen.end());
        return seenSet.insert(object).second;
    };
    std::size_t index = 0;
    for (const auto& [object, frame] : frames) {
        // The walk starts with the object itself marked, so an owner chain that returns to it ends
        // there.
        seen.assign(1, object);
        seenSet.clear();
        // The owner as collection read it, for the frames it made.
        const bool read = index < frameOwners_.size() && frameOwners_[index].first;
        Core::Object* owner = read ? frameOwners_[index].second : object->getOwner().get();
        ++index;
        for (; owner; owner = owner->getOwner().get()) {
            if (!firstVisit(owner)) break;
            // The nearest owner that is a system or a body decides. If it has no frame, the parent
            // is empty and the walk does not look further up.
            if (classOf(*owner) & (kSystemClass | kBodyClass)) {
                frame->parent = frames.find(owner);
                break;
            }
        }
    }
    frameOwners_.clear();
    // Owners that refer to each other in a ring would make the tree a cycle: walking up from each
    // frame in turn, the link back into the walk's own path is cut, so every walk up the tree
    // ends. A walk stops early at a frame an earlier walk has passed: the way up from there ends.
    // Each frame keeps its own mark of these walks (1: on the current walk, 2: passed).
    for (const auto& entry : frames)
        if (entry.second) entry.second->walk = 0;
    std::vector<SnapFrame*> path;
    for (const auto& entry : frames) {
        path.clear();
        for (SnapFrame* f = entry.second.get(); f && f->walk != 2; f = f->parent.get()) {
            f->walk = 1;
            path.push_back(f);
            // If A's parent is B and B's parent is A, the walk from A marks both and finds at B
            // that A is on the path. B loses its parent and becomes the root above A.
            if (f->parent && f->parent->walk == 1) {
                f->parent.reset();
                break;
            }
        }
        for (SnapFrame* f : path) f->walk = 2;
    }
    // Depths, each frame's from its parent's: the frames above a frame are done before it. A
    // frame whose depth is set is marked 3.
    for (const auto& entry : frames) {
        path.clear();
        SnapFrame* f = entry.second.get();
        for (; f && f->walk != 3; f = f->parent.get()) path.push_back(f);
        // Counts on from the nearest finished frame, or from 0 at a root. Three new frames below
        // one of depth 2 get the depths 3, 4 and 5, highest first.
        std::int32_t depth = f ? f->depth + 1 : 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            (*it)->depth = depth++;
            (*it)->walk = 3;
        }
    }
}

// Runs the whole solver on one system: collect, link the tree, order the mates by the depth of
// their ancestors, take over the placements, sweep and force until nothing is left to do, and
// write back. The steps depend on each other's tables and cannot change places.
void Snap::snap(System* s) {
    SNAP_TRACE("Snapping {} {} {} {}", nameOf(s), mates.size(), frames.size(), constraints.size());
    system = s;
    if (!s) return;
    // Frames left from earlier use lose the mark here. The ones collected below set it again, and
    // the rest are read anew when they are held.
    for (const auto& entry : frames) entry.second->placementRead = false;
    frameOwners_.clear();
    std::vector<Interactions::RotationalRange*> rotational;
    std::vector<Interactions::LinearRange*> linear;
    std::vector<Core::Object*> kinematic;
    collectRanges(s, rotational, linear);
    collectMatesAndFrames(s, kinematic, rotational, linear);
    contents_.clear();
    // From here on parents and depths are valid, which the search for common ancestors below
    // depends on.
    linkFrameTree();

    std::int32_t maxDepth = 0;
    // The entries of the mates that can be placed, in collection order.
    std::vector<PassEntry> placed;
    std::vector<TableGeometry> placedGeometry;
    placed.reserve(mates.size());
    placedGeometry.reserve(mates.size());
    std::size_t index = 0;
    for (const auto& [mate, record] : mates) {
        // The mate as collection read it; a record entered by other means is read now.
        CollectedMate read;
        // The table of mates and collected_ share their indices, so one counter serves both while
        // the loop goes through the mates.
        const bool kept = index < collected_.size() && collected_[index].kept;
        const CollectedMate& seen = kept ? collected_[index] : read;
        ++index;
        if (!kept) {
            const auto charges = mate->charges();
            for (std::size_t i = 0; i < 2 && i < charges.size(); ++i)
                if (charges[i]) readConnector(*charges[i], static_cast<int>(i), read);
            read.enabled = mate->m_enable_snap;
        }
        auto frameOf = [&](Core::Object* object) {
            return object ? frames.find(object) : FramePtr();
        };
        auto a = frameOf(seen.frameObjects[0]);
        auto b = frameOf(seen.frameObjects[1]);
        record->ancestor = findCommonAncestor(a, b);
        // A mate without an ancestor cannot be placed by any step: it stays out of the passes.
        if (!record->ancestor) continue;
        SNAP_TRACE("Common ancestor of {} and {} is {}", frameName(a), frameName(b),
                   frameName(record->ancestor));
        maxDepth = std::max(maxDepth, record->ancestor->depth);
        PassEntry entry{};
        entry.mate = mate;
        entry.record = record;
        entry.first = borrowed(seen.connectors[0]);
        entry.second = borrowed(seen.connectors[1]);
        entry.redirected = seen.redirected;
        entry.adaptive = seen.adaptive;
        entry.enabled = seen.enabled;
        placedGeometry.push_back(seen.geometry);
        entry.frame0 = std::move(a);
        entry.frame1 = std::move(b);
        placed.push_back(std::move(entry));
    }
    collected_.clear();
    SNAP_TRACE("Collection counts: {}, {}, {}", mates.size(), frames.size(), constraints.size());

    // A kinematically controlled object without a frame is passed over. The others must not be
    // moved by a mate, even where their transform is free.
    for (auto* object : kinematic)
        if (auto frame = object ? frames.find(object) : FramePtr()) frame->fixed = true;
    for (const auto& entry : frames)
        if (!entry.second->free || entry.second->fixed)
            constraints.emplace(entry.second.get(),
                                std::make_shared<SnapConstraint>(SnapConstraint::Fixed));
    rootFrame = frames.find(s);

    // The mates entering the sweep at each depth, in collection order.
    std::vector<std::vector<std::uint32_t>> byDepth(maxDepth + 1);
    for (std::uint32_t i = 0; i < placed.size(); ++i)
        byDepth[placed[i].record->ancestor->depth].push_back(i);
    // The table so far at each depth: the positions below levelEnd[d].
    std::vector<std::uint32_t> levelEnd(maxDepth + 1);
    collectionOrder_.assign(placed.size(), 0);
    std::uint32_t next = 0;
    bool inCollectionOrder = true;
    // If the collected mates have ancestors at depths 0, 2 and 1, they take the table positions 2,
    // 0 and 1; levelEnd is then 1 for depth 2, 2 for depth 1 and 3 for depth 0.
    for (std::int32_t d = maxDepth; d >= 0; --d) {
        for (const std::uint32_t i : byDepth[d]) {
            inCollectionOrder = inCollectionOrder && i == next;
            collectionOrder_[i] = next++;
        }
        levelEnd[d] = next;
    }
    // A table that is already in order is moved as it is, without filling a second one.
    if (inCollectionOrder) {
        table_ = std::move(placed);
        geometry_ = std::move(placedGeometry);
    } else {
        table_.clear();
        table_.resize(placed.size());
        geometry_.assign(placed.size(), TableGeometry{});
        for (std::uint32_t i = 0; i < placed.size(); ++i) {
            table_[collectionOrder_[i]] = std::move(placed[i]);
            geometry_[collectionOrder_[i]] = placedGeometry[i];
        }
    }
    // One bit for each entry, rounded up to whole words: 65 entries take two.
    queue_.assign((table_.size() + 63) / 64, 0);
    // Each frame's watchers in table order, one run of `watchers_` per frame.
    std::uint32_t frameCount = 0;
    for (const auto& entry : frames) entry.second->index = frameCount++;
    watcherStart_.assign(frameCount + 1, 0);
    auto forEachWatch = [&](auto&& visit) {
        for (std::uint32_t position = 0; position < table_.size(); ++position) {
            const auto& entry = table_[position];
            // Disabled mates take no turns and redirected ones do not settle, so neither has to be
            // woken.
            if (!entry.enabled || entry.redirected) continue;
            for (const auto* start : {&entry.frame0, &entry.frame1})
                for (const SnapFrame* frame = start->get(); frame; frame = frame->parent.get()) {
                    // Stops where search and searchDOFs stop. A frame these two do not look at
                    // cannot change the lists of the mate.
                    if (!frame->parent || frame == entry.record->ancestor.get()) break;
                    visit(frame->index, position);
                }
        }
    };
    // Counts go one place to the right, so that the sums below become start positions: 2, 0 and 3
    // watchers give the starts 0, 2, 2 and 5.
    forEachWatch([&](std::uint32_t frame, std::uint32_t) { ++watcherStart_[frame + 1]; });
    for (std::uint32_t i = 0; i < frameCount; ++i) watcherStart_[i + 1] += watcherStart_[i];
    watchers_.resize(watcherStart_[frameCount]);
    {
        // The filling advances a copy of the starts, as frameChanged needs the originals.
        // Positions are visited in rising order, so each run comes out sorted.
        std::vector<std::uint32_t> fill(watcherStart_.begin(), watcherStart_.end() - 1);
        forEachWatch([&](std::uint32_t frame, std::uint32_t position) {
            watchers_[fill[frame]++] = position;
        });
    }
    for (std::uint32_t position = 0; position < table_.size(); ++position)
        if (table_[position].enabled) requeue(position);
    // The run keeps the frames' placements and writes each changed part into the model once, at
    // its end (also when it fails); a transform object that two frames share is read and written
    // in the model at every step instead.
    std::vector<const Transform*> transforms;
    transforms.reserve(frames.size());
    for (const auto& entry : frames) transforms.push_back(entry.second->transform.get());
    std::sort(transforms.begin(), transforms.end());
    // Equal addresses stand next to each other after sorting. Two frames with private copies of
    // one transform would overwrite each other's result, so in that case no frame is held.
    const bool hold = std::adjacent_find(transforms.begin(), transforms.end()) == transforms.end();
    if (hold) {
        for (const auto& entry : frames) {
            SnapFrame& frame = *entry.second;
            if (!frame.placementRead) {
                frame.hold();
                continue;
            }
            // The copy made at collection is still current, since nothing has written to the model
            // in between.
            frame.held = true;
            frame.positionChanged = frame.rotationChanged = false;
        }
    }
    for (const auto& entry : frames) entry.second->placementRead = false;
    // With a trace, every entry of the table shows its turn, settled or not.
    const bool everyTurn = spdlog::default_logger_raw()->should_log(spdlog::level::trace);

    try {
        while (true) {
            ++cycles;
            std::size_t before;
            do {
                ++passes;
                inPass_ = true;
                // A pass that adds no constraint ends the inner loop. The size of the table is the
                // measure, so a step that only uses up DOFs does not by itself cause another pass.
                before = constraints.size();
                std::uint32_t visited = 0;
                // At each depth the entries of the deeper levels get a turn again before the new
                // ones, as positions 0 to levelEnd[d] include them.
                for (std::int32_t d = maxDepth; d >= 0; --d) {
                    const std::uint32_t end = levelEnd[d];
                    if (everyTurn) {
                        for (std::uint32_t position = 0; position < end; ++position) {
                            unqueue(position);
                            visitedBelow_ = std::max(visited, position);
                            processMate(position);
                        }
                    } else {
                        // Visits just the queued entries. One that is queued further on during the
                        // sweep still gets its turn in it; one queued further back waits for the
                        // next depth or pass.
                        for (std::uint32_t position = nextQueued(0, end); position < end;
                             position = nextQueued(position + 1, end)) {
                            // Taken out before its turn, so that a requeue made during the turn is
                            // kept.
                            unqueue(position);
                            // Positions below this mark have had their turn in this pass;
                            // frameChanged uses it to tell whether a woken entry is already behind
                            // the sweep.
                            visitedBelow_ = std::max(visited, position);
                            processMate(position);
                        }
                    }
                    visited = end;
                }
                inPass_ = false;
            } while (constraints.size() != before);
            // Has to come before the choices below, which read the pending notes of the records.
            settlePendingNotes();

            if (mates.empty()) break;

            // Only the mates of the table ever note a pending choice.
            bool forced = false;
            // Goes by collection order and not by table order, so the choice does not depend on
            // the depth of the ancestors.
            for (const std::uint32_t position : collectionOrder_) {
                const auto& entry = table_[position];
                const auto& record = entry.record;
                if (record->snapped || !record->pendingDOF || !entry.enabled) continue;
                if (!forced) {
                    SNAP_TRACE("Forcing DOF of {}", frameName(record->pendingDOF->frame));
                    // Closes the joint at its present pose without moving it. With one DOF fewer,
                    // a loop that had too many may now match a solver.
                    record->pendingDOF->used = true;
                    frameChanged(record->pendingDOF->frame.get());
                    forced = true;
                }
                // The other notes are dropped as well: they were made before the forced choice,
                // and the next passes or settlePendingNotes make the valid ones again.
                record->pendingDOF.reset();
            }
            // A frame is pinned if no DOF could be forced, and again just one in each cycle.
            if (!forced) {
                for (const std::uint32_t position : collectionOrder_) {
                    const auto& entry = table_[position];
                    const auto& record = entry.record;
                    if (record->snapped || !record->pendingFrame || !entry.enabled) continue;
                    if (!forced) {
                        SNAP_TRACE("Forcing {}", frameName(record->pendingFrame));
                        constraints.emplace(record->pendingFrame.get(),
                                            std::make_shared<SnapConstraint>(SnapConstraint::Fixed));
                        record->pendingFrame->constrained = true;
                        frameChanged(record->pendingFrame.get());
                        forced = true;
                    }
                    record->pendingFrame.reset();
                }
            }
            // With nothing forced, another cycle would find the same state, so the run ends.
            if (!forced) break;
        }
    } catch (...) {
        // Whatever was reached before the failure goes into the model, and the frames stop being
        // held, before the error travels on.
        writeBackPlacements();
        throw;
    }
    writeBackPlacements();
}

void Snap::writeBackPlacements() {
    const auto end = frames.end();
    for (auto it = frames.begin(); it != end; ++it) {
        if (end - it > 4) {
            const SnapFrame& ahead = *(it + 4)->second;
            if (ahead.held && ahead.transform) __builtin_prefetch(&ahead.transform->m_position, 1);
        }
        it->second->writeBack();
    }
}

void Snap::requeue(std::uint32_t position) {
    // Position 70 is bit 6 of word 1.
    queue_[position / 64] |= std::uint64_t{1} << (position % 64);
}

void Snap::unqueue(std::uint32_t position) {
    queue_[position / 64] &= ~(std::uint64_t{1} << (position % 64));
}

// Finds the first queued position from `from` on, skipping empty words whole; the answer is `end`
// when there is none before it.
std::uint32_t Snap::nextQueued(std::uint32_t from, std::uint32_t end) const {
    for (std::uint32_t word = from / 64; word * 64 < end; ++word) {
        std::uint64_t bits = queue_[word];
        // Clears the bits before the start in its own word: from 70 on, the lowest 6 bits of word
        // 1 do not count.
        if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
        // A word of zero has to be skipped, as counting its trailing zeros is undefined.
        if (bits)
            return std::min(end, word * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits)));
    }
    return end;
}

// Wakes the settled mates that watch the frame. It is needed after any change to the frame's
// constraint or DOFs, since a settled mate rests on its lists of these and would otherwise sleep
// on an outdated answer.
void Snap::frameChanged(const SnapFrame* frame) {
    // Frames the run did not enter have no watchers.
    if (watcherStart_.empty() || frame->index >= watcherStart_.size() - 1) return;
    const std::uint32_t* first = watchers_.data() + watcherStart_[frame->index];
    const std::uint32_t* last = watchers_.data() + watcherStart_[frame->index + 1];
    for (const std::uint32_t* it = first; it != last; ++it) {
        const std::uint32_t position = *it;
        auto& entry = table_[position];
        // An entry that is not settled is already queued, or was not waiting for this change.
        if (!entry.settled) continue;
        entry.settled = false;
        // Its turns earlier in this pass noted its choice again.
        if (inPass_ && position < visitedBelow_) {
            if (entry.noteDOF) {
                entry.record->pendingDOF = entry.noteDOF;
                entry.dofNotePass = passes;
            }
            if (entry.noteFrame) {
                entry.record->pendingFrame = entry.noteFrame;
                entry.frameNotePass = passes;
            }
        }
        requeue(position);
    }
}

// Leaves in the records just the notes that are still valid after the last pass. A settled entry
// took no turn and restores its note from the table; another keeps its note if it was made in this
// pass and loses it otherwise.
void Snap::settlePendingNotes() {
    for (auto& entry : table_) {
        auto& record = *entry.record;
        if (entry.settled && entry.noteDOF)
            record.pendingDOF = entry.noteDOF;
        else if (entry.dofNotePass != passes)
            record.pendingDOF.reset();
        if (entry.settled && entry.noteFrame)
            record.pendingFrame = entry.noteFrame;
        else if (entry.frameNotePass != passes)
            record.pendingFrame.reset();
    }
}

// One turn of a mate. It lists the unplaced frames and open DOFs on both sides and picks the step
// that fits their numbers, or notes what could be forced. Afterwards the mate is snapped, settled
// until a watched frame changes, or queued again.
void Snap::processMate(std::uint32_t position) {
    auto& entry = table_[position];
    auto* mate = entry.mate;
    const auto& record = entry.record;
    if (record->snapped || !entry.enabled) return;
    if (entry.settled) {
        SNAP_TRACE("Candidates for {}: {} {}", mate->getName(), entry.candidates0,
                   entry.candidates1);
        return;
    }
    // The connectors have to be in their final coordinates before anything is placed by them.
    // Until that works the mate stays queued, because nothing would wake it.
    if (entry.redirected && hasUnhandledRedirectedConnector(mate) &&
        !handleRedirectedConnectors(mate)) {
        requeue(position);
        return;
    }
    entry.noteFrame.reset();
    entry.noteDOF.reset();
    const bool adaptive = entry.adaptive;
    const auto& c0 = entry.first;
    const auto& c1 = entry.second;
    // The four lists are members so that their storage is reused; a second processMate inside this
    // one would overwrite them.
    auto& f0 = candidates0_;
    auto& f1 = candidates1_;
    auto& d0 = dofs0_;
    auto& d1 = dofs1_;
    f0.clear();
    f1.clear();
    d0.clear();
    d1.clear();
    search(entry.frame0, record, f0);
    search(entry.frame1, record, f1);
    searchDOFs(entry.frame0, record, d0);
    searchDOFs(entry.frame1, record, d1);
    SNAP_TRACE("Candidates for {}: {} {}", mate->getName(), f0.size(), f1.size());

    // Whether the outcome rests on the four lists alone: no step was called.
    bool listsOnly = false;
    // A pair of one rotational and one linear DOF on one side, or nothing.
    auto rotateTranslate = [&](const std::vector<DOFPtr>& side, bool firstSide) {
        // Takes the two DOFs in either order. For two of the same kind one of the choices falls
        // back to a DOF of the wrong type, and the test below ends the step.
        const auto& rot = side[0]->type == SnapDOFType::Rotational ? side[0] : side[1];
        const auto& lin = side[1]->type == SnapDOFType::Linear ? side[1] : side[0];
        if (rot->type != SnapDOFType::Rotational || lin->type != SnapDOFType::Linear) {
            listsOnly = true;
            return;
        }
        // A failed attempt leaves listsOnly false, so the mate is tried again at later turns, when
        // other placements may let it succeed.
        if (rotateTranslateFrames(rot, lin, record, firstSide)) {
            record->snapped = true;
            rot->used = true;
            lin->used = true;
            frameChanged(rot->frame.get());
            frameChanged(lin->frame.get());
        }
    };
    // Keeps the choice twice: in the record, where the driver looks for something to force, and in
    // the table entry, from which it is restored while the mate sleeps. A DOF goes before a frame,
    // and two empty arguments mean that there is nothing to offer.
    auto note = [&](FramePtr frame, DOFPtr dof) {
        listsOnly = true;
        if (dof) {
            record->pendingDOF = dof;
            entry.dofNotePass = passes;
        } else if (frame) {
            record->pendingFrame = frame;
            entry.frameNotePass = passes;
        }
        entry.noteFrame = std::move(frame);
        entry.noteDOF = std::move(dof);
    };

    const bool noFrames = f0.empty() && f1.empty();
    // One frame without a constraint on the second side, and nothing open on the first: the mate
    // alone decides where that frame goes.
    if (!adaptive && f0.empty() && d0.empty() && f1.size() == 1) {
        auto frame = f1[0];
        constrain(frame, record, c1, entry.frame1, geometry_[position].of(1), c0, entry.frame0,
                  geometry_[position].of(0));
        record->snapped = true;
        // Set in addition to the entry in the constraints, because isFullySnapped reads this flag.
        frame->constrained = true;
    } else if (!adaptive && f0.size() == 1 && f1.empty() && d1.empty()) {
        auto frame = f0[0];
        constrain(frame, record, c0, entry.frame0, geometry_[position].of(0), c1, entry.frame1,
                  geometry_[position].of(1));
        record->snapped = true;
        frame->constrained = true;
    } else if (noFrames && adaptive) {
        // All frames between the connectors are placed, so the adaptive connector can take over
        // the other one's pose. On failure the mate stays queued.
        if (handleAdaptiveConnector(mate)) record->snapped = true;
    } else if (noFrames && d0.size() == 2 && d1.empty()) {
        rotateTranslate(d0, true);
    } else if (noFrames && d0.size() == 1 && d1.size() == 1 &&
               d0[0]->type == SnapDOFType::Rotational && d1[0]->type == SnapDOFType::Rotational) {
        // One rotational DOF on each side. On success both are used up, and mates that counted on
        // them are woken.
        if (rotateFrames(d0[0], d1[0], record)) {
            record->snapped = true;
            d0[0]->used = true;
            d1[0]->used = true;
            frameChanged(d0[0]->frame.get());
            frameChanged(d1[0]->frame.get());
        }
    } else if (noFrames && d0.empty() && d1.size() == 2) {
        rotateTranslate(d1, false);
    } else if (noFrames) {
        // Nothing to do in this pass.
        note(nullptr, nullptr);
    } else if (!d0.empty()) {
        // Several steps are possible, so the mate does not act and offers its first open DOF, the
        // first connector's side going before the second's.
        note(nullptr, d0[0]);
    } else if (!d1.empty()) {
        note(nullptr, d1[0]);
    } else {
        // No open DOF on either side, so the lowest frame without a constraint is offered, again
        // with the first side in front.
        note(f0.empty() ? f1[0] : f0[0], nullptr);
    }

    if (record->snapped) return;
    // The outcome followed from the lists alone and will be the same until they change, so the
    // mate can sleep. A redirected mate has no watchers and must stay queued.
    if (listsOnly && !entry.redirected) {
        entry.settled = true;
        entry.candidates0 = f0.size();
        entry.candidates1 = f1.size();
    } else {
        // A step that failed may succeed once anything moved: it is tried at every turn.
        requeue(position);
    }
}

// Pins the highest frame without a constraint on the way from the connector to the root, the root
// itself excepted, and returns it. The loop overwrites its answer on the way up, so the last one
// found is kept; an empty result means that nothing was left to pin.
FramePtr Snap::force(const ConnectorPtr& connector) {
    FramePtr answer;
    const FramePtr start = connectorFrame(connector);
    for (const FramePtr* frame = &start; *frame && (*frame)->parent; frame = &(*frame)->parent)
        if (!isConstrained(frame->get())) answer = *frame;
    if (answer) {
        constraints.emplace(answer.get(), std::make_shared<SnapConstraint>(SnapConstraint::Fixed));
        frameChanged(answer.get());
    }
    return answer;
}

}  // namespace Mivra::Physics3D::Snap
