// The robot output half of the signal bridge: the signals read from a robot's joint sources,
// object sources and sensors, matched by source name and gathered into one composite signal.

#include "mivra/Internal/Log.h"
#include "mivra/Physics/Signals/Output.h"
#include "mivra/Physics/Signals/OutputSignal.h"
#include "mivra/Physics/Signals/Value.h"
#include "mivra/Physics/Signals/ValueOutputSignal.h"
#include "mivra/Robotics/SignalCodes.h"
#include "mivra/Robotics/Signals/RobotOutput.h"
#include "mivra/Robotics/Signals/RobotOutputSignal.h"
#include "mivra/Robotics/Signals/Sensor.h"
#include "mivra/Robotics/Signals/SensorValues.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace Mivra::Robotics::Signals {

using Physics::Signals::Output;
using Physics::Signals::OutputSignal;
using Physics::Signals::Value;
using Physics::Signals::ValueOutputSignal;
using ValueSignals = std::vector<std::shared_ptr<ValueOutputSignal>>;
using Values = std::vector<std::shared_ptr<Value>>;

namespace {

// The signals of one call by the name of their source, each name's signals in the order of the
// list, so matching a source costs its matches and not a walk over every signal. A signal that is
// not a value signal is kept as an empty entry: a match on it is reported, not gathered.
class SignalsBySource {
public:
    explicit SignalsBySource(const std::vector<std::shared_ptr<OutputSignal>>& signals) {
        for (const auto& signal : signals) {
            if (!signal || !signal->m_source) continue;
            byName_[signal->m_source->getName()].push_back(std::dynamic_pointer_cast<ValueOutputSignal>(signal));
        }
    }

    // Every value signal from a source named `name`, handed to `gather`; each other signal from
    // such a source is logged.
    template <class Gather>
    void match(const std::string& name, Gather gather) const {
        const auto found = byName_.find(name);
        if (found == byName_.end()) return;
        for (const auto& signal : found->second) {
            if (signal)
                gather(signal);
            else
                MIVRA_LOG_ERROR("Signal from {} is not a ValueOutputSignal", name);
        }
    }

    void matchSignals(const std::string& name, ValueSignals& out) const {
        match(name, [&out](const std::shared_ptr<ValueOutputSignal>& s) { out.push_back(s); });
    }

    void matchValues(const std::string& name, Values& out) const {
        match(name, [&out](const std::shared_ptr<ValueOutputSignal>& s) { out.push_back(s->m_value); });
    }

private:
    std::unordered_map<std::string, ValueSignals> byName_;
};

// The numbers of the gathered joint signals, read as the kind of their list; an empty entry fails
// as a value of another kind does.
template <class Read>
std::vector<double> numbersOf(const ValueSignals& signals, const char* kind, Read read) {
    std::vector<double> numbers;
    numbers.reserve(signals.size());
    for (const auto& signal : signals) {
        if (!signal) throw std::runtime_error(std::string("Value is not a ") + kind + "!");
        numbers.push_back(read(*signal));
    }
    return numbers;
}

}  // namespace

std::shared_ptr<OutputSignal> RobotOutput::process(const std::shared_ptr<Output>& output,
                                                   const std::vector<std::shared_ptr<OutputSignal>>& signals) const {
    const SignalsBySource index(signals);
    const auto& codes = typeCodes();
    ValueSignals angles, angularVelocities, torques;
    for (const auto& source : m_joint_sources) {
        if (!source) continue;
        const auto type = source->type();
        if (type == codes.Angle())
            index.matchSignals(source->getName(), angles);
        else if (type == codes.AngularVelocity1D())
            index.matchSignals(source->getName(), angularVelocities);
        else if (type == codes.Torque1D())
            index.matchSignals(source->getName(), torques);
        else
            MIVRA_LOG_ERROR("Unsupported named source {} in RobotOutput {}", source->getName(), getName());
    }

    Values objectValues;
    for (const auto& source : m_object_sources)
        if (source) index.matchValues(source->getName(), objectValues);

    std::vector<std::shared_ptr<SensorValues>> sensorValues;
    for (const auto& sensor : m_sensors) {
        if (!sensor) continue;
        Values values;
        for (const auto& out : sensor->m_outputs)
            if (out) index.matchValues(out->getName(), values);
        const auto& group = sensor->m_reference_id.empty() ? sensor->getName() : sensor->m_reference_id;
        sensorValues.push_back(SensorValues::create(group, values));
    }
    return RobotOutputSignal::create(angles, angularVelocities, torques, objectValues, sensorValues, output);
}

std::shared_ptr<RobotOutputSignal> RobotOutputSignal::create(const ValueSignals& source_angle_signals,
                                                             const ValueSignals& source_angular_velocity_signals,
                                                             const ValueSignals& source_torque_signals,
                                                             const Values& object_values,
                                                             const std::vector<std::shared_ptr<SensorValues>>& sensor_values,
                                                             const std::shared_ptr<Output>& source) {
    auto made = std::make_shared<RobotOutputSignal>();
    made->m_source = source;
    made->m_angles = numbersOf(source_angle_signals, "Physics::Signals::AngleValue",
                               [](const ValueOutputSignal& s) { return s.asAngle(); });
    made->m_angular_velocities = numbersOf(source_angular_velocity_signals, "Physics::Signals::AngularVelocity1DValue",
                                           [](const ValueOutputSignal& s) { return s.asAngularVelocity1D(); });
    made->m_torques = numbersOf(source_torque_signals, "Physics::Signals::Torque1DValue",
                                [](const ValueOutputSignal& s) { return s.asTorque1D(); });
    made->m_object_values = object_values;
    made->m_sensor_values = sensor_values;
    return made;
}

std::shared_ptr<SensorValues> SensorValues::create(const std::string& name, const Values& values) {
    auto made = std::make_shared<SensorValues>();
    made->m_name = name;
    made->m_values = values;
    return made;
}

}  // namespace Mivra::Robotics::Signals
