// Vec3, Vec2 and Line: each operation as a C++ function and through its binding.

#include "MathTest.h"

namespace {

using namespace MathTest;
using Mivra::Math::Line;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kInf = INFINITY;
constexpr double kNaN = NAN;

class Vectors : public Registered {};

TEST_F(Vectors, Operations) {
    auto x = vec3(1, 0, 0), y = vec3(0, 1, 0), z = vec3(0, 0, 1), minusZ = vec3(0, 0, -1), zero = vec3(0, 0, 0);
    // The square of 1e-200 would be 1e-400, which is below the smallest double and becomes 0.
    // normal then sees a zero length and gives back the components unscaled instead of dividing by
    // zero. (3,4,0) is there for its exact length of 5.
    auto v345 = vec3(3, 4, 0), tiny = vec3(1e-200, 0, 0), v304 = vec3(3, 0, 4);
    // The first two are parallel but differ in length. Rounding can put their cosine slightly
    // above 1, where acos would give NaN.
    auto ones = vec3(1, 1, 1), twos = vec3(2, 2, 2), a = vec3(1, 2, 3), b = vec3(4, 5, 6);
    // short9 is 1e-9 long, under the limit of 2^-26, about 1.5e-8. angleBetweenVectors answers 0
    // in that case, whichever argument is the short one.
    auto z5 = vec3(0, 0, 5), minusX = vec3(-1, 0, 0), short9 = vec3(1e-9, 0, 0);
    auto p34 = vec2(3, 4), p00 = vec2(0, 0);

    // The generic parameter lets the same lambda build cases for Vec3 and Vec2, which share the
    // method name. As elsewhere, named() adds the name and the expected values.
    auto length = [](auto v) { return Case{"", [v] { return wrap(v->length()); }, memberCall(v, "length", {})}; };
    auto normal = [](auto v) { return Case{"", [v] { return wrap(v->normal()); }, memberCall(v, "normal", {})}; };
    // The result is the unit vector along v × Z: (1,1,1) gives (1,-1,0) before scaling, hence
    // 0.7071 and -0.7071. A vector along Z would give zero there, so Y takes its place: (0,0,5) ×
    // Y = (-5,0,0), which becomes (-1,0,0). The zero vector stays zero.
    auto orthogonal = [](auto v) {
        return Case{"", [v] { return wrap(v->getOrthogonalUnitVector()); }, memberCall(v, "getOrthogonalUnitVector", {})};
    };
    // The third vector decides the sign of the angle. x × y points along z, so x to y is positive
    // about z and negative about -z. For opposite vectors the cross product is zero and gives no
    // side, and the result is plus pi for each reference vector tried, zero included.
    auto angle = [](auto a, auto b, auto r) {
        return Case{"", [=] { return wrap(Vec3::angleBetweenVectors(a, b, r)); },
                    staticCall("Math::Vec3::angleBetweenVectors", {object(a), object(b), object(r)})};
    };
    runCases(context, {
        named(length(v345), "length (3,4,0)", {5}),
        named(length(p34), "Vec2 length (3,4)", {5}),
        named(normal(zero), "normal of zero", {0, 0, 0}),
        named(normal(tiny), "normal whose squared length underflows", {1e-200, 0, 0}),
        // r = 1/5 once, then products: 3 * 0.2 is not 0.6.
        named(normal(v304), "normal (3,0,4)", {0.6000000000000001, 0, 0.8}),
        named(normal(p34), "Vec2 normal (3,4)", {0.6000000000000001, 0.8}),
        named(normal(p00), "Vec2 normal of zero", {0, 0}),
        {"dot", [=] { return wrap(a->dot(b)); }, memberCall(a, "dot", {object(b)}), {32}},
        {"Vec2 dot", [=] { return wrap(p34->dot(p34)); }, memberCall(p34, "dot", {object(p34)}), {25}},
        {"cross", [=] { return wrap(a->cross(b)); }, memberCall(a, "cross", {object(b)}), {-3, 6, -3}},
        {"cross x y", [=] { return wrap(x->cross(y)); }, memberCall(x, "cross", {object(y)}), {0, 0, 1}},
        named(orthogonal(ones), "orthogonal of (1,1,1) about Z", {0.7071067811865475, -0.7071067811865475, 0}),
        named(orthogonal(z5), "orthogonal of (0,0,5) about Y", {-1, 0, 0}),
        named(orthogonal(x), "orthogonal of x about Z", {0, -1, 0}),
        named(orthogonal(y), "orthogonal of y about Z", {1, 0, 0}),
        named(orthogonal(zero), "orthogonal of zero", {0, 0, 0}),
        named(angle(x, y, z), "x to y about z", {kHalfPi}),
        named(angle(y, x, z), "y to x about z", {-kHalfPi}),
        named(angle(x, y, minusZ), "x to y about -z", {-kHalfPi}),
        named(angle(y, x, minusZ), "y to x about -z", {kHalfPi}),
        named(angle(x, minusX, z), "opposite about z", {kPi}),
        named(angle(x, minusX, zero), "opposite about zero", {kPi}),
        named(angle(x, minusX, minusZ), "opposite about -z", {kPi}),
        named(angle(x, short9, z), "second shorter than 2^-26", {0}),
        named(angle(short9, x, z), "first shorter than 2^-26", {0}),
        named(angle(ones, twos, z), "parallel: the clamp keeps NaN away", {0}),
        {"fromXYZ", [] { return wrap(Vec3::fromXYZ(1, 2, 3)); }, staticCall("Math::Vec3::fromXYZ", {real(1), real(2), real(3)}), {1, 2, 3}},
        {"X_AXIS", [] { return wrap(Vec3::X_AXIS()); }, staticCall("Math::Vec3::X_AXIS", {}), {1, 0, 0}},
        {"Y_AXIS", [] { return wrap(Vec3::Y_AXIS()); }, staticCall("Math::Vec3::Y_AXIS", {}), {0, 1, 0}},
        {"Z_AXIS", [] { return wrap(Vec3::Z_AXIS()); }, staticCall("Math::Vec3::Z_AXIS", {}), {0, 0, 1}},
        {"fromXY", [] { return wrap(Vec2::fromXY(1, 2)); }, staticCall("Math::Vec2::fromXY", {real(1), real(2)}), {1, 2}},
        {"Vec2 X_AXIS", [] { return wrap(Vec2::X_AXIS()); }, staticCall("Math::Vec2::X_AXIS", {}), {1, 0}},
        {"Vec2 Y_AXIS", [] { return wrap(Vec2::Y_AXIS()); }, staticCall("Math::Vec2::Y_AXIS", {}), {0, 1}},
    });
}

// Unlike Quat::normal, which returns its argument when the norm is zero, the vector versions give
// a new object here. A caller may change the result without touching the original.
TEST_F(Vectors, NormalOfZeroIsANewObject) {
    auto zero = vec3(0, 0, 0);
    EXPECT_NE(zero->normal(), zero);
    EXPECT_NE(zero->callDynamic("normal", {}).asObject(), zero);
    auto zero2 = vec2(0, 0);
    EXPECT_NE(zero2->normal(), zero2);
}

// Axis objects can be written to, so a shared instance would let one script's change spoil the
// axis for the next caller.
TEST_F(Vectors, AxesAreDistinctObjectsOnEveryCall) {
    for (const char* key : {"Math::Vec3::X_AXIS", "Math::Vec2::Y_AXIS"}) {
        SCOPED_TRACE(key);
        // Both objects are held at once, so the pointer comparison cannot be misled by a reused
        // address.
        ObjectPtr first = callStatic(key, {}).asObject(), second = callStatic(key, {}).asObject();
        ASSERT_NE(first, second);
        // Read before the write to the other object, so that the later comparison can detect a
        // change.
        const Any before = second->getDynamic("x");
        first->setDynamic("x", real(7));
        EXPECT_EQ(second->getDynamic("x"), before);
    }
    auto a = Vec3::X_AXIS(), b = Vec3::X_AXIS();
    ASSERT_NE(a, b);
    a->setDynamic("x", real(7));
    EXPECT_TRUE(matches(wrap(b), {1, 0, 0}));
}

TEST_F(Vectors, LineHoldsTheGivenPoints) {
    auto a = vec3(1, 2, 3), b = vec3(4, 5, 6);
    auto direct = Line::fromPoints(a, b);
    // The cast gives null for a result of another class, and the assertion stops the test before
    // the loop would dereference it.
    auto bound = std::dynamic_pointer_cast<Line>(callStatic("Math::Line::fromPoints", {object(a), object(b)}).asObject());
    ASSERT_TRUE(bound);
    for (const auto& line : {direct, bound}) {
        EXPECT_EQ(line->start(), a);
        EXPECT_EQ(line->end(), b);
    }
    // The line refers to the point and does not copy it, so a write to a after construction shows
    // through start().
    a->setDynamic("x", real(9));
    EXPECT_EQ(direct->start()->x(), 9);
    // Empty references are stored as they come; an object of another class arrives empty.
    auto empty = Line::fromPoints(nullptr, b);
    EXPECT_FALSE(empty->start());
    // The binding does not reject the Vec2: the line is still made, with an empty start, and keeps
    // b as its end. Code that reads a line's points has to allow for empty ones.
    auto other = std::dynamic_pointer_cast<Line>(
        callStatic("Math::Line::fromPoints", {object(vec2(1, 2)), object(b)}).asObject());
    EXPECT_FALSE(other->start());
    EXPECT_EQ(other->end(), b);
}

// Calls the operators directly from C++, so neither a context nor registration is involved.
TEST(VectorOperators, ComponentsBitForBit) {
    using namespace Mivra::Math;
    auto a = vec3(1, 2, 3), b = vec3(4, 5, 6), zero = vec3(0, 0, 0), x = vec3(1, 0, 0);
    auto p = vec2(1, -2), q = vec2(3, 4);
    struct Row {
        const char* name;
        // Held as Any so that numbers and vectors fit one table: Vec3 * Vec3 gives a number, 4 +
        // 10 + 18 = 32, and so does Vec2 * Vec2, 3 - 8 = -5.
        Any result;
        std::vector<double> expected;
    };
    // Dividing by zero is not caught: (1,0,0) / 0 gives infinity for 1/0 and NaN for each 0/0.
    // Negation must flip the sign bit, because computing 0 - v instead would give +0 for a zero
    // component, not -0.
    const std::vector<Row> rows = {
        {"Vec3 +", wrap(a + b), {5, 7, 9}},
        {"Vec3 -", wrap(a - b), {-3, -3, -3}},
        {"Real * Vec3", wrap(2.0 * a), {2, 4, 6}},
        {"Vec3 * Real", wrap(a * 2.0), {2, 4, 6}},
        {"Vec3 * Vec3 is the dot product", wrap(a * b), {32}},
        {"Vec3 / Real", wrap(a / 2.0), {0.5, 1, 1.5}},
        {"Vec3 / 0", wrap(x / 0.0), {kInf, kNaN, kNaN}},
        {"-Vec3 flips the sign bit", wrap(-zero), {-0.0, -0.0, -0.0}},
        {"-(1,2,3)", wrap(-a), {-1, -2, -3}},
        {"Vec2 +", wrap(p + q), {4, 2}},
        {"Vec2 -", wrap(p - q), {-2, -6}},
        {"Real * Vec2", wrap(2.0 * p), {2, -4}},
        {"Vec2 * Real", wrap(p * 2.0), {2, -4}},
        {"Vec2 * Vec2 is the dot product", wrap(p * q), {-5}},
        {"Vec2 / 0", wrap(vec2(1, 0) / 0.0), {kInf, kNaN}},
        {"-Vec2", wrap(-p), {-1, 2}},
        {"-Vec2 of zero", wrap(-vec2(0, 0)), {-0.0, -0.0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(matches(r.result, r.expected));
    }
    // Operands are unchanged and results are new objects.
    EXPECT_TRUE(matches(wrap(a), {1, 2, 3}));
    // Multiplying by 1 leaves the components equal, so just the address can show that the operator
    // made a new object.
    EXPECT_NE(a * 1.0, a);
}

}  // namespace
