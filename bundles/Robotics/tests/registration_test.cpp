// The Robotics registration: its factories, the three creates and the two "process" entries.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Signals/Input.h"
#include "mivra/Physics/Signals/RealInputSignal.h"
#include "mivra/Robotics/EndEffectors/SuctionCup.h"
#include "mivra/Robotics/Signals/RobotInput.h"
#include "mivra/Robotics/Signals/RobotInputSignal.h"
#include "mivra/Robotics/Signals/RobotOutput.h"
#include "mivra/Robotics/bundle.h"

#include "LogCapture.h"
#include "RoboticsClasses.h"
#include "RoboticsTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace RoboticsTest;
namespace S = Mivra::Robotics::Signals;

// Checks what Robotics_register_factories enters into an evaluator context and into the
// member-method tables of the classes. The rows, built once on first use, pair a class key with
// the method table of that class; expectRegistered walks them and makes objects through the
// factories of the context. The tests register twice, look for keys that must be absent, register
// over earlier entries and finally call the creates and process. Factories and static methods are
// looked up in one context, whereas the method tables are reached through the class rows without a
// context.
const std::vector<ClassTable>& classTables() {
    static const std::vector<ClassTable> rows = {ROBOTICS_CLASSES(MIVRA_TEST_CLASS_TABLE)};
    return rows;
}

// The tests pick these keys by index, so their order must stay as it is.
const char* const kStaticKeys[] = {"Robotics::Signals::RobotInputSignal::create",
                                   "Robotics::Signals::RobotOutputSignal::create",
                                   "Robotics::Signals::SensorValues::create"};

// What one registration must have entered: every factory making a new object of its own class,
// the three creates, "process" in the two port tables and no other table entry.
void expectRegistered(const EvaluatorContext& context) {
    std::vector<ObjectPtr> kept;  // held, so that no address is reused
    // A repeated address makes insert return false, so a factory that hands out one shared object
    // fails at its second insert.
    std::set<const Mivra::Core::Object*> made;
    for (const auto& row : classTables()) {
        SCOPED_TRACE(row.key);
        const auto factory = context.lookup(row.key);
        // On failure this leaves only this function: the remaining rows go unchecked and the
        // calling test carries on.
        ASSERT_TRUE(factory.has_value());
        const auto object = (*factory)();
        // The last entry of the type list is the object's own class, as the SuctionCup list below
        // shows. Row keys lack the leading Mivra:: and get it here.
        EXPECT_EQ(object->getTypeList().back(), "Mivra::" + row.key);
        kept.push_back(object);
        kept.push_back((*factory)());
        EXPECT_TRUE(made.insert(object.get()).second);
        EXPECT_TRUE(made.insert(kept.back().get()).second);
        const bool port = row.key == "Robotics::Signals::RobotInput" || row.key == "Robotics::Signals::RobotOutput";
        // Size and count together prove that process is the sole entry of a port table and that
        // the other tables are empty.
        EXPECT_EQ(row.table->size(), port ? 1u : 0u);
        EXPECT_EQ(row.table->count("process"), port ? 1u : 0u);
    }
    const std::vector<Any> args = {Any::fromString("imu"), Any(std::vector<Any>{})};
    // Only the third create is called here; TheCreatesAnswerThroughTheContext calls the other two.
    const auto values = context.callStaticMethod(kStaticKeys[2], args);
    EXPECT_EQ(values.asObject()->getTypeList().back(), "Mivra::Robotics::Signals::SensorValues");
}

TEST(RoboticsRegistration, EntersEveryFactoryTheCreatesAndTheTwoProcessEntries) {
    // Pins the length of the class list, because a class missing from it would simply not be
    // checked by the loop.
    ASSERT_EQ(classTables().size(), 43u);
    EvaluatorContext context;
    Robotics_register_factories(&context);
    expectRegistered(context);
    // Registering again in the same context must change nothing visible: the port tables still
    // hold one entry, not two.
    Robotics_register_factories(&context);
    expectRegistered(context);

    // The order counts too: the list runs from the root class down to the class itself.
    EXPECT_EQ((*context.lookup("Robotics::EndEffectors::SuctionCup"))()->getTypeList(),
              (std::vector<std::string>{"Mivra::Core::Object", "Mivra::Physics::System", "Mivra::Physics3D::System",
                                        "Mivra::Physics3D::StructuralComponent",
                                        "Mivra::Robotics::EndEffectors::SuctionCup"}));
}

TEST(RoboticsRegistration, EntersNothingElse) {
    EvaluatorContext context;
    Robotics_register_factories(&context);
    // Tries a method path, a bare namespace, classes from outside Robotics and a key without its
    // Robotics prefix.
    for (const char* key : {"Robotics::Signals::RobotInput::process", "Robotics::Signals", "Physics3D::System",
                            "Physics::Signals::Input", "Math::Vec3", "Signals::RobotInput"})
        EXPECT_FALSE(context.lookup(key).has_value()) << key;
    // An unknown static method answers Undefined instead of throwing. Process is among these keys
    // because it is a member method, not a static one.
    for (const char* key : {"Robotics::Signals::RobotInput::process", "Robotics::Signals::RobotInputSignal",
                            "Robotics::Signals::RobotOutput::process", "Physics::Signals::AngleValue::create",
                            "Math::Vec3::fromXYZ"})
        EXPECT_TRUE(context.callStaticMethod(key, {Any(1.0), Any(1.0)}).isUndefined()) << key;
    const Any vector = object(std::make_shared<Mivra::Math::Vec3>());
    EXPECT_TRUE(context.callBinaryOperator("Math::operator_*::Math.Vec3::Math.Vec3", vector, vector).isUndefined());
    EXPECT_TRUE(context.callUnaryOperator("Math::operator_-::Math.Vec3", vector).isUndefined());
}

TEST(RoboticsRegistration, ReplacesEarlierEntriesAndKeepsForeignOnes) {
    EvaluatorContext context;
    // Joint is a class that the registration enters, so this factory gets replaced. Elbow is not,
    // so the plain Object factory in the next line must survive.
    context.registerFactory("Robotics::Joints::Joint", [] { return std::make_shared<Mivra::Core::Object>(); });
    context.registerFactory("Robotics::Joints::Elbow", [] { return std::make_shared<Mivra::Core::Object>(); });
    // The same pair for static methods: the entry returning 1.0 is replaced, and the one returning
    // 2.0 under Sensor::create stays.
    context.registerStaticMethod("Robotics::Signals::SensorValues::create", [](std::vector<Any>) { return Any(1.0); });
    context.registerStaticMethod("Robotics::Signals::Sensor::create", [](std::vector<Any>) { return Any(2.0); });
    Robotics_register_factories(&context);
    EXPECT_EQ((*context.lookup("Robotics::Joints::Joint"))()->getTypeList().back(), "Mivra::Robotics::Joints::Joint");
    EXPECT_EQ((*context.lookup("Robotics::Joints::Elbow"))()->getTypeList().back(), "Mivra::Core::Object");
    EXPECT_TRUE(context.callStaticMethod("Robotics::Signals::SensorValues::create",
                                         {Any::fromString("s"), Any(std::vector<Any>{})})
                    .isObject());
    EXPECT_EQ(context.callStaticMethod("Robotics::Signals::Sensor::create", {}), Any(2.0));
    // A null context is refused with an exception.
    EXPECT_EQ(thrownBy([] { Robotics_register_factories(nullptr); }),
              "Robotics_register_factories needs an evaluator context");
}

TEST(RoboticsRegistration, TheCreatesAnswerThroughTheContext) {
    EvaluatorContext context;
    Robotics_register_factories(&context);
    const auto target = port(4);
    // The arguments are four number lists and then the target; only the first list is filled.
    const auto made = context.callStaticMethod(
        kStaticKeys[0], {array({Any(0.5)}), array({}), array({}), array({}), object(target)});
    const auto signal = std::dynamic_pointer_cast<S::RobotInputSignal>(made.asObject());
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->target(), target);
    const auto out = output(15, "out");
    // Here the lists hold signals. The angle signal in the first one comes back as the plain
    // number 0.5 under angles.
    const auto gathered = context.callStaticMethod(
        kStaticKeys[1], {array({object(angleFrom("a", 0.5))}), array({}), array({}), array({}), array({}), object(out)});
    EXPECT_EQ(gathered.asObject()->getDynamic("angles"), array({Any(0.5)}));
    EXPECT_EQ(gathered.asObject()->getDynamic("source"), object(out));
    // "process" answers on ports however made; other classes still answer Undefined.
    S::RobotInput robot;
    robot.m_targets = {target};
    // Passes the signal made above to a port built on the stack. Its single target yields a single
    // signal, which carries the 0.5 from the first list.
    const auto signals = robot.callDynamic("process", {made});
    ASSERT_EQ(signals.asArray().size(), 1u);
    EXPECT_EQ(signals.asArray()[0].asObject()->getDynamic("value"), Any(0.5));
    expectMissingMethod(*(*context.lookup("Robotics::EndEffectors::VacuumGripper"))(), "process");
    // The signal class has no process of its own, although its objects are what the input port
    // processes.
    expectMissingMethod(*signal, "process");
}

}  // namespace
