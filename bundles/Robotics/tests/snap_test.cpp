// Every Robotics system without owner runs the assembly solver once, after its fields; one with
// an owner never. Solver runs are observed through the solver's first trace line,
// "Snapping <name> ...", which every run writes once.

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Math/bundle.h"
#include "mivra/Physics/bundle.h"
#include "mivra/Physics1D/bundle.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/bundle.h"
#include "mivra/Robotics/EndEffectors/SuctionCup.h"
#include "mivra/Robotics/Joints/HingeJoint.h"
#include "mivra/Robotics/Robots/SixAxisSerialManipulator.h"
#include "mivra/Robotics/bundle.h"

#include "LogCapture.h"
#include "RoboticsTest.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace RoboticsTest;

// Counts solver runs in captured log lines, which lets the tests tell a root system, snapped once,
// from an owned one, not snapped at all. A line counts when it has trace level and begins with
// "Snapping ". The tests start or clear the capture just before the initialisation they want to
// measure, since the count covers whatever the capture holds. They go from single systems over a
// tree built by hand to a model loaded from text.
size_t solverRuns(const MivraTest::LogCapture& log) {
    size_t runs = 0;
    for (const auto& line : log.lines())
        if (line.level == spdlog::level::trace && line.message.rfind("Snapping ", 0) == 0) ++runs;
    return runs;
}

// Holds a maker and not an object, because the test needs two fresh systems per row: one without
// owner and one owned by the first.
struct SystemRow {
    const char* name;
    std::function<ObjectPtr()> make;
};

const SystemRow kSystems[] = {
    {"hinge joint", make<Mivra::Robotics::Joints::HingeJoint>},
    {"manipulator", make<Mivra::Robotics::Robots::SixAxisSerialManipulator>},
    {"suction cup", make<Mivra::Robotics::EndEffectors::SuctionCup>},
};

TEST(RoboticsSnap, ASystemWithoutOwnerSnapsOnceAfterItsFields) {
    for (const auto& row : kSystems) {
        SCOPED_TRACE(row.name);
        const auto system = row.make();
        // The name is set before initialisation because the solver writes it into its line, which
        // is checked below.
        system->setName("top");
        // The solver's line comes after the field objects were initialised.
        std::vector<std::string> order;
        auto field = std::make_shared<Recording<Mivra::Core::Object>>(order, "field");
        system->setDynamic("extra", object(field));
        MivraTest::LogCapture log;
        system->triggerOnInit();
        // The second trigger must change nothing: one solver run and one "field" entry are
        // expected after both.
        system->triggerOnInit();
        EXPECT_EQ(solverRuns(log), 1u);
        EXPECT_TRUE(log.contains("Snapping top "));
        EXPECT_EQ(order, std::vector<std::string>{"field"});

        // Drops the run of the first system, so that the zero below speaks for the owned one
        // alone.
        log.clear();
        const auto owned = row.make();
        // The owner has to be in place before triggerOnInit, as it decides whether the solver
        // runs.
        Mivra::Core::ObjectInternal::setOwner(*owned, system);
        owned->triggerOnInit();
        EXPECT_EQ(solverRuns(log), 0u);
    }
}

TEST(RoboticsSnap, AManipulatorSnapsAsTheRootOfItsTree) {
    auto manipulator = std::make_shared<Mivra::Robotics::Robots::SixAxisSerialManipulator>();
    auto joint = std::make_shared<Mivra::Robotics::Joints::HingeJoint>();
    // Storing the joint in a field and giving it an owner are separate steps. With the owner set,
    // the joint does not snap itself, so two systems give one run and not two.
    Mivra::Core::ObjectInternal::setOwner(*joint, manipulator);
    manipulator->setDynamic("joint1", object(joint));
    MivraTest::LogCapture log;
    manipulator->triggerOnInit();
    EXPECT_EQ(solverRuns(log), 1u);
}

TEST(RoboticsSnap, ALoadedManipulatorIsSnappedOnceAsTheRoot) {
    MivraTest::TempTree tree;
    tree.write("Robotics/config.mivra", MivraTest::bundleConfigText("Robotics"));
    tree.write("Robotics/Joints/Joints.mivra",
               "HingeJoint:\n"
               "    stiffness is Real: 1\n");
    tree.write("Robotics/Robots/Robots.mivra",
               "SixAxisSerialManipulator:\n"
               "    joint1 is Robotics.Joints.HingeJoint\n"
               "    joint2 is Robotics.Joints.HingeJoint\n");
    Mivra::Core::Api::MivraContext context({tree.root().string()});
    // The factories go in before the load, so that the models become objects of the C++ classes.
    // The type list checks below depend on it.
    auto* registry = context.internal().evaluatorContext().get();
    Math_register_factories(registry);
    Physics_register_factories(registry);
    Physics1D_register_factories(registry);
    Physics3D_register_factories(registry);
    Robotics_register_factories(registry);

    // Loading initialises the model too, so the capture must already be open.
    MivraTest::LogCapture log;
    const auto root = Mivra::Core::Api::loadModelFromFile(tree.path("Robotics/Robots/Robots.mivra"),
                                                          std::string("SixAxisSerialManipulator"), context);
    ASSERT_TRUE(root);
    EXPECT_TRUE(context.getErrors().empty());
    EXPECT_EQ(root->getTypeList().back(), "Mivra::Robotics::Robots::SixAxisSerialManipulator");
    const auto joint = root->getDynamic("joint2");
    ASSERT_TRUE(joint.isObject());
    EXPECT_EQ(joint.asObject()->getTypeList().back(), "Mivra::Robotics::Joints::HingeJoint");
    // Three systems were loaded, the manipulator and its two joints, yet the solver ran for the
    // root alone.
    EXPECT_EQ(solverRuns(log), 1u);
}

}  // namespace
