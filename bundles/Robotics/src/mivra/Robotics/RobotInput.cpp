// The robot input half of the signal bridge: a composite robot input signal fanned out into one
// plain input signal per joint target, paired by position within each kind.

#include "mivra/Internal/Log.h"
#include "mivra/Physics/Signals/BoolInputSignal.h"
#include "mivra/Physics/Signals/Input.h"
#include "mivra/Physics/Signals/InputSignal.h"
#include "mivra/Physics/Signals/RealInputSignal.h"
#include "mivra/Robotics/SignalCodes.h"
#include "mivra/Robotics/Signals/RobotInput.h"
#include "mivra/Robotics/Signals/RobotInputSignal.h"

#include <memory>
#include <vector>

namespace Mivra::Robotics::Signals {

using Physics::Signals::Input;
using Physics::Signals::InputSignal;
using Targets = std::vector<std::shared_ptr<Input>>;

namespace {

// One input signal per value, the i-th value to the i-th target; the caller has checked the counts.
template <class Made, class Value>
void pairUp(const std::vector<Value>& values, const Targets& targets, std::vector<std::shared_ptr<InputSignal>>& out) {
    // Both lists are indexed by the same i and the targets are not checked here, so fewer targets
    // than values would read past the end.
    for (size_t i = 0; i < values.size(); ++i) out.push_back(Made::create(values[i], targets[i]));
}

}  // namespace

// The result is grouped by kind, not by the order of the targets: angles, then angular velocities,
// torques and control events. A null signal or one of another class gives an empty list, because
// the cast yields null for both.
std::vector<std::shared_ptr<InputSignal>> RobotInput::process(const std::shared_ptr<InputSignal>& signal) const {
    std::vector<std::shared_ptr<InputSignal>> result;
    const auto* robot = dynamic_cast<const RobotInputSignal*>(signal.get());
    if (robot == nullptr) return result;

    // Targets by kind, in the order of `targets`; an empty entry or another code joins no kind.
    const auto& codes = typeCodes();
    // Sorting the targets into kinds first makes the pairing independent of how they are
    // interleaved. With targets angle A, torque T, angle B and angles {0.1, 0.2}, A gets 0.1 and B
    // gets 0.2. The relative order within a kind must be kept, as position is the only link
    // between a value and its joint.
    Targets angles, angularVelocities, torques, controlEvents;
    for (const auto& target : m_targets) {
        if (!target) continue;
        const auto type = target->type();
        if (type == codes.Angle())
            angles.push_back(target);
        else if (type == codes.AngularVelocity1D())
            angularVelocities.push_back(target);
        else if (type == codes.Torque1D())
            torques.push_back(target);
        else if (type == codes.ControlEvent())
            controlEvents.push_back(target);
    }

    using Physics::Signals::BoolInputSignal;
    using Physics::Signals::RealInputSignal;
    // The counts must match exactly; a partial pairing could send values to the wrong joints. A
    // mismatch drops this kind alone and the ones below are still handled. With zero values and
    // zero targets the counts agree, so nothing is added and nothing is logged.
    if (robot->m_angles.size() != angles.size())
        MIVRA_LOG_WARN("RobotInputSignal contained {} angles, but targets had {} angle targets - will not "
                       "propagate Angle signals!",
                       robot->m_angles.size(), angles.size());
    else
        pairUp<RealInputSignal>(robot->m_angles, angles, result);
    // Checked separately from the angles: six angles with six targets still go out when, say, no
    // velocities arrive for six velocity targets, which gives a warning and no velocity signals.
    if (robot->m_angular_velocities.size() != angularVelocities.size())
        MIVRA_LOG_WARN("RobotInputSignal contained {} angular velocities, but targets had {} angular velocity "
                       "targets - will not propagate AngularVelocity signals!",
                       robot->m_angular_velocities.size(), angularVelocities.size());
    else
        pairUp<RealInputSignal>(robot->m_angular_velocities, angularVelocities, result);
    if (robot->m_torques.size() != torques.size())
        MIVRA_LOG_WARN("RobotInputSignal contained {} torques, but targets had {} torque targets - will not "
                       "propagate Torque signals!",
                       robot->m_torques.size(), torques.size());
    else
        pairUp<RealInputSignal>(robot->m_torques, torques, result);
    // Control events are booleans, so this kind makes BoolInputSignal objects where the other
    // three make RealInputSignal ones.
    if (robot->m_control_events.size() != controlEvents.size())
        MIVRA_LOG_WARN("RobotInputSignal contained {} control events, but targets had {} control events targets "
                       "- will not propagate control event signals!",
                       robot->m_control_events.size(), controlEvents.size());
    else
        pairUp<BoolInputSignal>(robot->m_control_events, controlEvents, result);
    return result;
}

// Copies the four lists into the new signal, so later changes to the caller's vectors do not reach
// it. Their lengths are not compared with anything here; that happens in process, where the
// targets are known.
std::shared_ptr<RobotInputSignal> RobotInputSignal::create(const std::vector<double>& angles,
                                                           const std::vector<double>& angular_velocities,
                                                           const std::vector<double>& torques,
                                                           const std::vector<bool>& control_events,
                                                           const std::shared_ptr<Input>& target) {
    auto made = std::make_shared<RobotInputSignal>();
    // This is the target of the composite signal as a whole. When process fans it out, each new
    // signal gets a joint target from the m_targets of the RobotInput instead.
    made->m_target = target;
    made->m_angles = angles;
    made->m_angular_velocities = angular_velocities;
    made->m_torques = torques;
    made->m_control_events = control_events;
    return made;
}

}  // namespace Mivra::Robotics::Signals
