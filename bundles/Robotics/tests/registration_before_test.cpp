// Before any Robotics registration the member-method tables are empty: "process" on a robot port
// answers as every missing method does, and one registration with any context fills them for
// every port of the process.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Robotics/Signals/RobotInput.h"
#include "mivra/Robotics/Signals/RobotInputSignal.h"
#include "mivra/Robotics/Signals/RobotOutput.h"
#include "mivra/Robotics/bundle.h"

#include "LogCapture.h"
#include "RoboticsTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace RoboticsTest;
namespace S = Mivra::Robotics::Signals;

TEST(RoboticsBeforeRegistration, ProcessAnswersOnlyAfterARegistration) {
    const auto input = std::make_shared<S::RobotInput>();
    input->m_targets = {port(4)};
    const auto output = std::make_shared<S::RobotOutput>();
    const Any signal = object(S::RobotInputSignal::create({0.5}, {}, {}, {}, nullptr));
    expectMissingMethod(*input, "process");
    expectMissingMethod(*output, "process");

    {
        // Another context's registration serves the objects made before it.
        Mivra::Core::EvaluatorContext elsewhere;
        Robotics_register_factories(&elsewhere);
    }
    MivraTest::LogCapture log;
    EXPECT_EQ(input->callDynamic("process", {signal}).asArray().size(), 1u);
    EXPECT_TRUE(output->callDynamic("process", {object(RoboticsTest::output(15, "out")), array({})}).isObject());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
