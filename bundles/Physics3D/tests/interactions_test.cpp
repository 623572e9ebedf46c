// Ranges, springs and motors, oriented dry friction, mate slack and surface-contact models.

#include "mivra/Physics3D/Interactions/RangeInteraction1DOF.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"
#include "mivra/Physics3D/Interactions/SurfaceContact/PatchElasticityDryFrictionModel.h"
#include "mivra/Physics/Charges/Material.h"
#include "mivra/Physics/Interactions/SurfaceContact/PatchElasticity.h"
#include "mivra/Physics/Interactions/Friction/DefaultDryFriction.h"
#include "mivra/Physics3D/Charges/Box.h"
#include "mivra/Physics3D/Interactions/Friction/DefaultGeometryOrientedDryFriction.h"
#include "mivra/Math/Vec3.h"

#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Physics3DTest;
namespace P3 = Mivra::Physics3D;

// Class names passed to create() start at "Physics3D::", whereas getTypeList() reports the same
// classes with "Mivra::" in front, so the two spellings can't be swapped.
const std::string I = "Physics3D::Interactions::";

// A type list runs from the root class down to the object's own class. Comparing whole lists means
// that adding, dropping or reordering a base class shows up here, not just a wrong final name.
TEST(Interactions, TypeLists) {
    const Names interaction1DOF = {"Mivra::Core::Object", "Mivra::Physics::Interactions::Interaction",
                                   "Mivra::Physics::Interactions::Interaction1DOF"};
    // Puts the shared Interaction1DOF ancestry in front of the given class names. For example,
    // with({"TorqueMotor"}) is a list of four names ending in
    // "Mivra::Physics3D::Interactions::TorqueMotor".
    auto with = [&](const Names& tail) { return chain(interaction1DOF, "Mivra::Physics3D::Interactions::", tail); };
    EXPECT_EQ(create(I + "RotationalRange")->getTypeList(), with({"RangeInteraction1DOF", "RotationalRange"}));
    EXPECT_EQ(create(I + "TorsionSpring")->getTypeList(), with({"SpringInteraction1DOF", "TorsionSpring"}));
    EXPECT_EQ(create(I + "RotationalVelocityMotor")->getTypeList(), with({"VelocityMotor", "RotationalVelocityMotor"}));
    EXPECT_EQ(create(I + "TorqueMotor")->getTypeList(), with({"TorqueMotor"}));
    // Friction models descend from Core::Object without passing through Interaction, so the shared
    // prefix doesn't fit and the list is spelled out. The chain starts in the Physics namespace
    // and moves to Physics3D at DefaultOrientedDryFriction.
    EXPECT_EQ(create(I + "Friction::BodyOrientedDryConeFriction")->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Interactions::Friction::DefaultFriction",
                     "Mivra::Physics::Interactions::Friction::DefaultDryFriction",
                     "Mivra::Physics3D::Interactions::Friction::DefaultOrientedDryFriction",
                     "Mivra::Physics3D::Interactions::Friction::DefaultBodyOrientedDryFriction",
                     "Mivra::Physics3D::Interactions::Friction::BodyOrientedDryConeFriction"}));
    EXPECT_EQ(create(I + "Slack::ConstantHingeSlack")->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics3D::Interactions::Slack::DefaultMateSlack",
                     "Mivra::Physics3D::Interactions::Slack::ConstantHingeSlack"}));
    EXPECT_EQ(create(I + "SurfaceContact::PointwiseElasticityDryFrictionModel")->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Interactions::SurfaceContact::Model",
                     "Mivra::Physics3D::Interactions::SurfaceContact::PointwiseElasticityDryFrictionModel"}));
}

// Declared entries are expected in sorted order, and classes that add no field of their own share
// one list with their base. A field added to a base class therefore has to be added to the shared
// list, and its row's object count checked too.
TEST(Interactions, ListingsOfNewObjects) {
    const Names range = {"charges", "damping", "deformation", "enabled", "end", "max_effort", "min_effort", "start"};
    // Nine entries but only two object fields, the two zero_speed_spring slots.
    // zero_speed_as_spring is a Bool and is not counted.
    const Names velocityMotor = {"charges", "desired_speed", "enabled", "gain", "max_effort", "min_effort",
                                 "zero_speed_as_spring", "zero_speed_spring_damping", "zero_speed_spring_deformation"};
    // The hinge and lock slacks have this fourth entry, along_main, which the cylindrical and
    // prismatic slacks lack. That is why their object counts are 4 and 3.
    const Names lockSlack = {"along_cross", "along_main", "along_normal", "around_all_axes"};
    const Names cylindricalSlack = {"along_cross", "along_normal", "around_all_axes"};
    const Names contact = {"adhesion", "damping", "friction", "material_1", "material_2", "normal_deformation",
                           "normal_restitution", "slack", "tangential_restitution"};
    // The oriented base class lists one object, primary_direction. The body and geometry variants
    // each add a reference object, which brings the count to 2.
    const Names bodyFriction = {"coefficient", "primary_direction", "reference_body", "secondary_coefficient"};
    const Names geometryFriction = {"coefficient", "primary_direction", "reference_geometry", "secondary_coefficient"};
    struct Case {
        std::string cls;
        Names entries;
        // Number of object-valued fields, not of entries. The charges list is not counted:
        // TorqueMotor has a charges entry and still expects 0.
        size_t objects;
    } cases[] = {
        {"RangeInteraction1DOF", range, 2},
        {"LinearRange", range, 2},
        {"RotationalRange", range, 2},
        {"SpringInteraction1DOF", {"charges", "damping", "deformation", "enabled", "max_effort", "min_effort"}, 2},
        {"LinearSpring", {"charges", "damping", "deformation", "enabled", "max_effort", "min_effort", "position"}, 2},
        {"TorsionSpring", {"angle", "charges", "damping", "deformation", "enabled", "max_effort", "min_effort"}, 2},
        {"VelocityMotor", velocityMotor, 2},
        {"LinearVelocityMotor", velocityMotor, 2},
        {"RotationalVelocityMotor", velocityMotor, 2},
        {"TorqueMotor", {"charges", "default_torque", "enabled", "max_effort", "min_effort"}, 0},
        {"Friction::DefaultOrientedDryFriction", {"coefficient", "primary_direction", "secondary_coefficient"}, 1},
        {"Friction::DefaultBodyOrientedDryFriction", bodyFriction, 2},
        {"Friction::BodyOrientedDryConeFriction", bodyFriction, 2},
        {"Friction::BodyOrientedDryScaleBoxFriction", bodyFriction, 2},
        {"Friction::DefaultGeometryOrientedDryFriction", geometryFriction, 2},
        {"Friction::GeometryOrientedDryConeFriction", geometryFriction, 2},
        {"Friction::GeometryOrientedDryScaleBoxFriction", geometryFriction, 2},
        {"Slack::DefaultMateSlack", {}, 0},
        {"Slack::ConstantHingeSlack", lockSlack, 4},
        {"Slack::ConstantLockSlack", lockSlack, 4},
        {"Slack::ConstantCylindricalSlack", cylindricalSlack, 3},
        {"Slack::ConstantPrismaticSlack", cylindricalSlack, 3},
        {"SurfaceContact::PatchElasticityDryFrictionModel", contact, 7},
        {"SurfaceContact::PointwiseElasticityDryFrictionModel", contact, 7},
    };
    // A fresh object is made for each row, so the dynamic field added at the end of one pass can't
    // leak into the next listing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        const auto object = create(I + c.cls);
        expectNewObjectLists(*object, c.entries, c.objects);
        set(*object, "extra", Any(1.0));
        // A name the class doesn't declare goes after the declared entries instead of being sorted
        // in. For RotationalRange "extra" would sort between "end" and "max_effort", yet it must
        // come last.
        EXPECT_EQ(entryNames(*object).back(), "extra");
    }
}

// Which class each object field keeps; a value of another class leaves it empty.
TEST(Interactions, ObjectFieldsKeepTheirClass) {
    // Many rows pair an accepted class with a near miss. The LinearSpring deformation keeps an
    // ElastoPlasticDeformation but refuses the more general DefaultDeformation, and reference_body
    // refuses the Physics body because it needs the Physics3D one.
    struct Case {
        std::string cls;
        const char* key;
        std::string value;
        // When false, the assignment must still return normally and the field must read as
        // undefined. A wrong class is dropped quietly; only a value that isn't an object at all
        // makes the assignment throw.
        bool kept;
    } cases[] = {
        {I + "RotationalRange", "damping", "Physics::Interactions::Damping::MechanicalDamping", true},
        {I + "RotationalRange", "deformation", "Physics::Interactions::Damping::MechanicalDamping", false},
        {I + "LinearSpring", "deformation", "Physics::Interactions::Deformation::DefaultDeformation", false},
        {I + "LinearSpring", "deformation", "Physics::Interactions::Deformation::ElastoPlasticDeformation", true},
        {I + "RotationalVelocityMotor", "zero_speed_spring_deformation",
         "Physics::Interactions::Deformation::RigidDeformation", false},
        {I + "Friction::DefaultOrientedDryFriction", "primary_direction", "Math::Vec2", false},
        {I + "Friction::DefaultBodyOrientedDryFriction", "reference_body", "Physics3D::Bodies::RigidBody", true},
        {I + "Friction::DefaultBodyOrientedDryFriction", "reference_body", "Physics3D::Charges::Box", false},
        {I + "Friction::DefaultBodyOrientedDryFriction", "reference_body", "Physics::Bodies::Body", false},
        {I + "Friction::GeometryOrientedDryConeFriction", "reference_geometry", "Physics3D::Charges::Box", true},
        {I + "Slack::ConstantHingeSlack", "around_all_axes", "Physics::Interactions::Slack::ConstantDistanceSlack", false},
        {I + "Slack::ConstantHingeSlack", "along_main", "Physics::Interactions::Slack::ConstantDistanceSlack", true},
        {I + "Slack::ConstantCylindricalSlack", "around_all_axes", "Physics::Interactions::Slack::ConstantAngleSlack", true},
        {I + "SurfaceContact::PatchElasticityDryFrictionModel", "normal_deformation",
         "Physics::Interactions::SurfaceContact::PointwiseElasticity", false},
        {I + "SurfaceContact::PatchElasticityDryFrictionModel", "normal_deformation",
         "Physics::Interactions::Deformation::ElasticDeformation", false},
        {I + "SurfaceContact::PointwiseElasticityDryFrictionModel", "normal_deformation",
         "Physics::Interactions::SurfaceContact::PointwiseElasticity", true},
        {I + "SurfaceContact::PatchElasticityDryFrictionModel", "friction", I + "Friction::BodyOrientedDryConeFriction", true},
        {I + "SurfaceContact::PatchElasticityDryFrictionModel", "friction", "Physics::Interactions::Friction::DefaultFriction",
         false},
        // Joints: friction takes any friction, slack any mate slack whatever the joint kind.
        {I + "Hinge", "friction", I + "Friction::GeometryOrientedDryScaleBoxFriction", true},
        {I + "Cylindrical", "friction_rotational", I + "Friction::BodyOrientedDryConeFriction", true},
        {I + "Prismatic", "slack", I + "Slack::ConstantHingeSlack", true},
        {I + "Hinge", "slack", I + "Slack::ConstantPrismaticSlack", true},
        {I + "Lock", "slack", I + "Slack::ConstantLockSlack", true},
        {I + "Hinge", "slack", "Physics::Interactions::Slack::ConstantDistanceSlack", false},
        // Signal inputs hold their own spring or motor class.
        {"Physics3D::Signals::LinearSpringPositionInput", "spring", I + "LinearSpring", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls + "." + c.key + " = " + c.value);
        // The class name is complete here, without the prefix being added, because the last row
        // lives under Physics3D::Signals and not under Interactions.
        const auto object = create(c.cls);
        const auto value = create(c.value);
        set(*object, c.key, obj(value));
        // The kept case compares with the very object that was assigned, so storing some other
        // object of the right class would not pass.
        if (c.kept)
            EXPECT_TRUE(holds(object->getDynamic(c.key), value));
        else
            EXPECT_TRUE(object->getDynamic(c.key).isUndefined());
    }
}

// An integer widens to Real on assignment, but there is no conversion from integer to Bool or from
// string to Real. Those two throw, and the message names the kind the field wanted.
TEST(Interactions, ScalarConversions) {
    struct Case {
        std::string cls;
        const char* key;
        Any value;
        const char* thrown;  // nullptr: stored, read back as Real 2.0
    } cases[] = {
        {"RotationalRange", "start", Any(std::int64_t{2}), nullptr},
        {"LinearRange", "end", Any(std::int64_t{2}), nullptr},
        {"RotationalVelocityMotor", "gain", Any(std::int64_t{2}), nullptr},
        {"Friction::DefaultOrientedDryFriction", "secondary_coefficient", Any(std::int64_t{2}), nullptr},
        {"TorqueMotor", "default_torque", Any(std::int64_t{2}), nullptr},
        {"RotationalVelocityMotor", "zero_speed_as_spring", Any(std::int64_t{1}), "Any does not represent a Bool"},
        {"LinearRange", "start", Any::fromString("low"), "Any does not represent a Real"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls + "." + c.key);
        const auto object = create(I + c.cls);
        // The exact message text is compared, so rewording an Any conversion error breaks these
        // rows.
        if (c.thrown)
            EXPECT_EQ(thrownBy([&] { set(*object, c.key, c.value); }), c.thrown);
        else {
            set(*object, c.key, c.value);
            // Rows without an expected error assign the integer 2, so one expected value serves
            // them all.
            EXPECT_EQ(object->getDynamic(c.key), Any(2.0));
        }
    }
}

// The bounds are deliberately reversed, with start 3.0 above end -1.0. The setters neither swap,
// clamp nor reject them, so code that reads a range can't assume start <= end.
TEST(Interactions, RangesStoreBoundsUnchanged) {
    // The typed getters start() and end() need the concrete class, hence the cast from the generic
    // object.
    auto range = std::dynamic_pointer_cast<P3::Interactions::RotationalRange>(create(I + "RotationalRange"));
    set(*range, "start", Any(3.0));
    set(*range, "end", Any(-1.0));
    EXPECT_EQ(range->start(), 3.0);
    EXPECT_EQ(range->end(), -1.0);
}

// Recorded objects write their label to the shared log when they are initialised, so the log shows
// the order in which the owner reaches its fields. That order is fixed by the class, not by the
// order of assignment or by the sorted listing.
TEST(Interactions, InitialisationOrders) {
    const auto log = newLog();
    auto friction = make<P3::Interactions::Friction::DefaultGeometryOrientedDryFriction>();
    set(*friction, "primary_direction", obj(recorded<Mivra::Math::Vec3>(log, "direction")));
    set(*friction, "reference_geometry", obj(recorded<P3::Charges::Box>(log, "geometry")));
    friction->triggerOnInit();
    // The second trigger must add nothing to the log, because an object that is already
    // initialised doesn't initialise its fields again.
    friction->triggerOnInit();
    // The geometry comes first although the direction was assigned first and its key sorts first.
    EXPECT_EQ(*log, (Names{"geometry", "direction"}));

    // Clearing the log lets the second half compare against its own labels only; without it the
    // two friction labels would still be at the front.
    log->clear();
    auto model = make<P3::Interactions::SurfaceContact::PatchElasticityDryFrictionModel>();
    set(*model, "material_1", obj(recorded<Mivra::Physics::Charges::Material>(log, "material_1")));
    set(*model, "friction", obj(recorded<Mivra::Physics::Interactions::Friction::DefaultDryFriction>(log, "friction")));
    set(*model, "normal_deformation",
        obj(recorded<Mivra::Physics::Interactions::SurfaceContact::PatchElasticity>(log, "deformation")));
    model->triggerOnInit();
    // The fields were assigned as material, friction, deformation and are initialised in the
    // reverse order. The slots left empty, such as damping and material_2, are passed over without
    // an entry.
    EXPECT_EQ(*log, (Names{"deformation", "friction", "material_1"}));
}

}  // namespace
