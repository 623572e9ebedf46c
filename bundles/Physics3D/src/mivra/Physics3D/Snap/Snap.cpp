#include "mivra/Physics3D/Snap/Snap.h"

#include "mivra/Internal/Log.h"
#include "mivra/Physics3D/System.h"

namespace Mivra::Physics3D::Snap {

Snap::Snap() = default;

Snap::~Snap() = default;

// Interim: announces the run and places nothing yet.
void Snap::snap(Mivra::Physics3D::System* system) {
    MIVRA_LOG_TRACE("Snapping {} {} {} {}", system->getName(), 0, 0, 0);
}

}  // namespace Mivra::Physics3D::Snap
