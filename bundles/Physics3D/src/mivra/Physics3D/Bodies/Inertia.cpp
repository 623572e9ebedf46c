#include "mivra/Physics3D/Bodies/Inertia.h"

#include "mivra/Math/Matrix3x3.h"
#include "mivra/Math/Vec3.h"

#include <stdexcept>

namespace Mivra::Physics3D::Bodies {

std::shared_ptr<Mivra::Math::Matrix3x3> Inertia::symmetric_tensor(
        const std::shared_ptr<Mivra::Math::Vec3>& diag, double e01_10, double e02_20, double e12_21) {
    // Bindings pass an argument of another class (and Python's None) on as an empty pointer.
    if (!diag) throw std::runtime_error("Physics3D::Bodies::Inertia::symmetric_tensor: diag is empty");
    const double x = diag->x();
    const double y = diag->y();
    const double z = diag->z();
    return Mivra::Math::Matrix3x3::fromRowMajor(x, e01_10, e02_20,
                                                e01_10, y, e12_21,
                                                e02_20, e12_21, z);
}

}  // namespace Mivra::Physics3D::Bodies
