// The package-path rewrite: a package path placed in a Physics3D system points the
// "package://<name>/" mesh references of that system's rigid bodies, and of every system below
// it, at its own `path`. The texts are the model author's and are never opened or normalised.

#include "mivra/Urdf/PackagePath.h"

#include "mivra/Core/Any.h"
#include "mivra/Internal/Log.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "mivra/Physics3D/System.h"

#include <memory>
#include <string>
#include <unordered_set>

namespace Mivra::Urdf {

namespace {

// Systems below first (each finished, its duplicate test included, before the next), then the
// meshes of this system's rigid bodies, then the duplicate-name test. `entered` holds the systems
// this walk has reached, so a cycle of systems ends and a system held twice is walked once.
void resolvePackagePaths(const std::shared_ptr<Mivra::Physics3D::System>& system, const PackagePath* packagePath,
                         std::unordered_set<const Mivra::Core::Object*>& entered) {
    if (!entered.insert(system.get()).second) return;

    for (const auto& below : system->getValues<Mivra::Physics3D::System>())
        resolvePackagePaths(below, packagePath, entered);

    const std::string prefix = "package://" + packagePath->m_name + "/";
    for (const auto& body : system->getValues<Mivra::Physics3D::Bodies::RigidBody>()) {
        for (const auto& mesh : body->getValues<Mivra::Physics3D::Charges::ExternalTriMeshGeometry>()) {
            const std::string old = mesh->path();
            if (old.compare(0, prefix.size(), prefix) != 0) continue;
            // "package://" and the name give way to the path; the "/" behind the name stays.
            mesh->setDynamic("path", Mivra::Core::Any(packagePath->m_path + old.substr(prefix.size() - 1)));
        }
    }

    for (const auto& other : system->getValues<PackagePath>()) {
        if (other.get() == packagePath || other->m_name != packagePath->m_name) continue;
        MIVRA_LOG_WARN("Package path with name {} was defined multiple times: {}:\"{}\"", packagePath->m_name,
                       other->getName(), other->m_path);
    }
}

}  // namespace

void PackagePath::onInit() {
    auto system = std::dynamic_pointer_cast<Mivra::Physics3D::System>(getOwner());
    if (!system) {
        MIVRA_LOG_ERROR(
            "When resolving URDF packagepath with name {}, owner of PackagePath is requried to be a Physics3D::System",
            m_name);
        return;
    }
    std::unordered_set<const Mivra::Core::Object*> entered;
    resolvePackagePaths(system, this, entered);
}

}  // namespace Mivra::Urdf
