// A robot output gathers the signals of its joint sources, object sources and sensors by source name.

#include "mivra/Physics/Signals/RealOutputSignal.h"
#include "mivra/Physics/Signals/Value.h"
#include "mivra/Robotics/Signals/RobotOutput.h"
#include "mivra/Robotics/Signals/RobotOutputSignal.h"
#include "mivra/Robotics/Signals/Sensor.h"
#include "mivra/Robotics/Signals/SensorValues.h"

#include "LogCapture.h"
#include "RoboticsTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace RoboticsTest;
using Mivra::Physics::Signals::OutputSignal;
using Mivra::Physics::Signals::RealOutputSignal;
using Mivra::Physics::Signals::Value;
using Mivra::Robotics::Signals::RobotOutput;
using Mivra::Robotics::Signals::RobotOutputSignal;
using Mivra::Robotics::Signals::Sensor;
using Mivra::Robotics::Signals::SensorValues;
using Signals = std::vector<std::shared_ptr<OutputSignal>>;
using Reals = std::vector<double>;

namespace {

// Feeds hand-made signals to a robot output and checks which values land in which list of the
// resulting signal, what is logged on the way and which input throws. The helper casts the result
// to RobotOutputSignal so that the tests can read its lists, and records a failed cast as a test
// failure. Tests that expect log lines open a LogCapture before the call and compare its messages
// through errorsIn. The last two tests leave process out and call the create functions directly.
std::shared_ptr<RobotOutputSignal> processed(const RobotOutput& robot, const Signals& signals,
                                             std::shared_ptr<Output> out = nullptr) {
    auto made = std::dynamic_pointer_cast<RobotOutputSignal>(robot.process(out, signals));
    EXPECT_TRUE(made);
    return made;
}

// Sets the fields directly, so null outputs and an empty reference id reach process just as the
// test gives them.
std::shared_ptr<Sensor> sensor(const std::string& name, const std::string& referenceId,
                               std::vector<std::shared_ptr<Output>> outputs) {
    auto s = std::make_shared<Sensor>();
    s->setName(name);
    s->m_reference_id = referenceId;
    s->m_outputs = std::move(outputs);
    return s;
}

// Returns the messages in the order they were logged. A line of another level fails the test here,
// but its message is still returned.
std::vector<std::string> errorsIn(const MivraTest::LogCapture& log) {
    std::vector<std::string> errors;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.level, spdlog::level::err);
        errors.push_back(line.message);
    }
    return errors;
}

// In the rows below, a source of code 4 collects into angles, 7 into angular velocities and 9 into
// torques, while 2 and 0 are reported as unsupported.
struct JointCase {
    const char* name;
    // A list of pairs rather than a map, so one row can hold two sources named a.
    std::vector<std::pair<std::string, std::int64_t>> sources;  // name and type code
    Signals signals;
    Reals angles, angularVelocities, torques;
    std::vector<std::string> errors;
};

TEST(RobotOutputProcess, JointSourcesGatherTheNumbersOfTheirKind) {
    // A source takes all signals of its name: in the first row a yields 0.5 and then 0.7, although
    // the signal of w comes before both.
    const JointCase cases[] = {
        {"by kind, in the order of the signals", {{"a", 4}, {"w", 7}},
         {angularVelocityFrom("w", 2.0), angleFrom("a", 0.5), angleFrom("a", 0.7)}, {0.5, 0.7}, {2.0}, {}, {}},
        {"an unsupported source is logged and skipped", {{"p", 2}, {"t", 9}}, {torqueFrom("t", 3.0)}, {}, {}, {3.0},
         {"Unsupported named source p in RobotOutput out"}},
        {"a never-set type is unsupported", {{"n", 0}}, {angleFrom("n", 1.0)}, {}, {}, {},
         {"Unsupported named source n in RobotOutput out"}},
        {"names differ in case", {{"Joint1", 4}}, {angleFrom("joint1", 0.5)}, {}, {}, {}, {}},
        {"two sources of one name each take the signal", {{"a", 4}, {"a", 4}}, {angleFrom("a", 0.5)}, {0.5, 0.5},
         {}, {}, {}},
        {"a signal that is no value signal", {{"a", 4}}, {RealOutputSignal::create(1.0, output(4, "a"))}, {}, {}, {},
         {"Signal from a is not a ValueOutputSignal"}},
        {"empty signals and sources are skipped", {{"a", 4}},
         {nullptr, RealOutputSignal::create(1.0, nullptr), angleFrom("a", 0.25)}, {0.25}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RobotOutput robot;
        robot.setName("out");
        // The rows expect no message for this empty source, so the exact comparison of errors also
        // shows that it is skipped silently.
        robot.m_joint_sources.push_back(nullptr);
        for (const auto& [name, code] : c.sources) robot.m_joint_sources.push_back(output(code, name));
        MivraTest::LogCapture log;
        const auto made = processed(robot, c.signals);
        EXPECT_EQ(errorsIn(log), c.errors);
        EXPECT_EQ(made->angles(), c.angles);
        EXPECT_EQ(made->angular_velocities(), c.angularVelocities);
        EXPECT_EQ(made->torques(), c.torques);
    }
}

// Source a has code 4, which wants an angle, but its signal carries a torque. The message about p
// must still be in the log after the throw.
TEST(RobotOutputProcess, AJointSignalOfAnotherKindThrowsAndEarlierLogsStay) {
    RobotOutput robot;
    robot.setName("out");
    robot.m_joint_sources = {output(2, "p"), output(4, "a")};
    MivraTest::LogCapture log;
    EXPECT_EQ(thrownBy([&] { robot.process(nullptr, {torqueFrom("a", 1.0)}); }),
              "Value is not a Physics::Signals::AngleValue!");
    EXPECT_EQ(errorsIn(log), std::vector<std::string>{"Unsupported named source p in RobotOutput out"});
}

// Sources of code 0 are unsupported as joint sources, yet they work here, because object sources
// and sensor outputs are matched by name.
TEST(RobotOutputProcess, ObjectSourcesAndSensorsTakeValuesAsTheyAre) {
    const auto pose = angleFrom("pose", 0.5);
    const auto gyro = angularVelocityFrom("gyro", 2.0);
    const auto accel = torqueFrom("accel", 3.0);  // no kind test for object and sensor values
    // This is a value signal that holds no value. It is neither logged nor dropped, and leaves a
    // null entry in object_values.
    const auto hollow = Mivra::Physics::Signals::ValueOutputSignal::create(nullptr, output(0, "hollow"));
    // Shares its name with the usable gyro signal, so one name brings both an error and a value.
    const auto report = RealOutputSignal::create(1.0, output(0, "gyro"));

    RobotOutput robot;
    robot.setName("out");
    robot.m_object_sources = {output(0, "pose"), nullptr, output(0, "hollow")};
    // A group is named after the reference id if there is one, otherwise after the sensor: the
    // second imu becomes wrist. The empty sensor gives no group, while idle, whose output has no
    // signal, gives an empty one.
    robot.m_sensors = {sensor("imu", "", {output(0, "gyro"), nullptr, output(0, "accel")}), nullptr,
                       sensor("imu", "wrist", {output(0, "gyro")}), sensor("idle", "", {output(0, "nothing")})};
    const auto out = output(15, "out");

    MivraTest::LogCapture log;
    const auto made = processed(robot, {pose, report, gyro, hollow, accel}, out);
    // The non-value signal from gyro is reported for each sensor output that names it.
    EXPECT_EQ(errorsIn(log), std::vector<std::string>(2, "Signal from gyro is not a ValueOutputSignal"));

    // Comparing shared pointers compares addresses, so the lists must hold the very value objects
    // of the signals. The null stems from hollow, not from the empty source.
    EXPECT_EQ(made->object_values(), (std::vector<std::shared_ptr<Value>>{pose->value(), nullptr}));
    EXPECT_TRUE(made->getDynamic("object_values").asArray()[1].isUndefined());
    const auto groups = made->sensor_values();
    // Stops the test here if the count differs, since the lines below index up to groups[2].
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->name(), "imu");
    EXPECT_EQ(groups[0]->values(), (std::vector<std::shared_ptr<Value>>{gyro->value(), accel->value()}));
    EXPECT_EQ(groups[1]->name(), "wrist");
    EXPECT_EQ(groups[1]->values(), std::vector<std::shared_ptr<Value>>{gyro->value()});
    EXPECT_EQ(groups[2]->name(), "idle");
    EXPECT_TRUE(groups[2]->values().empty());
    EXPECT_EQ(made->source(), out);
    // Angle, velocity and torque signals were passed, but without joint sources none of them
    // reaches a joint list.
    EXPECT_TRUE(made->angles().empty() && made->angular_velocities().empty() && made->torques().empty());
}

// The signal named a matches no source and is dropped without a log line.
TEST(RobotOutputProcess, NoSourcesGiveFiveEmptyListsAndTheOutput) {
    const RobotOutput robot;
    const auto out = output(15, "out");
    MivraTest::LogCapture log;
    // The second round passes no output, and the result then has a null source.
    for (const auto& given : {out, std::shared_ptr<Output>()}) {
        const auto made = processed(robot, {angleFrom("a", 1.0)}, given);
        EXPECT_EQ(made->source(), given);
        EXPECT_TRUE(made->angles().empty() && made->angular_velocities().empty() && made->torques().empty());
        EXPECT_TRUE(made->object_values().empty() && made->sensor_values().empty());
        EXPECT_EQ(made->getName(), "");
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(RobotOutputSignalCreate, AnEmptyJointSignalFailsAsAValueOfAnotherKind) {
    struct Row {
        int list;
        const char* message;
    };
    const Row rows[] = {{0, "Value is not a Physics::Signals::AngleValue!"},
                        {1, "Value is not a Physics::Signals::AngularVelocity1DValue!"},
                        {2, "Value is not a Physics::Signals::Torque1DValue!"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        std::vector<std::shared_ptr<ValueOutputSignal>> lists[3];
        // One list holds a single null entry and the other two stay empty, so the message must
        // come from the list under test: 0 angles, 1 angular velocities, 2 torques.
        lists[row.list] = {nullptr};
        EXPECT_EQ(thrownBy([&] { RobotOutputSignal::create(lists[0], lists[1], lists[2], {}, {}, nullptr); }),
                  row.message);
    }
}

TEST(SensorValuesCreate, KeepsNameAndValuesEmptyEntriesIncluded) {
    const auto v = angleFrom("a", 1.0)->value();
    const auto made = SensorValues::create("imu", {v, nullptr, v});
    EXPECT_EQ(made->name(), "imu");
    EXPECT_EQ(made->values(), (std::vector<std::shared_ptr<Value>>{v, nullptr, v}));
    // The name given to create is read back with name(), and getName() stays empty.
    EXPECT_EQ(made->getName(), "");
}

}  // namespace
