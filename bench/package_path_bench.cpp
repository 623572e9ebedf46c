// The package-path rewrite over generated trees of N systems, each holding one rigid body with
// one external mesh. The walk should be linear: 10x the systems, about 10x the time.

#include "mivra/Core/Any.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "mivra/Physics3D/System.h"
#include "mivra/Urdf/PackagePath.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Mivra::Core::Any;
using Mivra::Core::ObjectInternal;

struct Tree {
    std::vector<std::shared_ptr<Mivra::Physics3D::System>> systems;
    std::shared_ptr<Mivra::Urdf::PackagePath> packagePath;
};

// System i holds systems 2i+1 and 2i+2, so the depth stays logarithmic.
Tree makeTree(int n) {
    Tree tree;
    for (int i = 0; i < n; ++i) {
        auto system = std::make_shared<Mivra::Physics3D::System>();
        auto body = std::make_shared<Mivra::Physics3D::Bodies::RigidBody>();
        auto mesh = std::make_shared<Mivra::Physics3D::Charges::ExternalTriMeshGeometry>();
        mesh->setDynamic("path", Any(std::string("package://arm/meshes/part.stl")));
        body->setDynamic("visual", Any::fromObject(mesh));
        system->setDynamic("body", Any::fromObject(body));
        if (i > 0) {
            const auto& parent = tree.systems[(i - 1) / 2];
            parent->setDynamic(i % 2 ? "left" : "right", Any::fromObject(system));
            ObjectInternal::setOwner(*system, parent);
        }
        tree.systems.push_back(system);
    }
    tree.packagePath = std::make_shared<Mivra::Urdf::PackagePath>();
    tree.packagePath->setDynamic("name", Any(std::string("arm")));
    // The rewritten path begins with the prefix again, so every round rewrites every mesh.
    tree.packagePath->setDynamic("path", Any(std::string("package://arm")));
    tree.systems.front()->setDynamic("package", Any::fromObject(tree.packagePath));
    ObjectInternal::setOwner(*tree.packagePath, tree.systems.front());
    return tree;
}

void BM_PackagePathRewrite(benchmark::State& state) {
    const Tree tree = makeTree(static_cast<int>(state.range(0)));
    for (auto _ : state) tree.packagePath->onInit();
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackagePathRewrite)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
