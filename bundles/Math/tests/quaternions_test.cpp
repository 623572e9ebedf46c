// Quat: each operation as a C++ function and through its binding; the free operators.

#include "MathTest.h"

namespace {

using namespace MathTest;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = NAN;

class Quaternions : public Registered {};

// Leaves the name empty and the expected values unset, because the table rows supply both through
// named(). The lambda captures by value, so the case holds its own reference to the axis until it
// runs.
Case angleAxis(double angle, std::shared_ptr<Vec3> axis) {
    return {"", [=] { return wrap(Quat::angleAxis(angle, axis)); },
            staticCall("Math::Quat::angleAxis", {real(angle), object(axis)})};
}

// Either vector may have any length: x to 3y gives the same quarter turn as x to y would. A zero
// vector gives (0,0,0,0), which is not a rotation.
Case fromTo(std::shared_ptr<Vec3> from, std::shared_ptr<Vec3> to) {
    return {"", [=] { return wrap(Quat::fromTo(from, to)); }, staticCall("Math::Quat::fromTo", {object(from), object(to)})};
}

Case rotate(std::shared_ptr<Quat> q, std::shared_ptr<Vec3> v) {
    return {"", [=] { return wrap(q->rotate(v)); }, memberCall(q, "rotate", {object(v)})};
}

// Quaternion components are listed as x, y, z, w, so the identity is {0, 0, 0, 1}. Expected values
// carry full double precision, and one row allows a difference of one ulp through the last
// argument of named().
TEST_F(Quaternions, Operations) {
    auto x = vec3(1, 0, 0), z = vec3(0, 0, 1), z5 = vec3(0, 0, 5), zero = vec3(0, 0, 0);
    // Built from an axis of length 5, which angleAxis brings to unit length: z = sin(45°) and w =
    // cos(45°), both about 0.7071. The rotate row then expects x = 2.220446049250313e-16, the
    // rounding residue of that formula, rather than a clean 0.
    auto quarterTurn = Quat::angleAxis(kHalfPi, z5);
    // A norm other than 1 shows what each operation does with it. For (0,0,0,2) the squared norm
    // is 4: rotate does not divide by it, so (1,2,3) becomes (4,8,12), while inverse does, so w =
    // 2/4 = 0.5. For the zero quaternion that division is 0/0, which makes each component of the
    // inverse NaN.
    auto doubled = quat(0, 0, 0, 2), zeroQ = quat(0, 0, 0, 0), q1234 = quat(1, 2, 3, 4);
    runCases(context, {
        named(angleAxis(kHalfPi, z5), "quarter turn about (0,0,5)", {0, 0, 0.7071067811865475, 0.7071067811865476}),
        named(rotate(quarterTurn, x), "the quarter turn takes x to y", {2.220446049250313e-16, 1, 0}),
        named(angleAxis(1.0, zero), "zero axis", {0, 0, 0, 1}),
        named(angleAxis(1.0, vec3(1e-17, 0, 0)), "axis shorter than 2^-52", {0, 0, 0, 1}),
        named(angleAxis(kPi, z), "half turn: w is cos(pi/2), not 0", {0, 0, 1, 6.123233995736766e-17}),
        named(fromTo(x, vec3(0, 3, 0)), "x to 3y", {0, 0, 0.7071067811865475, 0.7071067811865476}),
        named(fromTo(x, vec3(2, 0, 0)), "x to 2x", {0, 0, 0, 1}),
        named(fromTo(x, vec3(-1, 0, 0)), "x to -x: half turn about the orthogonal unit vector", {0, -1, 0, 0}),
        named(fromTo(zero, x), "from zero", {0, 0, 0, 0}),
        // The cross product is shorter than 2^-52; the normal of (0,-1e-9,0) is -1 within one ulp.
        named(fromTo(vec3(1e-9, 0, 0), vec3(0, 1e-9, 0)), "short vectors", {0, -1, 0, 0}, 1),
        named(rotate(doubled, vec3(1, 2, 3)), "rotation by (0,0,0,2) scales by 4", {4, 8, 12}),
        {"normal (0,0,0,2)", [=] { return wrap(Quat::normal(doubled)); }, staticCall("Math::Quat::normal", {object(doubled)}),
         {0, 0, 0, 1}},
        {"inverse (0,0,0,2)", [=] { return wrap(doubled->inverse()); }, memberCall(doubled, "inverse", {}),
         {-0.0, -0.0, -0.0, 0.5}},
        {"inverse of zero", [=] { return wrap(zeroQ->inverse()); }, memberCall(zeroQ, "inverse", {}), {kNaN, kNaN, kNaN, kNaN}},
        {"conj", [=] { return wrap(q1234->conj()); }, memberCall(q1234, "conj", {}), {-1, -2, -3, 4}},
        {"conj flips the sign bit", [=] { return wrap(zeroQ->conj()); }, memberCall(zeroQ, "conj", {}), {-0.0, -0.0, -0.0, 0}},
        {"fromXYZW", [] { return wrap(Quat::fromXYZW(1, 2, 3, 4)); },
         staticCall("Math::Quat::fromXYZW", {real(1), real(2), real(3), real(4)}), {1, 2, 3, 4}},
    });
}

// EXPECT_EQ on shared pointers compares addresses, so this checks identity and not components. It
// also lets the NaN case be tested, since NaN components would not compare equal to themselves.
// Callers that change the result of normal may therefore be changing their own argument.
TEST_F(Quaternions, NormalOfAZeroNormIsTheSameObject) {
    auto zeroQ = quat(0, 0, 0, 0);
    EXPECT_EQ(Quat::normal(zeroQ), zeroQ);
    EXPECT_EQ(callStatic("Math::Quat::normal", {object(zeroQ)}).asObject(), zeroQ);
    auto nan = quat(kNaN, 0, 0, 1);
    EXPECT_EQ(Quat::normal(nan), nan);
    // With a usable norm the result is a new object and the argument keeps its components.
    auto doubled = quat(0, 0, 0, 2);
    EXPECT_NE(Quat::normal(doubled), doubled);
}

TEST(QuaternionOperators, Algebra) {
    using namespace Mivra::Math;
    auto i = quat(1, 0, 0, 0), j = quat(0, 1, 0, 0), p = quat(0.5, -1, 2, 3), identity = quat(0, 0, 0, 1);
    // ulps is the rounding allowed per component. Just p / p needs some, because it goes through a
    // division by the squared norm 0.25 + 1 + 4 + 9 = 14.25, whose reciprocal is not exact in
    // binary. The other rows use values such as 0.5 and 3 whose sums, products and halves are
    // exact.
    struct Row {
        const char* name;
        std::shared_ptr<Quat> result;
        std::vector<double> expected;
        std::uint64_t ulps;
    };
    // Division by zero is not caught: i / 0 gives 1/0 = infinity for x and 0/0 = NaN for the other
    // three.
    const std::vector<Row> rows = {
        {"i j = k", i * j, {0, 0, 1, 0}, 0},
        {"j i = -k", j * i, {0, 0, -1, 0}, 0},
        {"p identity = p", p * identity, {0.5, -1, 2, 3}, 0},
        {"p / p is the identity", p / p, {0, 0, 0, 1}, 2},
        {"q * Real", p * 2.0, {1, -2, 4, 6}, 0},
        {"Real * q", 2.0 * p, {1, -2, 4, 6}, 0},
        {"q / Real", p / 2.0, {0.25, -0.5, 1, 1.5}, 0},
        {"q / 0", i / 0.0, {INFINITY, kNaN, kNaN, kNaN}, 0},
        {"+", p + i, {1.5, -1, 2, 3}, 0},
        {"-", p - i, {-0.5, -1, 2, 3}, 0},
        {"unary - flips the sign bit", -identity, {-0.0, -0.0, -0.0, -1}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(matches(wrap(r.result), r.expected, r.ulps));
    }
    // The composition applies the right operand first.
    auto aboutZ = Quat::angleAxis(kHalfPi, vec3(0, 0, 1)), aboutX = Quat::angleAxis(kHalfPi, vec3(1, 0, 0));
    auto y = vec3(0, 1, 0);
    const auto composed = components(wrap((aboutZ * aboutX)->rotate(y)));
    const auto inTurn = components(wrap(aboutZ->rotate(aboutX->rotate(y))));
    // The two routes round differently, so they are compared within a tolerance instead of bit for
    // bit.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(composed[k], inTurn[k], 1e-15);
    // About X takes y to z, which the turn about Z keeps (the other order would give -x).
    EXPECT_NEAR(composed[2], 1.0, 1e-15);

}

}  // namespace
