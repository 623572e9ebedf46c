// Vec3, Vec2 and Line: constructors, member operations and free operators.

#include "mivra/Math/Algebra.h"
#include "mivra/Math/Kernels.h"
#include "mivra/Math/Line.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Mivra::Math {

namespace Kernels {

// Does not return. The two names become the message, as in "Math::Vec3::dot: other is empty", and
// the tests compare such messages as whole strings.
void throwEmpty(const char* operation, const char* operand) {
    throw std::runtime_error(std::string(operation) + ": " + operand + " is empty");
}

std::shared_ptr<Vec3> make(const V3& v) {
    auto result = std::make_shared<Vec3>();
    result->m_x = v.x;
    result->m_y = v.y;
    result->m_z = v.z;
    return result;
}

// Vec2 has no plain value struct in these sources: its operations read the fields directly and
// pass two numbers to this overload.
std::shared_ptr<Vec2> make(double x, double y) {
    auto result = std::make_shared<Vec2>();
    result->m_x = x;
    result->m_y = y;
    return result;
}

V3 orthogonalUnit(const V3& v) {
    const double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    static constexpr V3 kX{1.0, 0.0, 0.0}, kY{0.0, 1.0, 0.0}, kZ{0.0, 0.0, 1.0};
    // Picks the coordinate axis along which v has its smallest magnitude, with ties settled by the
    // strict comparisons. That axis is far from parallel to v, so the cross product does not
    // shrink towards zero. For (0, 0, 5) the choice is kY, the cross product is (-5, 0, 0) and the
    // result (-1, 0, 0).
    const V3& axis = ay > ax ? (az > ax ? kX : kZ) : (az > ay ? kY : kZ);
    return normal(cross(v, axis));
}

// Signed angle from a to b in radians, between -pi and pi. The reference contributes just the side
// it points to, so its length has no effect on the result's size.
double angleBetween(const V3& a, const V3& b, const V3& reference) {
    // A vector this short has no dependable direction, so the angle is reported as 0 before
    // anything is normalised.
    if (length(a) < kShortTolerance) return 0.0;
    if (length(b) < kShortTolerance) return 0.0;
    const V3 na = normal(a), nb = normal(b);
    // Even for unit vectors the dot product can round to slightly more than 1; the clamp keeps
    // acos from returning NaN.
    const double theta = std::acos(clampUnit(dot(na, nb)));
    // Negative when the turn from a to b runs against the reference: x to y seen with (0, 0, -1)
    // gives -pi/2. Where the cross product is zero, or the reference is perpendicular to it, the
    // test fails and the angle stays positive, so exactly opposite vectors give pi.
    return dot(cross(na, nb), reference) < 0.0 ? -theta : theta;
}

}  // namespace Kernels

using namespace Kernels;

// -- Vec3 -------------------------------------------------------------------------------------

std::shared_ptr<Vec3> Vec3::fromXYZ(double x, double y, double z) { return make(V3{x, y, z}); }
// A new object on each call, so a caller that changes the returned axis does not affect later
// callers.
std::shared_ptr<Vec3> Vec3::X_AXIS() { return make(V3{1.0, 0.0, 0.0}); }
std::shared_ptr<Vec3> Vec3::Y_AXIS() { return make(V3{0.0, 1.0, 0.0}); }
std::shared_ptr<Vec3> Vec3::Z_AXIS() { return make(V3{0.0, 0.0, 1.0}); }

double Vec3::angleBetweenVectors(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b,
                                 const std::shared_ptr<Vec3>& reference) {
    static constexpr const char* kOperation = "Math::Vec3::angleBetweenVectors";
    // Operands are taken in separate statements, a before b before reference, which fixes the one
    // that is reported when several are empty.
    const V3 va = load(require(a, kOperation, "a"));
    const V3 vb = load(require(b, kOperation, "b"));
    return angleBetween(va, vb, load(require(reference, kOperation, "reference")));
}

// Inside the class the bare name length means this member, so without the Kernels:: prefix the
// call would not reach the free function. The other members that share a name with a kernel need
// the prefix for the same reason.
double Vec3::length() const { return Kernels::length(load(*this)); }

std::shared_ptr<Vec3> Vec3::normal() const { return make(Kernels::normal(load(*this))); }

double Vec3::dot(const std::shared_ptr<Vec3>& other) const {
    return Kernels::dot(load(*this), load(require(other, "Math::Vec3::dot", "other")));
}

std::shared_ptr<Vec3> Vec3::cross(const std::shared_ptr<Vec3>& other) const {
    return make(Kernels::cross(load(*this), load(require(other, "Math::Vec3::cross", "other"))));
}

std::shared_ptr<Vec3> Vec3::getOrthogonalUnitVector() const { return make(orthogonalUnit(load(*this))); }

// -- Vec2 -------------------------------------------------------------------------------------

std::shared_ptr<Vec2> Vec2::fromXY(double x, double y) { return make(x, y); }
std::shared_ptr<Vec2> Vec2::X_AXIS() { return make(1.0, 0.0); }
std::shared_ptr<Vec2> Vec2::Y_AXIS() { return make(0.0, 1.0); }

double Vec2::length() const { return std::sqrt(m_x * m_x + m_y * m_y); }

std::shared_ptr<Vec2> Vec2::normal() const {
    const double l = length();
    // The test is for exactly zero, not for a tolerance, and guards the reciprocal below. The zero
    // vector comes back as a new object with the same components, unlike Quat::normal, which
    // returns its argument.
    if (l == 0.0) return make(m_x, m_y);
    // One division followed by two multiplications: (3, 4) has l = 5 and r = 0.2, giving (0.6,
    // 0.8). Dividing each component instead could differ in the last bit.
    const double r = 1.0 / l;
    return make(m_x * r, m_y * r);
}

double Vec2::dot(const std::shared_ptr<Vec2>& other) const {
    // Binds to the operand itself without copying; other keeps it alive for the duration of the
    // call.
    const Vec2& o = require(other, "Math::Vec2::dot", "other");
    return m_x * o.m_x + m_y * o.m_y;
}

// -- Line -------------------------------------------------------------------------------------

std::shared_ptr<Line> Line::fromPoints(const std::shared_ptr<Vec3>& start, const std::shared_ptr<Vec3>& end) {
    auto line = std::make_shared<Line>();
    // The pointers are stored as given, with no test for an empty one, and the points are not
    // cloned. A line therefore follows later changes made to the Vec3 objects it was built from.
    line->m_start = start;
    line->m_end = end;
    return line;
}

// -- operators --------------------------------------------------------------------------------

std::shared_ptr<Vec3> operator+(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    static constexpr const char* kKey = "Math::operator_+::Math.Vec3::Math.Vec3";
    // Loaded ahead of the call so that the left operand is dealt with before the right; inside one
    // argument list the order would be up to the compiler.
    const V3 l = load(left(a, kKey));
    return make(add(l, load(right(b, kKey))));
}

std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    static constexpr const char* kKey = "Math::operator_-::Math.Vec3::Math.Vec3";
    const V3 l = load(left(a, kKey));
    return make(sub(l, load(right(b, kKey))));
}

std::shared_ptr<Vec3> operator*(double s, const std::shared_ptr<Vec3>& v) {
    const Vec3& r = right(v, "Math::operator_*::Real::Math.Vec3");
    // Here the vector is the right operand, so it goes through right with a key that lists Real
    // first. The mirrored overload below uses left and its own key.
    return make(V3{s * r.m_x, s * r.m_y, s * r.m_z});
}

std::shared_ptr<Vec3> operator*(const std::shared_ptr<Vec3>& v, double s) {
    const Vec3& l = left(v, "Math::operator_*::Math.Vec3::Real");
    return make(V3{l.m_x * s, l.m_y * s, l.m_z * s});
}

double operator*(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    static constexpr const char* kKey = "Math::operator_*::Math.Vec3::Math.Vec3";
    const Vec3& l = left(a, kKey);
    // Between two vectors the star is the dot product and returns a plain number: (1, 2, 3) * (4,
    // 5, 6) = 4 + 10 + 18 = 32. For a perpendicular vector use cross.
    return Kernels::dot(load(l), load(right(b, kKey)));
}

std::shared_ptr<Vec3> operator/(const std::shared_ptr<Vec3>& v, double s) {
    return make(divide(load(left(v, "Math::operator_/::Math.Vec3::Real")), s));
}

std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& v) {
    // The single operand of a negation is passed through left, under a key that names one type.
    const Vec3& o = left(v, "Math::operator_-::Math.Vec3");
    return make(V3{-o.m_x, -o.m_y, -o.m_z});
}

std::shared_ptr<Vec2> operator+(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
    static constexpr const char* kKey = "Math::operator_+::Math.Vec2::Math.Vec2";
    // Two separate declarations keep the left operand first, as the load does in the Vec3
    // operators.
    const Vec2& l = left(a, kKey);
    const Vec2& r = right(b, kKey);
    return make(l.m_x + r.m_x, l.m_y + r.m_y);
}

std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
    static constexpr const char* kKey = "Math::operator_-::Math.Vec2::Math.Vec2";
    const Vec2& l = left(a, kKey);
    const Vec2& r = right(b, kKey);
    return make(l.m_x - r.m_x, l.m_y - r.m_y);
}

std::shared_ptr<Vec2> operator*(double s, const std::shared_ptr<Vec2>& v) {
    const Vec2& r = right(v, "Math::operator_*::Real::Math.Vec2");
    return make(s * r.m_x, s * r.m_y);
}

std::shared_ptr<Vec2> operator*(const std::shared_ptr<Vec2>& v, double s) {
    const Vec2& l = left(v, "Math::operator_*::Math.Vec2::Real");
    return make(l.m_x * s, l.m_y * s);
}

double operator*(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
    static constexpr const char* kKey = "Math::operator_*::Math.Vec2::Math.Vec2";
    const Vec2& l = left(a, kKey);
    const Vec2& r = right(b, kKey);
    // Also a dot product, and the same sum that Vec2::dot computes; the two differ in how they
    // check their operands.
    return l.m_x * r.m_x + l.m_y * r.m_y;
}

std::shared_ptr<Vec2> operator/(const std::shared_ptr<Vec2>& v, double s) {
    const Vec2& l = left(v, "Math::operator_/::Math.Vec2::Real");
    // Divides each component directly instead of multiplying by 1 / s, which avoids a second
    // rounding: 3 / 3 is exactly 1. There is no test of s, so a zero follows the floating-point
    // rules and gives infinities or NaN.
    return make(l.m_x / s, l.m_y / s);
}

std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& v) {
    const Vec2& o = left(v, "Math::operator_-::Math.Vec2");
    return make(-o.m_x, -o.m_y);
}

}  // namespace Mivra::Math
