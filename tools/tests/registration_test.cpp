// Registration functions, method bindings and operator adapters of the test bundles.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Testbase/bundle.h"
#include "mivra/Testbed/Interactions/Hinge.h"
#include "mivra/Testbed/Node.h"
#include "mivra/Testbed/Vec.h"
#include "mivra/Testbed/Vec3.h"
#include "mivra/Testbed/bundle.h"

#include "LogCapture.h"
#include "ModelClassTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Member-method tables: private to the library, visible inside this executable.
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Testbed__Vec__methodMap;
// These tables are process-wide globals that the registration functions fill, so entries made by
// one test are still there in the next, unlike everything kept in a context.
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Testbed__Vec3__methodMap;
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Testbed__Interactions__Hinge__methodMap;

namespace {

using namespace MivraTest;
namespace Tb = Mivra::Testbed;

Any vec(double x, double y) { return object(Tb::Vec::fromXY(x, y)); }

// The value must hold a Vec or a subclass of it, because the cast result is used directly.
std::pair<double, double> xy(const Any& value) {
    auto v = std::dynamic_pointer_cast<Tb::Vec>(value.asObject());
    return {v->x(), v->y()};
}

// GoogleTest builds a new fixture for each test, so each one starts with a fresh context that has
// both bundles registered. Tests that need to see a context before or between registrations use
// plain TEST and create their own.
class Registered : public ::testing::Test {
protected:
    void SetUp() override {
        Testbase_register_factories(&context);
        Testbed_register_factories(&context);
    }
    EvaluatorContext context;
};

TEST(Registration, FactoriesOfTheOwnPackageOnly) {
    EvaluatorContext context;
    EXPECT_FALSE(context.lookup("Testbed::Interactions::Mate").has_value());
    Testbed_register_factories(&context);
    const auto mate = context.lookup("Testbed::Interactions::Mate");
    ASSERT_TRUE(mate.has_value());
    ObjectPtr made = (*mate)();
    EXPECT_EQ(made->getTypeList().back(), "Mivra::Testbed::Interactions::Mate");
    // The first object is still held by made, so its address cannot be reused and unequal pointers
    // prove a second object.
    EXPECT_NE((*mate)(), made);  // a new object on every call
    // Registering Testbed does not pull in the Testbase keys; they appear only after the Testbase
    // call below.
    EXPECT_FALSE(context.lookup("Testbase::Interactions::Interaction").has_value());
    // Lookup keys leave out the leading Mivra::, although the type list of the created object
    // includes it.
    EXPECT_FALSE(context.lookup("Mivra::Testbed::Interactions::Mate").has_value());

    Testbase_register_factories(&context);
    ASSERT_TRUE(context.lookup("Testbase::Interactions::Interaction").has_value());
    EXPECT_EQ((*context.lookup("Testbase::Interactions::Interaction"))()->getTypeList().back(),
              "Mivra::Testbase::Interactions::Interaction");
}

// The last type list entry names the most derived class, so a key bound to another class's factory
// fails here: "Testbed::Vec" must make an object whose list ends in "Mivra::Testbed::Vec".
TEST(Registration, EveryClassKeyMakesItsClass) {
    EvaluatorContext context;
    Testbed_register_factories(&context);
    const std::vector<std::string> keys = {
        "Testbed::Branch", "Testbed::Charges::HingeConnector", "Testbed::Charges::MateConnector",
        "Testbed::Charges::PolishedSurface", "Testbed::Charges::Steel",
        "Testbed::Interactions::Breakableness::DefaultBreakableness", "Testbed::Interactions::Damping::DefaultDamping",
        "Testbed::Interactions::Damping::HingeDamping", "Testbed::Interactions::Deformation::DefaultDeformation",
        "Testbed::Interactions::Friction::ConstantLimitFriction", "Testbed::Interactions::Hinge",
        "Testbed::Interactions::Mate", "Testbed::Interactions::Slack::DefaultSlack", "Testbed::Node",
        "Testbed::Signals::InputOutputType", "Testbed::Vec", "Testbed::Vec3"};
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        const auto factory = context.lookup(key);
        ASSERT_TRUE(factory.has_value());
        EXPECT_EQ((*factory)()->getTypeList().back(), "Mivra::" + key);
    }
}

// Factories and static methods belong to a context, member tables to the process. Registering
// again must therefore leave the tables as they are, yet still equip a second context completely.
TEST(Registration, SecondCallChangesNothing) {
    EvaluatorContext context;
    Testbed_register_factories(&context);
    const auto vecSize = Testbed__Vec__methodMap.size();
    Testbed_register_factories(&context);
    EvaluatorContext other;
    Testbed_register_factories(&other);
    // The absolute number is needed as well, since comparing sizes alone would also pass if the
    // table stayed empty.
    EXPECT_EQ(vecSize, 6u);
    EXPECT_EQ(Testbed__Vec__methodMap.size(), vecSize);
    // Vec3 has its own entry only; the six of its base class are not copied into its table.
    EXPECT_EQ(Testbed__Vec3__methodMap.size(), 1u);
    EXPECT_EQ(Testbed__Interactions__Hinge__methodMap.size(), 0u);
    EXPECT_EQ(xy(context.callStaticMethod("Testbed::Vec::fromXY", {Any(1.0), Any(2.0)})), std::make_pair(1.0, 2.0));
    EXPECT_EQ(xy(other.callStaticMethod("Testbed::Vec::fromXY", {Any(1.0), Any(2.0)})), std::make_pair(1.0, 2.0));
}

TEST(Registration, NullContextThrows) {
    EXPECT_EQ(thrownBy([] { Testbed_register_factories(nullptr); }),
              "Testbed_register_factories needs an evaluator context");
}

TEST_F(Registered, StaticMethodsConvertArgumentsAndResults) {
    // Integers are accepted where a Real is declared, so 1 and 2 arrive as 1.0 and 2.0.
    EXPECT_EQ(xy(context.callStaticMethod("Testbed::Vec::fromXY", {Any(int64_t{1}), Any(int64_t{2})})),
              std::make_pair(1.0, 2.0));
    // Arguments past the declared ones are neither read nor converted.
    EXPECT_EQ(xy(context.callStaticMethod("Testbed::Vec::fromXY", {Any(1.0), Any(2.0), Any(std::string("x"))})),
              std::make_pair(1.0, 2.0));
    // Array elements are converted one by one, so an integer and a Real can be mixed: 1 + 2.5 =
    // 3.5.
    EXPECT_EQ(context.callStaticMethod("Testbed::Vec::sum", {array({Any(int64_t{1}), Any(2.5)})}), Any(3.5));
    EXPECT_EQ(context.callStaticMethod("Testbed::Vec::sum", {array({})}), Any(0.0));
    // An object of another class inside an array reaches the operation as an empty reference.
    EXPECT_EQ(context.callStaticMethod("Testbed::Vec::count", {array({vec(1, 1), object(std::make_shared<Object>())})}),
              Any(int64_t{1}));
    EXPECT_EQ(context.callStaticMethod("Testbed::Vec::join",
                                       {array({Any(std::string("a")), Any(std::string("b"))}), Any(true)}),
              Any(std::string("a+b!")));
    // An unknown static method gives Undefined instead of throwing.
    EXPECT_TRUE(context.callStaticMethod("Testbed::Vec::missing", {}).isUndefined());
}

TEST_F(Registered, BindingsThrowTheConversionOfTheFirstFailingArgument) {
    // Each row holds the method, its arguments and the expected message. A Bool is not accepted as
    // a Real, nor an integer as a Bool. In the join row the empty array converts without error, so
    // the second argument is the one reported. Too few arguments throw, whereas surplus ones are
    // ignored.
    expectStaticCallErrors(context, {
        {"Testbed::Vec::fromXY", {Any(true), Any(std::string("y"))}, "Any does not represent a Real"},
        {"Testbed::Vec::fromXY", {Any(1.0), Any()}, "Any does not represent a Real"},
        {"Testbed::Vec::sum", {array({Any(1.0), Any(std::string("s"))})}, "Any does not represent a Real"},
        {"Testbed::Vec::sum", {Any(1.0)}, "Any does not represent an Array"},
        {"Testbed::Vec::count", {array({Any()})}, "Any does not represent an Object"},
        {"Testbed::Vec::join", {array({}), Any(int64_t{1})}, "Any does not represent a Bool"},
        {"Testbed::Vec::fromXY", {Any(1.0)}, "Testbed::Vec::fromXY expects 2 arguments, got 1"},
        {"Testbed::Vec::sum", {}, "Testbed::Vec::sum expects 1 argument, got 0"},
    });
}

TEST_F(Registered, MemberMethodsAreFoundInTheClassesOwnTableOnly) {
    auto a = Tb::Vec::fromXY(1.0, 2.0);
    // 1*3 + 2*4 = 11.
    EXPECT_EQ(a->callDynamic("dot", {vec(3, 4)}), Any(11.0));
    EXPECT_EQ(xy(a->callDynamic("scaled", {Any(int64_t{2})})), std::make_pair(2.0, 4.0));
    // std::to_string prints a double with six decimals.
    EXPECT_EQ(a->callDynamic("describe", {}), Any(std::string("Vec(1.000000, 2.000000)")));
    EXPECT_EQ(a->callDynamic("components", {}), array({Any(1.0), Any(2.0)}));
    EXPECT_TRUE(a->callDynamic("nothing", {}).isUndefined());  // an empty object result
    // An object of another class reaches the operation as an empty reference, without a message.
    EXPECT_EQ(a->callDynamic("dot", {object(std::make_shared<Tb::Node>())}), Any(0.0));
    EXPECT_TRUE(a->callDynamic("reset", {}).isUndefined());
    // Undefined is also the answer for a method that was not found, so the cleared x is what
    // proves that reset ran.
    EXPECT_EQ(a->x(), 0.0);

    auto v3 = std::make_shared<Tb::Vec3>();
    // x is inherited from Vec and z is Vec3's own; with y left at 0 the length is sqrt(9 + 0 + 16)
    // = 5.
    v3->setDynamic("x", Any(3.0));
    v3->setDynamic("z", Any(4.0));
    EXPECT_EQ(v3->callDynamic("length", {}), Any(5.0));
    // The capture has to exist before the failing call to see its message.
    MivraTest::LogCapture log;
    // Vec3 derives from Vec, but the lookup does not go on to the base class table, so dot is not
    // found here.
    EXPECT_TRUE(v3->callDynamic("dot", {vec(1, 1)}).isUndefined());
    EXPECT_EQ(log.count(spdlog::level::err, "dot was not found and will return Any::Undefined"), 1u);
    // The failed lookup must not leave an entry behind, as operator[] on the map would.
    EXPECT_EQ(Testbed__Vec3__methodMap.count("dot"), 0u);
}

TEST_F(Registered, MemberBindingsCheckReceiverAndArgumentCount) {
    // Taking the binding out of the table calls it without callDynamic, which allows receivers
    // that callDynamic could never pass, such as null.
    const auto dot = Testbed__Vec__methodMap.at("dot");
    auto node = std::make_shared<Tb::Node>();
    EXPECT_EQ(thrownBy([&] { dot(nullptr, {vec(1, 1)}); }), "Testbed::Vec::dot needs a receiver of class Testbed::Vec");
    EXPECT_EQ(thrownBy([&] { dot(node.get(), {vec(1, 1)}); }), "Testbed::Vec::dot needs a receiver of class Testbed::Vec");
    auto a = Tb::Vec::fromXY(1.0, 1.0);
    EXPECT_EQ(thrownBy([&] { dot(a.get(), {}); }), "Testbed::Vec::dot expects 1 argument, got 0");
    // An undefined argument fails conversion, unlike an object of another class, which becomes an
    // empty reference.
    EXPECT_EQ(thrownBy([&] { dot(a.get(), {Any()}); }), "Any does not represent an Object");
    // Exported under its plain name as well; a subclass is a valid receiver.
    auto v3 = std::make_shared<Tb::Vec3>();
    // A new Vec3 has zero components, hence 0*1 + 0*1 = 0.
    EXPECT_EQ(Testbed_Vec_wrapper_dot(v3.get(), {vec(1, 1)}), Any(0.0));
}

TEST_F(Registered, OperatorAdapters) {
    auto a = Tb::Vec::fromXY(1.0, 2.0);
    // The key joins the operator and its operand types with ::, so a type's own :: is written as a
    // dot.
    EXPECT_EQ(xy(context.callBinaryOperator("Testbed::operator_+::Testbed.Vec::Testbed.Vec", object(a), vec(3, 4))),
              std::make_pair(4.0, 6.0));
    EXPECT_EQ(xy(context.callBinaryOperator("Testbed::operator_*::Real::Testbed.Vec", Any(int64_t{2}), object(a))),
              std::make_pair(2.0, 4.0));
    // The operand types in the key select the overload: the same operator_* scales with a Real on
    // the left and gives the dot product for two Vecs.
    EXPECT_EQ(context.callBinaryOperator("Testbed::operator_*::Testbed.Vec::Testbed.Vec", object(a), vec(3, 4)), Any(11.0));
    EXPECT_EQ(xy(context.callUnaryOperator("Testbed::operator_-::Testbed.Vec", object(a))), std::make_pair(-1.0, -2.0));
    EXPECT_EQ(xy(Any(object(a))), std::make_pair(1.0, 2.0));  // operands unchanged
    // The registries are separate.
    EXPECT_TRUE(context.callBinaryOperator("Testbed::operator_-::Testbed.Vec", object(a), object(a)).isUndefined());

    EXPECT_EQ(thrownBy([&] {
                  // Both operands are unusable; the message about the Real shows that the left one
                  // is converted first.
                  context.callBinaryOperator("Testbed::operator_*::Real::Testbed.Vec", Any(std::string("s")), Any());
              }),
              "Any does not represent a Real");
    // Operators reject an object of the wrong class instead of passing an empty reference as
    // method bindings do, because operator+ dereferences both operands unchecked.
    EXPECT_EQ(thrownBy([&] {
                  context.callBinaryOperator("Testbed::operator_+::Testbed.Vec::Testbed.Vec", object(a),
                                             object(std::make_shared<Tb::Node>()));
              }),
              "Testbed::operator_+::Testbed.Vec::Testbed.Vec: operand 2 is not a Testbed::Vec");
}

}  // namespace
