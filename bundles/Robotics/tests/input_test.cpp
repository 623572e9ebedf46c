// A robot input fans one composite signal out into plain input signals, per kind and by position.

#include "mivra/Physics/Signals/BoolInputSignal.h"
#include "mivra/Physics/Signals/RealInputSignal.h"
#include "mivra/Robotics/Signals/RobotInput.h"
#include "mivra/Robotics/Signals/RobotInputSignal.h"

#include "LogCapture.h"
#include "RoboticsTest.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace RoboticsTest;
using Mivra::Physics::Signals::BoolInputSignal;
using Mivra::Physics::Signals::RealInputSignal;
using Mivra::Robotics::Signals::RobotInput;
using Mivra::Robotics::Signals::RobotInputSignal;

namespace {

// The largest size_t can never be a real index into the ports, so it is free to mark a null
// target.
constexpr size_t kEmpty = std::numeric_limits<size_t>::max();  // an empty entry in `targets`

// One expected output signal. Both kinds share the double: for a bool signal 0 stands for false
// and another value for true.
struct Made {
    bool isBool;
    double value;
    size_t port;  // index of the target port it must share
};

// One run of the fan-out. Ports and targets are kept apart so that a case can list a port twice or
// put a null between two ports; with `targets` left empty the ports themselves are the targets, in
// order.
struct InputCase {
    const char* name;
    std::vector<std::int64_t> codes;  // one port per code
    std::vector<size_t> targets;      // indices into the ports (kEmpty: an empty entry); none: each port once
    std::vector<double> angles, angularVelocities, torques;
    std::vector<bool> controlEvents;
    std::vector<Made> expected;
    std::vector<std::string> warnings;
};

// Builds the full text, since the test compares whole messages; a change of wording in the library
// has to be repeated here.
std::string angleWarning(size_t values, size_t targets) {
    return "RobotInputSignal contained " + std::to_string(values) + " angles, but targets had " +
           std::to_string(targets) + " angle targets - will not propagate Angle signals!";
}

// The first case shows the order of the result: kind by kind, and within a kind by target
// position. Angles 0.1 and 0.2 go to ports 0 and 2 (code 4), then 1.5 to port 1 (code 7), then the
// event to port 3 (code 13). In the second case one angle meets two angle targets, so that whole
// kind is dropped with a warning while the others still pass. Zero values against zero targets
// give no warning.
const InputCase kInputCases[] = {
    {"each kind to its targets in order", {4, 7, 4, 13}, {}, {0.1, 0.2}, {1.5}, {}, {true},
     {{false, 0.1, 0}, {false, 0.2, 2}, {false, 1.5, 1}, {true, 1, 3}}, {}},
    {"too few angles drop the angles only", {4, 7, 4, 13}, {}, {0.1}, {1.5}, {}, {true},
     {{false, 1.5, 1}, {true, 1, 3}}, {angleWarning(1, 2)}},
    {"codes 1 and 15 are no kind and not counted", {1, 15}, {}, {0.5}, {}, {}, {},
     {}, {angleWarning(1, 0)}},
    {"a never-set type is no kind", {0}, {}, {}, {}, {}, {}, {}, {}},
    {"no targets and no values", {}, {}, {}, {}, {}, {}, {}, {}},
    {"one target listed twice", {9}, {0, 0}, {}, {}, {5, 6}, {},
     {{false, 5, 0}, {false, 6, 0}}, {}},
    {"control events in target order", {13, 13}, {}, {}, {}, {}, {false, true},
     {{true, 0, 0}, {true, 1, 1}}, {}},
    {"an empty entry joins no kind", {4}, {kEmpty, 0, kEmpty}, {0.3}, {}, {}, {},
     {{false, 0.3, 0}}, {}},
    {"the other three warnings", {}, {}, {}, {1.0}, {1.0, 2.0}, {true}, {},
     {"RobotInputSignal contained 1 angular velocities, but targets had 0 angular velocity targets - will not "
      "propagate AngularVelocity signals!",
      "RobotInputSignal contained 2 torques, but targets had 0 torque targets - will not propagate Torque signals!",
      "RobotInputSignal contained 1 control events, but targets had 0 control events targets - will not propagate "
      "control event signals!"}},
};

TEST(RobotInputProcess, FansOutEachKindByPosition) {
    for (const auto& c : kInputCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Input>> ports;
        for (auto code : c.codes) ports.push_back(port(code));
        RobotInput robot;
        // A case without targets takes each port once; otherwise the indices are resolved here,
        // and kEmpty becomes a null entry that the robot input has to skip without counting it.
        if (c.targets.empty())
            robot.m_targets = ports;
        else
            for (auto t : c.targets) robot.m_targets.push_back(t == kEmpty ? nullptr : ports[t]);
        const auto signal =
            RobotInputSignal::create(c.angles, c.angularVelocities, c.torques, c.controlEvents, port(15));

        // The capture starts after the signal is built, so the messages compared below come from
        // process alone.
        MivraTest::LogCapture log;
        const auto made = robot.process(signal);

        std::vector<std::string> warnings;
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.level, spdlog::level::warn);
            warnings.push_back(line.message);
        }
        // Compares number, text and order of the messages, so a case that expects none also fails
        // on a stray warning.
        EXPECT_EQ(warnings, c.warnings);
        // This has to stop the test on a mismatch, because the loop indexes the expected list by
        // the position in the result.
        ASSERT_EQ(made.size(), c.expected.size());
        for (size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& want = c.expected[i];
            // Compares pointers: the signal must aim at the port object itself, not at another
            // port with the same code.
            EXPECT_EQ(made[i]->target(), ports[want.port]);
            if (want.isBool) {
                auto b = std::dynamic_pointer_cast<BoolInputSignal>(made[i]);
                ASSERT_TRUE(b);
                EXPECT_EQ(b->value(), want.value != 0);
            } else {
                auto r = std::dynamic_pointer_cast<RealInputSignal>(made[i]);
                ASSERT_TRUE(r);
                // Exact comparison is right here, because the number is passed on and not computed
                // with.
                EXPECT_EQ(r->value(), want.value);
            }
        }
    }
}

// A plain signal is ignored even when its type matches one of the robot's targets. No warning is
// due either, since warnings are about counts inside a composite signal.
TEST(RobotInputProcess, AnyOtherSignalGivesNothingAndNoLog) {
    RobotInput robot;
    robot.m_targets = {port(4), port(13)};
    MivraTest::LogCapture log;
    EXPECT_TRUE(robot.process(nullptr).empty());
    EXPECT_TRUE(robot.process(BoolInputSignal::create(true, port(13))).empty());
    EXPECT_TRUE(robot.process(RealInputSignal::create(0.1, port(4))).empty());
    EXPECT_TRUE(log.lines().empty());
}

// The lists go in as angles, angular velocities, torques and control events. The first three have
// the same type, so swapped arguments would compile; different contents per list make a swap show
// up here.
TEST(RobotInputSignalCreate, HoldsTheListsAndSharesTheTarget) {
    const auto target = port(15);
    const auto made = RobotInputSignal::create({0.1, 0.2}, {1.5}, {}, {true, false}, target);
    EXPECT_EQ(made->angles(), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(made->angular_velocities(), (std::vector<double>{1.5}));
    EXPECT_TRUE(made->torques().empty());
    EXPECT_EQ(made->control_events(), (std::vector<bool>{true, false}));
    EXPECT_EQ(made->target(), target);
    EXPECT_EQ(made->getName(), "");

    const auto untargeted = RobotInputSignal::create({}, {}, {3.0}, {}, nullptr);
    EXPECT_FALSE(untargeted->target());
    // A null target reads as undefined through the dynamic interface, not as a defined value that
    // holds a null object.
    EXPECT_TRUE(untargeted->getDynamic("target").isUndefined());
    EXPECT_EQ(untargeted->torques(), (std::vector<double>{3.0}));
}

}  // namespace
