// Tracked running gear: belts and links, road wheels, the track system and the registration.

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/System.h"
#include "mivra/Physics3D/Bodies/Body.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/Box.h"
#include "mivra/Physics3D/Charges/Cylinder.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Charges/RedirectedMateConnector.h"
#include "mivra/Physics3D/Charges/Sphere.h"
#include "mivra/Physics3D/System.h"
#include "mivra/Physics3D/Transform.h"
#include "mivra/Vehicles/Tracks/Belt.h"
#include "mivra/Vehicles/Tracks/BoxLinkDescription.h"
#include "mivra/Vehicles/Tracks/BoxLinkVariation.h"
#include "mivra/Vehicles/Tracks/ContactGeometryLinkDescription.h"
#include "mivra/Vehicles/Tracks/CyclicVariation.h"
#include "mivra/Vehicles/Tracks/CylindricalIdler.h"
#include "mivra/Vehicles/Tracks/CylindricalSprocket.h"
#include "mivra/Vehicles/Tracks/DefaultLinkDescription.h"
#include "mivra/Vehicles/Tracks/DefaultLinkVariation.h"
#include "mivra/Vehicles/Tracks/DiscretePulseVariation.h"
#include "mivra/Vehicles/Tracks/FixedLinkCountBelt.h"
#include "mivra/Vehicles/Tracks/IntertialRoadWheel.h"
#include "mivra/Vehicles/Tracks/RigidCylindricalIdler.h"
#include "mivra/Vehicles/Tracks/RigidCylindricalRoadWheelBody.h"
#include "mivra/Vehicles/Tracks/RigidCylindricalSprocket.h"
#include "mivra/Vehicles/Tracks/RoadWheel.h"
#include "mivra/Vehicles/Tracks/SinusoidalVariation.h"
#include "mivra/Vehicles/Tracks/System.h"
#include "mivra/Vehicles/bundle.h"

#include "LogCapture.h"
#include "ModelClassTesting.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace MivraTest;
namespace Tracks = Mivra::Vehicles::Tracks;
namespace Charges3D = Mivra::Physics3D::Charges;
namespace Bodies3D = Mivra::Physics3D::Bodies;
using Strings = std::vector<std::string>;

// Three classes share the short name System; each is named in full.
static_assert(!std::is_same_v<Tracks::System, Mivra::Physics3D::System>);
// The bases are checked at compile time, so a change to the hierarchy stops the build here before
// a test runs.
static_assert(std::is_base_of_v<Mivra::Physics3D::System, Tracks::System>);
static_assert(std::is_base_of_v<Mivra::Physics::System, Tracks::System>);
// Narrowed typed reads give the narrower class.
static_assert(std::is_same_v<decltype(std::declval<Tracks::RigidCylindricalIdler>().body()),
                             std::shared_ptr<Tracks::RigidCylindricalRoadWheelBody>>);
// Here declval names a belt without building one, and decltype takes the return type of the call
// without making it. A getter that fell back to the type the base class Belt returns would fail to
// compile here.
static_assert(std::is_same_v<decltype(std::declval<Tracks::FixedLinkCountBelt>().link_description()),
                             std::shared_ptr<Tracks::ContactGeometryLinkDescription>>);

// The keys are in ascending order and leave out the leading "Mivra::" that getTypeList puts in
// front of class names. Both registration tests at the end read this list, so a new class of the
// bundle needs its key entered at its sorted place.
const Strings kKeys = {
    "Vehicles::Tracks::Belt",
    "Vehicles::Tracks::BoxLinkDescription",
    "Vehicles::Tracks::BoxLinkVariation",
    "Vehicles::Tracks::ContactGeometryLinkDescription",
    "Vehicles::Tracks::CyclicVariation",
    "Vehicles::Tracks::CylindricalIdler",
    "Vehicles::Tracks::CylindricalRoadWheel",
    "Vehicles::Tracks::CylindricalRoller",
    "Vehicles::Tracks::CylindricalSprocket",
    "Vehicles::Tracks::DefaultLinkDescription",
    "Vehicles::Tracks::DefaultLinkVariation",
    "Vehicles::Tracks::DiscretePulseVariation",
    "Vehicles::Tracks::FixedLinkCountBelt",
    "Vehicles::Tracks::IntertialRoadWheel",
    "Vehicles::Tracks::RigidCylindricalIdler",
    "Vehicles::Tracks::RigidCylindricalRoadWheelBody",
    "Vehicles::Tracks::RigidCylindricalRoller",
    "Vehicles::Tracks::RigidCylindricalSprocket",
    "Vehicles::Tracks::RoadWheel",
    "Vehicles::Tracks::SinusoidalVariation",
    "Vehicles::Tracks::System",
};

// ---------------------------------------------------------------------------------------------
// Belts, link descriptions and variations

TEST(Belts, LinkDescriptionAcceptedByClass) {
    // The type list runs from the root class down to the most derived one, so the order of the
    // strings matters as much as the names.
    EXPECT_EQ(Tracks::FixedLinkCountBelt().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Vehicles::Tracks::Belt", "Mivra::Vehicles::Tracks::FixedLinkCountBelt"}));
    // An object field that has not been set reads as Undefined through the dynamic interface, and
    // as a null pointer through the typed getter.
    EXPECT_TRUE(Tracks::FixedLinkCountBelt().getDynamic("link_description").isUndefined());

    // The plain description suits Belt but is too wide for FixedLinkCountBelt, which asks for a
    // ContactGeometryLinkDescription. The box description derives from that class and therefore
    // suits both belts.
    auto plain = std::make_shared<Tracks::DefaultLinkDescription>();
    auto box = std::make_shared<Tracks::BoxLinkDescription>();
    Tracks::Belt belt;
    Tracks::FixedLinkCountBelt fixed;
    belt.setDynamic("link_description", object(plain));
    fixed.setDynamic("link_description", object(plain));
    EXPECT_EQ(belt.link_description(), plain);
    // An object of the wrong class raises no exception. The write goes through, and the field is
    // left null and reads as Undefined.
    EXPECT_TRUE(fixed.getDynamic("link_description").isUndefined());
    EXPECT_FALSE(fixed.link_description());
    // One null entry, not two: the narrowed field of the derived belt and the field it inherits
    // count as a single field, and the name listing shows link_description once for the same
    // reason.
    EXPECT_EQ(objectFields(fixed), std::vector<ObjectPtr>{nullptr});
    EXPECT_EQ(entryNames(fixed), (Strings{"link_count", "link_description"}));

    belt.setDynamic("link_description", object(box));
    fixed.setDynamic("link_description", object(box));
    EXPECT_EQ(belt.getDynamic("link_description"), object(box));
    EXPECT_EQ(fixed.link_description(), box);
    // Reading through the base class must give the same object as the narrowed getter. If the two
    // views kept separate pointers, code that holds a Belt reference would miss the write made on
    // the derived belt.
    EXPECT_EQ(static_cast<Tracks::Belt&>(fixed).link_description(), box);
}

// Narrowing happens in two fields at once here: contact_geometry keeps a Box only, and variation
// refuses the general DefaultLinkVariation. In both, an object that does not fit leaves the field
// empty.
TEST(Belts, BoxLinkDescriptionNarrowsGeometryAndVariation) {
    Tracks::BoxLinkDescription description;
    EXPECT_EQ(description.getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Vehicles::Tracks::DefaultLinkDescription",
                       "Mivra::Vehicles::Tracks::ContactGeometryLinkDescription", "Mivra::Vehicles::Tracks::BoxLinkDescription"}));
    // Six names are listed but only four of them hold objects. The scalars height and width are
    // missing from objectFields, hence the vector of four null pointers below.
    EXPECT_EQ(entryNames(description),
              (Strings{"contact_geometry", "height", "inertia", "local_cm_transform", "variation", "width"}));
    EXPECT_EQ(objectFields(description), std::vector<ObjectPtr>(4));

    auto box = std::make_shared<Charges3D::Box>();
    description.setDynamic("contact_geometry", object(box));
    EXPECT_EQ(description.contact_geometry(), box);
    // The field holds a fitting box when the loop starts, so the first pass also shows that a
    // refused object wipes the earlier value instead of leaving it in place.
    for (ObjectPtr other : {ObjectPtr(std::make_shared<Charges3D::Cylinder>()), ObjectPtr(std::make_shared<Charges3D::Sphere>())}) {
        description.setDynamic("contact_geometry", object(other));
        EXPECT_TRUE(description.getDynamic("contact_geometry").isUndefined());
    }
    // The wider class keeps any contact geometry.
    Tracks::ContactGeometryLinkDescription wide;
    auto cylinder = std::make_shared<Charges3D::Cylinder>();
    wide.setDynamic("contact_geometry", object(cylinder));
    EXPECT_EQ(wide.contact_geometry(), cylinder);

    auto variation = std::make_shared<Tracks::BoxLinkVariation>();
    // DefaultLinkVariation is refused here although it is a link variation too: the field wants
    // the box variant.
    description.setDynamic("variation", object(std::make_shared<Tracks::DefaultLinkVariation>()));
    EXPECT_TRUE(description.getDynamic("variation").isUndefined());
    description.setDynamic("variation", object(variation));
    EXPECT_EQ(description.variation(), variation);
    // The loop above left contact_geometry empty, so the box has to be written again before the
    // listing is compared. In that listing the geometry comes first and the variation last, with
    // the two unset fields between them as nulls.
    description.setDynamic("contact_geometry", object(box));
    EXPECT_EQ(objectFields(description), (std::vector<ObjectPtr>{box, nullptr, nullptr, variation}));
}

// Each row makes a new object, writes one value and checks either the converted value or the
// exception text. A failed write must leave the field as it was, which is why the old value is
// read first.
TEST(Belts, ScalarConversions) {
    struct Case {
        const char* name;
        std::function<ObjectPtr()> make;
        const char* key;
        Any value;
        Any readBack;  // Undefined: the write throws `message`
        const char* message;
    };
    // The makers return pointers to their own class, and std::function converts these to
    // ObjectPtr, so that one table can hold unrelated classes.
    auto pulse = [] { return std::make_shared<Tracks::DiscretePulseVariation>(); };
    auto sine = [] { return std::make_shared<Tracks::SinusoidalVariation>(); };
    auto fixed = [] { return std::make_shared<Tracks::FixedLinkCountBelt>(); };
    auto boxLink = [] { return std::make_shared<Tracks::BoxLinkDescription>(); };
    // Conversion between numbers works in one direction. An Int widens to a Real, so 3 reads back
    // as 3.0, but a Real is refused by an Int field even when it is whole, as 2.0 and 80.0 are.
    // The last row differs from an object of the wrong class: a value that is no object at all
    // throws.
    const std::vector<Case> cases = {
        {"discrete_period from Real", pulse, "discrete_period", Any(2.0), Any(), "Any does not represent an Int"},
        {"link_count from Real", fixed, "link_count", Any(80.0), Any(), "Any does not represent an Int"},
        {"link_count from Int", fixed, "link_count", Any(int64_t{80}), Any(int64_t{80}), ""},
        {"period from Int", sine, "period", Any(int64_t{3}), Any(3.0), ""},
        {"width from String", boxLink, "width", Any(std::string("wide")), Any(), "Any does not represent a Real"},
        {"variation from Int", boxLink, "variation", Any(int64_t{1}), Any(), "Any does not represent an Object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = c.make();
        const Any before = o->getDynamic(c.key);
        // An Undefined readBack marks a row that must throw. A row whose write succeeds and then
        // reads as Undefined can therefore not be expressed in this table.
        if (c.readBack.isUndefined()) {
            // The row is const, so the value is copied into a temporary Any before it is handed
            // over.
            EXPECT_EQ(thrownBy([&] { o->setDynamic(c.key, Any(c.value)); }), c.message);
            EXPECT_EQ(o->getDynamic(c.key), before);
        } else {
            o->setDynamic(c.key, Any(c.value));
            EXPECT_EQ(o->getDynamic(c.key), c.readBack);
        }
    }

    // The table writes period on a SinusoidalVariation; here CyclicVariation itself is shown to
    // hold the field, and to list nothing else.
    Tracks::CyclicVariation cyclic;
    cyclic.setDynamic("period", Any(2.0));
    EXPECT_EQ(entryNames(cyclic), (Strings{"period"}));
    EXPECT_EQ(cyclic.getDynamic("period"), Any(2.0));
}

// The width is written first and the height second, yet the height must be initialised first, so
// the order comes from the class and not from the writes. The outer variation is no Recording and
// leaves no entry of its own.
TEST(Belts, BoxLinkVariationInitialisesHeightBeforeWidth) {
    auto record = std::make_shared<Strings>();
    auto variation = std::make_shared<Tracks::BoxLinkVariation>();
    variation->setDynamic("width_variation", object(std::make_shared<Recording<Tracks::SinusoidalVariation>>(record, "width")));
    // The two fields take different kinds of variation, a sinusoidal one for the width and a
    // cyclic one for the height, so neither field is tied to a single kind.
    variation->setDynamic("height_variation", object(std::make_shared<Recording<Tracks::CyclicVariation>>(record, "height")));
    variation->triggerOnInit();
    EXPECT_EQ(*record, (Strings{"height", "width"}));
}

// ---------------------------------------------------------------------------------------------
// Road wheels

TEST(RoadWheels, TypeNamesAndListings) {
    // The list shows that a road wheel is itself a Physics3D system. This is why a wheel without
    // owner starts the assembly solver in the Snap tests below.
    EXPECT_EQ(Tracks::RigidCylindricalIdler().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Physics::System", "Mivra::Physics3D::System",
                       "Mivra::Vehicles::Tracks::RoadWheel", "Mivra::Vehicles::Tracks::IntertialRoadWheel",
                       "Mivra::Vehicles::Tracks::CylindricalRoadWheel", "Mivra::Vehicles::Tracks::CylindricalIdler",
                       "Mivra::Vehicles::Tracks::RigidCylindricalIdler"}));
    // The wheel body descends from the body classes and has no System among its bases, unlike the
    // wheel that carries it.
    EXPECT_EQ(Tracks::RigidCylindricalRoadWheelBody().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Physics::Bodies::Body", "Mivra::Physics3D::Bodies::Body",
                       "Mivra::Physics3D::Bodies::RigidBody", "Mivra::Vehicles::Tracks::RigidCylindricalRoadWheelBody"}));

    // Both sprockets share this list: the rigid one narrows the class of its body but adds no
    // name.
    const Strings cylindrical = {"body", "center_connector", "kinematically_controlled", "local_center_axis",
                                 "local_transform", "radius", "width"};
    // The last number of a row is the count of object fields. For the cylindrical wheels it is 4
    // out of 7 names: body, center_connector, local_center_axis and local_transform. The scalars
    // radius and width do not count, nor does the array kinematically_controlled.
    const std::vector<NameListing> cases = {
        {"CylindricalSprocket", [] { return std::make_shared<Tracks::CylindricalSprocket>(); }, cylindrical, 4},
        {"RigidCylindricalSprocket", [] { return std::make_shared<Tracks::RigidCylindricalSprocket>(); }, cylindrical, 4},
        {"RoadWheel", [] { return std::make_shared<Tracks::RoadWheel>(); },
         {"center_connector", "kinematically_controlled", "local_center_axis", "local_transform"}, 3},
        {"IntertialRoadWheel", [] { return std::make_shared<Tracks::IntertialRoadWheel>(); },
         {"body", "center_connector", "kinematically_controlled", "local_center_axis", "local_transform"}, 4},
        {"wheel body", [] { return std::make_shared<Tracks::RigidCylindricalRoadWheelBody>(); },
         {"geometry", "inertia", "kinematics"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNameListing(c);
    }
    // An array field of a new wheel reads as an empty array, not as Undefined like an unset object
    // field.
    EXPECT_EQ(Tracks::CylindricalSprocket().getDynamic("kinematically_controlled"), array({}));
}

TEST(RoadWheels, FieldsConvertAndKeepTheirClass) {
    Tracks::CylindricalSprocket wheel;
    wheel.setDynamic("radius", Any(int64_t{3}));
    EXPECT_EQ(wheel.getDynamic("radius"), Any(3.0));
    wheel.setDynamic("width", Any(0.5));
    // The width was set to 0.5 just before, so the check after the throw tells a kept value from
    // one that was reset.
    EXPECT_EQ(thrownBy([&] { wheel.setDynamic("width", Any(std::string("wide"))); }), "Any does not represent a Real");
    EXPECT_EQ(wheel.width(), 0.5);

    // A plain MateConnector is dropped without an exception, because the field holds a
    // RedirectedMateConnector.
    wheel.setDynamic("center_connector", object(std::make_shared<Charges3D::MateConnector>()));
    EXPECT_TRUE(wheel.getDynamic("center_connector").isUndefined());
    auto redirected = std::make_shared<Charges3D::RedirectedMateConnector>();
    wheel.setDynamic("center_connector", object(redirected));
    EXPECT_EQ(wheel.getDynamic("center_connector"), object(redirected));
    auto axis = std::make_shared<Mivra::Math::Vec3>();
    wheel.setDynamic("local_center_axis", object(axis));
    EXPECT_EQ(wheel.local_center_axis(), axis);  // the very object, not a copy
    // Writing Undefined is no way to clear an object field: it throws and the axis stays. An
    // object of the wrong class, by contrast, empties the field.
    EXPECT_EQ(thrownBy([&] { wheel.setDynamic("local_center_axis", Any()); }), "Any does not represent an Object");
    EXPECT_EQ(wheel.local_center_axis(), axis);
}

// The three bodies go from the widest class to the narrowest. The plain idler keeps each of them,
// while the rigid idler keeps only the last, which is therefore written first so that the loop can
// show it being wiped.
TEST(RoadWheels, RigidWheelsTakeOnlyTheWheelBody) {
    auto plainBody = std::make_shared<Bodies3D::Body>();
    auto rigidBody = std::make_shared<Bodies3D::RigidBody>();
    auto wheelBody = std::make_shared<Tracks::RigidCylindricalRoadWheelBody>();

    Tracks::CylindricalIdler idler;
    for (ObjectPtr body : {ObjectPtr(plainBody), ObjectPtr(rigidBody), ObjectPtr(wheelBody)}) {
        idler.setDynamic("body", object(body));
        EXPECT_EQ(idler.getDynamic("body"), object(body));
    }

    Tracks::RigidCylindricalIdler rigid;
    rigid.setDynamic("body", object(wheelBody));
    EXPECT_EQ(rigid.body(), wheelBody);
    for (ObjectPtr body : {ObjectPtr(plainBody), ObjectPtr(rigidBody)}) {
        rigid.setDynamic("body", object(body));
        EXPECT_FALSE(rigid.body());
        // The wider getter of the base class must be empty as well. It would otherwise still hand
        // out a body that the narrowed getter denies.
        EXPECT_FALSE(static_cast<Tracks::IntertialRoadWheel&>(rigid).body());
        EXPECT_TRUE(rigid.getDynamic("body").isUndefined());
    }

    Tracks::RigidCylindricalRoadWheelBody body;
    // The geometry of a wheel body is narrowed in the same manner: a box leaves it empty and a
    // cylinder is kept.
    body.setDynamic("geometry", object(std::make_shared<Charges3D::Box>()));
    EXPECT_FALSE(body.geometry());
    auto cylinder = std::make_shared<Charges3D::Cylinder>();
    body.setDynamic("geometry", object(cylinder));
    EXPECT_EQ(body.geometry(), cylinder);
}

// ---------------------------------------------------------------------------------------------
// The track system

TEST(TrackSystem, FreshSystemAndItsBelt) {
    Tracks::System system;
    EXPECT_EQ(system.getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Physics::System", "Mivra::Physics3D::System",
                       "Mivra::Physics3D::StructuralComponent", "Mivra::Physics3D::StructuralPlane",
                       "Mivra::Vehicles::Tracks::System"}));
    // The belt is an object field and starts as Undefined; road_wheels is an array field and
    // starts as an empty array.
    EXPECT_TRUE(system.getDynamic("belt").isUndefined());
    EXPECT_EQ(system.getDynamic("road_wheels"), array({}));
    EXPECT_EQ(entryNames(system),
              (Strings{"belt", "initial_distance_tension", "kinematically_controlled", "local_transform", "road_wheels"}));
    // The two nulls stand for belt and local_transform. Arrays such as road_wheels add nothing to
    // this listing, even though their elements are objects.
    EXPECT_EQ(objectFields(system), std::vector<ObjectPtr>(2));

    auto fixed = std::make_shared<Tracks::FixedLinkCountBelt>();
    system.setDynamic("belt", object(fixed));
    EXPECT_EQ(system.belt(), fixed);
    // A number throws and the belt stays, whereas the link description written next is an object
    // of the wrong class, which raises nothing and empties the field.
    EXPECT_EQ(thrownBy([&] { system.setDynamic("belt", Any(1.0)); }), "Any does not represent an Object");
    EXPECT_EQ(system.belt(), fixed);
    system.setDynamic("belt", object(std::make_shared<Tracks::DefaultLinkDescription>()));
    EXPECT_FALSE(system.belt());
    system.setDynamic("initial_distance_tension", Any(int64_t{2}));
    EXPECT_EQ(system.initial_distance_tension(), 2.0);
}

// Array fields follow rules of their own. An element of the wrong class becomes null at its place,
// and a write that throws does not leave the old list behind, as it would with a scalar or an
// object field.
TEST(TrackSystem, RoadWheelsKeepTheirPlaces) {
    auto idler = std::make_shared<Tracks::CylindricalIdler>();
    auto wheel = std::make_shared<Tracks::RoadWheel>();
    Tracks::System system;
    // The plain Object in the middle is no road wheel. It turns into a null at index 1 and the
    // list keeps its length of 3, so the last wheel stays at index 2. Code that walks road_wheels
    // must expect null entries.
    system.setDynamic("road_wheels", array({object(idler), object(std::make_shared<Object>()), object(wheel)}));
    ASSERT_EQ(system.road_wheels().size(), 3u);
    EXPECT_EQ(system.road_wheels()[0], idler);
    EXPECT_FALSE(system.road_wheels()[1]);
    EXPECT_EQ(system.getDynamic("road_wheels"), array({object(idler), Any(), object(wheel)}));

    // A wheel body is not a wheel, so its entry is null. The new list replaces the old one instead
    // of being appended: one entry remains, not four.
    system.setDynamic("road_wheels", array({object(std::make_shared<Tracks::RigidCylindricalRoadWheelBody>())}));
    EXPECT_EQ(system.getDynamic("road_wheels"), array({Any()}));

    system.setDynamic("road_wheels", array({object(idler)}));
    // The list held one idler before this write and is empty after the throw, so the old content
    // is already gone when the value turns out not to be an array.
    EXPECT_EQ(thrownBy([&] { system.setDynamic("road_wheels", Any(1.0)); }), "Any does not represent an Array");
    EXPECT_TRUE(system.road_wheels().empty());
    // Elements are converted one after the other. The wheel before the number is stored, the
    // number throws, and the idler behind it is never reached, which leaves a list of one.
    EXPECT_EQ(thrownBy([&] { system.setDynamic("road_wheels", array({object(wheel), Any(1.0), object(idler)})); }),
              "Any does not represent an Object");
    EXPECT_EQ(system.road_wheels(), (std::vector<std::shared_ptr<Tracks::RoadWheel>>{wheel}));
}

// Initialisation order of a track system and of a wheel, each with an owner so that their
// own onInit leaves the assembly solver out.
TEST(TrackSystem, InitialisationOrder) {
    auto record = std::make_shared<Strings>();
    auto owner = std::make_shared<Object>();
    auto system = std::make_shared<Recording<Tracks::System>>(record, "system");
    // Storing the system in a field and naming its owner are two separate calls here; the owner is
    // what onInit goes by.
    owner->setDynamic("system", object(system));
    Mivra::Core::ObjectInternal::setOwner(*system, owner);
    // This wheel would write "road wheel" to the record if it were initialised. The expected
    // record lacks that entry: triggering the system does not initialise the elements of its
    // road_wheels array.
    auto wheelInList = std::make_shared<Recording<Tracks::CylindricalIdler>>(record, "road wheel");
    system->setDynamic("road_wheels", array({object(wheelInList)}));
    // The key "extra" is not declared by the class, so the object becomes a dynamic field. It is
    // written first and still initialised after the declared fields.
    system->setDynamic("extra", object(std::make_shared<Recording<Object>>(record, "dynamic")));
    system->setDynamic("local_transform", object(std::make_shared<Recording<Mivra::Physics3D::Transform>>(record, "local_transform")));
    system->setDynamic("belt", object(std::make_shared<Recording<Tracks::Belt>>(record, "belt")));
    system->triggerOnInit();
    // The fields were written in the opposite order, so the record cannot simply mirror the
    // writes. The system comes last because its own onInit runs when its fields are done.
    EXPECT_EQ(*record, (Strings{"belt", "local_transform", "dynamic", "system"}));

    // Both halves share one record, which must be emptied or the entries of the track system would
    // come before those of the wheel.
    record->clear();
    auto wheel = std::make_shared<Recording<Tracks::RigidCylindricalSprocket>>(record, "wheel");
    owner->setDynamic("wheel", object(wheel));
    Mivra::Core::ObjectInternal::setOwner(*wheel, owner);
    wheel->setDynamic("local_transform", object(std::make_shared<Recording<Mivra::Physics3D::Transform>>(record, "local_transform")));
    wheel->setDynamic("center_connector",
                      object(std::make_shared<Recording<Charges3D::RedirectedMateConnector>>(record, "center_connector")));
    wheel->setDynamic("local_center_axis", object(std::make_shared<Recording<Mivra::Math::Vec3>>(record, "local_center_axis")));
    wheel->setDynamic("body", object(std::make_shared<Recording<Tracks::RigidCylindricalRoadWheelBody>>(record, "body")));
    wheel->triggerOnInit();
    // The second trigger must add nothing, since an object is initialised only once.
    wheel->triggerOnInit();
    // The order goes from the derived class towards its bases: body is added by the wheel class
    // with inertia, the axis and the connector belong to every road wheel, and local_transform
    // follows them. Again the writes above ran the other way round.
    EXPECT_EQ(*record, (Strings{"body", "local_center_axis", "center_connector", "local_transform", "wheel"}));
}

// ---------------------------------------------------------------------------------------------
// The assembly solver, started by a wheel or a track system without owner

// A field object that logs its initialisation, so that the log shows it before or after the run
// of the solver (whose first line begins "Snapping ").
template <typename T>
class LoggingInit : public T {
public:
    // The label is what initialisationsAndRuns returns for this object, so it should differ from
    // the word "solver".
    explicit LoggingInit(std::string label) : label_(std::move(label)) {}
    void onInit() override {
        // The line is logged before the base class does its work, and the call to the base keeps
        // the normal initialisation of the class intact.
        spdlog::trace("initialised {}", label_);
        T::onInit();
    }

private:
    std::string label_;
};

// Reduces a log to the events these tests compare, in the order in which they were logged. Lines
// with other beginnings are skipped, and each solver run adds its own "solver" entry, so a second
// run would show up.
Strings initialisationsAndRuns(const MivraTest::LogCapture& log) {
    Strings out;
    for (const auto& line : log.lines()) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test. The prefix has 12 characters with its blank, so "initialised field"
        // gives "field".
        if (line.message.rfind("initialised ", 0) == 0) out.push_back(line.message.substr(12));
        if (line.message.rfind("Snapping ", 0) == 0) out.push_back("solver");
    }
    return out;
}

// Each class is tried twice: without owner, where the solver must run once after the field is
// initialised, and with an owner, where the field is initialised but the solver stays out.
TEST(Snap, ASystemWithoutOwnerRunsTheSolverOnceAfterItsFields) {
    struct Case {
        const char* name;
        std::function<ObjectPtr()> make;
        const char* field;
        std::function<ObjectPtr()> value;
    };
    const std::vector<Case> cases = {
        {"track system", [] { return std::make_shared<Tracks::System>(); }, "belt",
         [] { return std::make_shared<LoggingInit<Tracks::Belt>>("field"); }},
        {"road wheel", [] { return std::make_shared<Tracks::RoadWheel>(); }, "local_center_axis",
         [] { return std::make_shared<LoggingInit<Mivra::Math::Vec3>>("field"); }},
        {"rigid sprocket", [] { return std::make_shared<Tracks::RigidCylindricalSprocket>(); }, "body",
         [] { return std::make_shared<LoggingInit<Tracks::RigidCylindricalRoadWheelBody>>("field"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The capture lives in its own block, so the lines of one half cannot be counted in
            // the other.
            MivraTest::LogCapture log;
            auto top = c.make();
            top->setDynamic(c.field, object(c.value()));
            top->triggerOnInit();
            // A repeated trigger must start neither the field nor the solver again; the expected
            // log below has one entry for each.
            top->triggerOnInit();
            EXPECT_EQ(initialisationsAndRuns(log), (Strings{"field", "solver"}));
        }
        {
            MivraTest::LogCapture log;
            auto owner = std::make_shared<Object>();
            auto held = c.make();
            owner->setDynamic("held", object(held));
            // Without this owner the object would count as the top of its assembly and the log
            // would also contain "solver".
            Mivra::Core::ObjectInternal::setOwner(*held, owner);
            held->setDynamic(c.field, object(c.value()));
            held->triggerOnInit();
            EXPECT_EQ(initialisationsAndRuns(log), (Strings{"field"}));
        }
    }
    // The wheel body is a rigid body, not a system: it never starts the solver.
    MivraTest::LogCapture log;
    Tracks::RigidCylindricalRoadWheelBody body;
    body.triggerOnInit();
    EXPECT_TRUE(initialisationsAndRuns(log).empty());
}

// Takes the same rule through a real load: the model files are written to a temporary tree, the
// C++ factories are registered, and loading alone brings about the initialisation, as the test
// calls no trigger itself.
TEST(Snap, LoadedTrackSystemIsSnappedOnce) {
    MivraTest::TempTree tree;
    tree.write("Vehicles/config.mivra", MivraTest::bundleConfigText("Vehicles"));
    // These declarations hold just the fields the model below sets. Their defaults are 0.0, so 2.5
    // and 0.3 can only come from the App model.
    tree.write("Vehicles/Tracks/System.mivra", "System:\n    initial_distance_tension is Real: 0.0\n");
    tree.write("Vehicles/Tracks/CylindricalIdler.mivra", "CylindricalIdler:\n    radius is Real: 0.0\n");
    tree.write("App/config.mivra", MivraTest::bundleConfigText("App", {"Vehicles"}));
    // The idler is declared by the model and is no field of the C++ track system, so it is read
    // further down with getDynamic and not with a typed getter.
    tree.write("App/Track.mivra",
               "Track is Vehicles.Tracks.System:\n"
               "    initial_distance_tension: 2.5\n"
               "    idler is Vehicles.Tracks.CylindricalIdler\n"
               "    idler.radius: 0.3\n");
    Mivra::Core::Api::MivraContext context({tree.root().string()});
    // The factories have to be entered before the file is loaded, so that the models are built as
    // the C++ classes the casts below ask for.
    Vehicles_register_factories(context.internal().evaluatorContext().get());
    // The capture must start before the load, because the solver runs during it.
    MivraTest::LogCapture log;
    auto track = std::dynamic_pointer_cast<Tracks::System>(
        Mivra::Core::Api::loadModelFromFile(tree.path("App/Track.mivra"), std::nullopt, context));
    ASSERT_TRUE(track);
    ASSERT_FALSE(context.hasErrors());
    EXPECT_EQ(track->initial_distance_tension(), 2.5);
    auto idler = std::dynamic_pointer_cast<Tracks::CylindricalIdler>(track->getDynamic("idler").asObject());
    ASSERT_TRUE(idler);
    EXPECT_EQ(idler->radius(), 0.3);
    // The idler has an owner: only the track system runs the solver.
    EXPECT_EQ(initialisationsAndRuns(log), (Strings{"solver"}));
}

// ---------------------------------------------------------------------------------------------
// Registration

TEST(VehiclesRegistration, EntersTheTwentyOneFactoriesInKeyOrder) {
    MivraTest::expectFactoriesOnly(MIVRA_GENERATED_DIR, "Vehicles", &Vehicles_register_factories, kKeys);
    EvaluatorContext context;
    Vehicles_register_factories(&context);
    // The short name System also exists in the physics bundle. Registering the vehicles must not
    // enter that class, and the second lookup shows that a key without its leading "Vehicles::"
    // finds nothing.
    EXPECT_FALSE(context.lookup("Physics3D::System").has_value());
    EXPECT_FALSE(context.lookup("Tracks::System").has_value());
}

// No class in the key list offers a method to the evaluator; "roll" serves as the name to look
// for.
TEST(VehiclesRegistration, EveryMethodNameIsMissing) {
    MivraTest::expectNoMemberMethods(&Vehicles_register_factories, kKeys, "roll");
}

}  // namespace
