// The Physics registration: factories, static methods and the value output signal's member
// methods entered into an evaluator context.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Signals/AngleValue.h"
#include "mivra/Physics/Signals/Input.h"
#include "mivra/Physics/Signals/Output.h"
#include "mivra/Physics/Signals/ValueOutputSignal.h"
#include "mivra/Math/bundle.h"
#include "mivra/Physics/bundle.h"

#include "LogCapture.h"
#include "PhysicsTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Every Physics class by its member-method table's name, in the byte order of the factory keys
// (the key is the name with "__" read as "::").
#define PHYSICS_CLASSES(X) \
    X(Physics__Bodies__Body) \
    X(Physics__Bodies__Inertia) \
    X(Physics__Bodies__Kinematics) \
    X(Physics__Charges__Charge) \
    X(Physics__Charges__ContactGeometry) \
    X(Physics__Charges__ElasticMaterial) \
    X(Physics__Charges__ElastoPlasticDeformationMaterial) \
    X(Physics__Charges__Material) \
    X(Physics__Interactions__Adhesion__ConstantForceAdhesion) \
    X(Physics__Interactions__Adhesion__DefaultAdhesion) \
    X(Physics__Interactions__Breakableness__DefaultBreakableness) \
    X(Physics__Interactions__Breakableness__LimitStressBreakableness) \
    X(Physics__Interactions__Breakableness__Unbreakable) \
    X(Physics__Interactions__Damping__ConstraintRelaxationTimeDamping) \
    X(Physics__Interactions__Damping__DefaultDamping) \
    X(Physics__Interactions__Damping__MechanicalDamping) \
    X(Physics__Interactions__Deformation__DefaultDeformation) \
    X(Physics__Interactions__Deformation__ElasticDeformation) \
    X(Physics__Interactions__Deformation__ElastoPlasticDeformation) \
    X(Physics__Interactions__Deformation__RigidDeformation) \
    X(Physics__Interactions__Friction__ApproximateDryConeFriction) \
    X(Physics__Interactions__Friction__AsymmetricLimitFriction) \
    X(Physics__Interactions__Friction__ConstantLimitFriction) \
    X(Physics__Interactions__Friction__DefaultDryFriction) \
    X(Physics__Interactions__Friction__DefaultFriction) \
    X(Physics__Interactions__Friction__DefaultViscous) \
    X(Physics__Interactions__Friction__DryBoxFriction) \
    X(Physics__Interactions__Friction__DryConeFriction) \
    X(Physics__Interactions__Friction__DryScaleBoxFriction) \
    X(Physics__Interactions__Interaction) \
    X(Physics__Interactions__Interaction1DOF) \
    X(Physics__Interactions__Slack__ConstantAngleSlack) \
    X(Physics__Interactions__Slack__ConstantDistanceSlack) \
    X(Physics__Interactions__Slack__DefaultSlack) \
    X(Physics__Interactions__SurfaceContact__Model) \
    X(Physics__Interactions__SurfaceContact__PatchElasticity) \
    X(Physics__Interactions__SurfaceContact__PointwiseElasticity) \
    X(Physics__KinematicLock) \
    X(Physics__Signals__Acceleration3DValue) \
    X(Physics__Signals__AngleValue) \
    X(Physics__Signals__AngularAcceleration3DValue) \
    X(Physics__Signals__AngularVelocity1DValue) \
    X(Physics__Signals__AngularVelocity3DValue) \
    X(Physics__Signals__BoolInputSignal) \
    X(Physics__Signals__DistanceValue) \
    X(Physics__Signals__Force1DValue) \
    X(Physics__Signals__Force3DValue) \
    X(Physics__Signals__Input) \
    X(Physics__Signals__InputOutputType) \
    X(Physics__Signals__InputSignal) \
    X(Physics__Signals__Output) \
    X(Physics__Signals__OutputSignal) \
    X(Physics__Signals__Position3DValue) \
    X(Physics__Signals__RPYvalue) \
    X(Physics__Signals__RealInputSignal) \
    X(Physics__Signals__RealOutputSignal) \
    X(Physics__Signals__RealValue) \
    X(Physics__Signals__Torque1DValue) \
    X(Physics__Signals__Torque3DValue) \
    X(Physics__Signals__Value) \
    X(Physics__Signals__ValueOutputSignal) \
    X(Physics__Signals__Vec3OutputSignal) \
    X(Physics__Signals__Vec3Value) \
    X(Physics__Signals__Velocity1DValue) \
    X(Physics__Signals__Velocity3DValue) \
    X(Physics__System)


// The tables are private to the library but visible inside this executable.
PHYSICS_CLASSES(MIVRA_TEST_DECLARE_TABLE)

namespace {

using namespace PhysicsTest;
namespace S = Mivra::Physics::Signals;

// The class list is expanded once, into a function-local static, and later calls hand back the
// same vector by reference. Rows keep the order of the macro list. expectRegistered reads two
// things from a row: the factory key, such as "Physics::System", and a pointer to that class's
// member-method table. A new class has to be added to the list above and to the count asserted in
// expectRegistered.
const std::vector<ClassTable>& classTables() {
    static const std::vector<ClassTable> rows = {PHYSICS_CLASSES(MIVRA_TEST_CLASS_TABLE)};
    return rows;
}

// Three general entries (isReal, asReal, asVec3) and fourteen typed conversions make up the 17
// names. Their order here is free, because the check sorts a copy before comparing, but the
// spelling has to match the table keys exactly.
const std::vector<std::string> kValueOutputSignalEntries = {
    "isReal",     "asReal",           "asVec3",                  "asAngle",             "asAngularVelocity1D",
    "asDistance", "asForce1D",        "asVelocity1D",            "asTorque1D",          "asAcceleration3D",
    "asAngularAcceleration3D",        "asAngularVelocity3D",     "asForce3D",           "asTorque3D",
    "asVelocity3D",                   "asPosition3D",            "asRPY"};

// Iteration order of an unordered_map is unspecified, so the keys are copied out and sorted. The
// result can then be compared with a sorted vector of expected names, and a failure prints both
// lists.
std::vector<std::string> sortedEntries(const std::unordered_map<std::string, Mivra::Core::MemberMethod>& table) {
    std::vector<std::string> names;
    for (const auto& entry : table) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

// The 33 static keys, each called with arguments of its kinds; the result's class.
struct StaticRow {
    // Written without its namespace; expectRegistered puts "Physics::Signals::" in front before it
    // makes the call.
    const char* key;
    std::vector<Any> args;
    // The short class name, compared after "Mivra::Physics::Signals::" is put in front. It differs
    // from the class in the key for none of the rows, but is kept apart because the key also
    // carries the method name.
    const char* made;
};

// Builds new rows and new argument objects on each call, so the second check of a repeated
// registration doesn't reuse objects from the first. Within one call the rows share their vector,
// input and output, which works because the check looks at the class of the result and not at its
// contents.
std::vector<StaticRow> staticRows() {
    const Any real(0.5);
    const Any vector = object(std::make_shared<Mivra::Math::Vec3>());
    const Any input = object(std::make_shared<S::Input>());
    const Any output = object(std::make_shared<S::Output>());
    // ValueOutputSignal::create takes a signal value object where the from-constructors take the
    // bare number or vector, so it needs an argument of its own. An AngleValue stands in for the
    // fourteen kinds here.
    const Any value = object(S::AngleValue::create(1.0));
    // Fifteen of the 33 rows make this class: create itself, six from-constructors that take a
    // real and eight that take a vector.
    const char* vos = "ValueOutputSignal";
    return {
        {"Acceleration3DValue::create", {vector}, "Acceleration3DValue"},
        {"AngleValue::create", {real}, "AngleValue"},
        {"AngularAcceleration3DValue::create", {vector}, "AngularAcceleration3DValue"},
        {"AngularVelocity1DValue::create", {real}, "AngularVelocity1DValue"},
        {"AngularVelocity3DValue::create", {vector}, "AngularVelocity3DValue"},
        {"BoolInputSignal::create", {Any(true), input}, "BoolInputSignal"},
        {"DistanceValue::create", {real}, "DistanceValue"},
        {"Force1DValue::create", {real}, "Force1DValue"},
        {"Force3DValue::create", {vector}, "Force3DValue"},
        {"Position3DValue::create", {vector}, "Position3DValue"},
        {"RPYvalue::create", {vector}, "RPYvalue"},
        {"RealInputSignal::create", {real, input}, "RealInputSignal"},
        {"RealOutputSignal::create", {real, output}, "RealOutputSignal"},
        {"Torque1DValue::create", {real}, "Torque1DValue"},
        {"Torque3DValue::create", {vector}, "Torque3DValue"},
        {"ValueOutputSignal::create", {value, output}, vos},
        {"ValueOutputSignal::fromAngle", {real, output}, vos},
        {"ValueOutputSignal::fromAngularVelocity", {real, output}, vos},
        {"ValueOutputSignal::fromDistance", {real, output}, vos},
        {"ValueOutputSignal::fromForce1D", {real, output}, vos},
        {"ValueOutputSignal::fromVelocity1D", {real, output}, vos},
        {"ValueOutputSignal::fromTorque1D", {real, output}, vos},
        {"ValueOutputSignal::fromAcceleration3D", {vector, output}, vos},
        {"ValueOutputSignal::fromAngularAcceleration3D", {vector, output}, vos},
        {"ValueOutputSignal::fromAngularVelocity3D", {vector, output}, vos},
        {"ValueOutputSignal::fromForce3D", {vector, output}, vos},
        {"ValueOutputSignal::fromTorque3D", {vector, output}, vos},
        {"ValueOutputSignal::fromVelocity3D", {vector, output}, vos},
        {"ValueOutputSignal::fromPosition3D", {vector, output}, vos},
        {"ValueOutputSignal::fromRPY", {vector, output}, vos},
        {"Vec3OutputSignal::create", {vector, output}, "Vec3OutputSignal"},
        {"Velocity1DValue::create", {real}, "Velocity1DValue"},
        {"Velocity3DValue::create", {vector}, "Velocity3DValue"},
    };
}

// What one registration must have entered: every factory making its own class, every static
// method, the value output signal's 17 member entries and no other table entry.
void expectRegistered(const EvaluatorContext& context) {
    // The fixed count catches a class dropped from the macro list, which the loop below would pass
    // over silently. A failed ASSERT returns from this helper alone, so the calling test still
    // goes on to its next statement.
    ASSERT_EQ(classTables().size(), 66u);
    for (const auto& row : classTables()) {
        SCOPED_TRACE(row.key);
        const auto factory = context.lookup(row.key);
        // The lookup yields an optional, and the dereference on the next line needs it filled,
        // hence ASSERT and not EXPECT.
        ASSERT_TRUE(factory.has_value());
        const auto made = (*factory)();
        // The type list runs from the base class to the most derived one, so its last name is the
        // class really made. For the key "Physics::System" it has to be "Mivra::Physics::System";
        // a factory entered under a neighbour's key fails here.
        EXPECT_EQ(made->getTypeList().back(), "Mivra::" + row.key);
        // The table is reached through the row and not through the context, so this part checks
        // state that lies outside the context passed in. The value output signal is the one class
        // that may have entries; in the other 65 tables a single stray entry is a failure.
        if (row.key == "Physics::Signals::ValueOutputSignal") {
            // A copy, since the constant can't be sorted in place.
            auto expected = kValueOutputSignalEntries;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sortedEntries(*row.table), expected);
        } else {
            EXPECT_TRUE(row.table->empty());
        }
    }
    const auto rows = staticRows();
    ASSERT_EQ(rows.size(), 33u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // Calling the method proves more than finding its key: the binding has to accept arguments
        // of the listed kinds and build the listed class.
        const Any made = context.callStaticMethod(std::string("Physics::Signals::") + row.key, row.args);
        // A key that was not entered gives Undefined instead of throwing, so the kind is asserted
        // before the result is used as an object.
        ASSERT_EQ(made.getType(), Mivra::Core::AnyType::Object);
        EXPECT_EQ(made.asObject()->getTypeList().back(), std::string("Mivra::Physics::Signals::") + row.made);
    }
}

// Registering twice into one context must leave the same state as registering once. The full check
// runs after both calls, so a second call that threw, lost an entry or added one to a member table
// would be noticed.
TEST(PhysicsRegistration, EntersEveryFactoryStaticMethodAndMemberEntryOnce) {
    EvaluatorContext context;
    Physics_register_factories(&context);
    expectRegistered(context);
    Physics_register_factories(&context);
    expectRegistered(context);
}

TEST(PhysicsRegistration, EntersNothingElse) {
    EvaluatorContext context;
    Physics_register_factories(&context);
    // Near misses of real keys: a different capital (the class is RPYvalue), a namespace without a
    // class, a class without its leading namespace, and a class of the Math bundle. None may be
    // found, which shows that keys are matched whole and exactly.
    for (const char* key : {"Physics::Signals::RPYValue", "Physics::Bodies", "Bodies::Body", "Math::Vec3"})
        EXPECT_FALSE(context.lookup(key).has_value()) << key;
    // One real is what the scalar create methods take, so an Undefined result below comes from the
    // missing key and not from a refused argument list.
    const std::vector<Any> real{Any(1.0)};
    // The general value classes and the ports have factories but no static create, asReal is a
    // member entry and not a static method, and fromXYZ comes with the Math registration.
    for (const char* key : {"Physics::Signals::RPYValue::create", "Physics::Signals::Value::create",
                            "Physics::Signals::RealValue::create", "Physics::Signals::Vec3Value::create",
                            "Physics::Signals::Input::create", "Physics::Signals::ValueOutputSignal::asReal",
                            "Math::Vec3::fromXYZ"})
        EXPECT_TRUE(context.callStaticMethod(key, real).isUndefined()) << key;
    // Operators on vectors belong to the Math bundle. With Physics registered alone they must
    // answer Undefined; the last test of this group shows the same product giving a number once
    // Math is registered too.
    const Any vector = object(std::make_shared<Mivra::Math::Vec3>());
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_*::Math.Vec3::Math.Vec3", vector, vector).isUndefined());
    EXPECT_TRUE(context.callUnaryOperator("Math::operator_-::Math.Vec3", vector).isUndefined());
}

TEST(PhysicsRegistration, ReplacesAnEntryRegisteredEarlier) {
    EvaluatorContext context;
    // Both placeholders give results that can't be mistaken for the real ones: a plain Object
    // instead of a System, and a bare Real instead of an object. If the earlier entry won, the
    // checks below would fail.
    context.registerFactory("Physics::System", [] { return std::make_shared<Object>(); });
    context.registerStaticMethod("Physics::Signals::AngleValue::create", [](std::vector<Any>) { return Any(0.0); });
    Physics_register_factories(&context);
    EXPECT_EQ((*context.lookup("Physics::System"))()->getTypeList().back(), "Mivra::Physics::System");
    // The Int 2 also shows the binding's conversion at work: it is stored as a Real and read back
    // as 2.0.
    EXPECT_EQ(context.callStaticMethod("Physics::Signals::AngleValue::create", {Any(int64_t{2})})
                  .asObject()
                  ->getDynamic("value"),
              Any(2.0));
    // A null context is refused with an exception that names the function.
    EXPECT_EQ(thrownBy([] { Physics_register_factories(nullptr); }), "Physics_register_factories needs an evaluator context");
}

TEST(PhysicsRegistration, RegisteredBindingsAnswerThroughTheContextAndCallDynamic) {
    EvaluatorContext context;
    Physics_register_factories(&context);
    // Conversion to Bool is strict: the Int 1 is refused, although the same kind of argument is
    // accepted where a Real is wanted. The exception travels through the context to the caller
    // unchanged.
    EXPECT_EQ(thrownBy([&] {
                  context.callStaticMethod("Physics::Signals::BoolInputSignal::create",
                                           {Any(int64_t{1}), object(std::make_shared<S::Input>())});
              }),
              "Any does not represent a Bool");

    // The signal is made directly and not through the context, yet it answers callDynamic, because
    // the member entries live in the class's table. A null source is allowed; the conversions
    // depend on the value alone.
    const auto signal = S::ValueOutputSignal::create(S::AngleValue::create(0.5), nullptr);
    EXPECT_EQ(signal->callDynamic("asAngle", {}), Any(0.5));
    // isReal takes no arguments, and surplus ones are ignored instead of refused.
    EXPECT_EQ(signal->callDynamic("isReal", {Any(std::string("ignored"))}), Any(true));
    EXPECT_EQ(thrownBy([&] { signal->callDynamic("asVec3", {}); }), "Value is not a Physics::Signals::Vec3Value!");

    // Member entries belong to the value output signal's own table only.
    MivraTest::LogCapture log;
    // OutputSignal is the base class of ValueOutputSignal, so this checks that a derived class's
    // entries don't leak upwards. The call gives Undefined and logs one error line, which the
    // capture declared above has to be in place to count.
    const auto factory = context.lookup("Physics::Signals::OutputSignal");
    EXPECT_TRUE((*factory)()->callDynamic("asAngle", {}).isUndefined());
    EXPECT_EQ(log.count(spdlog::level::err, "asAngle was not found and will return Any::Undefined"), 1u);
}

// A caller that evaluates Physics models holding Math values registers both bundles.
TEST(PhysicsRegistration, WorksBesideTheMathRegistration) {
    EvaluatorContext context;
    // Both registrations write into the same context, and the steps below use entries from each:
    // the vector and the product come from Math, the port and the signal from Physics.
    Math_register_factories(&context);
    Physics_register_factories(&context);
    const Any v = context.callStaticMethod("Math::Vec3::fromXYZ", {Any(0.1), Any(0.2), Any(0.3)});
    const Any port = object((*context.lookup("Physics::Signals::Output"))());
    // The binding takes a vector made by the other bundle, so the two have to agree on the class
    // Math::Vec3. On a mismatch the signal would hold an empty vector and the comparisons below
    // would fail.
    const auto signal = context.callStaticMethod("Physics::Signals::ValueOutputSignal::fromRPY", {v, port}).asObject();
    EXPECT_EQ(signal->callDynamic("asRPY", {}), v);
    EXPECT_EQ(signal->callDynamic("asVec3", {}), v);
    EXPECT_EQ(signal->getDynamic("source"), port);
    // The expected number repeats the sum in x, y, z order instead of giving a rounded literal:
    // 0.01 + 0.04 + 0.09 is about 0.14, but not exactly so in binary floating point.
    EXPECT_EQ(context.callBinaryOperator("Math::operator_*::Math.Vec3::Math.Vec3", v, v), Any(0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3));
}

}  // namespace
