// The package path: its generated members, the rewrite of "package://" mesh paths over the
// systems below its owner, the duplicate-name warning, and one end-to-end load.

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "mivra/Physics3D/StructuralComponent.h"
#include "mivra/Physics3D/System.h"
#include "mivra/Physics3D/bundle.h"
#include "mivra/Urdf/PackagePath.h"
#include "mivra/Urdf/bundle.h"

#include "LogCapture.h"
#include "ModelClassTesting.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MivraTest;
using Mivra::Core::ObjectInternal;
using Mivra::Physics3D::Bodies::RigidBody;
using Mivra::Physics3D::Charges::ExternalTriMeshGeometry;
using Mivra::Urdf::PackagePath;
using Strings = std::vector<std::string>;
using System3D = Mivra::Physics3D::System;

// The tests build small trees of systems, rigid bodies and meshes, start a package path on them
// and then read the mesh paths and the captured log. Most call onInit directly, which runs the
// rewrite without initialising the rest of the tree. The later ones use triggerOnInit or a real
// load to show how the rewrite fits into the initialisation order. The helpers below keep field
// and owner in step, because the walk starts at the owner but finds bodies and meshes through
// fields.
const char* const kOwnerError =
    "When resolving URDF packagepath with name arm, owner of PackagePath is requried to be a Physics3D::System";

// Puts `child` into the dynamic field `key` of `parent` and makes `parent` its owner, as the
// evaluator does.
template <typename T>
std::shared_ptr<T> hold(const ObjectPtr& parent, const std::string& key, std::shared_ptr<T> child) {
    // Both steps are needed: the field lets the walk find the child, and the owner is where a
    // package path starts its walk. Setting the field alone leaves the owner as it was, which some
    // tests below use on purpose.
    parent->setDynamic(key, object(child));
    ObjectInternal::setOwner(*child, parent);
    return child;
}

// Sets the fields through setDynamic, as a model would. The object name is separate from the
// package name and matters for the warning text, which quotes it.
std::shared_ptr<PackagePath> packagePath(const std::string& name, const std::string& path,
                                         const std::string& objectName = "") {
    auto p = std::make_shared<PackagePath>();
    p->setDynamic("name", Any(std::string(name)));
    p->setDynamic("path", Any(std::string(path)));
    p->setName(objectName);
    return p;
}

std::shared_ptr<ExternalTriMeshGeometry> mesh(const std::string& path) {
    auto m = std::make_shared<ExternalTriMeshGeometry>();
    m->setDynamic("path", Any(std::string(path)));
    return m;
}

// A rigid body holding one mesh, held by `parent`.
std::shared_ptr<ExternalTriMeshGeometry> meshOnBody(const ObjectPtr& parent, const std::string& key,
                                                    const std::string& path) {
    // The key names the body's field in the parent, so two bodies on one parent need different
    // keys. The mesh goes into "visual" of the body.
    auto body = hold(parent, key, std::make_shared<RigidBody>());
    return hold(body, "visual", mesh(path));
}

TEST(PackagePath, GeneratedMembers) {
    PackagePath p;
    EXPECT_EQ(p.getTypeList(), (Strings{"Mivra::Core::Object", "Mivra::Urdf::PackagePath"}));
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.path(), "");
    // A name the class does not declare becomes a further entry beside the two declared ones.
    p.setDynamic("version", Any(int64_t{2}));
    EXPECT_EQ(entryNames(p), (Strings{"name", "path", "version"}));
    // Both declared fields are Strings, so there is no object field to initialise.
    EXPECT_TRUE(MivraTest::objectFields(p).size() == 0u);
    EXPECT_EQ(MivraTest::thrownBy([&] { p.setDynamic("path", Any(1.0)); }), "Any does not represent a String");

    MivraTest::expectFactoriesOnly(MIVRA_GENERATED_DIR, "Urdf", &Urdf_register_factories, {"Urdf::PackagePath"});
    // onInit is a C++ hook and must not become callable as a member method of the model.
    MivraTest::expectNoMemberMethods(&Urdf_register_factories, {"Urdf::PackagePath"}, "onInit");
}

TEST(PackagePath, RewritesPathsThatBeginWithTheOwnPrefix) {
    struct Case {
        const char* name;
        const char* packageName;
        const char* packagePath;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"file below the package", "arm", "/opt/arm", "package://arm/meshes/base.stl", "/opt/arm/meshes/base.stl"},
        {"the prefix itself", "arm", "/opt/arm", "package://arm/", "/opt/arm/"},
        {"no slash behind the name", "arm", "/opt/arm", "package://arm", "package://arm"},
        {"longer name", "arm", "/opt/arm", "package://armature/x", "package://armature/x"},
        {"case differs", "arm", "/opt/arm", "Package://arm/x", "Package://arm/x"},
        {"shorter than the prefix", "arm", "/opt/arm", "pkg", "pkg"},
        {"empty path", "arm", "", "package://arm/meshes/base.stl", "/meshes/base.stl"},
        {"path ending in a slash", "arm", "/opt/arm/", "package://arm/meshes/base.stl", "/opt/arm//meshes/base.stl"},
        {"empty name", "", "/opt/arm", "package:///x", "/opt/arm/x"},
        {"nothing normalised", "arm", "../up", "package://arm/./a/../b", "../up/./a/../b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MivraTest::LogCapture log;
        auto root = std::make_shared<System3D>();
        auto p = hold(root, "package", packagePath(c.packageName, c.packagePath));
        auto m = meshOnBody(root, "base", c.before);
        // Called directly and not through the root, so the system's own initialisation, with its
        // solver, adds no log lines.
        p->onInit();
        EXPECT_EQ(m->path(), c.after);
        // Neither a rewrite nor a path that does not match is reported.
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(PackagePath, OwnerMustBeAPhysics3DSystem) {
    struct Case {
        const char* name;
        ObjectPtr owner;  // empty: none
        bool accepted;
    };
    // A structural component is accepted because the owner is tested by a cast to System, which
    // classes derived from it pass as well.
    const Case cases[] = {
        {"rigid body", std::make_shared<RigidBody>(), false},
        {"plain object", std::make_shared<Object>(), false},
        {"no owner", nullptr, false},
        {"structural component", std::make_shared<Mivra::Physics3D::StructuralComponent>(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MivraTest::LogCapture log;
        auto p = packagePath("arm", "/opt/arm");
        // Stays empty in the row without owner, where there is no object to hang a body on. The
        // path check below is then skipped.
        std::shared_ptr<ExternalTriMeshGeometry> m;
        if (c.owner) {
            hold(c.owner, "package", p);
            m = meshOnBody(c.owner, "base", "package://arm/x");
        }
        // A wrong owner is logged as an error and ends onInit early; it does not throw, and the
        // mesh keeps its path.
        EXPECT_NO_THROW(p->onInit());
        EXPECT_EQ(log.count(spdlog::level::err, kOwnerError), c.accepted ? 0u : 1u);
        if (m) {
            EXPECT_EQ(m->path(), c.accepted ? "/opt/arm/x" : "package://arm/x");
        }
    }
}

// The walk takes three kinds of step: system to system, system to rigid body, body to mesh. Each
// step follows objects held directly in a field. One mesh lies two systems down and must change;
// the other four each break one step and must not.
TEST(PackagePath, ReachesBodiesOfSystemsBelowButOnlyThroughSingleFields) {
    auto root = std::make_shared<System3D>();
    auto p = hold(root, "package", packagePath("arm", "/opt/arm"));
    auto level1 = hold(root, "sub", std::make_shared<System3D>());
    auto level2 = hold(level1, "sub", std::make_shared<System3D>());
    auto deep = meshOnBody(level2, "base", "package://arm/deep.stl");

    // A body in the array field kinematically_controlled.
    auto arrayBody = std::make_shared<RigidBody>();
    // Apart from the array the chain is complete, so the array field is the one reason this mesh
    // is missed.
    auto inArray = hold(arrayBody, "visual", mesh("package://arm/array.stl"));
    root->setDynamic("kinematically_controlled", array({object(arrayBody)}));
    // A body held by an object that is not a system.
    auto holder = hold(root, "holder", std::make_shared<Object>());
    auto viaHolder = meshOnBody(holder, "base", "package://arm/holder.stl");
    // A mesh held by an object that is not a body.
    auto body = hold(root, "body", std::make_shared<RigidBody>());
    auto notBody = hold(body, "link", std::make_shared<Object>());
    auto viaNotBody = hold(notBody, "visual", mesh("package://arm/link.stl"));
    // A mesh in a dynamic array field of a body.
    auto inBodyArray = mesh("package://arm/list.stl");
    // Here the body itself is reached, and the mesh is missed because it sits in a list.
    body->setDynamic("visuals", array({object(inBodyArray)}));

    p->onInit();
    EXPECT_EQ(deep->path(), "/opt/arm/deep.stl");
    // rfind with position 0 can match only at the start, so this tests that the prefix is still in
    // front.
    for (const auto& untouched : {inArray, viaHolder, viaNotBody, inBodyArray})
        EXPECT_EQ(untouched->path().rfind("package://arm/", 0), 0u) << untouched->path();
}

TEST(PackagePath, WarnsOfAnotherPackagePathOfTheSameName) {
    // The message quotes the object name and the path of the other package path, not of the one
    // whose onInit runs. Hence the two texts swap roles below.
    const std::string q2Warning = "Package path with name arm was defined multiple times: q2:\"/other\"";
    const std::string q1Warning = "Package path with name arm was defined multiple times: q1:\"/opt/arm\"";
    {
        SCOPED_TRACE("two on one system");
        auto root = std::make_shared<System3D>();
        auto q1 = hold(root, "q1", packagePath("arm", "/opt/arm", "q1"));
        auto q2 = hold(root, "q2", packagePath("arm", "/other", "q2"));
        // A control: it shares the path "/other" but has another package name, so it must not add
        // a second line.
        hold(root, "q3", packagePath("leg", "/other", "q3"));
        MivraTest::LogCapture log;
        q1->onInit();
        EXPECT_EQ(log.count(spdlog::level::warn, q2Warning), 1u);
        EXPECT_EQ(log.lines().size(), 1u);
        // Without clearing, the first warning would still be counted in the line total for q2.
        log.clear();
        q2->onInit();
        EXPECT_EQ(log.count(spdlog::level::warn, q1Warning), 1u);
        EXPECT_EQ(log.lines().size(), 1u);
    }
    {
        SCOPED_TRACE("one on the owner, one below");
        auto root = std::make_shared<System3D>();
        auto outer = hold(root, "q1", packagePath("arm", "/opt/arm", "q1"));
        auto sub = hold(root, "sub", std::make_shared<System3D>());
        auto inner = hold(sub, "q2", packagePath("arm", "/other", "q2"));
        MivraTest::LogCapture log;
        // The walk descends into the subsystem with the outer package path in hand and meets q2
        // there.
        outer->onInit();
        EXPECT_EQ(log.count(spdlog::level::warn, q2Warning), 1u);
        log.clear();
        // This walk starts at the inner owner and goes downwards only, so it does not see q1 above
        // it and stays silent.
        inner->onInit();
        EXPECT_TRUE(log.lines().empty());
    }
    {
        SCOPED_TRACE("one object in two fields");
        auto root = std::make_shared<System3D>();
        auto p = hold(root, "q1", packagePath("arm", "/opt/arm", "q1"));
        // The same object now stands in two fields. Duplicates are told apart by pointer, so a
        // package path does not warn of itself.
        root->setDynamic("again", object(p));
        MivraTest::LogCapture log;
        p->onInit();
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(PackagePath, CyclesAndSharedSubsystemsAreWalkedOnce) {
    {
        SCOPED_TRACE("A holds B, B holds A");
        auto a = std::make_shared<System3D>();
        auto b = hold(a, "b", std::make_shared<System3D>());
        // Set without hold, so that the cycle exists in the fields while the owner of a stays
        // empty.
        b->setDynamic("a", object(a));
        auto p = hold(a, "package", packagePath("arm", "/opt/arm"));
        auto m = meshOnBody(b, "base", "package://arm/x");
        // Without the record of systems already entered, the walk would go from a to b and back
        // without end.
        p->onInit();
        EXPECT_EQ(m->path(), "/opt/arm/x");
        b->setDynamic("a", Any(int64_t{0}));  // break the cycle of strong references
    }
    {
        SCOPED_TRACE("a chain of 40 systems, each held twice");
        auto root = std::make_shared<System3D>();
        auto p = hold(root, "package", packagePath("arm", "/opt/arm"));
        ObjectPtr last = root;
        for (int i = 0; i < 40; ++i) {
            auto next = hold(last, "left", std::make_shared<System3D>());
            // The second field refers to the same system, so the levels form a chain of diamonds.
            // Walking both fields afresh at each of the 40 levels would reach the last system 2^40
            // times, about a million million.
            last->setDynamic("right", object(next));
            last = next;
        }
        // Each rewrite leaves the prefix in front again and adds one "a/": the count of "a/"
        // is the number of times the walk met the mesh.
        auto m = meshOnBody(last, "base", "package://arm/x");
        p->setDynamic("path", Any(std::string("package://arm/a")));
        p->onInit();
        EXPECT_EQ(m->path(), "package://arm/a/x");
    }
}

TEST(PackagePath, InitialisationDecidesWhichPackagePathRewrites) {
    // The root gets an owner, so that its own onInit (the assembly solver) stays out of the way.
    auto top = std::make_shared<Object>();
    auto root = hold(top, "root", std::make_shared<System3D>());
    auto first = hold(root, "first", packagePath("arm", "/first"));
    auto second = hold(root, "second", packagePath("arm", "/second"));
    auto m = meshOnBody(root, "base", "package://arm/x");
    // The first to be initialised takes the mesh: "/first/x" no longer has the prefix, so the
    // second finds nothing to rewrite. Sharing a name brings a warning but does not stop either of
    // them.
    first->triggerOnInit();
    second->triggerOnInit();
    EXPECT_EQ(m->path(), "/first/x");

    // Calling onInit again repeats the walk; the rewritten path no longer matches.
    first->onInit();
    EXPECT_EQ(m->path(), "/first/x");

    // A package path in an array field is not initialised, so it rewrites nothing.
    auto other = hold(top, "other", std::make_shared<System3D>());
    auto listed = packagePath("arm", "/listed");
    // The owner is valid, so onInit would rewrite if it ran. That leaves the array as the reason
    // why it does not.
    ObjectInternal::setOwner(*listed, other);
    other->setDynamic("paths", array({object(listed)}));
    auto m2 = meshOnBody(other, "base", "package://arm/y");
    // Initialising the system initialises the objects in its single fields, which is how a package
    // path normally gets to run; elements of an array are passed over.
    other->triggerOnInit();
    EXPECT_EQ(m2->path(), "package://arm/y");
}

// A root system that records the mesh path it sees when its own onInit runs.
class WatchingSystem : public System3D {
public:
    // Reads the path before calling the base class, so it records what the solver of a root system
    // would find. It expects "base" and "visual" to hold objects, as the loaded model below
    // provides.
    void onInit() override {
        auto base = getDynamic("base").asObject();
        seen = base->getDynamic("visual").asObject()->getDynamic("path").asString();
        System3D::onInit();
    }
    std::string seen;
};

TEST(PackagePath, LoadedModelHasItsMeshPathsRewritten) {
    MivraTest::TempTree tree;
    tree.write("Physics3D/config.mivra", MivraTest::bundleConfigText("Physics3D"));
    tree.write("Physics3D/System.mivra", "System:\n    label is String: \"\"\n");
    tree.write("Physics3D/Bodies/RigidBody.mivra", "RigidBody:\n    label is String: \"\"\n");
    tree.write("Physics3D/Charges/ExternalTriMeshGeometry.mivra", "ExternalTriMeshGeometry:\n    path is String: \"\"\n");
    tree.write("Urdf/config.mivra", MivraTest::bundleConfigText("Urdf"));
    tree.write("Urdf/PackagePath.mivra", "PackagePath:\n    name is String: \"\"\n    path is String: \"\"\n");
    // The App bundle names the two bundles whose classes its models use.
    tree.write("App/config.mivra", MivraTest::bundleConfigText("App", {"Physics3D", "Urdf"}));
    // The mesh sits in a model of its own, Base, and the robot holds that as a field. The load
    // must thus build system, body and mesh as nested fields before the rewrite can find them.
    tree.write("App/Robot.mivra",
               "Base is Physics3D.Bodies.RigidBody:\n"
               "    visual is Physics3D.Charges.ExternalTriMeshGeometry\n"
               "    visual.path: \"package://arm/meshes/base.stl\"\n"
               "\n"
               "Robot is Physics3D.System:\n"
               "    arm is Urdf.PackagePath\n"
               "    arm.name: \"arm\"\n"
               "    arm.path: \"/opt/arm\"\n"
               "    base is Base\n");

    Mivra::Core::Api::MivraContext context({tree.root().string()});
    auto evaluatorContext = context.internal().evaluatorContext();
    Physics3D_register_factories(evaluatorContext.get());
    Urdf_register_factories(evaluatorContext.get());
    // Maps the model App::Robot to the watching class. Without this entry the cast below would
    // yield null, as the loader would have no reason to create that class.
    evaluatorContext->registerFactory("App::Robot", [] { return std::make_shared<WatchingSystem>(); });

    auto robot = std::dynamic_pointer_cast<WatchingSystem>(
        Mivra::Core::Api::loadModelFromFile(tree.path("App/Robot.mivra"), std::nullopt, context));
    // Stops here on failure, because the lines below dereference the robot.
    ASSERT_TRUE(robot);
    ASSERT_FALSE(context.hasErrors());
    auto visual = std::dynamic_pointer_cast<ExternalTriMeshGeometry>(
        robot->getDynamic("base").asObject()->getDynamic("visual").asObject());
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->path(), "/opt/arm/meshes/base.stl");
    // The final path alone would not show when it was written. The recorded one proves that the
    // package path, a field of the robot, ran before the robot's own onInit, so the solver works
    // with rewritten paths.
    EXPECT_EQ(robot->seen, "/opt/arm/meshes/base.stl");
}

}  // namespace
