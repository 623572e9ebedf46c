// Constraint propagation and degrees of freedom: the joint table (the DOFs each joint class
// gives and its initial values), where a mate can still act, placing a frame through a mate, and
// the DOFs a placed mate leaves.

#include "mivra/Physics3D/Snap/Internal.h"

#include "mivra/Physics/Interactions/Interaction.h"
#include "mivra/Physics3D/Interactions/Cylindrical.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/Prismatic.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"

namespace Mivra::Physics3D::Snap {

using namespace internal;

namespace {

// The local transform of a connector: its axes and its position.
Rigid connectorLocal(const ConnectorPtr& connector) {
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

}  // namespace

// The joint table: which DOFs a mate's joint gives and the initial values constrain applies.
// Read once per mate record, from the class and fields of a model object the solver never writes.
const SnapJoint& Snap::jointOf(SnapMate& mate) const {
    // A record without a model mate returns the defaults and stays unknown, so a later call tries
    // again once `mate.mate` is set.
    SnapJoint& joint = mate.joint;
    if (joint.known || !mate.mate) return joint;
    joint.known = true;
    auto* model = mate.mate.get();
    const std::uint32_t bits = classOf(*model);
    // The class bits are tested independently, and each one guards the static_cast of its own
    // block. Cylindrical comes last and writes both angle and position, so its values would
    // replace those of the other two.
    joint.hinge = bits & kHingeClass;
    joint.prismatic = bits & kPrismaticClass;
    joint.cylindrical = bits & kCylindricalClass;
    if (joint.hinge) {
        auto* hinge = static_cast<const Interactions::Hinge*>(model);
        joint.angle = hinge->m_initial_angle;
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

void Snap::search(const ConnectorPtr& connector, const SnapMatePtr& mate,
                  std::vector<FramePtr>& out) const {
    search(connectorFrame(connector), mate, out);
}

// Appends to `out`, nearest first, the unconstrained frames from `start` up to, but not including,
// the mate's ancestor or the root. With start A, its parent B and then the ancestor, and A
// constrained, only B is added.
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

// Unlike search, this climbs only through constrained frames: the first unconstrained one ends the
// walk. If A is constrained with one unused DOF and its parent B is unconstrained, the result is
// A's DOF alone, whatever stands above B.
void Snap::searchDOFs(const FramePtr& start, const SnapMatePtr& mate,
                      std::vector<DOFPtr>& out) const {
    for (const FramePtr* frame = &start; *frame; frame = &(*frame)->parent) {
        if (!(*frame)->parent || *frame == mate->ancestor) break;
        if (!isConstrained(frame->get())) break;
        for (const auto& dof : (*frame)->dofs)
            if (!dof->used) out.push_back(dof);
    }
}

// Gives the DOF's axis in the coordinates of `ancestor`, so that axes of different connectors can
// be compared. On false, `out` is unchanged: the connector has no frame, or an axis the DOF needs
// is absent.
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

// An absent position makes this fail, whereas connectorLocal takes it as the origin; updateDOFs
// then leaves the DOF out of its comparison.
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

// Compares directions by the dot product of the normalised vectors, so lengths do not matter:
// (0,0,1) and (0,0,5) give 1. The negated test lets a NaN count as agreement.
bool Snap::sameLine(const V3& u, const V3& v) {
    const double d = K::dot(K::normal(u), K::normal(v));
    return !(d < kDOFAgreement);
}

bool Snap::sameLineAndOrigin(const V3& a, const V3& originA, const V3& b, const V3& originB) {
    if (!sameLine(a, b)) return false;
    const V3 w = K::sub(originB, originA);
    // Origins closer than 0.0001 count as one point, since so short an offset gives no dependable
    // direction. Otherwise the offset must itself run along `a`: for a = (0,0,1), an offset of
    // (0,0,2) gives 1 and one of (2,0,0) gives 0.
    if (K::length(w) < 0.0001) return true;
    return !(K::dot(K::normal(a), K::normal(w)) < kDOFAgreement);
}

std::vector<DOFPtr> Snap::updateDOFs(const SnapMatePtr& mate, const ConnectorPtr& connector,
                                     const FramePtr& frame) const {
    return updateDOFs(mate, connector, connectorFrame(connector), nullptr, frame);
}

// Creates the DOFs that the mate's joint gives, checks them against those `frame` already has, and
// enters them there. The result includes new DOFs marked used, so callers must test `used`.
// `frame` must not be empty.
std::vector<DOFPtr> Snap::updateDOFs(const SnapMatePtr& mate, const ConnectorPtr& connector,
                                     const FramePtr& connectorFrame_,
                                     const ConnectorGeometry* geometry,
                                     const FramePtr& frame) const {
    std::vector<DOFPtr> created;
    auto* model = mate->mate.get();
    auto add = [&](SnapDOFType type) {
        auto dof = makeRecord<SnapDOF>(type, SnapDOFAxis::MainAxis, connector, frame, mate);
        dofsMade_.push_back(dof);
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

    for (const auto& n : created) {
        V3 axis, origin_;
        if (!getAncestorFrameAxis(mate->ancestor, n, axis) ||
            !getAncestorFrameOrigin(mate->ancestor, n, origin_))
            continue;
        for (const auto& e : frame->dofs) {
            V3 otherAxis, otherOrigin;
            if (!getAncestorFrameAxis(mate->ancestor, e, otherAxis) ||
                !getAncestorFrameOrigin(mate->ancestor, e, otherOrigin))
                continue;
            // Turning depends on where the axis lies, so a pair with a rotational DOF must agree
            // in origin as well as direction. Two linear DOFs need only the same direction, since
            // sliding along parallel axes is the same motion.
            const bool agree =
                (n->type == SnapDOFType::Rotational || n->type != e->type)
                    ? sameLineAndOrigin(axis, origin_, otherAxis, otherOrigin)
                    : sameLine(axis, otherAxis);
            // Motions that disagree block each other: a hinge whose axis is at right angles to
            // that of an existing hinge on this frame leaves neither free to turn.
            if (!agree) {
                n->used = true;
                e->used = true;
            }
        }
    }
    // Entered only after the comparison, so the new DOFs are not tested against one another and
    // the frame's list does not grow while it is being read.
    for (const auto& n : created) {
        SNAP_TRACE("Mate {} add dof", model->getName());
        frame->dofs.push_back(n);
    }
    return created;
}

void Snap::constrain(const FramePtr& frame, const SnapMatePtr& mate, const ConnectorPtr& moving,
                     const ConnectorPtr& target) {
    constrain(frame, mate, moving, connectorFrame(moving), nullptr, target, connectorFrame(target),
              nullptr);
}

// Moves `frame` using the two connectors, gives DOFs to the moving and perhaps the target side,
// enters the constraint and last applies the joint's initial values. Nothing changes if either
// connector has no frame.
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

    // `p` leads from the coordinates of `frame` to those of the moving connector, `q` from those
    // of the target connector to those of the common ancestor.
    const Rigid p = K::compose(K::inverse(movingLocal), reduceInverse(*movingFrame, frame.get()));
    const Rigid q = K::compose(reduce(*targetFrame, common.get()), targetLocal);
    const Rigid z = frame->parent ? reduceInverse(*frame, common.get()) : K::kIdentityRigid;
    frame->updateTransform(K::compose(K::compose(z, q), p));

    auto constraint = makeRecord<SnapConstraint>(SnapConstraint::ByMate);
    // Comes after updateTransform because updateDOFs compares axes in the ancestor's coordinates,
    // which are worked out through the placement just written.
    const auto added = updateDOFs(mate, moving, movingFrame, movingGeometry, frame);

    auto targetSide = childOnTheWay(targetFrame, findCommonAncestor(targetFrame, movingFrame));
    const FramePtr* root = &common;
    while (*root && (*root)->parent) root = &(*root)->parent;
    // isFullySnapped returns true for an empty frame, so this test also keeps an empty
    // `targetSide` from reaching updateDOFs, which would dereference it.
    if (!isFullySnapped(targetSide, *root))
        updateDOFs(mate, target, targetFrame, targetGeometry, targetSide);

    // Only `frame` gets a constraint entry; the target side may gain DOFs but is not entered as
    // constrained by this call.
    constraints.emplace(frame.get(), constraint);
    frameChanged(frame.get());
    if (targetSide) frameChanged(targetSide.get());
    if (added.empty()) return;
    applyInitialAngle(*mate, moving, added);
    applyInitialPosition(*mate, added);
}

void Snap::applyInitialAngle(SnapMate& mate, const ConnectorPtr& moving,
                             const std::vector<DOFPtr>& added) const {
    const SnapJoint& joint = jointOf(mate);
    double angle = joint.angle;
    const bool angleGiven = joint.angleGiven;
    bool rotate = angleGiven;
    if (!angleGiven) {
        // No angle given: leave the joint at the end of its first range that excludes zero.
        for (auto* range : mate.rotationalRanges) {
            const double start = range->start();
            const double end = range->end();
            if (start <= 0 && end >= 0) continue;
            const double wrappedStart = wrapAngle(start);
            const double wrappedEnd = wrapAngle(end);
            const double lo = std::min(wrappedStart, wrappedEnd);
            const double hi = std::max(wrappedStart, wrappedEnd);
            if (lo <= 0 && hi >= 0) continue;
            // Both wrapped ends now lie on the same side of zero, so this picks the one closer to
            // it: 0.5 to 1.0 gives 0.5, and -1.0 to -0.5 gives -0.5.
            angle = lo < 0 ? hi : lo;
            const auto charges = static_cast<Physics::Interactions::Interaction*>(range)->charges();
            // The chosen angle is reversed when the moving connector is the range's first charge;
            // jointRangesAccept likewise negates a rotation of the mate's first connector.
            if (!charges.empty() && sameObject(charges[0].get(), moving.get())) angle = -angle;
            rotate = true;
            break;
        }
    }
    if (!rotate) return;
    auto it = std::find_if(added.begin(), added.end(), [](const DOFPtr& dof) {
        return dof->type == SnapDOFType::Rotational && !dof->used;
    });
    if (it == added.end()) {
        SNAP_TRACE_AS("constrain",
                      "Initial angle of {} could not be satisfied. Could not find a DOF to rotate",
                      mate.mate->getName());
        return;
    }
    rotateFrame(angle, *it);
    // A given angle fixes the joint, so its DOF is spent; an angle taken from a range is only a
    // starting pose, and the DOF stays open.
    if (angleGiven) (*it)->used = true;
}

void Snap::applyInitialPosition(SnapMate& mate, const std::vector<DOFPtr>& added) const {
    const SnapJoint& joint = jointOf(mate);
    if (!joint.positionGiven) return;
    auto it = std::find_if(added.begin(), added.end(), [](const DOFPtr& dof) {
        return dof->type == SnapDOFType::Linear && !dof->used;
    });
    if (it == added.end()) return;
    V3 axis;
    // The axis is needed in the parent's coordinates because translate adds to the frame's local
    // position. If it cannot be found, the position is not applied and the DOF stays unused.
    if (axisInParent(*it, axis)) {
        (*it)->frame->translate(K::make(K::scale(axis, joint.position)));
        (*it)->used = true;
    }
}

}  // namespace Mivra::Physics3D::Snap
