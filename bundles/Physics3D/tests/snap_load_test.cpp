// End to end: a model of hinged links loaded through the API comes back assembled, with the
// placements the same assembly gets when it is built by hand.

#include "snap_harness.h"

#include "ContextErrors.h"

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Math/bundle.h"
#include "mivra/Physics/bundle.h"
#include "mivra/Physics3D/bundle.h"

#include <cstdlib>
#include <filesystem>

using namespace SnapTest;
using namespace Mivra::Core::Api;

namespace {

// The environment variable wins; without it the path is relative to the working directory, so the
// test then has to be started from the directory that contains tests/fixtures.
std::filesystem::path fixtures() {
    const char* dir = std::getenv("MIVRA_FIXTURES_DIR");
    return std::filesystem::path(dir ? dir : "tests/fixtures") / "snap";
}

// The object has to be a RigidBody with kinematics, as neither step is checked here.
std::shared_ptr<Transform> placementOf(const ObjectPtr& body) {
    return std::dynamic_pointer_cast<RigidBody>(body)->kinematics()->local_transform();
}

// The same arm, built with the harness.
std::vector<std::shared_ptr<RigidBody>> armByHand() {
    // Static, so the system, connectors and joints it keeps outlive the call, which returns only
    // the links.
    static Builder model;
    auto arm = model.system("Arm");
    auto ground = model.connector("ground", arm, vec(0, 0.5, 0));
    std::vector<std::shared_ptr<RigidBody>> links;
    std::vector<std::shared_ptr<MateConnector>> starts, tips;
    for (const char* name : {"l1", "l2", "l3"}) {
        auto link = model.body(name, arm);
        starts.push_back(model.connector("start", link, vec(0, 0, 0)));
        tips.push_back(model.connector("tip", link, vec(1, 0, 0)));
        links.push_back(link);
    }
    // h1 hangs l1 on the ground connector, h2 joins l1's tip to l2's start, and h3 joins l2's tip
    // to l3's start with its angle left at the default.
    model.joint("h1", arm, {ground, starts[0]}, 0.5);
    model.joint("h2", arm, {tips[0], starts[1]}, -0.25);
    model.joint("h3", arm, {tips[1], starts[2]});
    // Has to come after the last joint: the links are built without placements and get them from
    // this call.
    arm->triggerOnInit();
    return links;
}

}  // namespace

TEST(SnapLoad, LoadedModelComesBackAssembled) {
    MivraContext context({fixtures().string()});
    // The factories are registered with this context's evaluator before the load, which needs them
    // to create the model's objects.
    auto* evaluator = context.internal().evaluatorContext().get();
    Math_register_factories(evaluator);
    Physics_register_factories(evaluator);
    Physics3D_register_factories(evaluator);
    ObjectPtr arm = loadModelFromFile(fixtures() / "App" / "Arm.mivra", std::string("Arm"), context);
    ASSERT_TRUE(arm) << MivraTest::errorLinesOf(context);
    ASSERT_FALSE(context.hasErrors()) << MivraTest::errorLinesOf(context);
    ASSERT_TRUE(std::dynamic_pointer_cast<System>(arm));

    const auto byHand = armByHand();
    // The order matches the links returned by armByHand, since the loop pairs them by index.
    const char* names[] = {"l1", "l2", "l3"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        auto loaded = placementOf(arm->getDynamic(names[i]).asObject());
        auto expected = placementOf(byHand[i]);
        ASSERT_TRUE(loaded->position());
        ASSERT_TRUE(loaded->rotation());
        expectNear(loaded->position(), expected->position()->x(), expected->position()->y(),
                   expected->position()->z(), 1e-12);
        // The connectors keep their default main axis +z, so the links turn about z alone and w
        // and z describe the whole rotation.
        EXPECT_NEAR(loaded->rotation()->w(), expected->rotation()->w(), 1e-12);
        EXPECT_NEAR(loaded->rotation()->z(), expected->rotation()->z(), 1e-12);
    }
    // The first link hangs at the ground connector, turned by its initial angle; the second
    // starts at the first one's tip.
    auto l1 = placementOf(arm->getDynamic("l1").asObject());
    expectNear(l1->position(), 0, 0.5, 0, 1e-12);
    // A turn by an angle about z has w = cos(angle / 2) and z = sin(angle / 2), so twice the atan2
    // gives the angle back.
    EXPECT_NEAR(2 * std::atan2(l1->rotation()->z(), l1->rotation()->w()), 0.5, 1e-12);
    auto l2 = placementOf(arm->getDynamic("l2").asObject());
    // The tip (1, 0, 0) turned by 0.5 and moved up by 0.5 is about (0.878, 0.979, 0).
    expectNear(l2->position(), std::cos(0.5), 0.5 + std::sin(0.5), 0, 1e-12);
    // Both placements are relative to the arm, so the hinge angles add up: 0.5 - 0.25 = 0.25.
    EXPECT_NEAR(2 * std::atan2(l2->rotation()->z(), l2->rotation()->w()), 0.25, 1e-12);
}
