#pragma once
// The signal type codes by which the robot bridge tells its targets and sources apart.

#include "mivra/Physics/Signals/InputOutputType.h"

namespace Mivra::Robotics::Signals {

// The codes as a freshly made type table holds them.
inline const Physics::Signals::InputOutputType& typeCodes() {
    static const Physics::Signals::InputOutputType codes;
    return codes;
}

}  // namespace Mivra::Robotics::Signals
