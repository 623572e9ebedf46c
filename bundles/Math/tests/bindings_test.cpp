// The binding convention on the Math bindings, and empty operands of every operation.

#include "MathTest.h"

#include "mivra/Math/Functions.h"

namespace {

using namespace MathTest;

// Calls Math operations through their string keys with Any arguments and compares results and
// exact error texts. One test follows arguments and results through conversion, one lists the
// conversion and argument count errors, and one covers empty object operands. That last one pairs
// a direct C++ call on an empty pointer with a binding call that passes an object of the wrong
// class, and expects one message for both. The operators there are called only in C++, as their
// keyed form is not a static or member binding.
class Bindings : public Registered {};

TEST_F(Bindings, ConvertArgumentsAndResults) {
    // Int arguments are passed on purpose: the components are Reals, so this shows that an Int is
    // accepted where a Real is wanted.
    const Any made = callStatic("Math::Vec3::fromXYZ", {integer(1), integer(2), integer(3)});
    ASSERT_TRUE(made.isObject());
    // Only the last entry of the type list is compared, so the test does not depend on which base
    // types are listed before it.
    EXPECT_EQ(made.asObject()->getTypeList().back(), "Mivra::Math::Vec3");
    EXPECT_TRUE(matches(made, {1.0, 2.0, 3.0}));
    // Arguments past the parameters are neither read nor converted.
    EXPECT_TRUE(matches(callStatic("Math::Vec3::X_AXIS", {text("a"), Any()}), {1, 0, 0}));
    EXPECT_TRUE(matches(callStatic("Math::Vec3::fromXYZ", {real(1), real(2), real(3), real(4)}), {1, 2, 3}));
    // The mean of an empty list is 0, not the NaN that 0 / 0 would give.
    EXPECT_TRUE(matches(callStatic("Math::Functions::mean", {array({})}), {0}));
    // Elements are converted one by one, so an array may mix kinds: Int 1 and Real 2.5 add up to
    // 3.5.
    EXPECT_TRUE(matches(callStatic("Math::Functions::sum", {array({integer(1), real(2.5)})}), {3.5}));
}

// Each row holds a key, its arguments and the full message. A Bool and an Undefined are both
// refused as a Real, so neither counts as 0 or 1. The texts are compared whole, down to the
// plural: "3 arguments" here, "1 argument" for dot below.
TEST_F(Bindings, ConversionErrors) {
    expectStaticCallErrors(context, {
        {"Math::Functions::sqrt", {Any(true)}, "Any does not represent a Real"},
        {"Math::Functions::sqrt", {Any()}, "Any does not represent a Real"},
        {"Math::Quat::angleAxis", {real(1), Any()}, "Any does not represent an Object"},
        {"Math::Functions::mean", {array({real(1), text("s")})}, "Any does not represent a Real"},
        {"Math::Functions::mean", {real(1)}, "Any does not represent an Array"},
        {"Math::Vec3::fromXYZ", {real(1), text("y"), Any()}, "Any does not represent a Real"},
        {"Math::Vec3::fromXYZ", {real(1), real(2)}, "Math::Vec3::fromXYZ expects 3 arguments, got 2"},
        {"Math::Vec3::angleBetweenVectors", {}, "Math::Vec3::angleBetweenVectors expects 3 arguments, got 0"},
    });
    auto v = vec3(1, 2, 3);
    EXPECT_EQ(thrownBy([&] { v->callDynamic("dot", {}); }), "Math::Vec3::dot expects 1 argument, got 0");
    // A Real in place of an object fails in the conversion, whose message names no method. An
    // object of the wrong class gets past that step and is reported by the method itself, as the
    // next test shows.
    EXPECT_EQ(thrownBy([&] { v->callDynamic("cross", {real(1)}); }), "Any does not represent an Object");
}

// Every operation that reads an object operand rejects an empty one by name, never reading it;
// through a binding, an object of another class arrives as that empty operand.
TEST_F(Bindings, EmptyOperands) {
    using namespace Mivra::Math;
    // The three pointers are all null and differ only in static type, which picks the overload:
    // none * 2.0 takes the Vec3 operator and noQuat * 2.0 the Quat one. A bare nullptr could not
    // do that.
    const std::shared_ptr<Vec3> none;
    const std::shared_ptr<Quat> noQuat;
    const std::shared_ptr<Vec2> noVec2;
    // y exists for the row with the empty reference: a and b must both be valid there, so that the
    // reference is the operand reported.
    auto v = vec3(1, 2, 3), y = vec3(0, 1, 0);
    auto q = quat(0, 0, 0, 1);
    auto p = vec2(1, 2);
    // A Vec2 stands in where a Vec3 is expected, and otherQuat, a Vec3, where a Quat is expected.
    // The Vec2 dot row needs the reverse and passes v.
    const Any other = object(vec2(1, 2));
    const Any otherQuat = object(vec3(1, 2, 3));
    // A row is the direct call, the binding call and the message expected. Operator rows have
    // nullptr for the binding call. Their messages carry the operator's key and number the
    // operands from 1, left to right: 2.0 * none reports operand 2, none * 2.0 operand 1. In each
    // row only one operand is empty, so the message cannot depend on which is checked first.
    runEmptyCases(context, {
        {[&] { v->dot(none); }, memberCall(v, "dot", {other}), "Math::Vec3::dot: other is empty"},
        {[&] { v->cross(none); }, memberCall(v, "cross", {other}), "Math::Vec3::cross: other is empty"},
        {[&] { Vec3::angleBetweenVectors(none, v, v); }, staticCall("Math::Vec3::angleBetweenVectors", {other, object(v), object(v)}),
         "Math::Vec3::angleBetweenVectors: a is empty"},
        {[&] { Vec3::angleBetweenVectors(v, none, v); }, staticCall("Math::Vec3::angleBetweenVectors", {object(v), other, object(v)}),
         "Math::Vec3::angleBetweenVectors: b is empty"},
        {[&] { Vec3::angleBetweenVectors(v, y, none); }, staticCall("Math::Vec3::angleBetweenVectors", {object(v), object(y), other}),
         "Math::Vec3::angleBetweenVectors: reference is empty"},
        {[&] { p->dot(noVec2); }, memberCall(p, "dot", {object(v)}), "Math::Vec2::dot: other is empty"},
        {[&] { q->rotate(none); }, memberCall(q, "rotate", {other}), "Math::Quat::rotate: v is empty"},
        {[&] { Quat::angleAxis(1, none); }, staticCall("Math::Quat::angleAxis", {real(1), other}), "Math::Quat::angleAxis: axis is empty"},
        {[&] { Quat::fromTo(none, v); }, staticCall("Math::Quat::fromTo", {other, object(v)}), "Math::Quat::fromTo: from is empty"},
        {[&] { Quat::fromTo(v, none); }, staticCall("Math::Quat::fromTo", {object(v), other}), "Math::Quat::fromTo: to is empty"},
        {[&] { Quat::normal(noQuat); }, staticCall("Math::Quat::normal", {otherQuat}), "Math::Quat::normal: q is empty"},
        {[&] { none + v; }, nullptr, "Math::operator_+::Math.Vec3::Math.Vec3: operand 1 is empty"},
        {[&] { v + none; }, nullptr, "Math::operator_+::Math.Vec3::Math.Vec3: operand 2 is empty"},
        {[&] { v - none; }, nullptr, "Math::operator_-::Math.Vec3::Math.Vec3: operand 2 is empty"},
        {[&] { 2.0 * none; }, nullptr, "Math::operator_*::Real::Math.Vec3: operand 2 is empty"},
        {[&] { none * 2.0; }, nullptr, "Math::operator_*::Math.Vec3::Real: operand 1 is empty"},
        {[&] { v * none; }, nullptr, "Math::operator_*::Math.Vec3::Math.Vec3: operand 2 is empty"},
        {[&] { none / 2.0; }, nullptr, "Math::operator_/::Math.Vec3::Real: operand 1 is empty"},
        {[&] { -none; }, nullptr, "Math::operator_-::Math.Vec3: operand 1 is empty"},
        {[&] { noVec2 + p; }, nullptr, "Math::operator_+::Math.Vec2::Math.Vec2: operand 1 is empty"},
        {[&] { p - noVec2; }, nullptr, "Math::operator_-::Math.Vec2::Math.Vec2: operand 2 is empty"},
        {[&] { 2.0 * noVec2; }, nullptr, "Math::operator_*::Real::Math.Vec2: operand 2 is empty"},
        {[&] { noVec2 * 2.0; }, nullptr, "Math::operator_*::Math.Vec2::Real: operand 1 is empty"},
        {[&] { noVec2 * p; }, nullptr, "Math::operator_*::Math.Vec2::Math.Vec2: operand 1 is empty"},
        {[&] { noVec2 / 2.0; }, nullptr, "Math::operator_/::Math.Vec2::Real: operand 1 is empty"},
        {[&] { -noVec2; }, nullptr, "Math::operator_-::Math.Vec2: operand 1 is empty"},
        {[&] { noQuat * 2.0; }, nullptr, "Math::operator_*::Math.Quat::Real: operand 1 is empty"},
        {[&] { 2.0 * noQuat; }, nullptr, "Math::operator_*::Real::Math.Quat: operand 2 is empty"},
        {[&] { q * noQuat; }, nullptr, "Math::operator_*::Math.Quat::Math.Quat: operand 2 is empty"},
        {[&] { noQuat / 2.0; }, nullptr, "Math::operator_/::Math.Quat::Real: operand 1 is empty"},
        {[&] { q / noQuat; }, nullptr, "Math::operator_/::Math.Quat::Math.Quat: operand 2 is empty"},
        {[&] { noQuat + q; }, nullptr, "Math::operator_+::Math.Quat::Math.Quat: operand 1 is empty"},
        {[&] { q - noQuat; }, nullptr, "Math::operator_-::Math.Quat::Math.Quat: operand 2 is empty"},
        {[&] { -noQuat; }, nullptr, "Math::operator_-::Math.Quat: operand 1 is empty"},
    });
}

}  // namespace
