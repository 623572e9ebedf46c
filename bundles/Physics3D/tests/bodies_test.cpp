// Physics3D bodies: the narrowed inertia and kinematics, and the symmetric inertia tensor.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Math/Matrix3x3.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Bodies/Inertia.h"
#include "mivra/Physics3D/Bodies/Body.h"
#include "mivra/Physics3D/Bodies/Inertia.h"
#include "mivra/Physics3D/Bodies/Kinematics.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Bodies/RigidBodyKinematics.h"
#include "mivra/Physics3D/bundle.h"

#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace Physics3DTest;
namespace P3 = Mivra::Physics3D;
using Mivra::Math::Matrix3x3;
using Mivra::Math::Vec3;

// Assigns each component by its key through setDynamic, the route a model's assignment takes, so
// the typed setters of Vec3 are not involved.
std::shared_ptr<Vec3> vec3(double x, double y, double z) {
    auto v = make<Vec3>();
    set(*v, "x", Any(x));
    set(*v, "y", Any(y));
    set(*v, "z", Any(z));
    return v;
}

using Rows = std::array<std::array<double, 3>, 3>;

// Copies the nine elements row by row, so that two matrices can be compared by value with exact
// equality. The tests use small whole numbers, which a double holds exactly.
Rows rows(const Matrix3x3& m) {
    return {{{m.e00(), m.e01(), m.e02()}, {m.e10(), m.e11(), m.e12()}, {m.e20(), m.e21(), m.e22()}}};
}

// The lists run from the root class to the most derived one and are compared as vectors, so a
// class inserted in the hierarchy or a changed order fails here.
TEST(Bodies, TypeLists) {
    EXPECT_EQ(make<P3::Bodies::RigidBody>()->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Bodies::Body", "Mivra::Physics3D::Bodies::Body",
                     "Mivra::Physics3D::Bodies::RigidBody"}));
    EXPECT_EQ(make<P3::Bodies::RigidBodyKinematics>()->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Bodies::Kinematics",
                     "Mivra::Physics3D::Bodies::Kinematics", "Mivra::Physics3D::Bodies::RigidBodyKinematics"}));
}

// A kinematics that is not a RigidBodyKinematics is dropped without an exception. The result is
// read through the dynamic key, both typed accessors and the object field list, which must all
// agree.
TEST(Bodies, RigidBodyDropsAPlainKinematicsEverywhere) {
    auto body = make<P3::Bodies::RigidBody>();
    set(*body, "kinematics", obj(make<P3::Bodies::Kinematics>()));
    EXPECT_TRUE(body->getDynamic("kinematics").isUndefined());
    EXPECT_EQ(body->kinematics(), nullptr);
    // The cast selects the accessor of the base Body, which accepts a wider class. A separate copy
    // kept by the base would show up here as a non-null pointer.
    EXPECT_EQ(static_cast<const P3::Bodies::Body&>(*body).kinematics(), nullptr);
    // Empty object fields keep their place in the list: one null for inertia and one for
    // kinematics.
    EXPECT_EQ(objectFields(*body), (std::vector<ObjectPtr>{nullptr, nullptr}));

    // The earlier drop leaves the field usable: an object of the narrower class is then stored as
    // the very same pointer.
    auto rigid = make<P3::Bodies::RigidBodyKinematics>();
    set(*body, "kinematics", obj(rigid));
    EXPECT_EQ(body->kinematics(), rigid);
    EXPECT_TRUE(holds(body->getDynamic("kinematics"), rigid));
}

// Base Body accepts the wider Physics inertia, while RigidBody accepts only the Physics3D one. A
// refused value reads back as Undefined, and nothing is thrown.
TEST(Bodies, WhichInertiaAndKinematicsEachBodyKeeps) {
    const auto physicsInertia = make<Mivra::Physics::Bodies::Inertia>();
    const auto inertia = make<P3::Bodies::Inertia>();
    const auto rigidKinematics = make<P3::Bodies::RigidBodyKinematics>();
    // Each row makes its own body, so no case sees a field set by another. The values are shared
    // between rows, which also lets holds() check identity.
    struct Case {
        const char* name;
        ObjectPtr body;
        const char* key;
        ObjectPtr value;
        bool kept;
    } cases[] = {
        {"body keeps a Physics inertia", make<P3::Bodies::Body>(), "inertia", physicsInertia, true},
        {"body keeps a rigid-body kinematics", make<P3::Bodies::Body>(), "kinematics", rigidKinematics, true},
        {"rigid body drops a Physics inertia", make<P3::Bodies::RigidBody>(), "inertia", physicsInertia, false},
        {"rigid body keeps a Physics3D inertia", make<P3::Bodies::RigidBody>(), "inertia", inertia, true},
    };
    for (const auto& c : cases) {
        // All rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        set(*c.body, c.key, obj(c.value));
        if (c.kept)
            EXPECT_TRUE(holds(c.body->getDynamic(c.key), c.value));
        else
            EXPECT_TRUE(c.body->getDynamic(c.key).isUndefined());
    }
    // The Physics accessor returns what is stored, uncast.
    auto body = make<P3::Bodies::Body>();
    set(*body, "inertia", obj(physicsInertia));
    EXPECT_EQ(body->inertia(), physicsInertia);
}

TEST(Bodies, InertiaFields) {
    auto inertia = make<P3::Bodies::Inertia>();
    set(*inertia, "mass", Any(std::int64_t{3}));
    EXPECT_EQ(inertia->mass(), 3.0);
    // The Int 3 is converted when it is stored, so the dynamic read gives a Real as well, not the
    // kind that was assigned.
    EXPECT_EQ(inertia->getDynamic("mass").getType(), AnyType::Real);
    set(*inertia, "tensor", obj(make<Matrix3x3>()));
    set(*inertia, "tensor", obj(vec3(1, 2, 3)));
    // The matrix is assigned first so that this shows more than a refusal: assigning an object of
    // the wrong class also empties a field that was filled.
    EXPECT_EQ(inertia->tensor(), nullptr);
    EXPECT_EQ(thrownBy([&] { set(*inertia, "mass", Any::fromString("heavy")); }),
              "Any does not represent a Real");
    // The String fails to convert before the field is written, so the earlier mass survives the
    // exception.
    EXPECT_EQ(inertia->mass(), 3.0);
}

TEST(Bodies, KinematicsListings) {
    EXPECT_EQ(entryNames(*make<P3::Bodies::RigidBodyKinematics>()),
              (Names{"angular_velocity", "linear_velocity", "local_cm_transform", "local_transform"}));
    // Inertia and kinematics are each listed once, although both Body and RigidBody deal with
    // them.
    EXPECT_EQ(entryNames(*make<P3::Bodies::RigidBody>()), (Names{"inertia", "kinematics"}));
}

// Each initialisation adds one tag, so comparing the whole log checks count and order together. A
// second visit to the kinematics through another class level would add a second "kinematics". The
// key "extra" is not declared by RigidBody, so its value is held as a dynamic field.
TEST(Bodies, KinematicsReachedThreeTimesIsInitialisedOnceBeforeDynamicFields) {
    const auto log = newLog();
    auto body = make<P3::Bodies::RigidBody>();
    set(*body, "kinematics", obj(recorded<P3::Bodies::RigidBodyKinematics>(log, "kinematics")));
    set(*body, "extra", obj(recorded<Vec3>(log, "dynamic")));
    body->triggerOnInit();
    EXPECT_EQ(*log, (Names{"kinematics", "dynamic"}));
}

// The vector fills the diagonal and the three numbers fill the mirrored pairs: 4 goes to e01 and
// e10, 5 to e02 and e20, 6 to e12 and e21. All six inputs differ, so any swap changes the matrix.
TEST(Bodies, SymmetricTensor) {
    const Rows expected = {{{1, 4, 5}, {4, 2, 6}, {5, 6, 3}}};
    const auto direct = P3::Bodies::Inertia::symmetric_tensor(vec3(1, 2, 3), 4, 5, 6);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(rows(*direct), expected);

    // The wrapper takes its arguments by position as Any values. The Int 4 is accepted as a Real,
    // and a fifth argument is ignored even though it is a String.
    const Any bound = Physics3D__Bodies_Inertia_wrapper_symmetric_tensor(
        {obj(vec3(1, 2, 3)), Any(std::int64_t{4}), Any(5.0), Any(6.0), Any::fromString("ignored")});
    const auto matrix = std::dynamic_pointer_cast<Matrix3x3>(bound.asObject());
    // Stops the test on a failed cast, since the next line dereferences the matrix.
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(rows(*matrix), expected);

    // Through the registered static, as a model calls it.
    Mivra::Core::EvaluatorContext context;
    // Registration has to come before the call, because it is what makes the static known to this
    // context under its name.
    Physics3D_register_factories(&context);
    const Any called = context.callStaticMethod("Physics3D::Bodies::Inertia::symmetric_tensor",
                                                {obj(vec3(1, 2, 3)), Any(4.0), Any(5.0), Any(6.0)});
    EXPECT_EQ(rows(*std::dynamic_pointer_cast<Matrix3x3>(called.asObject())),
              expected);
}

// Wrong kinds are refused with the conversion messages of Any, while a missing argument or an
// empty diagonal gets a message naming the function. A Quat is an Object, so it passes the
// conversion, but it is no Vec3 and ends up as an empty diagonal.
TEST(Bodies, SymmetricTensorRefusals) {
    struct Case {
        const char* name;
        std::vector<Any> args;
        const char* message;
    } cases[] = {
        {"Real diagonal", {Any(1.0), Any(4.0), Any(5.0), Any(6.0)}, "Any does not represent an Object"},
        {"String element", {obj(vec3(1, 2, 3)), Any::fromString("4"), Any(5.0), Any(6.0)},
         "Any does not represent a Real"},
        {"diagonal of another class", {obj(make<Mivra::Math::Quat>()), Any(4.0), Any(5.0), Any(6.0)},
         "Physics3D::Bodies::Inertia::symmetric_tensor: diag is empty"},
        {"three arguments", {obj(vec3(1, 2, 3)), Any(4.0), Any(5.0)},
         "Physics3D::Bodies::Inertia::symmetric_tensor expects 4 arguments, got 3"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownBy([&] { Physics3D__Bodies_Inertia_wrapper_symmetric_tensor(c.args); }), c.message);
    }
    // The static refuses a null diagonal by itself, with the same message, so direct C++ callers
    // get the check without the wrapper.
    EXPECT_EQ(thrownBy([] { P3::Bodies::Inertia::symmetric_tensor(nullptr, 4, 5, 6); }),
              "Physics3D::Bodies::Inertia::symmetric_tensor: diag is empty");
}

}  // namespace
