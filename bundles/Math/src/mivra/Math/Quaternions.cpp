// Quat: constructors, rotation of vectors, conjugate, inverse and the free operators.

#include "mivra/Math/Algebra.h"
#include "mivra/Math/Kernels.h"

#include <cmath>

namespace Mivra::Math {

namespace Kernels {

std::shared_ptr<Quat> make(const Q& q) {
    auto result = std::make_shared<Quat>();
    result->m_x = q.x;
    result->m_y = q.y;
    result->m_z = q.z;
    result->m_w = q.w;
    return result;
}

// The order of the operands matters: (1, 0, 0, 0) times (0, 1, 0, 0) gives z = 1, while the
// reverse gives z = -1. Used as rotations, the product applies q first and then p.
Q hamilton(const Q& p, const Q& q) {
    return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
            p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
            p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// On false, unit is left untouched, and callers depend on that to keep or return the original.
bool normalise(const Q& q, Q& unit) {
    const double n = std::sqrt(norm2(q));
    // Written as a negated comparison so that a NaN norm is refused along with zero; n <= 0.0
    // would let NaN through.
    if (!(n > 0.0)) return false;
    const double r = 1.0 / n;
    unit = {q.x * r, q.y * r, q.z * r, q.w * r};
    return true;
}

// Embeds v as a quaternion with w = 0, forms q v conj(q) and drops the scalar part. q is not
// normalised here, so lengths scale by its squared norm: (0, 0, 0, 2) returns 4v.
V3 rotate(const Q& q, const V3& v) {
    const Q turned = hamilton(hamilton(q, Q{v.x, v.y, v.z, 0.0}), conj(q));
    return {turned.x, turned.y, turned.z};
}

// The angle is in radians and the axis may have any length, as r scales it to a unit. Angle pi
// about (0, 0, 2) gives s = 1 and r = 0.5, so (0, 0, 1, 0) up to rounding. An axis shorter than
// kEpsilon yields the identity, whatever the angle.
Q angleAxis(double angle, const V3& axis) {
    const double l = length(axis);
    if (l < kEpsilon) return {0.0, 0.0, 0.0, 1.0};
    const double s = std::sin(angle * 0.5);
    const double c = std::cos(angle * 0.5);
    const double r = 1.0 / l;
    return {axis.x * s * r, axis.y * s * r, axis.z * s * r, c};
}

Q fromTo(const V3& from, const V3& to) {
    const double la = length(from);
    const double lb = length(to);
    const V3 k = cross(from, to);
    // An absolute test, not scaled by the lengths: parallel, opposite or too short.
    if (length(k) < kEpsilon) {
        if (dot(from, to) > 0.0) return {0.0, 0.0, 0.0, 1.0};
        // Opposite vectors have no unique rotation axis, so a half turn about some perpendicular
        // one is chosen; w = 0 is the cosine of half of pi. From (1, 0, 0) to (-1, 0, 0) the
        // result is (0, -1, 0, 0).
        const V3 o = orthogonalUnit(from);
        return {o.x, o.y, o.z, 0.0};
    }
    // Rounding can push the quotient just past 1, where acos returns NaN, hence the clamp. k needs
    // no scaling because angleAxis divides by its length. From (1, 0, 0) to (0, 2, 0), k = (0, 0,
    // 2) and the angle is pi/2, giving (0, 0, 0.7071, 0.7071).
    return angleAxis(std::acos(clampUnit(dot(from, to) / (la * lb))), k);
}

}  // namespace Kernels

using namespace Kernels;

namespace {

// The conjugate divided by the squared norm, through the quaternion-by-number division.
Q inverseOf(const Q& q) {
    // Dividing by the squared norm makes this hold for quaternions that are not units: (0, 0, 0,
    // 2) has n2 = 4 and inverts to w = 0.5.
    const double n2 = norm2(q);
    const Q c = conj(q);
    return {c.x / n2, c.y / n2, c.z / n2, c.w / n2};
}

}  // namespace

std::shared_ptr<Quat> Quat::fromXYZW(double x, double y, double z, double w) { return make(Q{x, y, z, w}); }

std::shared_ptr<Quat> Quat::angleAxis(double angle, const std::shared_ptr<Vec3>& axis) {
    return make(Kernels::angleAxis(angle, load(require(axis, "Math::Quat::angleAxis", "axis"))));
}

std::shared_ptr<Quat> Quat::fromTo(const std::shared_ptr<Vec3>& from, const std::shared_ptr<Vec3>& to) {
    const V3 a = load(require(from, "Math::Quat::fromTo", "from"));
    return make(Kernels::fromTo(a, load(require(to, "Math::Quat::fromTo", "to"))));
}

std::shared_ptr<Quat> Quat::normal(const std::shared_ptr<Quat>& q) {
    Q unit;
    // This path hands back the same object, not a copy, so a later change to the result also shows
    // in q. The other path returns a new one.
    if (!normalise(load(require(q, "Math::Quat::normal", "q")), unit)) return q;
    return make(unit);
}

std::shared_ptr<Vec3> Quat::rotate(const std::shared_ptr<Vec3>& v) const {
    return make(Kernels::rotate(load(*this), load(require(v, "Math::Quat::rotate", "v"))));
}

std::shared_ptr<Quat> Quat::conj() const { return make(Kernels::conj(load(*this))); }

std::shared_ptr<Quat> Quat::inverse() const { return make(inverseOf(load(*this))); }

std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& q, double s) {
    const Quat& l = left(q, "Math::operator_*::Math.Quat::Real");
    return make(Q{l.m_x * s, l.m_y * s, l.m_z * s, l.m_w * s});
}

std::shared_ptr<Quat> operator*(double s, const std::shared_ptr<Quat>& q) {
    const Quat& r = right(q, "Math::operator_*::Real::Math.Quat");
    return make(Q{r.m_x * s, r.m_y * s, r.m_z * s, r.m_w * s});
}

std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q) {
    static constexpr const char* kKey = "Math::operator_*::Math.Quat::Math.Quat";
    const Q a = load(left(p, kKey));
    return make(hamilton(a, load(right(q, kKey))));
}

std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& q, double s) {
    const Quat& l = left(q, "Math::operator_/::Math.Quat::Real");
    return make(Q{l.m_x / s, l.m_y / s, l.m_z / s, l.m_w / s});
}

std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q) {
    static constexpr const char* kKey = "Math::operator_/::Math.Quat::Math.Quat";
    const Q a = load(left(p, kKey));
    // Multiplies by the inverse on the right, so (p * q) / q gives p back up to rounding; an
    // inverse on the left would be a different value.
    return make(hamilton(a, inverseOf(load(right(q, kKey)))));
}

std::shared_ptr<Quat> operator+(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q) {
    static constexpr const char* kKey = "Math::operator_+::Math.Quat::Math.Quat";
    const Quat& l = left(p, kKey);
    const Quat& r = right(q, kKey);
    return make(Q{l.m_x + r.m_x, l.m_y + r.m_y, l.m_z + r.m_z, l.m_w + r.m_w});
}

std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q) {
    static constexpr const char* kKey = "Math::operator_-::Math.Quat::Math.Quat";
    const Quat& l = left(p, kKey);
    const Quat& r = right(q, kKey);
    return make(Q{l.m_x - r.m_x, l.m_y - r.m_y, l.m_z - r.m_z, l.m_w - r.m_w});
}

std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& q) {
    const Quat& o = left(q, "Math::operator_-::Math.Quat");
    // Negates all four components, which leaves the rotation unchanged, since the two signs cancel
    // in q v conj(q). For the opposite rotation use conj or inverse.
    return make(Q{-o.m_x, -o.m_y, -o.m_z, -o.m_w});
}

}  // namespace Mivra::Math
