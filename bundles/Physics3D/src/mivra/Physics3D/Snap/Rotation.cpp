// The rotation solver: closes a loop by turning the frames of two rotational DOFs.

#include "mivra/Physics3D/Snap/Internal.h"

namespace Mivra::Physics3D::Snap {

using namespace internal;

// The connector's position and main axis give the centre and the axis of the turn, both in the
// coordinates of the frame's parent, where the placement is stored. Without the DOF's frame or the
// connector's frame nothing changes.
void Snap::rotateFrame(double angle, const DOFPtr& dof) const {
    const auto& frame = dof->frame;
    const auto& connector = dof->connector;
    const SnapFrame* connectorFrame_ = frameOfConnector(*dof);
    if (!frame || !connectorFrame_) return;
    const Rigid toParent = reduce(*connectorFrame_, frame->parent.get());
    const auto* geometry = dof->knownGeometry();
    const V3 centre =
        K::transformPoint(toParent, geometry ? geometry->position : pointOf(connector->position()));
    const V3 axis = K::transformVector(
        toParent, geometry ? geometry->mainAxis : directionOf(connector->main_axis()));
    SNAP_TRACE("Rotating {} degrees {}", nameOf(frame->transform.get()), angle);
    const Rigid turn{V3{0.0, 0.0, 0.0}, K::angleAxis(angle, axis)};
    // The turn alone pivots about the parent's origin, so the shift puts the centre back. With the
    // centre at (1, 0, 0) and a quarter turn about z, the centre goes to (0, 1, 0), and the shift
    // (1, -1, 0) returns it to (1, 0, 0).
    const Rigid shift{K::sub(centre, K::transformVector(turn, centre)),
                      K::angleAxis(0, V3{1.0, 0.0, 0.0})};
    frame->updateTransform(K::compose(K::compose(shift, turn), placementOf(*frame)));
}

// Tests a pair of angles before anything moves. The mate's own ranges see the difference angle1 -
// angle0, since both connectors turn: 0.2 and 0.5 change their relative angle by 0.3. The ranges
// of the two joints are then tested with one angle each.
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

// Each connector runs on a circle about its DOF's axis, and the mate closes where the two circles
// meet. Nothing moves until a meeting point has passed validateAngles, so a false result leaves
// both frames as they were.
bool Snap::rotateFrames(const DOFPtr& dof0, const DOFPtr& dof1, const SnapMatePtr& mate) const {
    const auto& model = *mate->mate;
    const auto connectors = connectorsOf(model);
    auto c0 = connectorAt(connectors, 0);
    auto c1 = connectorAt(connectors, 1);
    auto f0 = connectorFrame(c0);
    auto f1 = connectorFrame(c1);
#define FAIL(reason) SNAP_FAIL("SNAP failed to rotated frames for mate: {}", reason)

    auto common = findCommonAncestor(
        findCommonAncestor(dof0->frame, dof1->frame),
        findCommonAncestor(findCommonAncestor(f0, dof1->frame), findCommonAncestor(f1, dof0->frame)));
    const SnapFrame* g0 = frameOfConnector(*dof0);
    const SnapFrame* g1 = frameOfConnector(*dof1);
    // A common ancestor implies that f0 and f1 exist, because findCommonAncestor gives nothing for
    // an empty argument. The reductions below dereference both and rely on this test.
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
    if (std::fabs(K::dot(k0, k1)) < kParallel)
        FAIL("Rotation axes of the rotational degrees of freedom are not parallel.");

    const V3 e0 = K::normal(K::transformVector(tf0, directionOf(c0->main_axis())));
    const V3 e1 = K::normal(K::transformVector(tf1, directionOf(c1->main_axis())));
    if (K::dot(e0, e1) < kParallel)
        FAIL("Rotation axes of the mate connectors does not point in the same direction");

    // Takes away the part along k0, so that the radii are measured in the plane of rotation. This
    // holds because k0 was normalised.
    auto project = [&](const V3& v) { return K::sub(v, K::scale(k0, K::dot(k0, v))); };
    const V3 m0 = K::transformPoint(tf0, pointOf(c0->position()));
    const V3 m1 = K::transformPoint(tf1, pointOf(c1->position()));
    const V3 rho0 = K::sub(project(m0), project(o0));
    const V3 rho1 = K::sub(project(m1), project(o1));
    const double r0 = K::length(rho0);
    const double r1 = K::length(rho1);
    if (r0 < kShortest || r1 < kShortest) FAIL("Zero radius rotation is not possible");

    const V3 delta = K::sub(o1, o0);
    const double d = K::length(delta);
    if (d < kShortest) FAIL("Rotate frames failed since both rotation centers are the same");
    const V3 u = K::divide(delta, d);

    if (std::max(r0, r1) > std::min(r0, r1) + d)
        FAIL("Rotate frames did not reach, too close to each other");
    if (d > r0 + r1) {
        SNAP_TRACE("Rotate frames did not reach, too far apart");
        return false;
    }
    // x is the distance from o0 along u to the chord through the meeting points, and h is half
    // that chord. Radii 3 and 4 with d = 5 give x = (25 + 9 - 16) / 10 = 1.8 and h = sqrt(9 -
    // 3.24) = 2.4.
    const double x = (d * d + (r0 * r0 - r1 * r1)) / (d + d);
    const double h2 = r0 * r0 - x * x;
    if (h2 <= 0) FAIL("Unsolvable second degree equation");
    const double h = std::sqrt(h2);
    const V3 w = K::normal(K::cross(u, k0));
    const V3 candidates[2] = {K::normal(K::add(K::scale(w, h), K::scale(u, x))),
                              K::normal(K::sub(K::scale(u, x), K::scale(w, h)))};

    for (const auto& s : candidates) {
        const V3 meeting = K::add(o0, K::scale(s, r0));
        const V3 t = K::normal(K::sub(meeting, o1));
        // Both angles are measured before either frame turns, each about its own DOF's axis. k1
        // may point against k0, and rotateFrame turns about that same axis, so the signs agree.
        const double alpha = K::angleBetween(rho0, s, k0);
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

}  // namespace Mivra::Physics3D::Snap
