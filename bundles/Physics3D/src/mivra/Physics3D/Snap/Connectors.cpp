// Connectors and their frames: which frame a connector moves with, and the redirected
// and adaptive connectors, rewritten in place of moving a frame.

#include "mivra/Physics3D/Snap/Internal.h"

#include "mivra/Math/AffineTransform.h"
#include "mivra/Physics3D/Bodies/Body.h"
#include "mivra/Physics3D/Charges/AdaptiveMateConnector.h"
#include "mivra/Physics3D/Charges/RedirectedMateConnector.h"

namespace Mivra::Physics3D::Snap {

using namespace internal;
using Math::AffineTransform;

// The returned raw pointer outlives the temporary handle from the lookup only because `frames`
// still holds the frame, so use it only while that entry stays in the table.
const SnapFrame* Snap::frameOfConnector(const SnapDOF& dof) const {
    return dof.connectorFrame ? dof.connectorFrame.get() : connectorFrame(dof.connector).get();
}

// A redirected connector is looked up by its redirected parent instead of its owner, and without a
// parent the result is empty: there is no fallback to the owner's frame. `ownFrameOnly` skips
// this, which redirectLocalTransform needs to tell the two frames apart.
FramePtr Snap::connectorFrame(const ConnectorPtr& connector, bool ownFrameOnly) const {
    if (!connector) return FramePtr();
    auto owner = connector->getOwner();
    FramePtr frame = owner ? frames.find(owner.get()) : FramePtr();
    if (!ownFrameOnly) {
        if (auto* redirected = dynamic_cast<Charges::RedirectedMateConnector*>(connector.get())) {
            auto parent = redirected->redirected_parent();
            frame = parent ? frames.find(parent.get()) : FramePtr();
        }
    }
    return frame;
}

// The connector must not be null here; it is dereferenced without a check.
TransformPtr Snap::computeConnectorLocalTransform(const ConnectorPtr& connector) const {
    return AffineTransform::fromAxes(connector->main_axis(), connector->normal(),
                                     connector->position());
}

// Argument order matters: the child is sought from connector1's frame, and connector2 only helps
// to determine the ancestor.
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
        if (redirected && !handledRedirectedConnectors.contains(redirected)) return true;
    }
    return false;
}

// A connector enters the handled set only once its rewrite succeeds. If just one of two succeeds
// the result is false, and processMate queues the mate again; the next turn then skips the
// finished one, whose position must not be converted twice.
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

bool Snap::redirectLocalTransform(
    const std::shared_ptr<Charges::RedirectedMateConnector>& connector) {
    if (!connector || !connector->main_axis() || !connector->normal()) return false;
    auto ownFrame = connectorFrame(connector, true);
    auto parent = connector->redirected_parent();
    auto parentFrame = parent ? frames.find(parent.get()) : FramePtr();
    if (!ownFrame || !parentFrame) return false;
    auto common = findCommonAncestor(ownFrame, parentFrame);
    // The rewrite bakes the current placement of both frames into the connector, so it waits until
    // neither can still move relative to the common ancestor.
    if (!isFullySnapped(ownFrame, common) || !isFullySnapped(parentFrame, common)) return false;
    // Own frame to common ancestor, then down into the parent's frame. Without rotations, a
    // connector at x=1 in a frame at x=5, with the parent's frame at x=2, gets 1 + 5 - 2 = 4.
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

// Closes the mate by moving the connector onto its partner, leaving both frames where they are. If
// both connectors are adaptive, the first is moved and the second serves as the target.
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
    // Only the partner's axes are required, since the moving connector's own position and axes are
    // overwritten without being read.
    if (!other || !other->main_axis() || !other->normal()) return false;
    auto movingFrame = connectorFrame(moving);
    auto otherFrame = connectorFrame(other);
    if (!movingFrame || !otherFrame) return false;
    auto common = findCommonAncestor(movingFrame, otherFrame);
    // The partner's position expressed in the moving connector's frame, through the common
    // ancestor.
    const Rigid z = K::compose(
        reduceInverse(*movingFrame, common.get()),
        K::compose(reduce(*otherFrame, common.get()), partsOf(other->position(), nullptr)));
    updateConnectorTransform(moving, z, other->main_axis(), other->normal());
    return true;
}

// Collection keeps no geometry for redirected and adaptive connectors because these writes would
// make a stored copy stale. With any argument missing, nothing is written.
void Snap::updateConnectorTransform(const ConnectorPtr& connector, const TransformPtr& transform,
                                    const Vec3Ptr& mainAxis, const Vec3Ptr& normal) {
    if (!connector || !transform || !mainAxis || !normal) return;
    connector->setDynamic("position", Core::Any::fromObject(transform->position()));
    connector->setDynamic("main_axis",
                          Core::Any::fromObject(transform->transformVec3Vector(mainAxis)->normal()));
    connector->setDynamic("normal",
                          Core::Any::fromObject(transform->transformVec3Vector(normal)->normal()));
}

void Snap::updateConnectorTransform(const ConnectorPtr& connector, const Rigid& transform,
                                    const Vec3Ptr& mainAxis, const Vec3Ptr& normal) {
    if (!connector || !mainAxis || !normal) return;
    connector->setDynamic("position", Core::Any::fromObject(K::make(transform.position)));
    // Axes are directions, so they are turned by the transform and brought back to unit length,
    // whatever length they came in with.
    connector->setDynamic("main_axis", Core::Any::fromObject(K::make(
                                           K::normal(K::transformVector(transform, K::load(*mainAxis))))));
    connector->setDynamic("normal", Core::Any::fromObject(K::make(
                                        K::normal(K::transformVector(transform, K::load(*normal))))));
}

}  // namespace Mivra::Physics3D::Snap
