// Matrix3x3 and Matrix4x4: each operation as a C++ function and through its binding.

#include "MathTest.h"

namespace {

using namespace MathTest;
using Mivra::Math::Matrix3x3;
using Mivra::Math::Matrix4x4;

// Checks how 3x3 and 4x4 matrices are built, taken apart and combined, with components listed row
// by row. The operations table runs each case as a C++ call and through its binding; two further
// tests cover lists that are too short and the independence of a copy. The matrix operators are
// called directly in a plain test, since they need no registered context, and their results are
// held in a table of finished values.
constexpr double kHalfPi = 1.5707963267948966;
// The spacing of doubles just above 1, 2^-52. It is what rounding leaves on the diagonal of the
// quarter-turn matrix, where exact arithmetic would give 0.
constexpr double kTiny = 2.220446049250313e-16;

class Matrices : public Registered {};

// Every element stays a Real here, even a whole one. Rows that want Int elements build their array
// by hand.
Any reals(std::vector<double> values) {
    std::vector<Any> items;
    for (double v : values) items.push_back(real(v));
    return array(std::move(items));
}

// A diagonal matrix with no translation and a last entry of 1. Signs on the diagonal make half
// turns: block(1, -1, -1) keeps x and reverses y and z.
std::shared_ptr<Matrix4x4> block(double d0, double d1, double d2) {
    return Matrix4x4::fromRowMajor(d0, 0, 0, 0, 0, d1, 0, 0, 0, 0, d2, 0, 0, 0, 0, 1);
}

// Returns a case with neither label nor expected values; named() supplies both in the table. The
// lambda holds its own shared pointer, so the matrix lives until the case runs.
Case affineRotation(std::shared_ptr<Matrix4x4> m) {
    return {"", [=] { return wrap(m->getAffineRotation()); }, memberCall(m, "getAffineRotation", {})};
}

// Also completed by named(). The direct call and the binding get the same t and q objects.
Case fromVec3Quat(std::shared_ptr<Vec3> t, std::shared_ptr<Quat> q) {
    return {"", [=] { return wrap(Matrix4x4::fromVec3Quat(t, q)); },
            staticCall("Math::Matrix4x4::fromVec3Quat", {object(t), object(q)})};
}

TEST_F(Matrices, Operations) {
    const std::vector<double> a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9};
    auto t = vec3(1, 2, 3);
    // A quarter turn about z takes x to y, so the matrix expected below has 1 in row 1, column 0
    // and -1 in row 0, column 1.
    auto quarterTurn = Quat::angleAxis(kHalfPi, vec3(0, 0, 1));
    // The axis is deliberately not of unit length; angleAxis has to scale it for the values in qc
    // to come out.
    auto q = Quat::angleAxis(2, vec3(1, 2, 3));
    // Order x, y, z, w. For an angle of 2 the scalar part is cos(1) = 0.5403, and the rest is
    // sin(1) times the unit axis: 0.8415 * 1 / 3.7417 = 0.2249 for x, then two and three times
    // that.
    const std::vector<double> qc = {0.22489258043302923, 0.44978516086605846, 0.6746777412990876, 0.5403023058681398};
    // All sixteen entries differ, so a swapped or transposed one shows up. The translation is the
    // fourth column, hence 4, 8, 12 for getAffineTranslation.
    auto m = Matrix4x4::fromRowMajor(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The rotation rows use matrices that reach different branches. block(1, 0, 0) has trace 1 and
    // first diagonal entry 1; the expected result takes the scalar part from the trace, sqrt(1 +
    // 1) / 2 = 0.7071, and leaves x, y, z at 0. q and -q describe the same rotation and so the
    // same matrix, which is why both rows expect qc, the one with positive w.
    runCases(context, {
        {"3x3 fromRowMajor", [] { return wrap(Matrix3x3::fromRowMajor(1, 2, 3, 4, 5, 6, 7, 8, 9)); },
         staticCall("Math::Matrix3x3::fromRowMajor", {integer(1), real(2), real(3), real(4), real(5), real(6), real(7),
                                                      real(8), integer(9)}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"3x3 fromRows ignores a fourth element", [=] { return wrap(Matrix3x3::fromRows({1, 2, 3, 9}, b, c)); },
         staticCall("Math::Matrix3x3::fromRows", {array({integer(1), integer(2), integer(3), integer(9)}), reals(b), reals(c)}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"3x3 fromColumns is the transpose of fromRows", [=] { return wrap(Matrix3x3::fromColumns(a, b, c)); },
         staticCall("Math::Matrix3x3::fromColumns", {reals(a), reals(b), reals(c)}), {1, 4, 7, 2, 5, 8, 3, 6, 9}},
        {"diag has exact zeros", [] { return wrap(Matrix3x3::diag(1, 2, 3)); },
         staticCall("Math::Matrix3x3::diag", {real(1), real(2), real(3)}), {1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {"4x4 fromRowMajor", [=] { return wrap(m); },
         staticCall("Math::Matrix4x4::fromRowMajor", {real(1), real(2), real(3), real(4), real(5), real(6), real(7),
                                                      real(8), real(9), real(10), real(11), real(12), real(13),
                                                      real(14), real(15), integer(16)}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"4x4 fromRows", [] { return wrap(Matrix4x4::fromRows({1, 2, 3, 4, 0}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16})); },
         staticCall("Math::Matrix4x4::fromRows", {reals({1, 2, 3, 4, 0}), reals({5, 6, 7, 8}), reals({9, 10, 11, 12}),
                                                  reals({13, 14, 15, 16})}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"4x4 fromColumns", [] { return wrap(Matrix4x4::fromColumns({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16})); },
         staticCall("Math::Matrix4x4::fromColumns", {reals({1, 2, 3, 4}), reals({5, 6, 7, 8}), reals({9, 10, 11, 12}),
                                                     reals({13, 14, 15, 16})}),
         {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}},
        {"transpose", [=] { return wrap(m->transpose()); }, memberCall(m, "transpose", {}),
         {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}},
        {"copy", [=] { return wrap(m->copy()); }, memberCall(m, "copy", {}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"getAffineTranslation", [=] { return wrap(m->getAffineTranslation()); }, memberCall(m, "getAffineTranslation", {}),
         {4, 8, 12}},
        named(fromVec3Quat(t, quarterTurn), "fromVec3Quat of a quarter turn about z",
              {kTiny, -1, 0, 1, 1, kTiny, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}),
        named(fromVec3Quat(t, quat(0, 0, 0, 0)), "fromVec3Quat: a zero rotation leaves the identity",
              {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}),
        named(fromVec3Quat(t, quat(0, 0, 0, 2)), "fromVec3Quat scales the rotation to unit length",
              {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}),
        named(affineRotation(block(1, 1, 1)), "rotation of the identity", {0, 0, 0, 1}),
        named(affineRotation(block(1, -1, -1)), "half turn about x: the scalar value 0 keeps s positive", {1, 0, 0, 0}),
        named(affineRotation(block(1, 0, 0)), "t0 = t1: the tie keeps index 0", {0, 0, 0, 0.7071067811865476}),
        named(affineRotation(block(-1, 1, -1)), "half turn about y", {0, 1, 0, 0}),
        named(affineRotation(block(-1, -1, 1)), "half turn about z", {0, 0, 1, 0}),
        named(affineRotation(Matrix4x4::fromVec3Quat(vec3(0, 0, 0), q)), "the rotation comes back", qc, 1),
        named(affineRotation(Matrix4x4::fromVec3Quat(vec3(0, 0, 0), -q)), "and so does its negation, w >= 0", qc, 1),
    });
}

// Each row makes the same mistake in C++ and through the binding, and both must throw the same
// text.
TEST_F(Matrices, ShortListsAreRejectedAfterConversion) {
    struct Row {
        const char* name;
        std::function<void()> direct;
        const char* key;
        std::vector<Any> args;
        const char* message;
    };
    // Four elements suit both sizes, because the 3x3 builders ignore the fourth. Only the list
    // meant to be short can then cause the error.
    const std::vector<double> full = {1, 2, 3, 4};
    // Rows and columns are numbered from 0 in these messages, unlike the operands of operators,
    // which start at 1. The noun follows the count: "1 element", but "0 elements".
    const std::vector<Row> rows = {
        {"3x3 row", [&] { Matrix3x3::fromRows(full, {1, 2}, full); }, "Math::Matrix3x3::fromRows",
         {reals(full), reals({1, 2}), reals(full)}, "Math::Matrix3x3::fromRows: row 1 has 2 elements, needs 3"},
        {"3x3 column", [&] { Matrix3x3::fromColumns(full, full, {1}); }, "Math::Matrix3x3::fromColumns",
         {reals(full), reals(full), reals({1})}, "Math::Matrix3x3::fromColumns: column 2 has 1 element, needs 3"},
        {"4x4 row", [&] { Matrix4x4::fromRows({1, 2, 3}, full, full, full); }, "Math::Matrix4x4::fromRows",
         {reals({1, 2, 3}), reals(full), reals(full), reals(full)}, "Math::Matrix4x4::fromRows: row 0 has 3 elements, needs 4"},
        {"4x4 column", [&] { Matrix4x4::fromColumns(full, full, full, {}); }, "Math::Matrix4x4::fromColumns",
         {reals(full), reals(full), reals(full), reals({})}, "Math::Matrix4x4::fromColumns: column 3 has 0 elements, needs 4"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(thrownBy(r.direct), r.message);
        EXPECT_EQ(thrownBy([&] { callStatic(r.key, r.args); }), r.message);
    }
    // Every element is converted first, also past the ones used and before a short list.
    EXPECT_EQ(thrownBy([&] {
                  callStatic("Math::Matrix3x3::fromRows",
                             {array({real(1), real(2), real(3), text("x")}), reals({1}), reals(full)});
              }),
              "Any does not represent a Real");
    // A single Real is not taken as a list of one element: it fails as an Array before any length
    // is looked at.
    EXPECT_EQ(thrownBy([&] { callStatic("Math::Matrix3x3::fromRows", {reals(full), real(1), reals(full)}); }),
              "Any does not represent an Array");
}

TEST_F(Matrices, OperationsLeaveTheirOperandsUnchanged) {
    auto m = Matrix4x4::fromRowMajor(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The copy is made through the binding, and the cast gives null if the result is not a
    // Matrix4x4.
    auto copy = std::dynamic_pointer_cast<Matrix4x4>(m->callDynamic("copy", {}).asObject());
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, m);
    // Writing to the copy shows that the two matrices share no storage: m must still have 1 in its
    // first entry.
    copy->setDynamic("e00", real(42));
    EXPECT_EQ(m->e00(), 1);
    EXPECT_EQ(m->copy()->getTypeList().back(), "Mivra::Math::Matrix4x4");
}

TEST(MatrixOperators, EntriesBitForBit) {
    using namespace Mivra::Math;
    // With the diagonal matrix on the right, a * b scales the columns of a: row 0 becomes 1*2,
    // 2*3, 3*4 = 2, 6, 12. The reversed product would scale the rows and give 2, 4, 6, so the
    // expected values also fix the operand order.
    auto a = Matrix3x3::fromRowMajor(1, 2, 3, 4, 5, 6, 7, 8, 9), b = Matrix3x3::diag(2, 3, 4);
    auto big = Matrix4x4::fromRowMajor(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The identity: adding it or taking it away changes only the diagonal, 1, 6, 11, 16 to 2, 7,
    // 12, 17 or to 0, 5, 10, 15.
    auto one = block(1, 1, 1);
    // Summation order: (0.1 + 0.2) + 0.3 is not 0.1 + (0.2 + 0.3).
    auto row = Matrix3x3::fromRowMajor(0.1, 0.2, 0.3, 0, 0, 0, 0, 0, 0);
    // Multiplying by ones leaves just the sum of a row, so the order of the additions is all that
    // can alter the last bit.
    auto ones = vec3(1, 1, 1);
    struct Row {
        const char* name;
        Any result;
        std::vector<double> expected;
    };
    // The results are computed while the table is built, so an operator that throws ends the test
    // before any row is compared.
    const std::vector<Row> rows = {
        {"3x3 +", wrap(a + b), {3, 2, 3, 4, 8, 6, 7, 8, 13}},
        {"3x3 -", wrap(a - b), {-1, 2, 3, 4, 2, 6, 7, 8, 5}},
        {"3x3 *", wrap(a * b), {2, 6, 12, 8, 15, 24, 14, 24, 36}},
        {"3x3 * Vec3", wrap(a * vec3(1, 0, -1)), {-2, -2, -2}},
        {"3x3 * Vec3 sums in index order", wrap(row * ones), {(0.1 + 0.2) + 0.3, 0, 0}},
        {"4x4 +", wrap(big + one), {2, 2, 3, 4, 5, 7, 7, 8, 9, 10, 12, 12, 13, 14, 15, 17}},
        {"4x4 -", wrap(big - one), {0, 2, 3, 4, 5, 5, 7, 8, 9, 10, 10, 12, 13, 14, 15, 15}},
        {"4x4 *", wrap(big * big), {90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(matches(r.result, r.expected));
    }
    // Two rigid transforms compose to one: row 3 stays (0, 0, 0, 1).
    auto p = Matrix4x4::fromVec3Quat(vec3(1, 2, 3), Quat::angleAxis(0.7, vec3(1, -2, 0.5)));
    auto q = Matrix4x4::fromVec3Quat(vec3(-4, 0.5, 9), Quat::angleAxis(-2.1, vec3(0.3, 1, 1)));
    // Components come row by row, so indices 12 to 15 are row 3. They are compared with plain 0
    // and 1, as rounding in the rotation part must not reach this row.
    const auto product = components(wrap(p * q));
    EXPECT_TRUE(matches({product[12], product[13], product[14], product[15]}, {0, 0, 0, 1}));
    // a has been an operand of +, - and * by now and must still hold its first values.
    EXPECT_TRUE(matches(wrap(a), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
