// RobotOutput::process over S joint sources and as many signals, each source matched once:
// with the signals indexed by source name, ten times the sources and signals should cost about
// ten times the time.

#include "mivra/Core/Any.h"
#include "mivra/Physics/Signals/Output.h"
#include "mivra/Physics/Signals/OutputSignal.h"
#include "mivra/Physics/Signals/ValueOutputSignal.h"
#include "mivra/Robotics/Signals/RobotOutput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Mivra::Physics::Signals::Output;
using Mivra::Physics::Signals::OutputSignal;
using Mivra::Physics::Signals::ValueOutputSignal;

std::shared_ptr<Output> angleSource(const std::string& name) {
    auto source = std::make_shared<Output>();
    source->setDynamic("type", Mivra::Core::Any(std::int64_t{4}));
    source->setName(name);
    return source;
}

void BM_RobotOutputProcess(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    Mivra::Robotics::Signals::RobotOutput robot;
    std::vector<std::shared_ptr<OutputSignal>> signals;
    for (size_t i = 0; i < n; ++i) {
        const auto name = "joint" + std::to_string(i);
        robot.m_joint_sources.push_back(angleSource(name));
        signals.push_back(ValueOutputSignal::fromAngle(0.1 * double(i), angleSource(name)));
    }
    std::reverse(signals.begin(), signals.end());  // in the reverse order of their sources
    for (auto _ : state) benchmark::DoNotOptimize(robot.process(nullptr, signals));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RobotOutputProcess)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
