// Mates, joints and the lock: which submodel each slot keeps at each level, the connectors list,
// scalar conversions, listings and initialisation order.

#include "mivra/Physics/Charges/Charge.h"
#include "mivra/Physics/Interactions/Friction/DefaultFriction.h"
#include "mivra/Physics/Interactions/Interaction.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics3D/Charges/Box.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Charges/World.h"
#include "mivra/Physics3D/Interactions/Breakableness/DefaultHingeBreakableness.h"
#include "mivra/Physics3D/Interactions/DampedElasticPrismatic.h"
#include "mivra/Physics3D/Interactions/Damping/DefaultHingeDamping.h"
#include "mivra/Physics3D/Interactions/Damping/LockMechanicalDamping.h"
#include "mivra/Physics3D/Interactions/Damping/PrismaticMechanicalDamping.h"
#include "mivra/Physics3D/Interactions/Deformation/DefaultHingeDeformation.h"
#include "mivra/Physics3D/Interactions/Deformation/PrismaticElasticityDeformation.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/Lock.h"
#include "mivra/Physics3D/Interactions/Mate.h"
#include "mivra/Physics3D/Interactions/Slack/DefaultMateSlack.h"

#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Physics3DTest;
namespace P3 = Mivra::Physics3D;

const std::string I = "Physics3D::Interactions::";

// The charges test runs once per name in this list. A new joint class gets that coverage only when
// it is added here.
const Names jointKeys = {"Mate", "Hinge", "ElasticHinge", "DampedElasticHinge", "Prismatic",
                         "ElasticPrismatic", "DampedElasticPrismatic", "Cylindrical", "Lock"};

// Creates a joint by its short name. The cast yields null for a class that isn't a Mate, and
// callers dereference the result unchecked, so pass only names of Mate classes.
std::shared_ptr<P3::Interactions::Mate> joint(const std::string& name) {
    return std::dynamic_pointer_cast<P3::Interactions::Mate>(create(I + name));
}

// The hinge variants stack up: DampedElasticHinge is an ElasticHinge, which is a Hinge.
// Cylindrical and Lock sit directly below Mate, so they inherit nothing from Hinge.
TEST(Joints, TypeLists) {
    const Names mate = {"Mivra::Core::Object", "Mivra::Physics::Interactions::Interaction",
                        "Mivra::Physics3D::Interactions::Mate"};
    auto with = [&](const Names& tail) { return chain(mate, "Mivra::Physics3D::Interactions::", tail); };
    EXPECT_EQ(joint("DampedElasticHinge")->getTypeList(), with({"Hinge", "ElasticHinge", "DampedElasticHinge"}));
    EXPECT_EQ(joint("Lock")->getTypeList(), with({"Lock"}));
    EXPECT_EQ(joint("Cylindrical")->getTypeList(), with({"Cylindrical"}));
}

// Which class each submodel slot accepts, level by level; a value of another class empties it.
TEST(Joints, SubmodelSlotsAcceptTheirMostDerivedClass) {
    // A slot narrows only at the level that needs it. ElasticHinge demands a
    // HingeElasticityDeformation but still takes a DefaultHingeDamping; DampedElasticHinge is the
    // level that also demands a HingeMechanicalDamping. Mate itself takes submodels of different
    // joint kinds.
    struct Case {
        const char* joint;
        const char* key;
        std::string value;
        bool kept;
    } cases[] = {
        {"Mate", "damping", "Damping::DefaultHingeDamping", true},
        {"Hinge", "damping", "Damping::DefaultHingeDamping", true},
        {"ElasticHinge", "damping", "Damping::DefaultHingeDamping", true},
        {"DampedElasticHinge", "damping", "Damping::DefaultHingeDamping", false},
        {"Prismatic", "damping", "Damping::DefaultHingeDamping", false},
        {"Cylindrical", "damping", "Damping::DefaultHingeDamping", false},
        {"Lock", "damping", "Damping::DefaultHingeDamping", false},
        {"Hinge", "damping", "Damping::HingeMechanicalDamping", true},
        {"DampedElasticHinge", "damping", "Damping::HingeMechanicalDamping", true},
        {"DampedElasticPrismatic", "damping", "Damping::DefaultPrismaticDamping", false},
        {"DampedElasticPrismatic", "damping", "Damping::PrismaticMechanicalDamping", true},
        {"Cylindrical", "damping", "Damping::CylindricalMechanicalDamping", true},
        {"Lock", "damping", "Damping::LockMechanicalDamping", true},
        {"Mate", "deformation", "Deformation::DefaultLockDeformation", true},
        {"Hinge", "deformation", "Deformation::DefaultHingeDeformation", true},
        {"ElasticHinge", "deformation", "Deformation::DefaultHingeDeformation", false},
        {"ElasticHinge", "deformation", "Deformation::HingeElasticityDeformation", true},
        {"DampedElasticHinge", "deformation", "Deformation::HingeElasticityDeformation", true},
        {"ElasticPrismatic", "deformation", "Deformation::PrismaticElasticityDeformation", true},
        {"ElasticPrismatic", "deformation", "Deformation::DefaultPrismaticDeformation", false},
        {"Cylindrical", "deformation", "Deformation::DefaultHingeDeformation", false},
        {"Lock", "deformation", "Deformation::LockElasticityDeformation", true},
        {"Hinge", "breakableness", "Breakableness::HingeLimitStressBreakablenessBreakableness", true},
        {"DampedElasticHinge", "breakableness", "Breakableness::DefaultHingeBreakableness", true},
        {"Hinge", "breakableness", "Breakableness::PrismaticLimitStressBreakablenessBreakableness", false},
        {"Prismatic", "breakableness", "Breakableness::PrismaticLimitStressBreakablenessBreakableness", true},
        {"Cylindrical", "breakableness", "Breakableness::DefaultCylindricalBreakableness", true},
        {"Lock", "breakableness", "Breakableness::DefaultLockBreakableness", true},
        {"Lock", "breakableness", "Breakableness::DefaultHingeBreakableness", false},
        {"Mate", "slack", "Slack::DefaultMateSlack", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.joint) + "." + c.key + " = " + c.value);
        // The pointer's static type is Mate for each row, so a refusal has to come from the
        // object's own class through virtual dispatch. If an override were lost, Mate's wider rule
        // would apply and the refused rows would fail.
        auto mate = joint(c.joint);
        const auto value = create(I + c.value);
        set(*mate, c.key, obj(value));
        // Reading goes through the same dynamic key as writing, so each row checks both directions
        // of one slot.
        const Any read = mate->getDynamic(c.key);
        if (c.kept) {
            EXPECT_TRUE(holds(read, value));
        } else {
            EXPECT_TRUE(read.isUndefined());
        }
    }
}

// A joint that narrows a slot still has one stored value behind it. The narrowed getter and Mate's
// getter must agree, both after an accepted value and after a refused one.
TEST(Joints, NarrowedAndMateReadsShareOneSlot) {
    auto hinge = std::dynamic_pointer_cast<P3::Interactions::Hinge>(joint("DampedElasticHinge"));
    auto damping = create(I + "Damping::HingeMechanicalDamping");
    set(*hinge, "damping", obj(damping));
    EXPECT_EQ(hinge->damping(), damping);
    // The qualified name picks Mate's own getter, which the getter of the derived class would
    // otherwise hide.
    EXPECT_EQ(hinge->P3::Interactions::Mate::damping(), damping);

    auto lock = std::dynamic_pointer_cast<P3::Interactions::Lock>(joint("Lock"));
    set(*lock, "damping", obj(make<P3::Interactions::Damping::DefaultHingeDamping>()));
    // A hinge damping is not a lock damping, so it is refused. Mate alone would have accepted it,
    // and the next check makes sure it did not stay behind in the base slot.
    EXPECT_EQ(lock->damping(), nullptr);
    EXPECT_EQ(lock->P3::Interactions::Mate::damping(), nullptr);
    // Empty slots still take a place in the list of object fields. The four nulls stand for
    // breakableness, damping, deformation and slack.
    EXPECT_EQ(objectFields(*lock), (std::vector<ObjectPtr>(4, nullptr)));

    auto lockDamping = make<P3::Interactions::Damping::LockMechanicalDamping>();
    set(*lock, "damping", obj(lockDamping));
    EXPECT_EQ(lock->damping(), lockDamping);
    EXPECT_EQ(lock->P3::Interactions::Mate::damping(), lockDamping);
    // Two kinds of bad value behave differently: an object of the wrong class empties the slot,
    // while a number throws and leaves the earlier damping in place.
    EXPECT_EQ(thrownBy([&] { set(*lock, "damping", Any(1.0)); }), "Any does not represent an Object");
    EXPECT_EQ(lock->damping(), lockDamping);
}

// Positions in the charges list are preserved. An element that isn't a connector becomes an empty
// place instead of being removed, so later connectors keep their index.
TEST(Joints, ChargesKeepOnePlacePerElement) {
    for (const auto& name : jointKeys) {
        SCOPED_TRACE(name);
        auto mate = joint(name);
        auto world = make<P3::Charges::World>();
        auto connector = make<P3::Charges::MateConnector>();
        set(*mate, "charges", arr({obj(world), obj(make<P3::Charges::Box>()), obj(connector)}));
        // World counts as a MateConnector and is kept at index 0. The Box at index 1 is not one
        // and reads as null, and the connector stays at index 2.
        EXPECT_EQ(mate->charges(), (std::vector<std::shared_ptr<P3::Charges::MateConnector>>{world, nullptr, connector}));
        EXPECT_EQ(kinds(mate->getDynamic("charges")),
                  (std::vector<AnyType>{AnyType::Object, AnyType::Undefined, AnyType::Object}));
        EXPECT_EQ(thrownBy([&] { set(*mate, "charges", Any(1.0)); }), "Any does not represent an Array");
        // Unlike a single object slot, which survives a value of the wrong kind, the list is empty
        // after the throw. Code that catches this error can't count on the old connectors.
        EXPECT_TRUE(mate->charges().empty());
    }
}

// Writing through Interaction's own setter bypasses the connector check that Mate does on writing,
// so the check on reading has to stand on its own.
TEST(Joints, ChargesStoredThroughTheInteractionAreReadAsConnectors) {
    auto mate = joint("Mate");
    EXPECT_TRUE(mate->charges().empty());
    auto connector = make<P3::Charges::MateConnector>();
    // The Interaction keeps any charge; the mate's read keeps positions and drops non-connectors.
    mate->Mivra::Physics::Interactions::Interaction::setDynamic(
        "charges", arr({obj(connector), obj(make<Mivra::Math::Vec3>()), obj(make<P3::Charges::Box>())}));
    // Three elements went in and three places come out. Dropping the two non-connectors altogether
    // would give a list of one.
    EXPECT_EQ(mate->charges(), (std::vector<std::shared_ptr<P3::Charges::MateConnector>>{connector, nullptr, nullptr}));
    EXPECT_EQ(kinds(mate->getDynamic("charges")),
              (std::vector<AnyType>{AnyType::Object, AnyType::Undefined, AnyType::Undefined}));
}

TEST(Joints, ScalarsAndWrongKinds) {
    auto hinge = std::dynamic_pointer_cast<P3::Interactions::Hinge>(joint("Hinge"));
    set(*hinge, "initial_angle", Any(std::int64_t{3}));
    EXPECT_EQ(hinge->initial_angle(), 3.0);
    // The value went in as the integer 3; the stored kind must be Real, not merely a number that
    // compares equal to 3.0.
    EXPECT_EQ(hinge->getDynamic("initial_angle").getType(), AnyType::Real);
    EXPECT_EQ(thrownBy([&] { set(*hinge, "enable_snap", Any(std::int64_t{1})); }), "Any does not represent a Bool");
    set(*hinge, "enabled", Any(true));
    EXPECT_EQ(hinge->getDynamic("enabled"), Any(true));

    auto friction = make<Mivra::Physics::Interactions::Friction::DefaultFriction>();
    set(*hinge, "friction", obj(friction));
    // An undefined value is treated like a number here: it throws and the friction stays.
    // Assigning undefined is therefore not a way to clear an object slot.
    for (Any wrong : {Any(1.0), Any()}) {
        EXPECT_EQ(thrownBy([&] { set(*hinge, "friction", wrong); }), "Any does not represent an Object");
        EXPECT_EQ(hinge->friction(), friction);
    }

    // Names that the class does not declare are dynamic fields.
    set(*hinge, "initial_position", Any(1.0));
    // Cylindrical declares friction_rotational and friction_translational but no plain "friction",
    // so that name becomes a dynamic field here although it is a declared one on Hinge.
    auto cylindrical = joint("Cylindrical");
    set(*cylindrical, "friction", obj(friction));
    // Last place is what marks the field as dynamic, since "initial_position" would sort before
    // "slack" if Hinge declared it.
    EXPECT_EQ(entryNames(*hinge).back(), "initial_position");
    EXPECT_EQ(entryNames(*cylindrical).back(), "friction");
    // Dynamic fields that hold objects also show up among the object fields, after the declared
    // ones.
    EXPECT_EQ(objectFields(*cylindrical).back(), friction);
}

TEST(Joints, Listings) {
    // Five of these nine entries are object slots: breakableness, damping, deformation, friction
    // and slack. The elastic and damped hinges narrow those slots without adding entries, so they
    // share this list.
    const Names hinge = {"breakableness", "charges", "damping", "deformation", "enable_snap", "enabled",
                         "friction", "initial_angle", "slack"};
    const Names prismatic = {"breakableness", "charges", "damping", "deformation", "enable_snap", "enabled",
                             "friction", "initial_position", "slack"};
    const Names mate = {"breakableness", "charges", "damping", "deformation", "enable_snap", "enabled", "slack"};
    struct Case {
        const char* joint;
        Names entries;
        size_t objects;
    } cases[] = {
        {"Mate", mate, 4},
        {"Lock", mate, 4},
        {"Hinge", hinge, 5},
        {"ElasticHinge", hinge, 5},
        {"DampedElasticHinge", hinge, 5},
        {"Prismatic", prismatic, 5},
        {"ElasticPrismatic", prismatic, 5},
        {"DampedElasticPrismatic", prismatic, 5},
        {"Cylindrical",
         {"breakableness", "charges", "damping", "deformation", "enable_snap", "enabled", "friction_rotational",
          "friction_translational", "initial_angle", "initial_position", "slack"},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joint);
        auto mate = joint(c.joint);
        expectNewObjectLists(*mate, c.entries, c.objects);
        // A new joint reads its charges as an empty array, not as undefined, so a reader can loop
        // over them without a special case.
        EXPECT_EQ(mate->getDynamic("charges"), arr({}));
    }
}

// The table is written in sorted key order, and the object fields must come back in that same
// order. Each slot gets its own object, so two swapped slots are noticed, even the two friction
// slots that hold the same class.
TEST(Joints, CylindricalListsItsObjectsInByteOrder) {
    const std::pair<const char*, std::string> slots[] = {
        {"breakableness", I + "Breakableness::DefaultCylindricalBreakableness"},
        {"damping", I + "Damping::DefaultCylindricalDamping"},
        {"deformation", I + "Deformation::DefaultCylindricalDeformation"},
        {"friction_rotational", "Physics::Interactions::Friction::DefaultFriction"},
        {"friction_translational", "Physics::Interactions::Friction::DefaultFriction"},
        {"slack", I + "Slack::DefaultMateSlack"},
    };
    auto cylindrical = joint("Cylindrical");
    std::vector<ObjectPtr> expected;
    for (const auto& [key, cls] : slots) {
        // Each object is stored in the expected list before it is assigned, so the final
        // comparison is by identity.
        expected.push_back(create(cls));
        set(*cylindrical, key, obj(expected.back()));
    }
    EXPECT_EQ(objectFields(*cylindrical), expected);
}

TEST(Joints, DampedElasticPrismaticInitialisesDampingFirstAndEachOnce) {
    const auto log = newLog();
    // This local variable hides the joint() helper for the rest of the test, so a call to
    // joint("...") would not compile below this point.
    auto joint = make<P3::Interactions::DampedElasticPrismatic>();
    auto deformation = recorded<P3::Interactions::Deformation::PrismaticElasticityDeformation>(log, "deformation");
    auto damping = recorded<P3::Interactions::Damping::PrismaticMechanicalDamping>(log, "damping");
    set(*joint, "deformation", obj(deformation));
    set(*joint, "damping", obj(damping));
    // The object listing is sorted by key, so empty breakableness comes first, then damping and
    // deformation, then empty friction and slack.
    EXPECT_EQ(objectFields(*joint), (std::vector<ObjectPtr>{nullptr, damping, deformation, nullptr, nullptr}));
    joint->triggerOnInit();
    // The deformation was assigned first but is initialised second. Both slots are narrowed in
    // derived classes, and a single label for each shows that no level of the hierarchy
    // initialises them again.
    EXPECT_EQ(*log, (Names{"damping", "deformation"}));
}

TEST(Joints, HingeInitialisationOrder) {
    const auto log = newLog();
    // The hinge itself is recorded as well, so the log also shows when the owner's turn comes
    // relative to its parts.
    auto hinge = recorded<P3::Interactions::Hinge>(log, "hinge");
    set(*hinge, "extra", obj(recorded<Mivra::Math::Vec3>(log, "dynamic")));
    set(*hinge, "slack", obj(recorded<P3::Interactions::Slack::DefaultMateSlack>(log, "slack")));
    set(*hinge, "friction", obj(recorded<Mivra::Physics::Interactions::Friction::DefaultFriction>(log, "friction")));
    set(*hinge, "breakableness",
        obj(recorded<P3::Interactions::Breakableness::DefaultHingeBreakableness>(log, "breakableness")));
    set(*hinge, "deformation", obj(recorded<P3::Interactions::Deformation::DefaultHingeDeformation>(log, "deformation")));
    set(*hinge, "damping", obj(recorded<P3::Interactions::Damping::DefaultHingeDamping>(log, "damping")));
    hinge->triggerOnInit();
    // The submodels were assigned in exactly the opposite order, so this order can't come from
    // assignment. It isn't the sorted listing either, where breakableness comes before damping.
    // Dynamic fields follow the declared ones, and the hinge comes last, when its parts are ready.
    EXPECT_EQ(*log, (Names{"damping", "deformation", "breakableness", "friction", "slack", "dynamic", "hinge"}));
}

// Slack is assigned first but must be initialised after the damping. The second trigger leaves the
// log at two labels, so repeated initialisation has no effect on the parts.
TEST(Joints, LockInitialisesItsSubmodelsOnceBeforeSlack) {
    const auto log = newLog();
    auto lock = make<P3::Interactions::Lock>();
    set(*lock, "slack", obj(recorded<P3::Interactions::Slack::DefaultMateSlack>(log, "slack")));
    set(*lock, "damping", obj(recorded<P3::Interactions::Damping::LockMechanicalDamping>(log, "damping")));
    lock->triggerOnInit();
    lock->triggerOnInit();
    EXPECT_EQ(*log, (Names{"damping", "slack"}));
}

}  // namespace
