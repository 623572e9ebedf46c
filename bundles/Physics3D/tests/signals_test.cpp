// Signal ports bound to joints, bodies, springs, motors and mate connectors.

#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Charges/MateConnector.h"

#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Physics3DTest;
namespace P3 = Mivra::Physics3D;

// Creates each signal port by class name and checks it through its dynamic fields. A table of
// ports drives the common case: an unset field, an object the field keeps, values that throw, and
// an object of another class that empties the field. Mate connector outputs get their own tests
// because they hold two objects, source and relative_to. The initialisation tests share one log
// between recorded objects, so that a repeated initialisation would show up as an extra entry.
const std::string S = "Physics3D::Signals::";
const std::string I = "Physics3D::Interactions::";

struct Port {
    std::string cls;
    std::string field;
    std::string kept;     // a class the field keeps
    std::string dropped;  // a class it stores empty
    // Selects the expected entry names: an input also lists reference_id, while an output has just
    // its object field and type.
    bool input;
};

// The kept class is a variant such as ElasticHinge or the class the field asks for, and the
// dropped class is a close neighbour. A rigid_body field, for example, keeps a RigidBody but
// stores a plain Body as empty.
const Port ports[] = {
    {"HingeAngleOutput", "hinge", I + "ElasticHinge", I + "Prismatic", false},
    {"HingeAngularVelocityOutput", "hinge", I + "DampedElasticHinge", I + "Cylindrical", false},
    {"PrismaticPositionOutput", "prismatic", I + "DampedElasticPrismatic", I + "Hinge", false},
    {"PrismaticVelocityOutput", "prismatic", I + "ElasticPrismatic", I + "Lock", false},
    {"RigidBodyPositionOutput", "rigid_body", "Physics3D::Bodies::RigidBody", "Physics3D::Bodies::Body", false},
    {"RigidBodyRPYOutput", "rigid_body", "Physics3D::Bodies::RigidBody", "Physics3D::Bodies::Body", false},
    {"RigidBodyVelocityOutput", "rigid_body", "Physics3D::Bodies::RigidBody", "Physics3D::Bodies::Body", false},
    {"LinearSpringPositionInput", "spring", I + "LinearSpring", I + "TorsionSpring", true},
    {"TorsionSpringAngleInput", "spring", I + "TorsionSpring", I + "LinearSpring", true},
    {"LinearVelocityMotorVelocityInput", "motor", I + "LinearVelocityMotor", I + "RotationalVelocityMotor", true},
    {"RotationalVelocityMotorVelocityInput", "motor", I + "RotationalVelocityMotor", I + "LinearVelocityMotor", true},
    {"TorqueMotorTorqueInput", "motor", I + "TorqueMotor", I + "RotationalVelocityMotor", true},
};

TEST(Signals, TypeLists) {
    // The list runs from the root type to the class itself, and its names carry the Mivra:: prefix
    // that the names given to create leave out.
    EXPECT_EQ(create(S + "TorqueMotorTorqueInput")->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Signals::Input",
                     "Mivra::Physics3D::Signals::TorqueMotorTorqueInput"}));
    EXPECT_EQ(create(S + "RigidBodyRPYOutput")->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Signals::Output", "Mivra::Physics3D::Signals::RigidBodyRPYOutput"}));
    EXPECT_EQ(create(S + "MateConnector::PositionOutput")->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Signals::Output",
                     "Mivra::Physics3D::Signals::MateConnector::Output",
                     "Mivra::Physics3D::Signals::MateConnector::PositionOutput"}));
}

TEST(Signals, PortsOfJointsBodiesSpringsAndMotors) {
    for (const auto& port : ports) {
        SCOPED_TRACE(port.cls);
        const auto signal = create(S + port.cls);
        // An unset field reads as undefined but still counts as one null entry in objectFields, so
        // the list is not empty.
        EXPECT_TRUE(signal->getDynamic(port.field).isUndefined());
        EXPECT_EQ(objectFields(*signal), (std::vector<ObjectPtr>{nullptr}));
        if (!port.input) {
            EXPECT_EQ(entryNames(*signal), (Names{port.field, "type"}));
            EXPECT_TRUE(signal->getDynamic("reference_id").isUndefined());
        } else if (port.field == "spring") {
            EXPECT_EQ(entryNames(*signal), (Names{"reference_id", "spring", "type"}));
            EXPECT_EQ(signal->getDynamic("reference_id"), Any::fromString(""));
        } else {
            EXPECT_EQ(entryNames(*signal), (Names{"motor", "reference_id", "type"}));
        }

        const auto kept = create(port.kept);
        set(*signal, port.field, obj(kept));
        // An accepted object has to be in place before the failing writes below, since they check
        // that the old value survives.
        EXPECT_TRUE(holds(signal->getDynamic(port.field), kept));
        // A number and an undefined value both throw and leave the field as it was. An object of
        // the wrong class behaves differently: it does not throw, and it replaces the kept object
        // with nothing.
        for (Any wrong : {Any(1.0), Any()}) {
            EXPECT_EQ(thrownBy([&] { set(*signal, port.field, wrong); }), "Any does not represent an Object");
            EXPECT_TRUE(holds(signal->getDynamic(port.field), kept));
        }
        set(*signal, port.field, obj(create(port.dropped)));
        EXPECT_TRUE(signal->getDynamic(port.field).isUndefined());
    }
}

TEST(Signals, UndeclaredNamesAreDynamic) {
    const auto input = create(S + "TorsionSpringAngleInput");
    set(*input, "angle", Any(1.0));
    // The declared names come first, in alphabetical order, and the name added at run time follows
    // them, even though "angle" would sort before "reference_id".
    EXPECT_EQ(entryNames(*input), (Names{"reference_id", "spring", "type", "angle"}));
    const auto output = create(S + "MateConnector::PositionOutput");
    set(*output, "position", Any(1.0));
    EXPECT_EQ(entryNames(*output), (Names{"relative_to", "source", "type", "position"}));
}

TEST(Signals, TwoSignalsInitialiseTheirHingeOnce) {
    const auto log = newLog();
    const auto hinge = recorded<P3::Interactions::Hinge>(log, "hinge");
    const auto angle = create(S + "HingeAngleOutput");
    const auto velocity = create(S + "HingeAngularVelocityOutput");
    set(*angle, "hinge", obj(hinge));
    set(*velocity, "hinge", obj(hinge));
    // Both signals pass initialisation on to the same hinge. The log holds one entry after the two
    // calls, so the second call must find the hinge already initialised.
    angle->triggerOnInit();
    velocity->triggerOnInit();
    EXPECT_EQ(*log, Names{"hinge"});
}

TEST(Signals, PortsInPhysicsSignals) {
    const auto signal = create("Physics::Signals::OutputSignal");
    // One plain output and one mate connector output show that the source field accepts both
    // families of output.
    for (const char* cls : {"HingeAngleOutput", "MateConnector::Velocity3DOutput"}) {
        const auto output = create(S + cls);
        set(*signal, "source", obj(output));
        EXPECT_TRUE(holds(signal->getDynamic("source"), output));
    }
    set(*signal, "source", obj(create(S + "TorqueMotorTorqueInput")));
    // An input is no valid source, so storing it clears the output left there by the loop.
    EXPECT_TRUE(signal->getDynamic("source").isUndefined());
}

TEST(Signals, MateConnectorOutputs) {
    const auto output = create(S + "MateConnector::PositionOutput");
    EXPECT_TRUE(output->getDynamic("source").isUndefined());
    // The two nulls stand for source and relative_to, which are listed even while unset.
    EXPECT_EQ(objectFields(*output), (std::vector<ObjectPtr>{nullptr, nullptr}));
    // The output is reused across the classes, so each pass also replaces the connector stored by
    // the pass before.
    for (const char* cls : {"AdaptiveMateConnector", "RedirectedMateConnector", "StructuralPlanarConnector", "World"}) {
        SCOPED_TRACE(cls);
        const auto connector = create(std::string("Physics3D::Charges::") + cls);
        set(*output, "source", obj(connector));
        EXPECT_TRUE(holds(output->getDynamic("source"), connector));
    }
    set(*output, "source", obj(create("Physics::Charges::Charge")));
    EXPECT_TRUE(output->getDynamic("source").isUndefined());
}

TEST(Signals, OneConnectorInBothFieldsIsListedTwiceAndInitialisedOnce) {
    const auto log = newLog();
    const auto connector = recorded<P3::Charges::MateConnector>(log, "connector");
    const auto both = create(S + "MateConnector::RPYOutput");
    set(*both, "source", obj(connector));
    set(*both, "relative_to", obj(connector));
    // objectFields reports fields, not distinct objects, so a caller that walks it may meet the
    // same connector twice.
    EXPECT_EQ(objectFields(*both), (std::vector<ObjectPtr>{connector, connector}));
    both->triggerOnInit();
    EXPECT_EQ(*log, Names{"connector"});

    // With source left unset, relative_to alone must still pass on initialisation. The log is
    // shared with the first half, so "connector" stays as its first entry.
    const auto other = recorded<P3::Charges::MateConnector>(log, "relative_to");
    const auto only = create(S + "MateConnector::Acceleration3DOutput");
    set(*only, "relative_to", obj(other));
    only->triggerOnInit();
    EXPECT_EQ(*log, (Names{"connector", "relative_to"}));
}

}  // namespace
