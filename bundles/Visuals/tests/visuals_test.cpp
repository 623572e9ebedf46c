// The Visuals display geometries and material: fields, listings, initialisation order and
// registration.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Math/AffineTransform.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Visuals/Geometries/Box.h"
#include "mivra/Visuals/Geometries/Cylinder.h"
#include "mivra/Visuals/Geometries/ExternalTriMeshGeometry.h"
#include "mivra/Visuals/Geometries/Geometry.h"
#include "mivra/Visuals/Geometries/Sphere.h"
#include "mivra/Visuals/Geometries/TriMeshGeometry.h"
#include "mivra/Visuals/Materials/Material.h"
#include "mivra/Visuals/bundle.h"

#include "LogCapture.h"
#include "ModelClassTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MivraTest;
namespace Geo = Mivra::Visuals::Geometries;
using Mivra::Math::AffineTransform;
using Mivra::Math::Vec3;
using Mivra::Visuals::Materials::Material;

using Strings = std::vector<std::string>;

// The keys are sorted and leave out the leading "Mivra::" of the type names. The registration
// tests at the end compare against them, so a new class belongs at its sorted place.
const Strings kKeys = {"Visuals::Geometries::Box",
                       "Visuals::Geometries::Cylinder",
                       "Visuals::Geometries::ExternalTriMeshGeometry",
                       "Visuals::Geometries::Geometry",
                       "Visuals::Geometries::Sphere",
                       "Visuals::Geometries::TriMeshGeometry",
                       "Visuals::Materials::Material"};

// The full lists are compared, so a physics base slipped in anywhere between Object and the class
// would fail the test, despite short names such as Box that the physics charges use as well.
TEST(Visuals, TypeListsStayOutsideEveryPhysicsClass) {
    EXPECT_EQ(Geo::ExternalTriMeshGeometry().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Visuals::Geometries::Geometry",
                       "Mivra::Visuals::Geometries::TriMeshGeometry", "Mivra::Visuals::Geometries::ExternalTriMeshGeometry"}));
    EXPECT_EQ(Geo::Box().getTypeList(), (Strings{"Mivra::Core::Object", "Mivra::Visuals::Geometries::Geometry",
                                                "Mivra::Visuals::Geometries::Box"}));
    EXPECT_EQ(Material().getTypeList(), (Strings{"Mivra::Core::Object", "Mivra::Visuals::Materials::Material"}));
}

TEST(Visuals, ListingsOfTheFullestClasses) {
    // The number closing each row counts the object fields among the names. The external mesh has
    // 3 out of 4, since path is a String, and the cylinder has 2, since height and radius are
    // Reals.
    const std::vector<NameListing> cases = {
        {"ExternalTriMeshGeometry", [] { return std::make_shared<Geo::ExternalTriMeshGeometry>(); },
         {"local_transform", "material", "path", "scale"}, 3},
        {"Cylinder", [] { return std::make_shared<Geo::Cylinder>(); }, {"height", "local_transform", "material", "radius"}, 2},
        {"Box", [] { return std::make_shared<Geo::Box>(); }, {"local_transform", "material", "size"}, 3},
        {"Sphere", [] { return std::make_shared<Geo::Sphere>(); }, {"local_transform", "material", "radius"}, 2},
        {"TriMeshGeometry", [] { return std::make_shared<Geo::TriMeshGeometry>(); }, {"local_transform", "material"}, 2},
        {"Material", [] { return std::make_shared<Material>(); }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNameListing(c);
    }

    // The mesh lists its objects as local_transform, material, scale.
    Geo::ExternalTriMeshGeometry mesh;
    auto transform = std::make_shared<AffineTransform>();
    auto material = std::make_shared<Material>();
    auto scale = std::make_shared<Vec3>();
    // The fields are written in the reverse of the expected listing, so the result cannot depend
    // on the order of the writes. The inherited fields come first here, while initialisation,
    // tested below, starts with scale.
    mesh.setDynamic("scale", object(scale));
    mesh.setDynamic("material", object(material));
    mesh.setDynamic("local_transform", object(transform));
    EXPECT_EQ(objectFields(mesh), (std::vector<ObjectPtr>{transform, material, scale}));
}

TEST(Visuals, ScalarFieldsConvertOrThrowAndKeepTheirValue) {
    Geo::ExternalTriMeshGeometry mesh;
    EXPECT_EQ(mesh.path(), "");
    // A String field of a new mesh already reads as a String, whereas an unset object field reads
    // as Undefined.
    EXPECT_EQ(mesh.getDynamic("path"), Any(std::string()));
    mesh.setDynamic("path", Any(std::string("meshes/base.stl")));
    // A number is not turned into text: the write throws and the path set before stays.
    EXPECT_EQ(thrownBy([&] { mesh.setDynamic("path", Any(1.5)); }), "Any does not represent a String");
    EXPECT_EQ(mesh.path(), "meshes/base.stl");

    Geo::Cylinder cylinder;
    cylinder.setDynamic("radius", Any(int64_t{3}));
    // Widening an Int to a Real keeps the sign, so -2 is stored as -2.0. The failed write below
    // must leave that value in place.
    cylinder.setDynamic("height", Any(int64_t{-2}));
    EXPECT_EQ(cylinder.getDynamic("radius"), Any(3.0));
    EXPECT_EQ(cylinder.height(), -2.0);
    EXPECT_EQ(thrownBy([&] { cylinder.setDynamic("height", Any(std::string("tall"))); }), "Any does not represent a Real");
    EXPECT_EQ(cylinder.height(), -2.0);

    Geo::Sphere sphere;
    sphere.setDynamic("radius", Any(int64_t{3}));
    EXPECT_EQ(sphere.radius(), 3.0);
}

// Vector and transform are swapped between two fields: each is kept where its class fits and
// leaves the field null where it does not. Only a value that is no object, such as Undefined,
// throws.
TEST(Visuals, ObjectFieldsKeepTheirClassOnly) {
    auto vec = std::make_shared<Vec3>();
    auto transform = std::make_shared<AffineTransform>();
    Geo::Box box;
    EXPECT_TRUE(box.getDynamic("material").isUndefined());
    // No exception is raised for the wrong class, so a caller has to read the field back to notice
    // that nothing was stored.
    box.setDynamic("local_transform", object(vec));
    EXPECT_FALSE(box.local_transform());
    EXPECT_TRUE(box.getDynamic("local_transform").isUndefined());
    box.setDynamic("local_transform", object(transform));
    EXPECT_EQ(box.local_transform(), transform);
    box.setDynamic("size", object(transform));
    EXPECT_FALSE(box.size());
    box.setDynamic("size", object(vec));
    EXPECT_EQ(box.size(), vec);
    // A Physics-free box takes a material of the Visuals bundle only.
    box.setDynamic("material", object(std::make_shared<Geo::Box>()));
    EXPECT_FALSE(box.material());
    EXPECT_EQ(thrownBy([&] { box.setDynamic("material", Any()); }), "Any does not represent an Object");
}

// A key the class does not declare is no error. The value is kept under that name and its type is
// not converted or checked against a declaration, so a misspelt field name is accepted as well.
TEST(Visuals, UndeclaredKeysAreDynamicFieldsListedLast) {
    Material material;
    material.setDynamic("colour", Any(std::string("red")));
    EXPECT_EQ(material.getDynamic("colour"), Any(std::string("red")));
    EXPECT_EQ(entryNames(material), (Strings{"colour"}));

    Geo::Cylinder cylinder;
    // The name "a_first" would sort ahead of "height", yet it is listed last: declared names are
    // sorted among themselves and the dynamic ones follow.
    cylinder.setDynamic("a_first", Any(1.0));
    EXPECT_EQ(entryNames(cylinder), (Strings{"height", "local_transform", "material", "radius", "a_first"}));
}

// The record shows the order: the fields of the class itself, then the inherited local_transform
// and material, then dynamic fields, and last the object. An object can thus rely on its fields
// being initialised when its own onInit runs.
TEST(Visuals, InitialisationTakesTheOwnFieldsFirst) {
    auto record = std::make_shared<Strings>();
    auto material = std::make_shared<Recording<Material>>(record, "material");
    auto transform = std::make_shared<Recording<AffineTransform>>(record, "local_transform");
    auto extra = std::make_shared<Recording<Material>>(record, "dynamic");

    auto box = std::make_shared<Recording<Geo::Box>>(record, "box");
    // Here material is written first and size third, but size must be recorded first and material
    // third.
    box->setDynamic("material", object(material));
    box->setDynamic("local_transform", object(transform));
    box->setDynamic("size", object(std::make_shared<Recording<Vec3>>(record, "size")));
    box->setDynamic("extra", object(extra));
    box->triggerOnInit();
    EXPECT_EQ(*record, (Strings{"size", "local_transform", "material", "dynamic", "box"}));

    // The record is shared by both halves and has to be emptied before the mesh is tried.
    record->clear();
    auto mesh = std::make_shared<Recording<Geo::ExternalTriMeshGeometry>>(record, "mesh");
    mesh->setDynamic("material", object(std::make_shared<Recording<Material>>(record, "material")));
    mesh->setDynamic("local_transform", object(std::make_shared<Recording<AffineTransform>>(record, "local_transform")));
    mesh->setDynamic("scale", object(std::make_shared<Recording<Vec3>>(record, "scale")));
    mesh->triggerOnInit();
    // Triggering again must leave the record unchanged, as each object is initialised once.
    mesh->triggerOnInit();
    EXPECT_EQ(*record, (Strings{"scale", "local_transform", "material", "mesh"}));
}

// The generated directory and the bundle name go to the shared helper along with the function that
// enters the factories, so the check covers this bundle's own keys.
TEST(Visuals, RegistrationEntersTheSevenFactoriesInKeyOrder) {
    MivraTest::expectFactoriesOnly(MIVRA_GENERATED_DIR, "Visuals", &Visuals_register_factories, kKeys);
}

// The display classes offer the evaluator no methods, and "render" is the name tried on each key.
TEST(Visuals, EveryMethodNameIsMissing) {
    MivraTest::expectNoMemberMethods(&Visuals_register_factories, kKeys, "render");
}

}  // namespace
