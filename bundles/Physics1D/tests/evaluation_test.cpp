// Models of the physics bundles evaluated by the language core with the Math, Physics and
// Physics1D registrations in its context: typed objects, narrowed fields, static and member
// method calls. The bundles' model declarations are written to a temporary directory, since the
// standard bundles ship no model text.

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Error.h"
#include "mivra/Math/bundle.h"
#include "mivra/Physics/Signals/Output.h"
#include "mivra/Physics/Signals/ValueOutputSignal.h"
#include "mivra/Physics/bundle.h"
#include "mivra/Physics1D/Bodies/Inertia.h"
#include "mivra/Physics1D/Bodies/RotationalBody.h"
#include "mivra/Physics1D/Bodies/RotationalKinematics.h"
#include "mivra/Physics1D/bundle.h"

#include "ContextErrors.h"
#include "PhysicsTest.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace PhysicsTest;
using Mivra::Core::Api::MivraContext;
using MivraTest::bundleConfigText;
using MivraTest::errorLinesOf;
using MivraTest::TempTree;

// Four bundle trees are written by the constructor, so a test has them on disk as soon as it
// declares this object: Math, Physics on top of it, Physics1D on top of Physics, and App, which
// uses the other three. A test declares it before the context that loads from the tree; locals are
// destroyed in reverse order, so the tree then outlives the context.
struct Bundles {
    TempTree tree;
    Bundles() {
        tree.write("Math/config.mivra", bundleConfigText("Math"));
        // The methods in these texts are signatures without bodies. The values they give in a
        // model therefore have to come from the C++ methods the bundles register.
        tree.write("Math/Vec3.mivra",
                   "Vec3:\n"
                   "    x is Real: 0.0\n"
                   "    y is Real: 0.0\n"
                   "    z is Real: 0.0\n"
                   "    static fn fromXYZ(x: Real, y: Real, z: Real) -> Vec3\n");
        tree.write("Physics/config.mivra", bundleConfigText("Physics", {"Math"}));
        tree.write("Physics/Bodies/Bodies.mivra",
                   "Inertia\n"
                   "Kinematics\n"
                   "Body:\n"
                   "    inertia is Inertia\n"
                   "    kinematics is Kinematics\n");
        tree.write("Physics/Signals/Signals.mivra",
                   "Value\n"
                   "RealValue is Value:\n"
                   "    value is Real: 0.0\n"
                   "AngleValue is RealValue:\n"
                   "    static fn create(value: Real) -> AngleValue\n"
                   "Output:\n"
                   "    type is Int: 0\n"
                   "OutputSignal:\n"
                   "    source is Output\n"
                   "ValueOutputSignal is OutputSignal:\n"
                   "    value is Value\n"
                   "    static fn fromAngle(v: Real, source: Output) -> ValueOutputSignal\n"
                   "    fn asAngle() -> Real\n");
        tree.write("Physics1D/config.mivra", bundleConfigText("Physics1D", {"Physics"}));
        // A field line with "becomes" redeclares an inherited field with a narrower type.
        // Kinematics has only a velocity here, so the angle that Drive sets below fits because
        // RotationalBody narrows its kinematics to RotationalKinematics.
        tree.write("Physics1D/Bodies/Bodies.mivra",
                   "Inertia is Physics.Bodies.Inertia:\n"
                   "    inertia is Real: 1.0\n"
                   "Kinematics is Physics.Bodies.Kinematics:\n"
                   "    velocity is Real: 0.0\n"
                   "RotationalKinematics is Kinematics:\n"
                   "    angle is Real: 0.0\n"
                   "Body is Physics.Bodies.Body:\n"
                   "    inertia becomes Inertia\n"
                   "    kinematics becomes Kinematics\n"
                   "RotationalBody is Body:\n"
                   "    kinematics becomes RotationalKinematics\n");
        tree.write("App/config.mivra", bundleConfigText("App", {"Physics1D", "Physics", "Math"}));
        // The fields depend on each other: signal takes port as an argument and angle calls a
        // method on signal, so 0.5 passes through a static call and comes back from a member call.
        // The shaft sets nothing but its angle, which leaves its inertia to the declared defaults.
        tree.write("App/Drive.mivra",
                   "Drive:\n"
                   "    shaft is Physics1D.Bodies.RotationalBody:\n"
                   "        kinematics:\n"
                   "            angle: 0.25\n"
                   "    port is Physics.Signals.Output:\n"
                   "        type: 4\n"
                   "    signal is Physics.Signals.ValueOutputSignal: Physics.Signals.ValueOutputSignal.fromAngle(0.5, port)\n"
                   "    angle is Real: signal.asAngle()\n");
    }
};

TEST(PhysicsEvaluation, ModelsBecomeTypedObjectsThroughTheRegistrations) {
    Bundles bundles;
    MivraContext context({bundles.tree.root().string()});
    auto* evaluatorContext = context.internal().evaluatorContext().get();
    // The factories are entered before the model is loaded, because the casts further down succeed
    // only if evaluation created the bundles' C++ classes.
    Math_register_factories(evaluatorContext);
    Physics_register_factories(evaluatorContext);
    Physics1D_register_factories(evaluatorContext);

    const ObjectPtr drive = Mivra::Core::Api::loadModelFromFile(bundles.tree.path("App/Drive.mivra"), std::nullopt, context);
    // Loading may give a null pointer, and the checks below dereference drive, so this one has to
    // stop the test. The context's error lines are printed as the reason.
    ASSERT_TRUE(drive) << errorLinesOf(context);
    EXPECT_FALSE(context.hasErrors()) << errorLinesOf(context);

    // The cast to the C++ class fails for an object of a general type, so it tells a typed shaft
    // from one that merely has the right fields.
    const auto shaft = std::dynamic_pointer_cast<Mivra::Physics1D::Bodies::RotationalBody>(drive->getDynamic("shaft").asObject());
    ASSERT_TRUE(shaft);
    ASSERT_TRUE(shaft->kinematics());
    EXPECT_EQ(shaft->kinematics()->angle(), 0.25);
    ASSERT_TRUE(shaft->inertia());
    // The 1.0 comes from the declaration in the model text. An Inertia made directly in C++ starts
    // at 0.0, so this shows that the model's default was written into the typed field.
    EXPECT_EQ(shaft->inertia()->inertia(), 1.0);

    const auto signal = std::dynamic_pointer_cast<Mivra::Physics::Signals::ValueOutputSignal>(drive->getDynamic("signal").asObject());
    ASSERT_TRUE(signal);
    // The port handed to fromAngle must arrive as the signal's source and equal the model's own
    // port field, with the type 4 set there.
    EXPECT_EQ(object(signal->source()), drive->getDynamic("port"));
    EXPECT_EQ(signal->source()->type(), 4);
    EXPECT_EQ(drive->getDynamic("angle"), Any(0.5));
}

}  // namespace
