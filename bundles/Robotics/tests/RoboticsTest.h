#pragma once
// Helpers shared by the Robotics tests: typed, named ports and value signals.

#include "mivra/Physics/Signals/AngleValue.h"
#include "mivra/Physics/Signals/AngularVelocity1DValue.h"
#include "mivra/Physics/Signals/Input.h"
#include "mivra/Physics/Signals/Output.h"
#include "mivra/Physics/Signals/Torque1DValue.h"
#include "mivra/Physics/Signals/ValueOutputSignal.h"

#include "PhysicsTest.h"

#include <cstdint>
#include <memory>
#include <string>

namespace RoboticsTest {

using namespace PhysicsTest;
using Mivra::Physics::Signals::Input;
using Mivra::Physics::Signals::Output;
using Mivra::Physics::Signals::ValueOutputSignal;

// A port of class `Port` with the given type code (0: never set) and name (as the evaluator sets it).
template <class Port = Input>
std::shared_ptr<Port> port(std::int64_t type, const std::string& name = "") {
    auto p = std::make_shared<Port>();
    if (type != 0) p->setDynamic("type", Any(type));
    p->setName(name);
    return p;
}

inline std::shared_ptr<Output> output(std::int64_t type, const std::string& name) { return port<Output>(type, name); }

// A value signal from a fresh output port named `from`.
inline std::shared_ptr<ValueOutputSignal> angleFrom(const std::string& from, double v) {
    return ValueOutputSignal::fromAngle(v, output(0, from));
}
inline std::shared_ptr<ValueOutputSignal> angularVelocityFrom(const std::string& from, double v) {
    return ValueOutputSignal::fromAngularVelocity(v, output(0, from));
}
inline std::shared_ptr<ValueOutputSignal> torqueFrom(const std::string& from, double v) {
    return ValueOutputSignal::fromTorque1D(v, output(0, from));
}

}  // namespace RoboticsTest
