// The six robot signal classes as model classes, and the evaluator bindings of the bridge.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Physics/Signals/BoolInputSignal.h"
#include "mivra/Physics/Signals/RealInputSignal.h"
#include "mivra/Robotics/Signals/RobotInput.h"
#include "mivra/Robotics/Signals/RobotInputSignal.h"
#include "mivra/Robotics/Signals/RobotOutput.h"
#include "mivra/Robotics/Signals/RobotOutputSignal.h"
#include "mivra/Robotics/Signals/Sensor.h"
#include "mivra/Robotics/Signals/SensorValues.h"
#include "mivra/Robotics/bundle.h"

#include "LogCapture.h"
#include "RoboticsTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace RoboticsTest;
namespace S = Mivra::Robotics::Signals;
using Mivra::Physics::Signals::BoolInputSignal;
using Mivra::Physics::Signals::RealInputSignal;

namespace {

// These tests drive the robot signal classes from two sides: through the model interface
// (setDynamic, getDynamic, callDynamic) and through the wrapper functions, which take their
// arguments as a list of Any. Failures are compared by message text, which thrownBy catches.
// Together they fix which wrong inputs throw and which turn into empty references. The two
// constants below stand for an empty object field and an empty array field, in expected listings
// as well as in argument lists.
const Any kNone;
// An Array without elements is a different value from kNone: array fields start as this one,
// object fields as kNone.
const Any kNoItems{std::vector<Any>{}};

// Checks a fresh object of each class against its row. Entries are given in alphabetical order,
// and the closing number is 1 exactly in the two rows that list a kNone entry, the single object
// reference of that class.
TEST(RobotSignalClasses, ListTheirTypesEntriesAndObjectFields) {
    const Any int0(std::int64_t{0}), text0 = Any::fromString("");
    const std::vector<ClassListing> rows = {
        {"RobotInput", make<S::RobotInput>, chainOf({"Physics::Signals::Input", "Robotics::Signals::RobotInput"}),
         {{"reference_id", text0}, {"targets", kNoItems}, {"type", int0}}, 0},
        {"RobotInputSignal", make<S::RobotInputSignal>,
         chainOf({"Physics::Signals::InputSignal", "Robotics::Signals::RobotInputSignal"}),
         {{"angles", kNoItems}, {"angular_velocities", kNoItems}, {"control_events", kNoItems}, {"target", kNone},
          {"torques", kNoItems}},
         1},
        {"RobotOutput", make<S::RobotOutput>, chainOf({"Physics::Signals::Output", "Robotics::Signals::RobotOutput"}),
         {{"joint_sources", kNoItems}, {"object_sources", kNoItems}, {"sensors", kNoItems}, {"type", int0}}, 0},
        {"RobotOutputSignal", make<S::RobotOutputSignal>,
         chainOf({"Physics::Signals::OutputSignal", "Robotics::Signals::RobotOutputSignal"}),
         {{"angles", kNoItems}, {"angular_velocities", kNoItems}, {"object_values", kNoItems},
          {"sensor_values", kNoItems}, {"source", kNone}, {"torques", kNoItems}},
         1},
        {"Sensor", make<S::Sensor>, chainOf({"Robotics::Signals::Sensor"}),
         {{"outputs", kNoItems}, {"reference_id", text0}}, 0},
        {"SensorValues", make<S::SensorValues>, chainOf({"Robotics::Signals::SensorValues"}),
         {{"name", text0}, {"values", kNoItems}}, 0},
    };
    for (const auto& row : rows) expectListing(row);
}

// Shows what an array field does with elements of another kind: numbers widen, a wrong scalar
// throws, a wrong object becomes empty.
TEST(RobotSignalClasses, ArrayFieldsConvertTheirElements) {
    S::RobotInputSignal signal;
    // The Int 1 is accepted where Reals are held. It is stored as 1.0, so reading the field gives
    // back two Reals and not the mixed array that was set.
    signal.setDynamic("angles", array({Any(std::int64_t{1}), Any(0.5)}));
    EXPECT_EQ(signal.angles(), (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(signal.getDynamic("angles"), array({Any(1.0), Any(0.5)}));

    EXPECT_EQ(thrownBy([&] { signal.setDynamic("control_events", array({Any(true), Any(std::int64_t{1})})); }),
              "Any does not represent a Bool");
    // The elements are converted one after another into the field itself: true was stored before
    // the Int 1 threw, and it stays. A failed set therefore does not restore the former content.
    EXPECT_EQ(signal.control_events(), std::vector<bool>{true});
    EXPECT_EQ(signal.getDynamic("control_events"), array({Any(true)}));

    S::RobotInput robot;
    const auto first = port(4);
    robot.setDynamic("targets", array({object(first), object(std::make_shared<S::RobotOutput>())}));
    // A RobotOutput is an object but not an Input, so no exception is raised. Its slot stays as a
    // null pointer, which keeps the positions of the other targets.
    EXPECT_EQ(robot.targets(), (std::vector<std::shared_ptr<Input>>{first, nullptr}));
    // The null slot reads back as kNone, at the same index.
    EXPECT_EQ(robot.getDynamic("targets"), array({object(first), kNone}));
}

TEST(RobotSignalClasses, OnlyTheTwoPortsAnswerProcess) {
    Mivra::Core::EvaluatorContext context;
    // Registration comes before the calls, so a missing "process" below is a property of the class
    // and not of an empty registry.
    Robotics_register_factories(&context);
    for (const ObjectPtr& o : std::vector<ObjectPtr>{make<S::RobotInputSignal>(), make<S::Sensor>(),
                                                     make<S::RobotOutputSignal>(), make<S::SensorValues>()})
        expectMissingMethod(*o, "process");
    // A registered "process" runs on any RobotInput, however made.
    S::RobotInput robot;
    robot.m_targets = {port(4)};
    // One target and one angle give one signal. The angle 0.5 comes out as the value of a
    // RealInputSignal. The null target is accepted here because create is called directly, without
    // the conversion of the wrapper.
    const auto made = robot.callDynamic("process", {object(S::RobotInputSignal::create({0.5}, {}, {}, {}, nullptr))});
    // Must stop the test on failure, since the next line indexes element 0.
    ASSERT_EQ(made.asArray().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<RealInputSignal>(made.asArray()[0].asObject())->value(), 0.5);
    // create is bound as a function of the class, so an existing object does not answer to it.
    expectMissingMethod(robot, "create");
}

// --- Bindings ---

TEST(RobotSignalBindings, ConvertTheirArgumentsInTheirOrder) {
    // The call is stored as a function so that it runs, and throws, inside thrownBy and not while
    // the table is being built.
    struct Row {
        const char* name;
        std::function<Any()> call;
        const char* message;
    };
    S::RobotInput input;
    S::RobotOutput output;
    const std::vector<Row> rows = {
        {"create without an object target", [] {
             // The four empty arrays convert, which leaves the target as the cause: the wrapper
             // demands an Object there, although the C++ create takes a null pointer.
             return Robotics__Signals_RobotInputSignal_wrapper_create({kNoItems, kNoItems, kNoItems, kNoItems, kNone});
         }, "Any does not represent an Object"},
        {"create with a Real as a Bool", [] {
             return Robotics__Signals_RobotInputSignal_wrapper_create(
                 {kNoItems, kNoItems, kNoItems, array({Any(1.0)}), object(port(4))});
         }, "Any does not represent a Bool"},
        {"output process converts its signals first", [&] {
             // Both arguments are wrong: a String for the output and a Real for the signals. The
             // message speaks of an Array, which proves that the second argument is converted
             // first.
             return Robotics__Signals_RobotOutput_wrapper_process(&output, {Any::fromString("out"), Any(1.0)});
         }, "Any does not represent an Array"},
        {"sensor values convert their values first", [] {
             // The same trick: 1.0 is no String and "imu" is no Array, and the complaint is about
             // the Array, so the values precede the name.
             return Robotics__Signals_SensorValues_wrapper_create({Any(1.0), Any::fromString("imu")});
         }, "Any does not represent an Array"},
        {"output signal create with a String source", [] {
             return Robotics__Signals_RobotOutputSignal_wrapper_create(
                 {kNoItems, kNoItems, kNoItems, kNoItems, kNoItems, Any::fromString("s")});
         }, "Any does not represent an Object"},
        {"too few arguments", [] { return Robotics__Signals_SensorValues_wrapper_create({kNoItems}); },
         "Robotics::Signals::SensorValues::create expects 2 arguments, got 1"},
        {"input process on another receiver", [&] {
             // kNone would fail as an Object too. That the receiver is reported shows its class is
             // tested before the argument is converted.
             return Robotics__Signals_RobotInput_wrapper_process(&output, {kNone});
         }, "Robotics::Signals::RobotInput::process needs a receiver of class Robotics::Signals::RobotInput"},
        {"output process without arguments", [&] { return Robotics__Signals_RobotOutput_wrapper_process(&output, {}); },
         "Robotics::Signals::RobotOutput::process expects 2 arguments, got 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownBy([&] { row.call(); }), row.message);
    }
}

TEST(RobotSignalBindings, ObjectsOfAnotherClassBecomeEmptyReferences) {
    // An Output as the target of a robot input signal.
    const auto made = Robotics__Signals_RobotInputSignal_wrapper_create(
        {array({Any(std::int64_t{1})}), kNoItems, array({Any(2.0)}), array({Any(false)}), object(output(4, "o"))});
    const auto signal = std::dynamic_pointer_cast<S::RobotInputSignal>(made.asObject());
    ASSERT_TRUE(signal);
    // An Output passes the conversion to Object and is lost in the cast to Input. Compare kNone as
    // target, which throws in the table above.
    EXPECT_FALSE(signal->target());
    EXPECT_EQ(signal->angles(), std::vector<double>{1.0});
    EXPECT_EQ(signal->torques(), std::vector<double>{2.0});
    EXPECT_EQ(signal->control_events(), std::vector<bool>{false});

    // A robot input given a signal of another class yields an empty Array.
    S::RobotInput input;
    input.m_targets = {port(13)};
    EXPECT_EQ(Robotics__Signals_RobotInput_wrapper_process(&input, {object(BoolInputSignal::create(true, port(13)))}),
              kNoItems);

    // Elements of another class keep their place as empty entries, which the walk skips.
    S::RobotOutput robot;
    robot.m_joint_sources = {output(4, "a")};
    const auto out = output(15, "out");
    // The port at index 0 is no output signal and turns into an empty entry. The angle behind it
    // still reaches the joint source, giving angles of {0.5}.
    const auto result = Robotics__Signals_RobotOutput_wrapper_process(
        &robot, {object(out), array({object(port(4)), object(angleFrom("a", 0.5))})});
    const auto gathered = std::dynamic_pointer_cast<S::RobotOutputSignal>(result.asObject());
    ASSERT_TRUE(gathered);
    EXPECT_EQ(gathered->angles(), std::vector<double>{0.5});
    EXPECT_EQ(gathered->source(), out);

    const auto group = Robotics__Signals_SensorValues_wrapper_create(
        {Any::fromString("imu"), array({object(out), object(angleFrom("a", 1.0)->value())})});
    const auto values = std::dynamic_pointer_cast<S::SensorValues>(group.asObject());
    ASSERT_TRUE(values);
    EXPECT_EQ(values->name(), "imu");
    // Two values went in and two must remain: the Output leaves a null at index 0 and does not
    // shift the real value forward.
    ASSERT_EQ(values->values().size(), 2u);
    EXPECT_FALSE(values->values()[0]);
    EXPECT_TRUE(values->values()[1]);

    // An empty entry among the joint signals fails as a value of another kind does.
    EXPECT_EQ(thrownBy([&] {
                  // The Output stands in the second list, the angular velocities, and becomes an
                  // empty entry. Unlike SensorValues, which keeps such an entry, this create
                  // rejects it.
                  Robotics__Signals_RobotOutputSignal_wrapper_create(
                      {kNoItems, array({object(out)}), kNoItems, kNoItems, kNoItems, object(out)});
              }),
              "Value is not a Physics::Signals::AngularVelocity1DValue!");
}

}  // namespace
