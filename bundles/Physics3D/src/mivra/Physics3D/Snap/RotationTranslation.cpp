// The rotation-and-translation solver: closes a loop by turning one frame and sliding
// another, the DOFs of one side.

#include "mivra/Physics3D/Snap/Internal.h"

namespace Mivra::Physics3D::Snap {

using namespace internal;

// Gives the DOF's main axis in the coordinates of its frame's parent, where a change of the
// frame's position is expressed. On false the output is left as it was, so callers test the result
// first.
bool Snap::axisInParent(const DOFPtr& dof, V3& out) const {
    const SnapFrame* frame = frameOfConnector(*dof);
    if (!frame || !dof->frame) return false;
    out = K::transformVector(reduce(*frame, dof->frame->parent.get()),
                             directionOf(dof->connector->main_axis()));
    return true;
}

// Adds the distance times the axis to the frame's position. The shift is composed on the left with
// an identity rotation, so the frame's own rotation stays the same.
void Snap::translateFrame(double distance, const DOFPtr& linear) const {
    V3 axis;
    if (!axisInParent(linear, axis)) return;
    const Rigid shift{K::scale(axis, distance), Q{0.0, 0.0, 0.0, 1.0}};
    linear->frame->updateTransform(K::compose(shift, placementOf(*linear->frame)));
}

// Tests a turn and a slide before either is applied: first the slide against the ranges of the
// linear joint, then the turn against the mate's ranges and those of the rotational joint. One
// refusal is enough.
bool Snap::validateAngleAndDistance(double angle, double distance, const Rigid& transformA,
                                    const Rigid& transformB, const SnapMatePtr& mate,
                                    const DOFPtr& rotational, const DOFPtr& linear,
                                    const ConnectorPtr& connectorA,
                                    const ConnectorPtr& connectorB) const {
    if (!linear->linearRanges.empty()) {
        const auto own = connectorsOf(*linear->mate->mate);
        // Sliding the side of the joint's second connector counts as positive. On the first
        // connector's side the sign flips, so a slide of 0.2 is tested as -0.2.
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

// Both DOFs lie on the side of connector a. The slide brings a onto the circle that runs through b
// about the rotation axis, and the turn then carries it along that circle to b. firstSide tells
// whether a is the mate's first connector.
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
    // The combined ancestor is empty when fa or fb is, so passing this test also covers the
    // dereferences of both below.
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
    auto project = [&](const V3& v) { return K::sub(v, K::scale(n, K::dot(n, v))); };
    const V3 dp = project(d);
    const V3 lp = project(l);
    const V3 op = project(o);
    // A slide parallel to the rotation axis leaves no part in the circle's plane and cannot change
    // the distance from the axis.
    if (K::length(lp) < kShortestRotateTranslate)
        FAIL("There is no vector to move along in the circle plane.");
    const V3 u = K::normal(lp);
    const V3 pB = K::transformPoint(tb, pointOf(b->position()));
    const V3 e = K::sub(project(pB), op);
    if (K::length(e) < kShortestRotateTranslate) FAIL("Vector to rotate has zero radius.");

    const double k = K::dot(dp, u);
    // Solves |dp + t * u| = |e| for t. With dp = (1, 3), u = (1, 0) and |e| = 5, k is 1 and disc
    // is 1 - (10 - 25) = 16, so t is 3 or -5; both (4, 3) and (-4, 3) have length 5. A negative
    // disc means that the line misses the circle.
    const double disc = k * k - (K::dot(dp, dp) - K::dot(e, e));
    if (disc < 0) FAIL(" Translational dof does not cut circle of rotational dof.");
    const double s = std::sqrt(disc);
    const double t1 = s - k;
    const double t2 = -k - s;
    const V3 q1 = K::normal(K::add(dp, K::scale(u, t1)));
    const V3 q2 = K::normal(K::add(dp, K::scale(u, t2)));

    auto apply = [&](double theta, double t) {
        rotateFrame(theta, rotational);
        translateFrame(t, linear);
        return true;
    };
    const double theta1 = K::angleBetween(q1, e, n);
    if (K::dot(K::rotate(K::angleAxis(theta1, n), d), e) > 0 &&
        validateAngleAndDistance(theta1, t1, ta, tb, mate, rotational, linear, a, b))
        return apply(theta1, t1);
    // The second crossing is tried when the first is refused, so the first wins when both would
    // do.
    const double theta2 = K::angleBetween(q2, e, n);
    if (K::dot(K::rotate(K::angleAxis(theta2, n), q2), e) > 0 &&
        validateAngleAndDistance(theta2, t2, ta, tb, mate, rotational, linear, a, b))
        return apply(theta2, t2);
    SNAP_TRACE("SNAP failed to rotate and translate frames for mate: {}, due to range limits",
               model.getName());
    return false;
#undef FAIL
}

}  // namespace Mivra::Physics3D::Snap
