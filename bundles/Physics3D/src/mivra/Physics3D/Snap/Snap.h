#pragma once
// The assembly solver: places the bodies and subsystems of a top-level Physics3D system so that
// the connectors of its mates coincide. One Snap object serves one run; System::onInit makes it,
// calls snap with itself and drops it.

namespace Mivra::Physics3D {
class System;
}

namespace Mivra::Physics3D::Snap {

class Snap {
public:
    Snap();
    ~Snap();
    Snap(const Snap&) = delete;
    Snap& operator=(const Snap&) = delete;

    // Assembles `system`, a system without owner, and everything below it, writing the placements
    // it finds back into the model. Reports only through trace-level log lines; the first is
    // "Snapping <system name> <mates> <frames> <constraints>".
    void snap(Mivra::Physics3D::System* system);
};

}  // namespace Mivra::Physics3D::Snap
