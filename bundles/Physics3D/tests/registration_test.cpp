// The registration function: exactly the bundle's factories and its one static method.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Physics3D/bundle.h"

#include "LogCapture.h"
#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace Physics3DTest;
using Mivra::Core::EvaluatorContext;

// The registries are private to the context, which offers lookups only. To check that nothing
// else is entered, the test names the members through an explicit instantiation, where access
// checking does not apply.
template <typename Tag, typename Tag::type Member>
struct Expose {
    // Instantiating the template defines this friend function, which hands out the member pointer
    // given as template argument. It is found only through its Tag parameter, by
    // argument-dependent lookup.
    friend typename Tag::type member(Tag) { return Member; }
};

// Each use creates a tag that names the member pointer's type and declares member(TagName), then
// instantiates Expose so that the function gets its body. The field must exist in EvaluatorContext
// with exactly this map type, or the test stops compiling. The Map argument can't contain a bare
// comma, since the preprocessor would split it.
#define MIVRA_TEST_REGISTRY(TagName, Map, Field)                      \
    struct TagName {                                                  \
        using type = std::unordered_map<std::string, Map> EvaluatorContext::*; \
        friend type member(TagName);                                  \
    };                                                                \
    template struct Expose<TagName, &EvaluatorContext::Field>;

// One tag per registry: the tag type is what tells the overloads of member() apart. Renaming one
// of these private fields means changing its line here.
MIVRA_TEST_REGISTRY(Factories, Mivra::Core::FactoryMethod, factories_)
MIVRA_TEST_REGISTRY(Statics, Mivra::Core::StaticMethod, staticMethods_)
MIVRA_TEST_REGISTRY(Binaries, Mivra::Core::BinaryOperatorMethod, binaryOperatorMethods_)
MIVRA_TEST_REGISTRY(Unaries, Mivra::Core::UnaryOperatorMethod, unaryOperatorMethods_)

template <typename Tag>
std::set<std::string> keysOf(const EvaluatorContext& context) {
    std::set<std::string> keys;
    // The call binds tighter than the .* operator, so member(Tag{}) gives the pointer first and
    // the context's map is then reached through it.
    for (const auto& entry : context.*member(Tag{})) keys.insert(entry.first);
    // Returning an ordered set makes the comparison independent of the unordered map's iteration
    // order.
    return keys;
}

// Every factory key of the bundle, by namespace.
const std::map<std::string, Names> keysByNamespace = {
    {"Physics3D::", {"StructuralComponent", "StructuralPlane", "System", "Transform"}},
    {"Physics3D::Bodies::", {"Body", "Inertia", "Kinematics", "RigidBody", "RigidBodyKinematics"}},
    {"Physics3D::Charges::",
     {"AdaptiveMateConnector", "MateConnector", "RedirectedMateConnector", "StructuralPlanarConnector", "World", "Box",
      "Capsule", "ContactGeometry", "ConvexMesh", "Cylinder", "ExternalTriMeshGeometry", "Sphere", "TriMesh",
      "TriMeshGeometry"}},
    {"Physics3D::Interactions::",
     {"Cylindrical", "DampedElasticHinge", "DampedElasticPrismatic", "ElasticHinge", "ElasticPrismatic", "Hinge", "Mate",
      "Prismatic", "LinearRange", "LinearSpring", "LinearVelocityMotor", "Lock", "RangeInteraction1DOF",
      "RotationalRange", "RotationalVelocityMotor", "SpringInteraction1DOF", "TorqueMotor", "TorsionSpring",
      "VelocityMotor"}},
    {"Physics3D::Interactions::Breakableness::",
     {"CylindricalLimitStressBreakablenessBreakableness", "DefaultCylindricalBreakableness", "DefaultHingeBreakableness",
      "DefaultLockBreakableness", "DefaultMateBreakableness", "DefaultPrismaticBreakableness",
      "HingeLimitStressBreakablenessBreakableness", "LockLimitStressBreakableness",
      "PrismaticLimitStressBreakablenessBreakableness"}},
    {"Physics3D::Interactions::Damping::",
     {"CylindricalMechanicalDamping", "DefaultCylindricalDamping", "DefaultHingeDamping", "DefaultLockDamping",
      "DefaultMateDamping", "DefaultPrismaticDamping", "HingeMechanicalDamping", "LockMechanicalDamping",
      "PrismaticMechanicalDamping"}},
    {"Physics3D::Interactions::Deformation::",
     {"CylindricalElasticityDeformation", "DefaultCylindricalDeformation", "DefaultHingeDeformation",
      "DefaultLockDeformation", "DefaultMateDeformation", "DefaultPrismaticDeformation", "HingeElasticityDeformation",
      "LockElasticityDeformation", "PrismaticElasticityDeformation"}},
    {"Physics3D::Interactions::Friction::",
     {"BodyOrientedDryConeFriction", "BodyOrientedDryScaleBoxFriction", "DefaultBodyOrientedDryFriction",
      "DefaultGeometryOrientedDryFriction", "DefaultOrientedDryFriction", "GeometryOrientedDryConeFriction",
      "GeometryOrientedDryScaleBoxFriction"}},
    {"Physics3D::Interactions::Slack::",
     {"ConstantCylindricalSlack", "ConstantHingeSlack", "ConstantLockSlack", "ConstantPrismaticSlack",
      "DefaultMateSlack"}},
    {"Physics3D::Interactions::SurfaceContact::",
     {"PatchElasticityDryFrictionModel", "PointwiseElasticityDryFrictionModel"}},
    {"Physics3D::Signals::",
     {"HingeAngleOutput", "HingeAngularVelocityOutput", "LinearSpringPositionInput", "LinearVelocityMotorVelocityInput",
      "PrismaticPositionOutput", "PrismaticVelocityOutput", "RigidBodyPositionOutput", "RigidBodyRPYOutput",
      "RigidBodyVelocityOutput", "RotationalVelocityMotorVelocityInput", "TorqueMotorTorqueInput",
      "TorsionSpringAngleInput"}},
    {"Physics3D::Signals::MateConnector::",
     {"Acceleration3DOutput", "AngularAcceleration3DOutput", "AngularVelocity3DOutput", "Output", "PositionOutput",
      "RPYOutput", "Velocity3DOutput"}},
};

// Joins each namespace prefix with its class names, for example "Physics3D::Bodies::" and
// "Inertia". A key listed twice collapses into one, so the size of this set alone doesn't show a
// duplicate in the table.
std::set<std::string> allKeys() {
    std::set<std::string> keys;
    for (const auto& [prefix, names] : keysByNamespace)
        for (const auto& name : names) keys.insert(prefix + name);
    return keys;
}

TEST(Registration, ExactlyTheBundlesFactoriesAndStaticMethod) {
    // The raw total is compared separately from the set's size. If a name were listed twice, the
    // total could still be 102 while the set held 101, so both must match before the table is used
    // as the reference.
    size_t count = 0;
    for (const auto& entry : keysByNamespace) count += entry.second.size();
    ASSERT_EQ(count, 102u);
    ASSERT_EQ(allKeys().size(), 102u);
    EXPECT_EQ(keysByNamespace.at("Physics3D::Charges::").size(), 14u);

    EvaluatorContext context;
    Physics3D_register_factories(&context);
    // Comparing whole sets catches a missing factory as well as an extra one; looking up the known
    // keys would only catch the missing ones.
    EXPECT_EQ(keysOf<Factories>(context), allKeys());
    EXPECT_EQ(keysOf<Statics>(context), std::set<std::string>{"Physics3D::Bodies::Inertia::symmetric_tensor"});
    EXPECT_TRUE(keysOf<Binaries>(context).empty());
    EXPECT_TRUE(keysOf<Unaries>(context).empty());

    // Registering again into the same context must leave the same keys, neither failing nor adding
    // entries.
    Physics3D_register_factories(&context);
    EXPECT_EQ(keysOf<Factories>(context), allKeys());
    EXPECT_EQ(keysOf<Statics>(context).size(), 1u);

    EXPECT_TRUE(context.lookup("Physics3D::Charges::World").has_value());
    // Lookup takes the key without the "Mivra::" prefix that type lists carry. The next check
    // shows that this bundle doesn't register the Physics classes it builds on.
    EXPECT_FALSE(context.lookup("Mivra::Physics3D::Charges::World").has_value());
    EXPECT_FALSE(context.lookup("Physics::Bodies::Body").has_value());
}

TEST(Registration, EachFactoryMakesANewObjectOfItsClassWithoutMemberMethods) {
    EvaluatorContext context;
    Physics3D_register_factories(&context);
    // The capture is set up before the loop so that it sees the error each unknown method call
    // logs.
    MivraTest::LogCapture log;
    for (const auto& key : allKeys()) {
        SCOPED_TRACE(key);
        const auto factory = context.lookup(key);
        // This has to be an assertion that ends the test, because the factory is dereferenced on
        // the next line.
        ASSERT_TRUE(factory.has_value());
        const ObjectPtr made = (*factory)();
        // The last name in the type list is the object's own class, so a key wired to the wrong
        // factory is caught here.
        EXPECT_EQ(made->getTypeList().back(), "Mivra::" + key);
        // The first object is still held while the second is made, so the two can't share an
        // address and a repeated pointer really means a shared object.
        EXPECT_NE((*factory)(), made);
        // Messages from earlier keys, or from making these two objects, would otherwise spoil the
        // count of exactly one below.
        log.clear();
        // Calling a method the class doesn't have returns undefined and logs one error instead of
        // throwing.
        EXPECT_TRUE(made->callDynamic("value", {}).isUndefined());
        EXPECT_EQ(log.count(spdlog::level::err, "value was not found and will return Any::Undefined"), 1u);
    }
    EXPECT_EQ((*context.lookup("Physics3D::Bodies::RigidBody"))()->getTypeList(),
              (Names{"Mivra::Core::Object", "Mivra::Physics::Bodies::Body", "Mivra::Physics3D::Bodies::Body",
                     "Mivra::Physics3D::Bodies::RigidBody"}));
    // The list is kept in a variable because the range below needs both iterators from the same
    // vector. The last three names are enough to show where the chain passes from Physics to
    // Physics3D.
    const auto range = (*context.lookup("Physics3D::Interactions::RotationalRange"))()->getTypeList();
    EXPECT_EQ(Names(range.end() - 3, range.end()),
              (Names{"Mivra::Physics::Interactions::Interaction1DOF", "Mivra::Physics3D::Interactions::RangeInteraction1DOF",
                     "Mivra::Physics3D::Interactions::RotationalRange"}));
}

}  // namespace
