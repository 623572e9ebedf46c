// Range tests: whether a joint, measured in the frame tree and moved by a solver's
// candidate, stays within the ranges that limit it.

#include "mivra/Physics3D/Snap/Internal.h"

#include "mivra/Physics3D/Interactions/LinearRange.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"

namespace Mivra::Physics3D::Snap {

using namespace internal;

double transform_to_unit_circle(double angle) { return wrapAngle(angle); }

// Returns 0 for zero and also for NaN, for which both comparisons fail.
double sign(double x) {
    if (x < 0) return -1.0;
    if (x > 0) return 1.0;
    return 0.0;
}

// Both ends are inclusive and widened by kRangeTolerance. A NaN position passes, as neither
// comparison holds.
bool Snap::insideLinearRange(Interactions::LinearRange* range, double position) const {
    if (range->start() - kRangeTolerance > position) return false;
    if (position > range->end() + kRangeTolerance) return false;
    return true;
}

// Compares the angle's distance from the middle of the range with half its width, so a range
// across the wrap point needs no special case. For -0.5 to 1.5 the middle is 0.5 and the half
// width 1: an angle of 1.2 is 0.7 away and passes, -0.8 is 1.3 away and fails.
bool Snap::insideRotationalRange(Interactions::RotationalRange* range, double angle) const {
    const double start = range->start();
    const double end = range->end();
    const double mid = (start + end) * 0.5;
    const double half = end - mid;
    const double m = transform_to_unit_circle(mid);
    const double dist = foldDistance(std::fabs(angle - m));
    // Rejects only on a comparison that holds, so a NaN angle is accepted.
    return !(dist > half + kRangeTolerance);
}

// Wraps the sum because insideRotationalRange wraps only the middle of the range, not the angle it
// is handed.
bool internal::rotationalRangeAccepts(const Snap& snap, Interactions::RotationalRange* range,
                                     const V3& from, const V3& to, const V3& axis,
                                     double rotation) {
    const double theta = K::angleBetween(from, to, axis);
    return snap.insideRotationalRange(range, transform_to_unit_circle(theta + rotation));
}

bool Snap::validateRotationalRange(Interactions::RotationalRange* range, const Vec3Ptr& from,
                                   const Vec3Ptr& to, const Vec3Ptr& axis,
                                   double rotation) const {
    static constexpr const char* kOperation = "Math::Vec3::angleBetweenVectors";
    const V3 a = K::load(K::require(from, kOperation, "a"));
    const V3 b = K::load(K::require(to, kOperation, "b"));
    return rotationalRangeAccepts(*this, range, a, b,
                                  K::load(K::require(axis, kOperation, "reference")), rotation);
}

// The mate's two connectors in the mate's own order, which decides the sign of a measured angle,
// with the transforms from their frames to the common ancestor.
struct Snap::JointPose {
    ConnectorPtr first, second;
    Rigid toCommon0, toCommon1;
};

// Fails if either connector has no frame; both callers turn that into a refusal.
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
    if (!jointPose(*mate, pose)) return false;
    const V3 p0 = K::transformPoint(pose.toCommon0, pointOf(pose.first->position()));
    const V3 p1 = K::transformPoint(pose.toCommon1, pointOf(pose.second->position()));
    const V3 n = K::transformVector(pose.toCommon0, directionOf(pose.first->main_axis()));
    const V3 delta = K::sub(p1, p0);
    const V3 across = K::sub(delta, K::scale(n, K::dot(delta, n)));
    return insideLinearRange(range, K::length(across) + translation);
}

bool Snap::jointRangesAccept(const DOFPtr& dof, double rotation) const {
    // Comes before the measurement, so a DOF without ranges accepts any rotation even when its
    // joint cannot be measured.
    if (dof->rotationalRanges.empty()) return true;
    JointPose pose;
    if (!jointPose(*dof->mate, pose)) return false;
    const V3 n0 = K::transformVector(pose.toCommon0, directionOf(pose.first->normal()));
    const V3 n1 = K::transformVector(pose.toCommon1, directionOf(pose.second->normal()));
    const V3 a0 = K::transformVector(pose.toCommon0, directionOf(pose.first->main_axis()));
    // The angle runs from the first connector's normal to the second's, so turning the first one
    // lowers it. From 0.2, a rotation of 0.5 gives 0.7 on the second connector and -0.3 on the
    // first.
    const double signedRotation = dof->connector == pose.first ? -rotation : rotation;
    for (auto* range : dof->rotationalRanges)
        if (!rotationalRangeAccepts(*this, range, n0, n1, a0, signedRotation)) return false;
    return true;
}

}  // namespace Mivra::Physics3D::Snap
