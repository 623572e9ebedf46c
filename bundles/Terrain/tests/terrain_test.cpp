// The terrain and the shovel: fields, listings, initialisation order and registration.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Math/Line.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Bodies/Kinematics.h"
#include "mivra/Physics3D/Bodies/Body.h"
#include "mivra/Physics3D/Bodies/Inertia.h"
#include "mivra/Physics3D/Bodies/Kinematics.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Terrain/Shovel.h"
#include "mivra/Terrain/Terrain.h"
#include "mivra/Terrain/bundle.h"

#include "LogCapture.h"
#include "ModelClassTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MivraTest;
using Mivra::Terrain::Shovel;
namespace Bodies3D = Mivra::Physics3D::Bodies;
using Strings = std::vector<std::string>;

// Covers the fields of the terrain and the shovel, the order in which a shovel initialises what it
// holds, and what the bundle registers. Values go in through setDynamic and are read back through
// getDynamic or the typed getters, so that conversion and storage are tested together. Two kinds
// of rejection are kept apart: a value of the wrong kind throws, while an object of the wrong
// class leaves the field empty. Recording objects append their label to a shared list when they
// are initialised, which makes the order visible.
TEST(Terrain, IsAPhysics3DBodyWithItsOwnScalars) {
    // The class named like its namespace, written in full.
    Mivra::Terrain::Terrain terrain;
    EXPECT_EQ(terrain.getTypeList(), (Strings{"Mivra::Core::Object", "Mivra::Physics::Bodies::Body",
                                              "Mivra::Physics3D::Bodies::Body", "Mivra::Terrain::Terrain"}));
    // The two inherited fields, inertia and kinematics, are listed among the terrain's own, in
    // alphabetical order.
    EXPECT_EQ(entryNames(terrain),
              (Strings{"element_size", "inertia", "kinematics", "max_depth", "num_elements_x", "num_elements_y"}));

    auto inertia = std::make_shared<Bodies3D::Inertia>();
    auto kinematics = std::make_shared<Bodies3D::Kinematics>();
    terrain.setDynamic("kinematics", object(kinematics));
    terrain.setDynamic("inertia", object(inertia));
    // kinematics was set first, yet inertia leads: the listing does not follow the order of
    // assignment.
    EXPECT_EQ(objectFields(terrain), (std::vector<ObjectPtr>{inertia, kinematics}));
    EXPECT_EQ(terrain.getDynamic("kinematics"), object(kinematics));
    // The Physics3D body narrows kinematics: a plain Physics kinematics reads as Undefined.
    terrain.setDynamic("kinematics", object(std::make_shared<Mivra::Physics::Bodies::Kinematics>()));
    EXPECT_TRUE(terrain.getDynamic("kinematics").isUndefined());
    EXPECT_TRUE(terrain.getDynamic("roughness").isUndefined());
    // An unknown name is no error. It reads as Undefined until it is set, and from then on it is
    // listed as an entry of the object.
    terrain.setDynamic("roughness", Any(0.5));
    EXPECT_EQ(entryNames(terrain).back(), "roughness");
}

TEST(Terrain, ScalarsConvertOrThrowAndTakeAnyRange) {
    Mivra::Terrain::Terrain terrain;
    terrain.setDynamic("num_elements_x", Any(int64_t{12}));
    // A Real is refused for an Int field even when it is whole, as 3.0 is. The 12 stored before
    // survives the failed set.
    EXPECT_EQ(thrownBy([&] { terrain.setDynamic("num_elements_x", Any(3.0)); }), "Any does not represent an Int");
    EXPECT_EQ(terrain.num_elements_x(), 12);
    // The other direction is allowed: the Int 3 widens and reads back as the Real 3.0.
    terrain.setDynamic("element_size", Any(int64_t{3}));
    EXPECT_EQ(terrain.getDynamic("element_size"), Any(3.0));
    EXPECT_EQ(thrownBy([&] { terrain.setDynamic("max_depth", Any(true)); }), "Any does not represent a Real");

    // No range test: zero and negative values are stored as given.
    terrain.setDynamic("num_elements_x", Any(int64_t{-4}));
    terrain.setDynamic("num_elements_y", Any(int64_t{0}));
    terrain.setDynamic("max_depth", Any(-4.0));
    terrain.setDynamic("element_size", Any(int64_t{-1}));
    EXPECT_EQ(terrain.num_elements_x(), -4);
    EXPECT_EQ(terrain.num_elements_y(), 0);
    EXPECT_EQ(terrain.max_depth(), -4.0);
    EXPECT_EQ(terrain.element_size(), -1.0);
}

TEST(Shovel, ObjectFieldsKeepTheirClassOnly) {
    Shovel shovel;
    EXPECT_EQ(entryNames(shovel), (Strings{"body", "cutting_direction", "cutting_edge", "top_edge"}));
    // Four null pointers: empty object fields are still listed, so positions do not depend on what
    // is set.
    EXPECT_EQ(objectFields(shovel), std::vector<ObjectPtr>(4));

    auto record = std::make_shared<Strings>();
    auto derivedRigid = std::make_shared<Recording<Bodies3D::RigidBody>>(record, "rigid");
    // A plain Body is not a RigidBody. The set does not throw, and the field reads as Undefined.
    shovel.setDynamic("body", object(std::make_shared<Bodies3D::Body>()));
    EXPECT_FALSE(shovel.body());
    EXPECT_TRUE(shovel.getDynamic("body").isUndefined());
    // A class derived from RigidBody is accepted, and the field keeps that very object.
    shovel.setDynamic("body", object(derivedRigid));
    EXPECT_EQ(shovel.body(), derivedRigid);

    auto line = std::make_shared<Mivra::Math::Line>();
    auto vec = std::make_shared<Mivra::Math::Vec3>();
    // A vector where a line belongs and a line where a vector belongs: both fields stay empty.
    shovel.setDynamic("top_edge", object(vec));
    shovel.setDynamic("cutting_direction", object(line));
    EXPECT_FALSE(shovel.top_edge());
    EXPECT_FALSE(shovel.cutting_direction());
    shovel.setDynamic("cutting_edge", object(line));
    shovel.setDynamic("cutting_direction", object(vec));
    // The order is body, cutting_direction, cutting_edge, top_edge, so the null at the end is the
    // top edge that was refused above.
    EXPECT_EQ(objectFields(shovel), (std::vector<ObjectPtr>{derivedRigid, vec, line, nullptr}));
    // A Real is not an object at all, so this throws, and the body set earlier is kept.
    EXPECT_EQ(thrownBy([&] { shovel.setDynamic("body", Any(1.0)); }), "Any does not represent an Object");
    EXPECT_EQ(shovel.body(), derivedRigid);
}

TEST(Shovel, InitialisesItsFieldsInDeclarationOrder) {
    auto record = std::make_shared<Strings>();
    auto shovel = std::make_shared<Recording<Shovel>>(record, "shovel");
    // The declared fields are set in exactly the reverse of the expected order, so a pass cannot
    // come from the order of assignment. The expected order is not the alphabetical one of the
    // listings either.
    shovel->setDynamic("cutting_direction", object(std::make_shared<Recording<Mivra::Math::Vec3>>(record, "cutting_direction")));
    shovel->setDynamic("cutting_edge", object(std::make_shared<Recording<Mivra::Math::Line>>(record, "cutting_edge")));
    shovel->setDynamic("top_edge", object(std::make_shared<Recording<Mivra::Math::Line>>(record, "top_edge")));
    shovel->setDynamic("body", object(std::make_shared<Recording<Bodies3D::RigidBody>>(record, "body")));
    // A field the class does not declare; its object is initialised after the declared ones and
    // before the shovel itself.
    shovel->setDynamic("blade", object(std::make_shared<Recording<Object>>(record, "dynamic")));
    shovel->triggerOnInit();
    // A second trigger must add nothing to the record.
    shovel->triggerOnInit();
    EXPECT_EQ(*record, (Strings{"body", "top_edge", "cutting_edge", "cutting_direction", "dynamic", "shovel"}));
}

TEST(TerrainRegistration, EntersTheTwoFactoriesAndNothingElse) {
    const Strings keys = {"Terrain::Shovel", "Terrain::Terrain"};
    MivraTest::expectFactoriesOnly(MIVRA_GENERATED_DIR, "Terrain", &Terrain_register_factories, keys);
    MivraTest::expectNoMemberMethods(&Terrain_register_factories, keys, "dig");
    // The bundles below are not registered by it.
    EvaluatorContext context;
    // A fresh context that receives this bundle alone. The base class Body stays unknown in it, so
    // a caller who needs the lower bundles has to register them too.
    Terrain_register_factories(&context);
    EXPECT_FALSE(context.lookup("Physics3D::Bodies::Body").has_value());
    // Keys carry the namespace; the bare name "Terrain" is not one of them.
    EXPECT_FALSE(context.lookup("Terrain").has_value());
}

}  // namespace
