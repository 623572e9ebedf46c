#include "mivra/Physics3D/System.h"

#include "mivra/Physics3D/Snap/Snap.h"

namespace Mivra::Physics3D {

// Only the top of an assembly runs the solver, after everything below it has been initialised;
// the subsystems pass through here without doing anything.
void System::onInit() {
    if (getOwner()) return;
    Snap::Snap solver;
    solver.snap(this);
}

}  // namespace Mivra::Physics3D
