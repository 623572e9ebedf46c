#pragma once
// The arithmetic of the Math classes on plain values. Operations that build on other operations
// (fromTo on angleAxis, fromAxes on fromTo and rotate, the transform product on 4x4 matrices)
// compose these instead of making intermediate objects, so each public operation allocates only
// its result, and every path computes in exactly the same order as the operation it stands for.

#include "mivra/Math/Matrix4x4.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec2.h"
#include "mivra/Math/Vec3.h"

#include <cmath>
#include <memory>

namespace Mivra::Math::Kernels {

// 2^-26 and 2^-52.
constexpr double kShortTolerance = 1.4901161193847656e-8;
constexpr double kEpsilon = 2.220446049250313e-16;

// Throws "<operation>: <operand> is empty".
[[noreturn]] void throwEmpty(const char* operation, const char* operand);

// The object behind an operand, which must be present.
template <typename T>
const T& require(const std::shared_ptr<T>& operand, const char* operation, const char* name) {
    if (!operand) throwEmpty(operation, name);
    return *operand;
}

// The operands of an operator, checked in order; the operator is named by its key.
template <typename T>
const T& left(const std::shared_ptr<T>& operand, const char* key) {
    return require(operand, key, "operand 1");
}
template <typename T>
const T& right(const std::shared_ptr<T>& operand, const char* key) {
    return require(operand, key, "operand 2");
}

struct V3 {
    double x, y, z;
};

struct Q {
    double x, y, z, w;
};

inline V3 load(const Vec3& v) { return {v.m_x, v.m_y, v.m_z}; }
inline Q load(const Quat& q) { return {q.m_x, q.m_y, q.m_z, q.m_w}; }

std::shared_ptr<Vec3> make(const V3& v);
std::shared_ptr<Vec2> make(double x, double y);
std::shared_ptr<Quat> make(const Q& q);

inline double length(const V3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }
inline double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}
inline V3 add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 scale(const V3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
inline V3 divide(const V3& v, double s) { return {v.x / s, v.y / s, v.z / s}; }

// Only an exact zero length is left unscaled (the zero vector, or one whose squares underflow).
inline V3 normal(const V3& v) {
    const double l = length(v);
    if (l == 0.0) return v;
    const double r = 1.0 / l;
    return {v.x * r, v.y * r, v.z * r};
}

// The normal of v crossed with the axis of its smallest component, ties going to the later axis.
V3 orthogonalUnit(const V3& v);

// The signed angle from a to b about the reference; 0 when either is shorter than 2^-26.
double angleBetween(const V3& a, const V3& b, const V3& reference);

// Clamped at least -1 first, then at most 1, so that a NaN passes.
inline double clampUnit(double c) {
    if (c < -1.0) c = -1.0;
    if (c > 1.0) c = 1.0;
    return c;
}

inline double norm2(const Q& q) { return ((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w; }
inline Q conj(const Q& q) { return {-q.x, -q.y, -q.z, q.w}; }
Q hamilton(const Q& p, const Q& q);
// Writes q scaled to unit length into unit; false, leaving unit alone, when the norm is not
// greater than 0 (zero or NaN), where callers keep q as it is.
bool normalise(const Q& q, Q& unit);
V3 rotate(const Q& q, const V3& v);
Q angleAxis(double angle, const V3& axis);
Q fromTo(const V3& from, const V3& to);

// Matrices row-major: e[3 * R + C] (e[4 * R + C]) is eRC.
struct M3 {
    double e[9];
};

struct M4 {
    double e[16];
};

M4 load(const Matrix4x4& m);
std::shared_ptr<Matrix4x4> make(const M4& m);
// The homogeneous matrix of the rotation (scaled to unit length) followed by the translation.
M4 fromVec3Quat(const V3& translation, const Q& rotation);
// Each entry summed over k in increasing order.
M4 product(const M4& a, const M4& b);
// The unit quaternion of the upper-left block, with w >= 0.
Q affineRotation(const M4& m);

// The parts of a rigid transform: the rotation as stored (not scaled), then the translation.
struct Rigid {
    V3 position;
    Q rotation;
};

constexpr Rigid kIdentityRigid{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};

// The conjugate of the rotation as stored, and -(R^T t) from the unit rotation.
Rigid inverse(const Rigid& t);
// b first, then a: the product of the homogeneous matrices, taken apart again.
Rigid compose(const Rigid& a, const Rigid& b);
// The transform's matrix applied to a point (rotated, then translated) or a direction.
V3 transformPoint(const Rigid& t, const V3& point);
V3 transformVector(const Rigid& t, const V3& direction);
// Z onto the z axis first, then the turn about it that takes X onto the part of the x axis
// perpendicular to it.
Q fromAxes(const V3& z, const V3& x);

}  // namespace Mivra::Math::Kernels
