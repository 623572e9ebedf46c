/*
 * Exercises EvaluatorContext as a set of registries: functions are stored under a string key, then
 * called or fetched through the same key. An unknown key is no error, as calls then give an
 * Undefined Any and lookup gives an empty optional. Each test builds its own context, so
 * registrations never carry over from one test to another.
 */
#include "mivra/Core/EvaluatorContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Mivra::Core::Any;
using Mivra::Core::EvaluatorContext;
using Mivra::Core::Object;
using Mivra::Core::ObjectPtr;

namespace {

// The constructor appends its name to the type list, so getTypeList().back() tells a Quat from a
// plain Object even through an ObjectPtr.
class Quat : public Object {
public:
    Quat() { appendTypeName("Mivra::Math::Quat"); }
};

ObjectPtr makeQuat() { return std::make_shared<Quat>(); }
ObjectPtr makePlain() { return std::make_shared<Object>(); }

// Shaped like a bundle's registration function.
void registerTestPackage(EvaluatorContext* context) {
    // The key is matched as text and the arguments are not checked against it: it names Math.Quat,
    // yet the function multiplies two numbers. The last test relies on this when it passes 2.0 and
    // Int 3 and expects 6.0.
    context->registerBinaryOperatorMethod("Math::operator_*::Math.Quat::Real",
                                          [](Any left, Any right) { return Any(left.asReal() * right.asReal()); });
    context->registerFactory("Math::Quat", makeQuat);
    // Returning the argument count lets a caller see that the whole vector arrived; two Undefined
    // arguments give 2.
    context->registerStaticMethod("Math::Quat::angleAxis",
                                  [](std::vector<Any> args) { return Any(int64_t(args.size())); });
}

}  // namespace

TEST(EvaluatorContext, NewContextKnowsNothing) {
    EvaluatorContext context;
    EXPECT_FALSE(context.lookup("Math::Quat").has_value());
    EXPECT_TRUE(context.callStaticMethod("Math::Quat::angleAxis", {Any(1.0)}).isUndefined());
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_*::Real::Real", Any(1.0), Any(2.0)).isUndefined());
    EXPECT_TRUE(context.callUnaryOperator("Math::operator_-::Math.Vec3", Any()).isUndefined());
}

TEST(EvaluatorContext, RegisteringAgainReplacesTheEntry) {
    EvaluatorContext context;
    // The plain factory is registered first, so if the earlier entry were kept, the type name
    // checked below would not be the Quat's.
    context.registerFactory("Math::Quat", makePlain);
    context.registerFactory("Math::Quat", makeQuat);
    auto factory = context.lookup("Math::Quat");
    ASSERT_TRUE(factory.has_value());
    auto made = (*factory)();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getTypeList().back(), "Mivra::Math::Quat");

    context.registerStaticMethod("K", [](std::vector<Any>) { return Any(1.0); });
    context.registerStaticMethod("K", [](std::vector<Any>) { return Any(2.0); });
    EXPECT_EQ(context.callStaticMethod("K", {}).asReal(), 2.0);
}

TEST(EvaluatorContext, CallsPassArgumentsAndResultsThrough) {
    EvaluatorContext context;
    context.registerStaticMethod("S", [](std::vector<Any> args) {
        return Any::fromString(args.at(0).asString() + args.at(1).asString());
    });
    // Subtraction depends on operand order: 5 and 3 give 2, while swapped operands would give -2.
    // The concatenation above guards the order of static arguments in the same way.
    context.registerBinaryOperatorMethod("B", [](Any l, Any r) { return Any(l.asInt() - r.asInt()); });
    context.registerUnaryOperatorMethod("U", [](Any v) { return Any(-v.asReal()); });

    EXPECT_EQ(context.callStaticMethod("S", {Any::fromString("a"), Any::fromString("b")}).asString(), "ab");
    EXPECT_EQ(context.callBinaryOperator("B", Any(int64_t{5}), Any(int64_t{3})).asInt(), 2);
    EXPECT_EQ(context.callUnaryOperator("U", Any(int64_t{4})).asReal(), -4.0);
}

// The same key may exist in one registry and be unknown in the others, so each lookup here asks a
// registry that was not given that key.
TEST(EvaluatorContext, RegistriesAreSeparate) {
    EvaluatorContext context;
    context.registerUnaryOperatorMethod("Math::operator_-::Math.Vec3", [](Any) { return Any(true); });
    context.registerStaticMethod("Math::Quat", [](std::vector<Any>) { return Any(true); });
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_-::Math.Vec3", Any(), Any()).isUndefined());
    EXPECT_TRUE(context.callStaticMethod("Math::operator_-::Math.Vec3", {}).isUndefined());
    EXPECT_FALSE(context.lookup("Math::Quat").has_value());
    // Shows that the unary entry was really stored, so the Undefined results above come from
    // asking the wrong registry and not from a failed registration.
    EXPECT_TRUE(context.callUnaryOperator("Math::operator_-::Math.Vec3", Any()).asBool());
}

TEST(EvaluatorContext, ExceptionsOfRegisteredFunctionsPassThrough) {
    EvaluatorContext context;
    context.registerStaticMethod("Math::Quat::angleAxis", [](std::vector<Any> args) { return Any(args.at(0).asReal()); });
    try {
        context.callStaticMethod("Math::Quat::angleAxis", {Any::fromString("x")});
        // Without this line a call that returned normally would skip the catch block and the test
        // would pass.
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Any does not represent a Real");
    }
}

TEST(EvaluatorContext, RegistrationTwiceOrOnSecondContextGivesTheSameEntries) {
    EvaluatorContext once;
    EvaluatorContext twice;
    registerTestPackage(&once);
    registerTestPackage(&twice);
    // The second run registers every key again on the same context, and the results must match
    // those of the context registered once.
    registerTestPackage(&twice);
    for (auto* context : {&once, &twice}) {
        auto factory = context->lookup("Math::Quat");
        ASSERT_TRUE(factory.has_value());
        EXPECT_EQ((*factory)()->getTypeList().back(), "Mivra::Math::Quat");
        EXPECT_EQ(context->callStaticMethod("Math::Quat::angleAxis", {Any(), Any()}).asInt(), 2);
        EXPECT_EQ(context->callBinaryOperator("Math::operator_*::Math.Quat::Real", Any(2.0), Any(int64_t{3})).asReal(), 6.0);
    }
}
