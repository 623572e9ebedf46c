// Mate connectors and contact geometries.

#include "mivra/Math/AffineTransform.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Charges/Material.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/AdaptiveMateConnector.h"
#include "mivra/Physics3D/Charges/Box.h"
#include "mivra/Physics3D/Charges/ConvexMesh.h"
#include "mivra/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Charges/RedirectedMateConnector.h"
#include "mivra/Physics3D/Charges/Sphere.h"
#include "mivra/Physics3D/Charges/StructuralPlanarConnector.h"
#include "mivra/Physics3D/Charges/TriMesh.h"
#include "mivra/Physics3D/Charges/World.h"
#include "mivra/Physics3D/System.h"
#include "mivra/Physics3D/Transform.h"

#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Physics3DTest;
namespace P3 = Mivra::Physics3D;
using Mivra::Math::Vec3;

TEST(Connectors, TypeLists) {
    const Names prefix = {"Mivra::Core::Object", "Mivra::Physics::Charges::Charge",
                          "Mivra::Physics3D::Charges::MateConnector"};
    // Builds the expected list from the shared prefix: with({"World"}) gives the three common
    // names followed by "Mivra::Physics3D::Charges::World".
    auto with = [&](const Names& tail) { return chain(prefix, "Mivra::Physics3D::Charges::", tail); };
    EXPECT_EQ(make<P3::Charges::MateConnector>()->getTypeList(), prefix);
    EXPECT_EQ(make<P3::Charges::World>()->getTypeList(), with({"World"}));
    EXPECT_EQ(make<P3::Charges::AdaptiveMateConnector>()->getTypeList(),
              with({"AdaptiveMateConnector"}));
    // The planar connector derives from the redirected one, so its tail needs both names, base
    // first.
    EXPECT_EQ(make<P3::Charges::StructuralPlanarConnector>()->getTypeList(),
              with({"RedirectedMateConnector", "StructuralPlanarConnector"}));
}

// A field that reads as Undefined is still listed, and its object slot is null rather than
// missing. The three nulls stand for main_axis, normal and position.
TEST(Connectors, NewConnectorListsItsEmptyFrame) {
    auto connector = make<P3::Charges::MateConnector>();
    EXPECT_TRUE(connector->getDynamic("position").isUndefined());
    EXPECT_EQ(entryNames(*connector), (Names{"main_axis", "normal", "position"}));
    EXPECT_EQ(objectFields(*connector), (std::vector<ObjectPtr>(3, nullptr)));
    // The angle, x and y entries come with the planar class; redirected_parent comes from the
    // class between it and MateConnector.
    EXPECT_EQ(entryNames(*make<P3::Charges::StructuralPlanarConnector>()),
              (Names{"angle", "main_axis", "normal", "position", "redirected_parent", "x", "y"}));
}

// The same key behaves differently by class. RedirectedMateConnector does not declare x, so
// assigning it adds an entry to the listing. StructuralPlanarConnector declares it as a Real, so
// the Int 2 is converted and read back as 2.0.
TEST(Connectors, XIsDynamicOnARedirectedConnectorAndDeclaredOnAPlanarOne) {
    auto redirected = make<P3::Charges::RedirectedMateConnector>();
    set(*redirected, "x", Any(2.0));
    EXPECT_EQ(entryNames(*redirected), (Names{"main_axis", "normal", "position", "redirected_parent", "x"}));
    auto planar = make<P3::Charges::StructuralPlanarConnector>();
    set(*planar, "x", Any(std::int64_t{2}));
    EXPECT_EQ(planar->x(), 2.0);
}

// A System is an Object but not a body, so assigning it throws nothing and also clears the body
// stored just before. A value of the wrong kind for a numeric field, such as a String for angle,
// does throw.
TEST(Connectors, RedirectedParentKeepsBodiesOnly) {
    auto connector = make<P3::Charges::StructuralPlanarConnector>();
    auto body = make<P3::Bodies::RigidBody>();
    set(*connector, "redirected_parent", obj(body));
    EXPECT_EQ(connector->redirected_parent(), body);
    set(*connector, "redirected_parent", obj(make<P3::System>()));
    EXPECT_TRUE(connector->getDynamic("redirected_parent").isUndefined());
    set(*connector, "normal", obj(make<Mivra::Math::Quat>()));
    EXPECT_EQ(connector->normal(), nullptr);
    EXPECT_EQ(thrownBy([&] { set(*connector, "angle", Any::fromString("a")); }), "Any does not represent a Real");
}

// The position is written through the subclass object and read through the MateConnector accessor.
// Getting the same pointer back shows that neither subclass keeps a position of its own that hides
// the inherited one.
TEST(Connectors, PositionOfEverySubclassIsTheConnectorsField) {
    // The elements are wrapped in ObjectPtr because a braced list in a range-for needs a single
    // element type.
    for (ObjectPtr connector : {ObjectPtr(make<P3::Charges::World>()), ObjectPtr(make<P3::Charges::AdaptiveMateConnector>())}) {
        auto position = make<Vec3>();
        set(*connector, "position", obj(position));
        // Object has no position accessor, so the pointer is cast to the class that declares it.
        EXPECT_EQ(std::dynamic_pointer_cast<P3::Charges::MateConnector>(connector)->position(), position);
    }
}

// The fields are assigned in the reverse of the expected order, so the log shows that the order of
// initialisation comes from the classes and not from the assignments. The redirected parent goes
// first, then the inherited position and normal; the unset main_axis adds nothing.
TEST(Connectors, RedirectedParentIsInitialisedFirstAndOnce) {
    const auto log = newLog();
    auto connector = make<P3::Charges::RedirectedMateConnector>();
    set(*connector, "normal", obj(recorded<Vec3>(log, "normal")));
    set(*connector, "position", obj(recorded<Vec3>(log, "position")));
    set(*connector, "redirected_parent", obj(recorded<P3::Bodies::RigidBody>(log, "parent")));
    connector->triggerOnInit();
    // The second trigger must leave the log as it is, because an object that has been initialised
    // does not pass through again.
    connector->triggerOnInit();
    EXPECT_EQ(*log, (Names{"parent", "position", "normal"}));
}

TEST(Geometries, TypeListsAndEntries) {
    EXPECT_EQ(make<P3::Charges::TriMesh>()->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Charges::Charge", "Mivra::Physics::Charges::ContactGeometry",
                     "Mivra::Physics3D::Charges::ContactGeometry", "Mivra::Physics3D::Charges::TriMeshGeometry",
                     "Mivra::Physics3D::Charges::TriMesh"}));
    auto external = make<P3::Charges::ExternalTriMeshGeometry>();
    EXPECT_EQ(external->getDynamic("path"), Any::fromString(""));
    // An unset scale reads as Undefined but still appears in the listing checked next.
    EXPECT_TRUE(external->getDynamic("scale").isUndefined());
    EXPECT_EQ(entryNames(*external), (Names{"enable_collisions", "local_transform", "material", "path", "scale"}));
    EXPECT_EQ(entryNames(*make<P3::Charges::TriMesh>()),
              (Names{"enable_collisions", "indices", "local_transform", "material", "vertices"}));
}

// An element of the wrong class becomes a null in its own slot instead of being removed. The size
// stays 4 and the other vertices keep their positions, which matters because indices refer to
// vertices by position.
TEST(Geometries, Vertices) {
    auto mesh = make<P3::Charges::TriMesh>();
    set(*mesh, "vertices", arr({obj(make<Vec3>()), obj(make<Vec3>()), obj(make<Vec3>()), obj(make<Mivra::Math::Quat>())}));
    ASSERT_EQ(mesh->vertices().size(), 4u);
    EXPECT_EQ(mesh->vertices()[3], nullptr);
    // The null slot reads back as Undefined, not as an Object holding a null pointer.
    EXPECT_EQ(kinds(mesh->getDynamic("vertices")),
              (std::vector<AnyType>{AnyType::Object, AnyType::Object, AnyType::Object, AnyType::Undefined}));
    EXPECT_EQ(thrownBy([&] { set(*mesh, "vertices", Any(1.0)); }), "Any does not represent an Array");
    // Assigning something that is not an array throws, yet the four earlier vertices are gone: the
    // list is emptied before the conversion fails. Callers that catch the exception cannot count
    // on the old contents.
    EXPECT_TRUE(mesh->vertices().empty());
}

// Indices must be Ints: a Real such as 1.5 is refused, not rounded. This differs from Real fields,
// which accept an Int.
TEST(Geometries, Indices) {
    auto mesh = make<P3::Charges::TriMesh>();
    set(*mesh, "indices", arr({Any(std::int64_t{0}), Any(std::int64_t{1}), Any(std::int64_t{2})}));
    EXPECT_EQ(mesh->indices(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(mesh->getDynamic("indices"), arr({Any(std::int64_t{0}), Any(std::int64_t{1}), Any(std::int64_t{2})}));
    set(*mesh, "indices", arr({}));
    EXPECT_TRUE(mesh->indices().empty());
    EXPECT_EQ(thrownBy([&] { set(*mesh, "indices", arr({Any(std::int64_t{7}), Any(1.5), Any(std::int64_t{8})})); }),
              "Any does not represent an Int");
    // Elements are stored one at a time after the old list is cleared. The 7 is already in when
    // 1.5 throws, and 8 is never reached, so a failed assignment leaves the part before the bad
    // element.
    EXPECT_EQ(mesh->indices(), (std::vector<std::int64_t>{7}));
}

TEST(Geometries, ObjectFields) {
    auto convex = make<P3::Charges::ConvexMesh>();
    std::vector<Any> ten(10, obj(make<Vec3>()));
    set(*convex, "vertices", arr(ten));
    // The ten vertices do not count as object fields, since elements of an array are not listed
    // here. The two nulls are local_transform and material.
    EXPECT_EQ(objectFields(*convex), (std::vector<ObjectPtr>{nullptr, nullptr}));

    auto sphere = make<P3::Charges::Sphere>();
    auto material = make<Mivra::Physics::Charges::Material>();
    auto transform = make<P3::Transform>();
    set(*sphere, "material", obj(material));
    set(*sphere, "local_transform", obj(transform));
    // The placement is listed before the material, although the material was assigned first.
    EXPECT_EQ(objectFields(*sphere), (std::vector<ObjectPtr>{transform, material}));

    set(*sphere, "local_transform", obj(make<Mivra::Math::AffineTransform>()));
    // A Math AffineTransform is not a Physics3D Transform, so it is dropped and takes the earlier
    // placement with it.
    EXPECT_EQ(sphere->local_transform(), nullptr);

    auto box = make<P3::Charges::Box>();
    auto size = make<Vec3>();
    set(*box, "size", obj(size));
    // A field of the derived class follows the two inherited ones, so size is last.
    EXPECT_EQ(objectFields(*box), (std::vector<ObjectPtr>{nullptr, nullptr, size}));
}

// The assignments run in the opposite order to the expected log, so the order must come from the
// classes. The scale, which the external mesh adds, is initialised before the inherited placement
// and material. In the object field list of the box above, the derived class's field comes last
// instead, so the two orders should not be confused.
TEST(Geometries, ScaleThenPlacementThenMaterialAreInitialised) {
    const auto log = newLog();
    auto external = make<P3::Charges::ExternalTriMeshGeometry>();
    set(*external, "material", obj(recorded<Mivra::Physics::Charges::Material>(log, "material")));
    set(*external, "local_transform", obj(recorded<P3::Transform>(log, "local_transform")));
    set(*external, "scale", obj(recorded<Vec3>(log, "scale")));
    external->triggerOnInit();
    EXPECT_EQ(*log, (Names{"scale", "local_transform", "material"}));
}

}  // namespace
