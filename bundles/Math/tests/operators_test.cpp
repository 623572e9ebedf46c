// The 30 operator overloads through the evaluator context's registries and their adapters.

#include "MathTest.h"

namespace {

using namespace MathTest;
using Mivra::Math::AffineTransform;
using Mivra::Math::Matrix3x3;
using Mivra::Math::Matrix4x4;

// Calls the operators the way an evaluator does: a string key picks an adapter, which converts the
// operands, left one first, and applies the C++ operator. The first test has a row for each key
// with the expected components. The second fixes the messages for operands of the wrong kind or
// class. The last shows that a key without an adapter gives Undefined and does not throw.
constexpr double kInf = INFINITY;
// Division by zero follows floating point rules: 0 / 0 is NaN, while 2 / 0 is infinite.
constexpr double kNaN = NAN;

class Operators : public Registered {};

TEST_F(Operators, EveryKeyReachesItsOperator) {
    const Any v3a = object(vec3(1, 2, 3)), v3b = object(vec3(4, 5, 6));
    // The signs differ so that division by zero yields both infinities, 1 / 0 and -2 / 0. The dot
    // product is 1*3 - 2*4 = -5.
    const Any v2a = object(vec2(1, -2)), v2b = object(vec2(3, 4));
    // qa and qb are the units i and j, whose product is k, (0, 0, 1, 0). Swapped operands would
    // give -k, so that row also checks the order. q2 is the plain number 2, and dividing qa by it
    // halves qa.
    const Any qa = object(quat(1, 0, 0, 0)), qb = object(quat(0, 1, 0, 0)), q2 = object(quat(0, 0, 0, 2));
    const Any m3a = object(Matrix3x3::fromRowMajor(1, 2, 3, 4, 5, 6, 7, 8, 9)), m3b = object(Matrix3x3::diag(2, 3, 4));
    const Any m4a = object(Matrix4x4::fromRowMajor(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    // A pure translation by (1, 2, 3); multiplied by itself it moves by (2, 4, 6).
    const Any m4b = object(Matrix4x4::fromVec3Quat(vec3(1, 2, 3), quat(0, 0, 0, 1)));
    // Neither transform rotates, so their product just adds the positions: (1 - 1, 2 + 0, 3 + 5) =
    // (0, 2, 8). The components list the position first, then the rotation.
    const Any ta = object(AffineTransform::from(vec3(1, 2, 3), quat(0, 0, 0, 1)));
    const Any tb = object(AffineTransform::from(vec3(-1, 0, 5), quat(0, 0, 0, 1)));
    // Ints on purpose: the adapters turn them into Reals, so dividing by this zero gives
    // infinities or NaN.
    const Any two = integer(2), zero = integer(0);
    struct Row {
        const char* key;
        Any left, right;  // right is Undefined for the unary keys
        std::vector<double> expected;
    };
    // A key names the operator and then its operand types in order, so Quat::Real and Real::Quat
    // are separate entries, and unary minus has a single type. Negating q2 expects -0.0 for the
    // zero parts: the sign of each component is flipped, whereas 0 - 0 would give 0.0.
    const std::vector<Row> rows = {
        {"Math::operator_*::Math.AffineTransform::Math.AffineTransform", ta, tb, {0, 2, 8, 0, 0, 0, 1}},
        {"Math::operator_+::Math.Matrix3x3::Math.Matrix3x3", m3a, m3b, {3, 2, 3, 4, 8, 6, 7, 8, 13}},
        {"Math::operator_-::Math.Matrix3x3::Math.Matrix3x3", m3a, m3b, {-1, 2, 3, 4, 2, 6, 7, 8, 5}},
        {"Math::operator_*::Math.Matrix3x3::Math.Matrix3x3", m3a, m3b, {2, 6, 12, 8, 15, 24, 14, 24, 36}},
        {"Math::operator_*::Math.Matrix3x3::Math.Vec3", m3a, v3a, {14, 32, 50}},
        {"Math::operator_+::Math.Matrix4x4::Math.Matrix4x4", m4a, m4b, {2, 2, 3, 5, 5, 7, 7, 10, 9, 10, 12, 15, 13, 14, 15, 17}},
        {"Math::operator_-::Math.Matrix4x4::Math.Matrix4x4", m4a, m4b, {0, 2, 3, 3, 5, 5, 7, 6, 9, 10, 10, 9, 13, 14, 15, 15}},
        {"Math::operator_*::Math.Matrix4x4::Math.Matrix4x4", m4b, m4b, {1, 0, 0, 2, 0, 1, 0, 4, 0, 0, 1, 6, 0, 0, 0, 1}},
        {"Math::operator_*::Math.Quat::Real", q2, two, {0, 0, 0, 4}},
        {"Math::operator_*::Real::Math.Quat", two, q2, {0, 0, 0, 4}},
        {"Math::operator_*::Math.Quat::Math.Quat", qa, qb, {0, 0, 1, 0}},
        {"Math::operator_/::Math.Quat::Real", q2, zero, {kNaN, kNaN, kNaN, kInf}},
        {"Math::operator_/::Math.Quat::Math.Quat", qa, q2, {0.5, 0, 0, 0}},
        {"Math::operator_+::Math.Quat::Math.Quat", qa, qb, {1, 1, 0, 0}},
        {"Math::operator_-::Math.Quat::Math.Quat", qa, qb, {1, -1, 0, 0}},
        {"Math::operator_-::Math.Quat", q2, Any(), {-0.0, -0.0, -0.0, -2}},
        {"Math::operator_+::Math.Vec2::Math.Vec2", v2a, v2b, {4, 2}},
        {"Math::operator_-::Math.Vec2::Math.Vec2", v2a, v2b, {-2, -6}},
        {"Math::operator_*::Real::Math.Vec2", two, v2a, {2, -4}},
        {"Math::operator_*::Math.Vec2::Real", v2a, two, {2, -4}},
        {"Math::operator_*::Math.Vec2::Math.Vec2", v2a, v2b, {-5}},
        {"Math::operator_/::Math.Vec2::Real", v2a, zero, {kInf, -kInf}},
        {"Math::operator_-::Math.Vec2", v2a, Any(), {-1, 2}},
        {"Math::operator_+::Math.Vec3::Math.Vec3", v3a, v3b, {5, 7, 9}},
        {"Math::operator_-::Math.Vec3::Math.Vec3", v3a, v3b, {-3, -3, -3}},
        {"Math::operator_*::Real::Math.Vec3", two, v3a, {2, 4, 6}},
        {"Math::operator_*::Math.Vec3::Real", v3a, two, {2, 4, 6}},
        {"Math::operator_*::Math.Vec3::Math.Vec3", v3a, v3b, {32}},
        {"Math::operator_/::Math.Vec3::Real", object(vec3(1, 0, 0)), zero, {kInf, kNaN, kNaN}},
        {"Math::operator_-::Math.Vec3", v3a, Any(), {-1, -2, -3}},
    };
    // Catches a row that gets lost from the table; adding an overload means raising this number
    // along with its row.
    ASSERT_EQ(rows.size(), 30u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        // An Undefined right side selects the unary call, so a binary row cannot use Undefined as
        // an operand here.
        const Any result = r.right.isUndefined() ? context.callUnaryOperator(r.key, r.left)
                                                 : context.callBinaryOperator(r.key, r.left, r.right);
        EXPECT_TRUE(matches(result, r.expected));
        EXPECT_NE(result, r.left);  // a new value
    }
    // The dot products are Reals, and the operands are unchanged.
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_*::Math.Vec3::Math.Vec3", v3a, v3b).isReal());
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_*::Math.Vec2::Math.Vec2", v2a, v2b).isReal());
    // The same objects served as operands in many rows above, so an operator that wrote to one
    // would show here.
    EXPECT_TRUE(matches(v3a, {1, 2, 3}));
    EXPECT_TRUE(matches(v2a, {1, -2}));
}

TEST_F(Operators, OperandErrors) {
    struct Row {
        const char* key;
        Any left, right;
        const char* message;
    };
    const Any q = object(quat(0, 0, 0, 1)), v = object(vec3(1, 2, 3));
    // Two kinds of failure appear. A value that is no object or no Real fails in the conversion,
    // with a message that names no operator. An object of the wrong class is reported with the key
    // and its position, counted from 1; where both are wrong, operand 1 is named.
    const std::vector<Row> rows = {
        // The left operand is converted first.
        {"Math::operator_*::Math.Quat::Real", Any(), text("s"), "Any does not represent an Object"},
        {"Math::operator_*::Math.Quat::Real", q, text("s"), "Any does not represent a Real"},
        {"Math::operator_*::Real::Math.Vec3", Any(true), Any(), "Any does not represent a Real"},
        {"Math::operator_+::Math.Vec3::Math.Vec3", v, q,
         "Math::operator_+::Math.Vec3::Math.Vec3: operand 2 is not a Math::Vec3"},
        {"Math::operator_*::Math.AffineTransform::Math.AffineTransform", v, v,
         "Math::operator_*::Math.AffineTransform::Math.AffineTransform: operand 1 is not a Math::AffineTransform"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(thrownBy([&] { context.callBinaryOperator(r.key, r.left, r.right); }), r.message);
    }
    // The unary adapter checks the class too: a Vec3 is not accepted for the Vec2 minus.
    EXPECT_EQ(thrownBy([&] { context.callUnaryOperator("Math::operator_-::Math.Vec2", v); }),
              "Math::operator_-::Math.Vec2: operand 1 is not a Math::Vec2");
    // A parts-less transform reaches the product, which names the missing part.
    const Any unset = object(std::make_shared<AffineTransform>());
    // Both operands lack their parts, yet only the position of operand 1 is reported: the first
    // missing part ends the call.
    EXPECT_EQ(thrownBy([&] {
                  context.callBinaryOperator("Math::operator_*::Math.AffineTransform::Math.AffineTransform", unset, unset);
              }),
              "Math::operator_*::Math.AffineTransform::Math.AffineTransform: position of operand 1 is empty");
}

// Operand types, their order and upper or lower case must all match the key: Vec3 / Real exists
// but Real / Vec3 does not, and "math" is not "Math".
TEST_F(Operators, KeysWithoutAnAdapterAreUndefined) {
    const Any v = object(vec3(1, 2, 3));
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_+::Math.Vec3::Real", v, real(1)).isUndefined());
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_/::Real::Math.Vec3", real(1), v).isUndefined());
    EXPECT_TRUE(context.callBinaryOperator("math::operator_*::Math.Vec3::Math.Vec3", v, v).isUndefined());
    // The operand is a Vec3, not a Matrix3x3, and still there is no error: without an adapter its
    // class is not checked.
    EXPECT_TRUE(context.callUnaryOperator("Math::operator_-::Math.Matrix3x3", v).isUndefined());
}

}  // namespace
