// Physics3D systems and the transform; a system without owner starts the assembly solver.
//
// Solver runs are observed through the solver's first trace line, "Snapping <name> ...", which
// every run writes once before anything else.

#include "mivra/Math/AffineTransform.h"
#include "mivra/Math/bundle.h"
#include "mivra/Physics3D/Bodies/Body.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/StructuralComponent.h"
#include "mivra/Physics3D/StructuralPlane.h"
#include "mivra/Physics3D/System.h"
#include "mivra/Physics3D/Transform.h"
#include "mivra/Core/EvaluatorContext.h"

#include "LogCapture.h"
#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Physics3DTest;
namespace P3 = Mivra::Physics3D;

// Counts the trace lines that begin with the solver's opening words since the capture was made or
// last cleared. Matching at position 0 leaves out messages that merely contain the word further
// on.
size_t solverRuns(const MivraTest::LogCapture& log) {
    size_t runs = 0;
    for (const auto& line : log.lines())
        if (line.level == spdlog::level::trace && line.message.rfind("Snapping ", 0) == 0) ++runs;
    return runs;
}

TEST(Systems, TypeLists) {
    EXPECT_EQ(make<P3::StructuralPlane>()->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::System", "Mivra::Physics3D::System",
                     "Mivra::Physics3D::StructuralComponent", "Mivra::Physics3D::StructuralPlane"}));
    EXPECT_EQ(make<P3::Transform>()->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Math::AffineTransform", "Mivra::Physics3D::Transform"}));
}

TEST(Systems, OnlyASystemWithoutOwnerRunsTheSolverOnce) {
    MivraTest::LogCapture log;
    auto system = make<P3::System>();
    system->setName("top");
    system->triggerOnInit();
    // The second trigger must add nothing: triggerOnInit runs onInit once per object, while the
    // direct call to onInit further down bypasses that guard.
    system->triggerOnInit();
    EXPECT_EQ(solverRuns(log), 1u);
    EXPECT_TRUE(log.contains("Snapping top "));

    // A direct call runs it again.
    system->onInit();
    EXPECT_EQ(solverRuns(log), 2u);

    log.clear();
    auto owner = make<P3::System>();
    auto owned = make<P3::System>();
    // The owner has to be set before the first trigger, because onInit looks at it to decide
    // whether to start the solver. With an owner, neither the trigger nor a direct call does.
    setOwner(*owned, owner);
    owned->triggerOnInit();
    owned->onInit();
    EXPECT_EQ(solverRuns(log), 0u);

    // A derived system without an owner behaves like a plain one, since it inherits the same start
    // of the solver.
    auto plane = make<P3::StructuralPlane>();
    plane->triggerOnInit();
    EXPECT_EQ(solverRuns(log), 1u);
}

TEST(Systems, ATreeRunsTheSolverOnceForItsRoot) {
    MivraTest::LogCapture log;
    auto root = make<P3::System>();
    root->setName("root");
    auto middle = make<P3::StructuralComponent>();
    auto leaf = make<P3::System>();
    // Ownership and field values are set separately here: the owner is what keeps middle and leaf
    // from starting the solver, while the fields are what make them part of root's tree. A run
    // started by either of them would raise the count above one.
    setOwner(*middle, root);
    setOwner(*leaf, middle);
    set(*middle, "leaf", obj(leaf));
    set(*root, "middle", obj(middle));
    root->triggerOnInit();
    EXPECT_EQ(solverRuns(log), 1u);
    EXPECT_TRUE(log.contains("Snapping root "));
}

// Interrupts the solver at its first trace line. spdlog hands exceptions that are not
// std::exception on to the caller of the log call, so this one leaves snap by unwinding.
struct SolverInterrupted {};

class InterruptingSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    // Runs under the lock that base_sink takes around it; that lock is released as the exception
    // unwinds, so the sink is not left locked.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string(msg.payload.begin(), msg.payload.end()).rfind("Snapping ", 0) == 0)
            throw SolverInterrupted{};
    }
    void flush_() override {}
};

TEST(Systems, AnExceptionFromTheSolverReachesTheCallerAndNothingIsKept) {
    auto system = make<P3::System>();
    auto transform = make<P3::Transform>();
    set(*system, "local_transform", obj(transform));
    // The counts are taken after the transform has been stored in the system, so they already
    // include that reference. Any growth later would be a reference left behind by the interrupted
    // run.
    const auto systemUses = system.use_count();
    const auto transformUses = transform.use_count();

    const auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("interrupting", std::make_shared<InterruptingSink>());
    // A new spdlog logger starts at info level and would drop the trace line before the sink could
    // see it, so no interruption would happen.
    logger->set_level(spdlog::level::trace);
    // The empty handler keeps spdlog's own error report out of the output of the run.
    logger->set_error_handler([](const std::string&) {});
    spdlog::set_default_logger(logger);
    bool interrupted = false;
    try {
        system->triggerOnInit();
    } catch (const SolverInterrupted&) {
        interrupted = true;
    }
    spdlog::set_default_logger(previous);

    // Without this check the counts below could match simply because the solver had never been
    // entered.
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(system.use_count(), systemUses);
    EXPECT_EQ(transform.use_count(), transformUses);
}

TEST(Systems, KinematicallyControlledKeepsPositions) {
    auto system = make<P3::System>();
    auto first = make<P3::Bodies::RigidBody>();
    auto second = make<P3::Bodies::RigidBody>();
    set(*system, "kinematically_controlled",
        arr({obj(first), obj(make<P3::Bodies::Body>()), obj(second)}));
    const auto list = system->kinematically_controlled();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], first);
    // Body is not a RigidBody, so its slot becomes null instead of being removed. The second rigid
    // body stays at index 2, and the dynamic view shows the gap as undefined.
    EXPECT_EQ(list[1], nullptr);
    EXPECT_EQ(list[2], second);
    EXPECT_EQ(kinds(system->getDynamic("kinematically_controlled")),
              (std::vector<AnyType>{AnyType::Object, AnyType::Undefined, AnyType::Object}));

    EXPECT_EQ(thrownBy([&] { set(*system, "kinematically_controlled", Any(1.5)); }),
              "Any does not represent an Array");
    // Unlike a failed assignment to an object field, this one does not restore the old value: the
    // list is emptied before the error is thrown.
    EXPECT_TRUE(system->kinematically_controlled().empty());

    EXPECT_EQ(thrownBy([&] { set(*system, "kinematically_controlled", arr({obj(first), Any(1.0)})); }),
              "Any does not represent an Object");
    // The elements are stored one by one, so the first body is already in the list when the second
    // element, a number, throws.
    EXPECT_EQ(system->kinematically_controlled().size(), 1u);
}

TEST(Systems, ListingsAndTransformClass) {
    auto system = make<P3::System>();
    set(*system, "extra", Any(1.0));
    EXPECT_EQ(entryNames(*system), (Names{"kinematically_controlled", "local_transform", "extra"}));
    // The single null is the unset local_transform. Neither the array nor the dynamic Real counts
    // as an object field.
    EXPECT_EQ(objectFields(*system), (std::vector<ObjectPtr>{nullptr}));

    auto transform = make<P3::Transform>();
    set(*system, "local_transform", obj(transform));
    EXPECT_EQ(system->local_transform(), transform);
    set(*system, "local_transform", obj(make<Mivra::Math::AffineTransform>()));
    // A plain AffineTransform is an object of the wrong class, so the field is cleared without an
    // error and the earlier transform is gone. A number, tried below, throws and leaves the field
    // as it was.
    EXPECT_EQ(system->local_transform(), nullptr);
    set(*system, "local_transform", obj(transform));
    EXPECT_EQ(thrownBy([&] { set(*system, "local_transform", Any(1.0)); }),
              "Any does not represent an Object");
    EXPECT_EQ(system->local_transform(), transform);

    EXPECT_EQ(entryNames(*transform), (Names{"position", "rotation"}));
    EXPECT_EQ(objectFields(*transform).size(), 2u);
}

TEST(Systems, TransformConsultsOnlyItsOwnMethodTable) {
    Mivra::Core::EvaluatorContext context;
    // The Math factories are registered in a live context, and the lookup of "inverse" still
    // fails. The log capture is made after this step, so it sees nothing that registration may
    // write.
    Math_register_factories(&context);
    MivraTest::LogCapture log;
    auto transform = make<P3::Transform>();
    EXPECT_TRUE(transform->callDynamic("inverse", {}).isUndefined());
    // A missing method is no exception: the call gives undefined and writes a single error line.
    EXPECT_EQ(log.count(spdlog::level::err, "inverse was not found and will return Any::Undefined"), 1u);
}

}  // namespace
