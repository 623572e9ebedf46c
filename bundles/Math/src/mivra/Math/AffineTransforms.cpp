// AffineTransform: rigid transforms built from parts or axes, inverted, composed through their
// homogeneous matrices and applied to points and directions.

#include "mivra/Math/AffineTransform.h"
#include "mivra/Math/Algebra.h"
#include "mivra/Math/Kernels.h"

#include <cmath>

namespace Mivra::Math {

using namespace Kernels;

namespace Kernels {

// For a quarter turn about Z with position (1, 2, 0), the transposed rotation takes the position
// to (2, -1, 0), so the result's position is (-2, 1, 0). Applying the result to (1, 2, 0) then
// gives the origin.
Rigid inverse(const Rigid& t) {
    const M4 m = fromVec3Quat(t.position, t.rotation);
    const V3 translation{m.e[3], m.e[7], m.e[11]};
    V3 p;
    // The pointers let the loop write x, y and z by index; p holds no values until all three
    // passes have run.
    double* out[3] = {&p.x, &p.y, &p.z};
    // Entries c, 4 + c and 8 + c form column c of the row-major matrix, which is row c of the
    // transposed rotation.
    for (int c = 0; c < 3; ++c)
        *out[c] = -((m.e[c] * translation.x + m.e[4 + c] * translation.y) + m.e[8 + c] * translation.z);
    return {p, conj(t.rotation)};
}

// With a a quarter turn about Z at (1, 0, 0) and b an unrotated shift by (1, 0, 0), b's shift is
// turned to (0, 1, 0) and the position becomes (1, 1, 0).
Rigid compose(const Rigid& a, const Rigid& b) {
    const M4 ma = fromVec3Quat(a.position, a.rotation);
    const M4 m = product(ma, fromVec3Quat(b.position, b.rotation));
    // The rotation is read back from the matrix, so it has unit length and w >= 0 even when the
    // operands' quaternions do not.
    return {V3{m.e[3], m.e[7], m.e[11]}, affineRotation(m)};
}

namespace {

V3 transformed(const M4& m, const V3& v, bool point) {
    double out[3];
    for (int r = 0; r < 3; ++r) {
        const double* row = m.e + 4 * r;
        const double rotated = (row[0] * v.x + row[1] * v.y) + row[2] * v.z;
        // Directions skip the fourth column, so the position never affects them.
        out[r] = point ? rotated + row[3] : rotated;
    }
    return {out[0], out[1], out[2]};
}

}  // namespace

V3 transformPoint(const Rigid& t, const V3& point) {
    return transformed(fromVec3Quat(t.position, t.rotation), point, true);
}

V3 transformVector(const Rigid& t, const V3& direction) {
    return transformed(fromVec3Quat(t.position, t.rotation), direction, false);
}

Q fromAxes(const V3& z, const V3& x) {
    const V3 zn = normal(z);
    const Q qz = fromTo(V3{0.0, 0.0, 1.0}, zn);
    const double d = dot(normal(x), zn);
    // An x axis pointing along z leaves no perpendicular part to aim at, so the turn about z stays
    // as fromTo chose it.
    if (std::fabs(d - 1.0) < kEpsilon) return qz;
    // Removing the part along z allows axes that are not perpendicular: z (0, 0, 1) with x (1, 0,
    // 1) leaves (1, 0, 0).
    const V3 xp = normal(sub(x, scale(zn, dot(x, zn))));
    // This is where X lands after the first rotation; the remaining turn is measured from here.
    const V3 rx = normal(rotate(qz, V3{1.0, 0.0, 0.0}));
    const Q qa = angleAxis(angleBetween(rx, xp, zn), zn);
    // qz must be the right operand, because the right one is applied first and the angle was
    // measured after it.
    return hamilton(qa, qz);
}

}  // namespace Kernels

namespace {

constexpr const char* kProductKey = "Math::operator_*::Math.AffineTransform::Math.AffineTransform";

// The transform holding the given parts, or new zero and identity parts in place of empty ones.
std::shared_ptr<AffineTransform> holding(const std::shared_ptr<Vec3>& position, const std::shared_ptr<Quat>& rotation) {
    // Given parts are shared, not copied, so the caller and the transform hold the same objects.
    auto result = std::make_shared<AffineTransform>();
    result->m_position = position ? position : make(V3{0.0, 0.0, 0.0});
    result->m_rotation = rotation ? rotation : make(Q{0.0, 0.0, 0.0, 1.0});
    return result;
}

std::shared_ptr<AffineTransform> holding(const std::shared_ptr<Vec3>& position, const Q& rotation) {
    return holding(position, make(rotation));
}

// The parts of a transform, which must be present.
Rigid partsOf(const AffineTransform& t, const char* operation, const char* positionName, const char* rotationName) {
    // The position is checked first, so a transform lacking both parts reports the position.
    const V3 position = load(require(t.m_position, operation, positionName));
    return {position, load(require(t.m_rotation, operation, rotationName))};
}

std::shared_ptr<AffineTransform> holding(const Rigid& t) { return holding(make(t.position), t.rotation); }

std::shared_ptr<AffineTransform> inverted(const V3& position, const Q& rotation) {
    return holding(Kernels::inverse(Rigid{position, rotation}));
}

}  // namespace

std::shared_ptr<AffineTransform> AffineTransform::create() { return holding(nullptr, nullptr); }

std::shared_ptr<AffineTransform> AffineTransform::from(const std::shared_ptr<Vec3>& position,
                                                       const std::shared_ptr<Quat>& rotation) {
    return holding(position, rotation);
}

std::shared_ptr<AffineTransform> AffineTransform::inverseOf(const std::shared_ptr<Vec3>& position,
                                                            const std::shared_ptr<Quat>& rotation) {
    // Empty arguments count as zero and identity here, whereas the member inverse throws when a
    // part is missing.
    return inverted(position ? load(*position) : V3{0.0, 0.0, 0.0},
                    rotation ? load(*rotation) : Q{0.0, 0.0, 0.0, 1.0});
}

std::shared_ptr<AffineTransform> AffineTransform::fromAxes(const std::shared_ptr<Vec3>& z_axis,
                                                           const std::shared_ptr<Vec3>& x_axis,
                                                           const std::shared_ptr<Vec3>& position) {
    static constexpr const char* kOperation = "Math::AffineTransform::fromAxes";
    const V3 z = load(require(z_axis, kOperation, "z_axis"));
    const V3 x = load(require(x_axis, kOperation, "x_axis"));
    // Only the axes are required; an empty position becomes the origin. The qualification is
    // needed because the member of the same name hides the kernel function.
    return holding(position, Kernels::fromAxes(z, x));
}

std::shared_ptr<AffineTransform> AffineTransform::inverse() const {
    static constexpr const char* kOperation = "Math::AffineTransform::inverse";
    const V3 position = load(require(m_position, kOperation, "position"));
    return inverted(position, load(require(m_rotation, kOperation, "rotation")));
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Point(const std::shared_ptr<Vec3>& point) const {
    static constexpr const char* kOperation = "Math::AffineTransform::transformVec3Point";
    // The argument is checked before the transform's own parts, which decides the error when both
    // are missing.
    const V3 p = load(require(point, kOperation, "point"));
    return make(transformPoint(partsOf(*this, kOperation, "position", "rotation"), p));
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Vector(const std::shared_ptr<Vec3>& direction) const {
    static constexpr const char* kOperation = "Math::AffineTransform::transformVec3Vector";
    const V3 v = load(require(direction, kOperation, "direction"));
    return make(transformVector(partsOf(*this, kOperation, "position", "rotation"), v));
}

std::shared_ptr<AffineTransform> operator*(const std::shared_ptr<AffineTransform>& a,
                                           const std::shared_ptr<AffineTransform>& b) {
    // Operand a and both its parts are checked before b is looked at, so the first missing item
    // from the left is the one reported.
    const Rigid ra = partsOf(left(a, kProductKey), kProductKey, "position of operand 1", "rotation of operand 1");
    const Rigid rb = partsOf(right(b, kProductKey), kProductKey, "position of operand 2", "rotation of operand 2");
    return holding(compose(ra, rb));
}

}  // namespace Mivra::Math
