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

namespace Mivra::Physics::Signals {

namespace {

template <class Kind, class Content>
std::shared_ptr<Kind> makeValue(Content content) {
    auto made = std::make_shared<Kind>();
    made->m_value = std::move(content);
    return made;
}

// The signal's value seen as `Tested` (a kind or one of the two payload bases), or the
// conversion's failure naming the class it wanted.
template <class Tested>
const Tested& valueAs(const std::shared_ptr<Value>& value, const char* key) {
    if (const auto* tested = dynamic_cast<const Tested*>(value.get())) return *tested;
    throw std::runtime_error(std::string("Value is not a ") + key + "!");
}

}  // namespace

#define MIVRA_PHYSICS_DEFINE_KIND(Kind, Payload, from, as)                                                     \
    std::shared_ptr<Kind> Kind::create(SignalPayload::Payload##Argument value) { return makeValue<Kind>(value); }   \
    std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from(SignalPayload::Payload##Argument v,                 \
                                                               const std::shared_ptr<Output>& source) {       \
        return create(Kind::create(v), source);                                                              \
    }                                                                                                         \
    SignalPayload::Payload##Result ValueOutputSignal::as() const {                                                  \
        return valueAs<Kind>(m_value, "Physics::Signals::" #Kind).value();                                    \
    }
MIVRA_PHYSICS_SIGNAL_KINDS(MIVRA_PHYSICS_DEFINE_KIND)
#undef MIVRA_PHYSICS_DEFINE_KIND

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::create(const std::shared_ptr<Value>& v,
                                                             const std::shared_ptr<Output>& source) {
    auto made = std::make_shared<ValueOutputSignal>();
    made->m_value = v;
    made->m_source = source;
    return made;
}

bool ValueOutputSignal::isReal() const { return dynamic_cast<const RealValue*>(m_value.get()) != nullptr; }

double ValueOutputSignal::asReal() const {
    return valueAs<RealValue>(m_value, "Physics::Signals::RealValue").value();
}

std::shared_ptr<Mivra::Math::Vec3> ValueOutputSignal::asVec3() const {
    return valueAs<Vec3Value>(m_value, "Physics::Signals::Vec3Value").value();
}

std::shared_ptr<BoolInputSignal> BoolInputSignal::create(bool value, const std::shared_ptr<Input>& target) {
    auto made = std::make_shared<BoolInputSignal>();
    made->m_value = value;
    made->m_target = target;
    return made;
}

std::shared_ptr<RealInputSignal> RealInputSignal::create(double value, const std::shared_ptr<Input>& target) {
    auto made = std::make_shared<RealInputSignal>();
    made->m_value = value;
    made->m_target = target;
    return made;
}

std::shared_ptr<RealOutputSignal> RealOutputSignal::create(double v, const std::shared_ptr<Output>& source) {
    auto made = std::make_shared<RealOutputSignal>();
    made->m_value = v;
    made->m_source = source;
    return made;
}

std::shared_ptr<Vec3OutputSignal> Vec3OutputSignal::create(const std::shared_ptr<Mivra::Math::Vec3>& vec3,
                                                           const std::shared_ptr<Output>& source) {
    auto made = std::make_shared<Vec3OutputSignal>();
    made->m_value = vec3;
    made->m_source = source;
    return made;
}

}  // namespace Mivra::Physics::Signals
