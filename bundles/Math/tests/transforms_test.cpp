// AffineTransform: each operation as a C++ function and through its binding, the product, and
// empty operands and parts.

#include "MathTest.h"

namespace {

using namespace MathTest;
using Mivra::Math::AffineTransform;

constexpr double kHalfPi = 1.5707963267948966;

class Transforms : public Registered {
protected:
    // Calls a static binding and returns its result as a transform. The throw turns a result of
    // another class into a failure that names the key, where a null pointer would otherwise be
    // dereferenced by the caller.
    std::shared_ptr<AffineTransform> bound(const std::string& key, std::vector<Any> args) const {
        auto t = std::dynamic_pointer_cast<AffineTransform>(callStatic(key, std::move(args)).asObject());
        if (!t) throw std::runtime_error(key + " gave no transform");
        return t;
    }
};

// Hands both pointers on without copying the objects, so the transform refers to the very vector
// and quaternion it was given.
std::shared_ptr<AffineTransform> transform(std::shared_ptr<Vec3> p, std::shared_ptr<Quat> q) {
    return AffineTransform::from(std::move(p), std::move(q));
}

// The C++ call can take a null position directly. The binding gets a Vec2 in its place, since an
// object of another class arrives there as an empty reference; both routes must then fall back to
// the zero position.
Case fromAxes(std::shared_ptr<Vec3> z, std::shared_ptr<Vec3> x, std::shared_ptr<Vec3> p) {
    return {"", [=] { return wrap(AffineTransform::fromAxes(z, x, p)); },
            staticCall("Math::AffineTransform::fromAxes", {object(z), object(x), p ? object(p) : object(vec2(0, 0))})};
}

// The rotation is applied first and the position added after. For the quarter turn about z with
// position (0,0,1), the point (1,0,0) goes to about (0,1,0) and then to (0,1,1).
Case point(std::shared_ptr<AffineTransform> t, std::shared_ptr<Vec3> p) {
    return {"", [=] { return wrap(t->transformVec3Point(p)); }, memberCall(t, "transformVec3Point", {object(p)})};
}

// Uses the rotation alone, which is why a direction keeps its components under a pure shift.
Case direction(std::shared_ptr<AffineTransform> t, std::shared_ptr<Vec3> v) {
    return {"", [=] { return wrap(t->transformVec3Vector(v)); }, memberCall(t, "transformVec3Vector", {object(v)})};
}

// A transform is compared as seven numbers: position x, y, z, then rotation x, y, z, w. Create and
// from with two empty parts both give the zero position and the identity rotation.
TEST_F(Transforms, Operations) {
    auto p = vec3(1, 2, 3), v = vec3(4, -5, 6);
    auto shifted = transform(vec3(1, 2, 3), quat(0, 0, 0, 1));
    // Neither rotation has norm 1, yet both must leave the point unrotated: (4,-5,6) + (1,2,3) =
    // (5,-3,9). This differs from Quat::rotate, where the same (0,0,0,2) scales a vector by 4.
    auto doubled = transform(vec3(1, 2, 3), quat(0, 0, 0, 2)), zero = transform(vec3(1, 2, 3), quat(0, 0, 0, 0));
    auto turned = transform(vec3(0, 0, 1), Quat::angleAxis(kHalfPi, vec3(0, 0, 1)));
    // In the fromAxes rows z sets the direction exactly and x just the turn about it. For z =
    // (0,0,5) and x = (3,0,4), the part of x along z is dropped, leaving (3,0,0), so the rotation
    // is the identity. With z along x and x along y the axes move in a cycle, a third of a turn
    // about (1,1,1), hence four components near 0.5. The negative zeros in the inverse rows come
    // from flipping the sign of zero components.
    runCases(context, {
        {"create", [] { return wrap(AffineTransform::create()); }, staticCall("Math::AffineTransform::create", {}),
         {0, 0, 0, 0, 0, 0, 1}},
        {"from two empty parts", [] { return wrap(AffineTransform::from(nullptr, nullptr)); },
         staticCall("Math::AffineTransform::from", {object(vec2(1, 2)), object(vec2(3, 4))}), {0, 0, 0, 0, 0, 0, 1}},
        named(direction(shifted, v), "a direction ignores the position", {4, -5, 6}),
        named(point(shifted, v), "a point is shifted", {5, -3, 9}),
        named(point(doubled, v), "(0,0,0,2) acts as the identity", {5, -3, 9}),
        named(point(zero, v), "(0,0,0,0) acts as the identity", {5, -3, 9}),
        named(point(turned, vec3(1, 0, 0)), "a quarter turn about z, then up", {2.220446049250313e-16, 1, 1}),
        {"inverse", [=] { return wrap(shifted->inverse()); }, memberCall(shifted, "inverse", {}),
         {-1, -2, -3, -0.0, -0.0, -0.0, 1}},
        {"inverseOf", [=] { return wrap(AffineTransform::inverseOf(p, quat(0, 0, 0, 1))); },
         staticCall("Math::AffineTransform::inverseOf", {object(p), object(quat(0, 0, 0, 1))}),
         {-1, -2, -3, -0.0, -0.0, -0.0, 1}},
        {"inverseOf two empty parts", [] { return wrap(AffineTransform::inverseOf(nullptr, nullptr)); },
         staticCall("Math::AffineTransform::inverseOf", {object(vec2(1, 2)), object(vec3(1, 2, 3))}),
         {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0, 1}},
        named(fromAxes(vec3(0, 0, 1), vec3(1, 0, 0), p), "z and x in place", {1, 2, 3, 0, 0, 0, 1}),
        named(fromAxes(vec3(0, 0, 5), vec3(3, 0, 4), p), "only the perpendicular part of x counts", {1, 2, 3, 0, 0, 0, 1}),
        named(fromAxes(vec3(0, 2, 0), vec3(0, 1, 0), p), "x along z: the rotation of +Z onto z alone",
              {1, 2, 3, -0.7071067811865475, 0, 0, 0.7071067811865476}),
        named(fromAxes(vec3(0, 2, 0), vec3(0, 0, 0), p), "a zero x: the same rotation",
              {1, 2, 3, -0.7071067811865475, 0, 0, 0.7071067811865476}),
        named(fromAxes(vec3(1, 0, 0), vec3(0, 1, 0), p), "z along x, x along y",
              {1, 2, 3, 0.5, 0.5, 0.4999999999999999, 0.5000000000000001}),
        named(fromAxes(vec3(0, 0, 1), vec3(1, 0, 0), nullptr), "an empty position is zero", {0, 0, 0, 0, 0, 0, 1}),
    });
}

// The comparisons are between pointers, so they tell a held part from an equal copy. Since parts
// are shared, a later change to p would show in the transforms that hold it.
TEST_F(Transforms, PartsAreHeldOrNew) {
    auto p = vec3(1, 2, 3);
    auto q = quat(0, 0, 0, 1);
    // Runs the same checks on the C++ result and on the bound one, because the binding must pass
    // on the caller's objects and not copies.
    for (const auto& t : {AffineTransform::from(p, q), bound("Math::AffineTransform::from", {object(p), object(q)})}) {
        EXPECT_EQ(t->position(), p);
        EXPECT_EQ(t->rotation(), q);
    }
    // Here the position is held as given, but the rotation is computed from the two axes and is a
    // new object.
    for (const auto& t : {AffineTransform::fromAxes(vec3(0, 0, 1), vec3(1, 0, 0), p),
                          bound("Math::AffineTransform::fromAxes", {object(vec3(0, 0, 1)), object(vec3(1, 0, 0)), object(p)})}) {
        EXPECT_EQ(t->position(), p);
        EXPECT_NE(t->rotation(), q);
    }
    // Each call makes its own parts. Were they shared, changing the position of one default
    // transform would move the others.
    auto a = AffineTransform::create(), b = AffineTransform::create();
    EXPECT_NE(a->position(), b->position());
    EXPECT_NE(a->rotation(), b->rotation());
}

TEST(TransformProduct, ComposesThroughTheMatrices) {
    using namespace Mivra::Math;
    // Turning by 2 radians twice gives 4, whose half angle is 2: sin(2) = 0.909 and cos(2) =
    // -0.416. The transform product reports the negated quaternion, which stands for the same
    // rotation.
    auto a = transform(vec3(0, 0, 0), Quat::angleAxis(2, vec3(0, 0, 1)));
    // Taken from the matrix, the rotation has w >= 0 where the Hamilton product has w < 0.
    EXPECT_TRUE(matches(wrap(a * a), {0, 0, 0, -0.0, -0.0, -0.9092974268256818, 0.4161468365471424}));
    EXPECT_TRUE(matches(wrap(Quat::angleAxis(2, vec3(0, 0, 1)) * Quat::angleAxis(2, vec3(0, 0, 1))),
                        {0, 0, 0.9092974268256818, -0.4161468365471423}));
    // Both operands have a negative w, and the norm is 1 since 0.36 + 0.64 = 1. Index 6 of the
    // components is w, the last of the seven.
    auto negative = transform(vec3(1, 0, 0), quat(0, 0, -0.6, -0.8));
    EXPECT_GE(components(wrap(negative * negative))[6], 0.0);

    // Arbitrary rotations and shifts check that s * t applies t first and s second, as in inTurn.
    // The product t * t->inverse() must then bring the point back to where it started. The
    // tolerance is needed because the routes round at different steps.
    auto s = transform(vec3(1, -2, 0.5), Quat::angleAxis(0.9, vec3(1, 2, -1)));
    auto t = transform(vec3(-3, 4, 2), Quat::angleAxis(-2.4, vec3(0.2, -1, 3)));
    auto p = vec3(0.3, -7, 2.5);
    const auto composed = components(wrap((s * t)->transformVec3Point(p)));
    const auto inTurn = components(wrap(s->transformVec3Point(t->transformVec3Point(p))));
    const auto back = components(wrap((t * t->inverse())->transformVec3Point(p)));
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(composed[k], inTurn[k], 1e-14);
        EXPECT_NEAR(back[k], components(wrap(p))[k], 1e-14);
    }
}

// Each row holds the C++ call, the bound call and the exact message expected. Operator rows have
// nullptr in the second place, so they are exercised through C++ alone. The lambdas may capture by
// reference because the locals outlive the runEmptyCases call.
TEST_F(Transforms, EmptyOperandsAndParts) {
    using namespace Mivra::Math;
    // The empty references need a class type: a bare nullptr operand would give the compiler
    // nothing to choose an operator by.
    const std::shared_ptr<Vec3> none;
    const std::shared_ptr<AffineTransform> noTransform;
    auto full = AffineTransform::create();
    // Both parts stay empty when the object is made without create or from. inverse checks the
    // position first, so this object reports the position and not the rotation.
    auto unset = std::make_shared<AffineTransform>();  // as a factory makes it
    // Given a position below so that inverse gets past its position check and reports the
    // rotation. transformVec3Vector does not use the position.
    auto noRotation = std::make_shared<AffineTransform>();
    noRotation->m_position = vec3(1, 2, 3);
    auto v = vec3(1, 2, 3);
    const std::shared_ptr<Matrix3x3> noM3;
    const std::shared_ptr<Matrix4x4> noM4;
    auto m3 = Matrix3x3::diag(1, 1, 1);
    auto m4 = Matrix4x4::fromVec3Quat(v, quat(0, 0, 0, 1));
    // Stands for an empty argument in the bound calls: a Vec2 where a Vec3 or Quat is wanted
    // arrives as an empty reference. The row for an empty rotation passes a Vec3 to the same
    // effect.
    const Any other = object(vec2(1, 2));
    // Messages for operators start with the operator's key, which includes both operand classes,
    // and then say which operand, or which part of it, is empty.
    constexpr const char* kProduct = "Math::operator_*::Math.AffineTransform::Math.AffineTransform";
    runEmptyCases(context, {
        {[&] { AffineTransform::fromAxes(none, v, v); }, staticCall("Math::AffineTransform::fromAxes", {other, object(v), object(v)}),
         "Math::AffineTransform::fromAxes: z_axis is empty"},
        {[&] { AffineTransform::fromAxes(v, none, v); }, staticCall("Math::AffineTransform::fromAxes", {object(v), other, object(v)}),
         "Math::AffineTransform::fromAxes: x_axis is empty"},
        {[&] { unset->inverse(); }, memberCall(unset, "inverse", {}), "Math::AffineTransform::inverse: position is empty"},
        {[&] { noRotation->inverse(); }, memberCall(noRotation, "inverse", {}), "Math::AffineTransform::inverse: rotation is empty"},
        {[&] { full->transformVec3Point(none); }, memberCall(full, "transformVec3Point", {other}),
         "Math::AffineTransform::transformVec3Point: point is empty"},
        {[&] { unset->transformVec3Point(v); }, memberCall(unset, "transformVec3Point", {object(v)}),
         "Math::AffineTransform::transformVec3Point: position is empty"},
        {[&] { full->transformVec3Vector(none); }, memberCall(full, "transformVec3Vector", {other}),
         "Math::AffineTransform::transformVec3Vector: direction is empty"},
        {[&] { noRotation->transformVec3Vector(v); }, memberCall(noRotation, "transformVec3Vector", {object(v)}),
         "Math::AffineTransform::transformVec3Vector: rotation is empty"},
        {[&] { noTransform * full; }, nullptr, std::string(kProduct) + ": operand 1 is empty"},
        {[&] { full * noTransform; }, nullptr, std::string(kProduct) + ": operand 2 is empty"},
        {[&] { unset * full; }, nullptr, std::string(kProduct) + ": position of operand 1 is empty"},
        {[&] { full * noRotation; }, nullptr, std::string(kProduct) + ": rotation of operand 2 is empty"},
        {[&] { Matrix4x4::fromVec3Quat(none, Quat::fromXYZW(0, 0, 0, 1)); },
         staticCall("Math::Matrix4x4::fromVec3Quat", {other, object(quat(0, 0, 0, 1))}),
         "Math::Matrix4x4::fromVec3Quat: translation is empty"},
        {[&] { Matrix4x4::fromVec3Quat(v, nullptr); }, staticCall("Math::Matrix4x4::fromVec3Quat", {object(v), object(v)}),
         "Math::Matrix4x4::fromVec3Quat: rotation is empty"},
        {[&] { noM3 * v; }, nullptr, "Math::operator_*::Math.Matrix3x3::Math.Vec3: operand 1 is empty"},
        {[&] { m3 * none; }, nullptr, "Math::operator_*::Math.Matrix3x3::Math.Vec3: operand 2 is empty"},
        {[&] { m3 + noM3; }, nullptr, "Math::operator_+::Math.Matrix3x3::Math.Matrix3x3: operand 2 is empty"},
        {[&] { noM3 - m3; }, nullptr, "Math::operator_-::Math.Matrix3x3::Math.Matrix3x3: operand 1 is empty"},
        {[&] { m3 * noM3; }, nullptr, "Math::operator_*::Math.Matrix3x3::Math.Matrix3x3: operand 2 is empty"},
        {[&] { noM4 + m4; }, nullptr, "Math::operator_+::Math.Matrix4x4::Math.Matrix4x4: operand 1 is empty"},
        {[&] { m4 - noM4; }, nullptr, "Math::operator_-::Math.Matrix4x4::Math.Matrix4x4: operand 2 is empty"},
        {[&] { noM4 * m4; }, nullptr, "Math::operator_*::Math.Matrix4x4::Math.Matrix4x4: operand 1 is empty"},
    });
}

}  // namespace
