// The hand-written part of the signal model: the `create` of every signal value kind and of the
// typed signals, and the value output signal's from-constructors and conversions.

#include "mivra/Physics/SignalKinds.h"

#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Signals/Acceleration3DValue.h"
#include "mivra/Physics/Signals/AngleValue.h"
#include "mivra/Physics/Signals/AngularAcceleration3DValue.h"
#include "mivra/Physics/Signals/AngularVelocity1DValue.h"
#include "mivra/Physics/Signals/AngularVelocity3DValue.h"
#include "mivra/Physics/Signals/BoolInputSignal.h"
#include "mivra/Physics/Signals/DistanceValue.h"
#include "mivra/Physics/Signals/Force1DValue.h"
#include "mivra/Physics/Signals/Force3DValue.h"
#include "mivra/Physics/Signals/Input.h"
#include "mivra/Physics/Signals/InputSignal.h"
#include "mivra/Physics/Signals/Output.h"
#include "mivra/Physics/Signals/Position3DValue.h"
#include "mivra/Physics/Signals/RPYvalue.h"
#include "mivra/Physics/Signals/RealInputSignal.h"
#include "mivra/Physics/Signals/RealOutputSignal.h"
#include "mivra/Physics/Signals/RealValue.h"
#include "mivra/Physics/Signals/Torque1DValue.h"
#include "mivra/Physics/Signals/Torque3DValue.h"
#include "mivra/Physics/Signals/Value.h"
#include "mivra/Physics/Signals/ValueOutputSignal.h"
#include "mivra/Physics/Signals/Vec3OutputSignal.h"
#include "mivra/Physics/Signals/Vec3Value.h"
#include "mivra/Physics/Signals/Velocity1DValue.h"
#include "mivra/Physics/Signals/Velocity3DValue.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace Mivra::Physics::Signals {

namespace {

// A new object of `Made` holding `content` as its value (a value kind or a typed signal).
template <class Made, class Content>
std::shared_ptr<Made> withValue(Content content) {
    // Made is default-constructed first and its value assigned afterwards, so a type used here
    // needs an accessible default constructor and an m_value that can be assigned from Content.
    auto made = std::make_shared<Made>();
    made->m_value = std::move(content);
    return made;
}

// A new signal holding `content` as its value, then `port` as its target or source.
template <class Signal, class Content, class Port>
std::shared_ptr<Signal> withValueAndPort(Content content, const std::shared_ptr<Port>& port) {
    // The content was taken by value and is moved on, so a shared_ptr passed through here is not
    // copied again at this step.
    auto made = withValue<Signal>(std::move(content));
    // The test runs at compile time and the branch not taken is discarded for that Signal. An
    // input signal therefore needs no m_source and an output signal no m_target. Any type not
    // derived from InputSignal takes the m_source branch.
    if constexpr (std::is_base_of_v<InputSignal, Signal>)
        made->m_target = port;
    else
        made->m_source = port;
    return made;
}

// The signal's value seen as `Tested` (a kind or one of the two payload bases), or the
// conversion's failure naming the class it wanted.
template <class Tested>
const Tested& valueAs(const std::shared_ptr<Value>& value, const char* key) {
    // A dynamic_cast of a null pointer gives null, so a signal without a value ends in the same
    // exception as one of the wrong kind. Classes derived from Tested match too. The reference
    // points into the object that the caller's shared_ptr owns.
    if (const auto* tested = dynamic_cast<const Tested*>(value.get())) return *tested;
    throw std::runtime_error(std::string("Value is not a ") + key + "!");
}

}  // namespace

// Each kind expands to its create, a ValueOutputSignal factory that wraps a new value of that
// kind, and the conversion back. The parameters from and as are the names of those two methods,
// Payload selects the argument and result types by token pasting, and Kind is also turned into
// text for the error message.
#define MIVRA_PHYSICS_DEFINE_KIND(Kind, Payload, from, as)                                                        \
    std::shared_ptr<Kind> Kind::create(SignalPayload::Payload##Argument value) { return withValue<Kind>(value); } \
    std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from(SignalPayload::Payload##Argument v,                \
                                                               const std::shared_ptr<Output>& source) {           \
        return create(Kind::create(v), source);                                                                   \
    }                                                                                                             \
    SignalPayload::Payload##Result ValueOutputSignal::as() const {                                                \
        return valueAs<Kind>(m_value, "Physics::Signals::" #Kind).value();                                        \
    }
// The kind list calls the macro once per entry, so the definitions follow the list in
// SignalKinds.h.
MIVRA_PHYSICS_SIGNAL_KINDS(MIVRA_PHYSICS_DEFINE_KIND)
#undef MIVRA_PHYSICS_DEFINE_KIND

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::create(const std::shared_ptr<Value>& v,
                                                             const std::shared_ptr<Output>& source) {
    // A null value is stored as it is; isReal then answers false and the conversions throw.
    return withValueAndPort<ValueOutputSignal>(v, source);
}

// Uses the same cast as asReal, so true means that asReal will find its RealValue. It answers
// false without throwing for another kind or an empty value.
bool ValueOutputSignal::isReal() const { return dynamic_cast<const RealValue*>(m_value.get()) != nullptr; }

// Asks only for the payload base, so any kind derived from RealValue converts, whereas the
// conversions generated per kind demand that very kind.
double ValueOutputSignal::asReal() const { return valueAs<RealValue>(m_value, "Physics::Signals::RealValue").value(); }

// The counterpart of asReal for vectors: any value derived from Vec3Value is accepted, anything
// else throws with that class name in the message.
std::shared_ptr<Mivra::Math::Vec3> ValueOutputSignal::asVec3() const {
    return valueAs<Vec3Value>(m_value, "Physics::Signals::Vec3Value").value();
}

// The input signals differ from the output signals only in the port: withValueAndPort sees the
// InputSignal base and stores the target instead of a source.
std::shared_ptr<BoolInputSignal> BoolInputSignal::create(bool value, const std::shared_ptr<Input>& target) {
    return withValueAndPort<BoolInputSignal>(value, target);
}

std::shared_ptr<RealInputSignal> RealInputSignal::create(double value, const std::shared_ptr<Input>& target) {
    return withValueAndPort<RealInputSignal>(value, target);
}

std::shared_ptr<RealOutputSignal> RealOutputSignal::create(double v, const std::shared_ptr<Output>& source) {
    return withValueAndPort<RealOutputSignal>(v, source);
}

// Holds the vector pointer directly as the signal's value, with no Value object around it as
// ValueOutputSignal has.
std::shared_ptr<Vec3OutputSignal> Vec3OutputSignal::create(const std::shared_ptr<Mivra::Math::Vec3>& vec3,
                                                           const std::shared_ptr<Output>& source) {
    return withValueAndPort<Vec3OutputSignal>(vec3, source);
}

}  // namespace Mivra::Physics::Signals
