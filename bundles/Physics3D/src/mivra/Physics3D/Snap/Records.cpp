// The solver's records, the frame tree and the frame operations.

#include "mivra/Physics3D/Snap/Internal.h"

#include "mivra/Math/AffineTransform.h"
#include "mivra/Physics3D/Interactions/Mate.h"

namespace Mivra::Physics3D::Snap {

using namespace internal;
using Math::AffineTransform;

namespace {

TransformPtr transformOf(const Rigid& t) {
    return AffineTransform::from(K::make(t.position), K::make(t.rotation));
}

bool componentsDefault(const Core::Object& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (!object.isDefault(key)) return false;
    return true;
}

}  // namespace

namespace internal {

Rigid reduceInverse(const SnapFrame& frame, const SnapFrame* target) {
    if (target == &frame) return K::kIdentityRigid;
    // The frames from `frame`'s parent up to, not including, `target`, composed from the top.
    // A short chain is gathered on the stack, a longer one on the heap. Not in a thread-local
    // list: the C library registers a thread-local's destructor on the thread's first use and
    // ends the process if memory has run out just then.
    size_t length = 0;
    for (const SnapFrame* f = frame.parent.get(); f && f != target; f = f->parent.get())
        ++length;
    constexpr size_t kOnStack = 32;
    const SnapFrame* onStack[kOnStack];
    std::vector<const SnapFrame*> onHeap(length > kOnStack ? length : 0);
    const SnapFrame** chain = length > kOnStack ? onHeap.data() : onStack;
    size_t i = 0;
    for (const SnapFrame* f = frame.parent.get(); f && f != target; f = f->parent.get())
        chain[i++] = f;
    Rigid result = K::kIdentityRigid;
    while (i > 0) result = K::compose(inversePlacementOf(*chain[--i]), result);
    return K::compose(inversePlacementOf(frame), result);
}

}  // namespace internal

SnapFrame::SnapFrame(std::shared_ptr<Transform> t) : transform(std::move(t)) {
    if (!transform) return;
    const Vec3* position = transform->m_position.get();
    const Quat* rotation = transform->m_rotation.get();
    const bool positionGiven = position && !componentsDefault(*position, {"x", "y", "z"});
    const bool rotationGiven = rotation && !componentsDefault(*rotation, {"x", "y", "z", "w"});
    free = !positionGiven && !rotationGiven;
    placement = partsOf(position, rotation);
}

TransformPtr SnapFrame::reduceTo(const FramePtr& target) const {
    return transformOf(reduce(*this, target.get()));
}

TransformPtr SnapFrame::reduceInverseTo(const FramePtr& target) const {
    return transformOf(reduceInverse(*this, target.get()));
}

void SnapFrame::updateTransform(const TransformPtr& placement) {
    updateTransform(placement->position(), placement->rotation());
}

void SnapFrame::updateTransform(const Rigid& placement) {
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
        positionChanged = rotationChanged = false;
    }
    SNAP_TRACE("Updating transform of {}: {} {} {} {} {} {} {}",
               nameOf(transform->getOwner().get()), position->x(), position->y(), position->z(),
               rotation->x(), rotation->y(), rotation->z(), rotation->w());
}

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

void SnapFrame::hold() {
    placement = partsOf(transform->m_position.get(), transform->m_rotation.get());
    positionChanged = rotationChanged = false;
    held = true;
}

void SnapFrame::writeBack() {
    if (!held) return;
    held = false;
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
    // Moves the deeper of the two frames up to its parent (both when they are as deep) until the
    // two meet or either runs past a root; each step moves at least one frame up, so the walk
    // ends. It goes through the links themselves, each frame held by the one below it, and takes
    // no reference of its own.
    const FramePtr* x = &a;
    const FramePtr* y = &b;
    while (*x && *y) {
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
        dof.frame.reset();
        dof.mate.reset();
        dof.connectorFrame.reset();
    };
    // Every ring passes through a DOF (frames refer only to their parents, a tree, and to DOFs;
    // mate records only to frames and DOFs), so cutting every DOF made frees the records that `frames` and
    // `mates` never held too: a DOF that updateDOFs made on a caller's frame, or one that a
    // replaced record still refers to.
    for (const auto& made : dofsMade_)
        if (auto dof = made.lock()) cut(*dof);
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

bool Snap::isFullySnapped(const FramePtr& start, const FramePtr& stop) const {
    for (const SnapFrame* f = start.get(); f && f != stop.get(); f = f->parent.get()) {
        if (f->free && !f->constrained) return false;
        for (const auto& dof : f->dofs)
            if (!dof->used) return false;
    }
    return true;
}

}  // namespace Mivra::Physics3D::Snap
