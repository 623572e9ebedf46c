// The physics base model: bodies, charges, materials, interactions, their submodels, surface
// contact, the kinematic lock and the system. Nothing here registers the bundle.

#include "mivra/Physics/Bodies/Body.h"
#include "mivra/Physics/Bodies/Inertia.h"
#include "mivra/Physics/Bodies/Kinematics.h"
#include "mivra/Physics/Charges/Charge.h"
#include "mivra/Physics/Charges/ContactGeometry.h"
#include "mivra/Physics/Charges/ElasticMaterial.h"
#include "mivra/Physics/Charges/ElastoPlasticDeformationMaterial.h"
#include "mivra/Physics/Charges/Material.h"
#include "mivra/Physics/Interactions/Adhesion/ConstantForceAdhesion.h"
#include "mivra/Physics/Interactions/Adhesion/DefaultAdhesion.h"
#include "mivra/Physics/Interactions/Breakableness/DefaultBreakableness.h"
#include "mivra/Physics/Interactions/Breakableness/LimitStressBreakableness.h"
#include "mivra/Physics/Interactions/Breakableness/Unbreakable.h"
#include "mivra/Physics/Interactions/Damping/ConstraintRelaxationTimeDamping.h"
#include "mivra/Physics/Interactions/Damping/DefaultDamping.h"
#include "mivra/Physics/Interactions/Damping/MechanicalDamping.h"
#include "mivra/Physics/Interactions/Deformation/DefaultDeformation.h"
#include "mivra/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "mivra/Physics/Interactions/Deformation/ElastoPlasticDeformation.h"
#include "mivra/Physics/Interactions/Deformation/RigidDeformation.h"
#include "mivra/Physics/Interactions/Friction/ApproximateDryConeFriction.h"
#include "mivra/Physics/Interactions/Friction/AsymmetricLimitFriction.h"
#include "mivra/Physics/Interactions/Friction/ConstantLimitFriction.h"
#include "mivra/Physics/Interactions/Friction/DefaultDryFriction.h"
#include "mivra/Physics/Interactions/Friction/DefaultFriction.h"
#include "mivra/Physics/Interactions/Friction/DefaultViscous.h"
#include "mivra/Physics/Interactions/Friction/DryBoxFriction.h"
#include "mivra/Physics/Interactions/Friction/DryConeFriction.h"
#include "mivra/Physics/Interactions/Friction/DryScaleBoxFriction.h"
#include "mivra/Physics/Interactions/Interaction.h"
#include "mivra/Physics/Interactions/Interaction1DOF.h"
#include "mivra/Physics/Interactions/Slack/ConstantAngleSlack.h"
#include "mivra/Physics/Interactions/Slack/ConstantDistanceSlack.h"
#include "mivra/Physics/Interactions/Slack/DefaultSlack.h"
#include "mivra/Physics/Interactions/SurfaceContact/Model.h"
#include "mivra/Physics/Interactions/SurfaceContact/PatchElasticity.h"
#include "mivra/Physics/Interactions/SurfaceContact/PointwiseElasticity.h"
#include "mivra/Physics/KinematicLock.h"
#include "mivra/Physics/System.h"
#include "mivra/PhysicsProbe/DryFrictionModel.h"

#include "LogCapture.h"
#include "PhysicsTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace PhysicsTest;
using Mivra::Core::AnyType;
namespace P = Mivra::Physics;
namespace I = Mivra::Physics::Interactions;

// The narrowed accessor gives the narrower class; the base's accessor keeps the declared one.
static_assert(std::is_same_v<decltype(std::declval<P::Charges::ElastoPlasticDeformationMaterial>().elasticity()),
                             std::shared_ptr<I::Deformation::ElastoPlasticDeformation>>);
// Together with the assertion above this pins both sides of the narrowing: the same accessor name
// gives a different pointer type depending on the static type it is called through.
static_assert(std::is_same_v<decltype(std::declval<P::Charges::ElasticMaterial>().elasticity()),
                             std::shared_ptr<I::Deformation::ElasticDeformation>>);
// The exact type matters here: decltype shows a vector returned by value, not a reference, so a
// caller gets its own vector whose pointers share the elements.
static_assert(std::is_same_v<decltype(std::declval<I::Interaction>().charges()),
                             std::vector<std::shared_ptr<P::Charges::Charge>>>);
static_assert(std::is_same_v<decltype(std::declval<P::KinematicLock>().bodies()),
                             std::vector<std::shared_ptr<P::Bodies::Body>>>);

// Counts how often a key is listed, not merely whether it is. A declared field that was shadowed
// by a dynamic field of the same name would give 2, so the tests below compare with exactly 1
// after a write.
size_t entryCount(const Object& o, const std::string& key) {
    const auto names = entryNames(o);
    return static_cast<size_t>(std::count(names.begin(), names.end(), key));
}

// The type names in the table are built from these prefixes, for example kPhysics + "Bodies::Body"
// gives "Mivra::Physics::Bodies::Body".
const std::string kObject = "Mivra::Core::Object";
const std::string kPhysics = "Mivra::Physics::";
const std::string kInteractions = "Mivra::Physics::Interactions::";

// Every class of the base model: its type-name list (below Mivra::Core::Object) and its entries
// with the kind a new object answers: O an empty object (Undefined), R a Real 0.0, B the Bool
// false, A an empty Array. The object fields are the O entries, listed in the same byte order.
struct ClassRow {
    // Shown by SCOPED_TRACE, so that a failure inside a loop over the table tells which class it
    // belongs to.
    const char* name;
    // Gives a new object on each call. Tests that write to an object therefore cannot disturb the
    // initial values another test checks.
    std::function<ObjectPtr()> make;
    // Runs from the outermost base to the class itself; the root Object is left out here and put
    // in front by the test.
    std::vector<std::string> chain;
    // Inherited entries are included and merged with the class's own in byte order, not grouped by
    // the class that declares them. The listing test compares position by position, so a new field
    // must be inserted at its sorted place.
    std::vector<std::pair<std::string, char>> entries;
};

// The table is a function-local static, built on the first call and then shared by the tests that
// loop over it. Redeclared fields appear once: ElastoPlasticDeformationMaterial has the same five
// entries as ElasticMaterial although it narrows elasticity, and PatchElasticity lists a single
// stiffness.
const std::vector<ClassRow>& classRows() {
    static const std::vector<ClassRow> rows = {
        {"Body", make<P::Bodies::Body>, {kPhysics + "Bodies::Body"}, {{"inertia", 'O'}, {"kinematics", 'O'}}},
        {"Inertia", make<P::Bodies::Inertia>, {kPhysics + "Bodies::Inertia"}, {}},
        {"Kinematics", make<P::Bodies::Kinematics>, {kPhysics + "Bodies::Kinematics"}, {}},
        {"Charge", make<P::Charges::Charge>, {kPhysics + "Charges::Charge"}, {}},
        {"ContactGeometry", make<P::Charges::ContactGeometry>,
         {kPhysics + "Charges::Charge", kPhysics + "Charges::ContactGeometry"}, {{"material", 'O'}}},
        {"Material", make<P::Charges::Material>, {kPhysics + "Charges::Material"},
         {{"breakableness", 'O'}, {"density", 'R'}}},
        {"ElasticMaterial", make<P::Charges::ElasticMaterial>,
         {kPhysics + "Charges::Material", kPhysics + "Charges::ElasticMaterial"},
         {{"breakableness", 'O'}, {"damping", 'O'}, {"density", 'R'}, {"elasticity", 'O'}, {"youngs_modulus", 'R'}}},
        {"ElastoPlasticDeformationMaterial", make<P::Charges::ElastoPlasticDeformationMaterial>,
         {kPhysics + "Charges::Material", kPhysics + "Charges::ElasticMaterial",
          kPhysics + "Charges::ElastoPlasticDeformationMaterial"},
         {{"breakableness", 'O'}, {"damping", 'O'}, {"density", 'R'}, {"elasticity", 'O'}, {"youngs_modulus", 'R'}}},
        {"Interaction", make<I::Interaction>, {kInteractions + "Interaction"}, {{"charges", 'A'}, {"enabled", 'B'}}},
        {"Interaction1DOF", make<I::Interaction1DOF>, {kInteractions + "Interaction", kInteractions + "Interaction1DOF"},
         {{"charges", 'A'}, {"enabled", 'B'}, {"max_effort", 'R'}, {"min_effort", 'R'}}},
        {"DefaultAdhesion", make<I::Adhesion::DefaultAdhesion>, {kInteractions + "Adhesion::DefaultAdhesion"}, {}},
        {"ConstantForceAdhesion", make<I::Adhesion::ConstantForceAdhesion>,
         {kInteractions + "Adhesion::DefaultAdhesion", kInteractions + "Adhesion::ConstantForceAdhesion"},
         {{"force", 'R'}}},
        {"DefaultBreakableness", make<I::Breakableness::DefaultBreakableness>,
         {kInteractions + "Breakableness::DefaultBreakableness"}, {}},
        {"LimitStressBreakableness", make<I::Breakableness::LimitStressBreakableness>,
         {kInteractions + "Breakableness::DefaultBreakableness", kInteractions + "Breakableness::LimitStressBreakableness"},
         {{"limit", 'R'}}},
        {"Unbreakable", make<I::Breakableness::Unbreakable>,
         {kInteractions + "Breakableness::DefaultBreakableness", kInteractions + "Breakableness::Unbreakable"}, {}},
        {"DefaultDamping", make<I::Damping::DefaultDamping>, {kInteractions + "Damping::DefaultDamping"}, {}},
        {"ConstraintRelaxationTimeDamping", make<I::Damping::ConstraintRelaxationTimeDamping>,
         {kInteractions + "Damping::DefaultDamping", kInteractions + "Damping::ConstraintRelaxationTimeDamping"},
         {{"time", 'R'}}},
        {"MechanicalDamping", make<I::Damping::MechanicalDamping>,
         {kInteractions + "Damping::DefaultDamping", kInteractions + "Damping::MechanicalDamping"}, {{"damping", 'R'}}},
        {"DefaultDeformation", make<I::Deformation::DefaultDeformation>, {kInteractions + "Deformation::DefaultDeformation"},
         {}},
        {"ElasticDeformation", make<I::Deformation::ElasticDeformation>,
         {kInteractions + "Deformation::DefaultDeformation", kInteractions + "Deformation::ElasticDeformation"},
         {{"stiffness", 'R'}}},
        {"ElastoPlasticDeformation", make<I::Deformation::ElastoPlasticDeformation>,
         {kInteractions + "Deformation::DefaultDeformation", kInteractions + "Deformation::ElasticDeformation",
          kInteractions + "Deformation::ElastoPlasticDeformation"},
         {{"elastic_limit", 'R'}, {"stiffness", 'R'}}},
        {"RigidDeformation", make<I::Deformation::RigidDeformation>,
         {kInteractions + "Deformation::DefaultDeformation", kInteractions + "Deformation::RigidDeformation"}, {}},
        {"DefaultFriction", make<I::Friction::DefaultFriction>, {kInteractions + "Friction::DefaultFriction"}, {}},
        {"DefaultDryFriction", make<I::Friction::DefaultDryFriction>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::DefaultDryFriction"},
         {{"coefficient", 'R'}}},
        {"ApproximateDryConeFriction", make<I::Friction::ApproximateDryConeFriction>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::DefaultDryFriction",
          kInteractions + "Friction::ApproximateDryConeFriction"},
         {{"coefficient", 'R'}}},
        {"DryBoxFriction", make<I::Friction::DryBoxFriction>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::DefaultDryFriction",
          kInteractions + "Friction::DryBoxFriction"},
         {{"coefficient", 'R'}}},
        {"DryConeFriction", make<I::Friction::DryConeFriction>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::DefaultDryFriction",
          kInteractions + "Friction::DryConeFriction"},
         {{"coefficient", 'R'}}},
        {"DryScaleBoxFriction", make<I::Friction::DryScaleBoxFriction>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::DefaultDryFriction",
          kInteractions + "Friction::DryScaleBoxFriction"},
         {{"coefficient", 'R'}}},
        {"AsymmetricLimitFriction", make<I::Friction::AsymmetricLimitFriction>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::AsymmetricLimitFriction"},
         {{"negative_limit", 'R'}, {"positive_limit", 'R'}}},
        {"ConstantLimitFriction", make<I::Friction::ConstantLimitFriction>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::ConstantLimitFriction"},
         {{"limit", 'R'}}},
        {"DefaultViscous", make<I::Friction::DefaultViscous>,
         {kInteractions + "Friction::DefaultFriction", kInteractions + "Friction::DefaultViscous"}, {{"viscosity", 'R'}}},
        {"DefaultSlack", make<I::Slack::DefaultSlack>, {kInteractions + "Slack::DefaultSlack"}, {}},
        {"ConstantAngleSlack", make<I::Slack::ConstantAngleSlack>,
         {kInteractions + "Slack::DefaultSlack", kInteractions + "Slack::ConstantAngleSlack"}, {{"angle", 'R'}}},
        {"ConstantDistanceSlack", make<I::Slack::ConstantDistanceSlack>,
         {kInteractions + "Slack::DefaultSlack", kInteractions + "Slack::ConstantDistanceSlack"}, {{"distance", 'R'}}},
        {"SurfaceContact::Model", make<I::SurfaceContact::Model>, {kInteractions + "SurfaceContact::Model"},
         {{"adhesion", 'O'},
          {"damping", 'O'},
          {"friction", 'O'},
          {"material_1", 'O'},
          {"material_2", 'O'},
          {"normal_deformation", 'O'},
          {"normal_restitution", 'R'},
          {"slack", 'O'},
          {"tangential_restitution", 'R'}}},
        {"PatchElasticity", make<I::SurfaceContact::PatchElasticity>,
         {kInteractions + "Deformation::DefaultDeformation", kInteractions + "Deformation::ElasticDeformation",
          kInteractions + "SurfaceContact::PatchElasticity"},
         {{"stiffness", 'R'}}},
        {"PointwiseElasticity", make<I::SurfaceContact::PointwiseElasticity>,
         {kInteractions + "Deformation::DefaultDeformation", kInteractions + "Deformation::ElasticDeformation",
          kInteractions + "SurfaceContact::PointwiseElasticity"},
         {{"stiffness", 'R'}}},
        {"KinematicLock", make<P::KinematicLock>, {kPhysics + "KinematicLock"}, {{"bodies", 'A'}}},
        {"System", make<P::System>, {kPhysics + "System"}, {}},
    };
    return rows;
}

// Turns a kind letter of the table into the value a fresh object must answer. The letter O has no
// case of its own and takes the default, an Undefined Any, because an empty object field reads as
// Undefined and not as an object.
Any initialValue(char kind) {
    switch (kind) {
        case 'R': return Any(0.0);
        case 'B': return Any(false);
        case 'A': return array({});
        default: return Any();
    }
}

// Checks the self-description of a new object of each class in the table: its type names, its
// entries with their initial values, and its object fields.
TEST(PhysicsBaseModel, EveryClassListsItsChainEntriesAndObjectFields) {
    // Pins the table's size, so adding or removing a row means changing this number as well.
    ASSERT_EQ(classRows().size(), 39u);
    for (const auto& row : classRows()) {
        SCOPED_TRACE(row.name);
        const auto o = row.make();
        // The root name is added here once, so that an Inertia is expected to answer
        // Mivra::Core::Object followed by Mivra::Physics::Bodies::Inertia.
        std::vector<std::string> chain{kObject};
        chain.insert(chain.end(), row.chain.begin(), row.chain.end());
        EXPECT_EQ(o->getTypeList(), chain);

        const auto entries = entriesOf(*o);
        // This has to be an ASSERT: the loop below uses one index for both lists and would read
        // past the end of the shorter one if the sizes differed.
        ASSERT_EQ(entries.size(), row.entries.size());
        size_t objectCount = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].first, row.entries[i].first);
            EXPECT_EQ(entries[i].second, initialValue(row.entries[i].second)) << row.entries[i].first;
            // Only O entries count as object fields. For Interaction, with an Array and a Bool,
            // the expected number is 0; for Body it is 2.
            if (row.entries[i].second == 'O') ++objectCount;
        }
        const auto fields = objectFields(*o);
        EXPECT_EQ(fields.size(), objectCount);
        // Empty object fields are still listed, as null pointers, so the list keeps one place per
        // declared field. Later tests rely on that when they address a field by its position.
        for (const auto& f : fields) EXPECT_EQ(f, nullptr);
    }
}

// The name called is also a declared field of the elastic deformations. The test thereby covers
// that a field called stiffness does not answer a method call of that name.
TEST(PhysicsBaseModel, EveryClassAnswersMethodCallsWithUndefinedAndOneErrorLine) {
    for (const auto& row : classRows()) {
        SCOPED_TRACE(row.name);
        // The temporary object lives until the end of the full expression, so it outlasts the call
        // that receives the reference.
        expectMissingMethod(*row.make(), "stiffness");
    }
}

// Goes through the R entries of the table, inherited ones included, and tries to write a String to
// each. A Real field must throw rather than convert or empty itself.
TEST(PhysicsBaseModel, EveryRealFieldRefusesAStringAndKeepsItsValue) {
    size_t realFields = 0;
    for (const auto& row : classRows()) {
        for (const auto& [key, kind] : row.entries) {
            // Skipped entries are not counted, so the total at the end stands for the fields
            // really tested.
            if (kind != 'R') continue;
            SCOPED_TRACE(std::string(row.name) + "." + key);
            ++realFields;
            // Each field gets a new object, so a write to one field cannot influence the check of
            // the next.
            const auto o = row.make();
            // The field first gets a value other than its initial 0.0. Without this step a refused
            // write that reset the field to 0.0 would look the same as one that kept its value.
            o->setDynamic(key, Any(1.5));
            EXPECT_EQ(thrownBy([&] { o->setDynamic(key, Any(std::string("x"))); }), "Any does not represent a Real");
            EXPECT_EQ(o->getDynamic(key), Any(1.5));
            // The refused value must not end up in a dynamic field of the same name either, which
            // would make the count 2.
            EXPECT_EQ(entryCount(*o, key), 1u);
        }
    }
    // Guards against a loop that silently tests too little. Inherited fields count once per class:
    // density alone contributes 3, from Material, ElasticMaterial and
    // ElastoPlasticDeformationMaterial.
    EXPECT_EQ(realFields, 29u);
}

// One write through setDynamic: what getDynamic then reads, and whether the key is a declared
// field of the class (listed once, no dynamic field made) or became a dynamic field.
struct WriteRow {
    const char* name;
    std::function<ObjectPtr()> make;
    std::string key;
    std::function<Any()> value;  // made fresh per row, so object identities can be compared
    // Same expects the very value that was written, Empty expects Undefined, and Is expects the
    // separate value in expected, which is needed where the write converts, as from Int 7 to Real
    // 7.0.
    enum { Same, Empty, Is } read;
    Any expected;  // for Is
    // Decides the entry count before the write: 1 for a declared field, 0 for a key that the write
    // has yet to create.
    bool declared;
    std::function<void(Object&)> also;  // further checks through typed accessors
};

// Covers the outcomes of a write that does not throw. An object of a fitting class is stored, one
// of another class empties the field, an Int becomes a Real in a Real field, and a key that
// matches no declared field exactly becomes a dynamic field that keeps the value's own kind.
TEST(PhysicsBaseModel, WritesStoreConvertNarrowOrFallToDynamicFields) {
    using Row = WriteRow;
    // These helpers return factories and not values; the loop calls the factory when it reaches
    // the row.
    auto real = [](double v) { return [v] { return Any(v); }; };
    // The 64-bit type selects the Int kind of Any. The rows use this to tell a converting Real
    // field, where 2 reads back as 2.0, from a dynamic field, where it stays Int 2.
    auto integer = [](int64_t v) { return [v] { return Any(v); }; };
    auto obj = [](std::function<ObjectPtr()> f) { return [f] { return object(f()); }; };
    // A do-nothing function is needed for rows without further checks, because the loop calls also
    // without testing it and an empty std::function would throw.
    auto none = [](Object&) {};
    // The rows come in contrasting pairs where possible. The key damping is dynamic on
    // DefaultDamping but typed on MechanicalDamping, and enabled is a field while Enabled and the
    // same word with a trailing blank are not: keys match by exact bytes, without folding case or
    // trimming.
    const std::vector<Row> rows = {
        {"inertia given a Kinematics", make<P::Bodies::Body>, "inertia", obj(make<P::Bodies::Kinematics>), Row::Empty, {},
         true, [](Object& o) { EXPECT_FALSE(static_cast<P::Bodies::Body&>(o).inertia()); }},
        {"inertia given an Inertia", make<P::Bodies::Body>, "inertia", obj(make<P::Bodies::Inertia>), Row::Same, {}, true,
         none},
        {"density from Int", make<P::Charges::ElasticMaterial>, "density", integer(7), Row::Is, Any(7.0), true,
         [](Object& o) { EXPECT_EQ(static_cast<P::Charges::Material&>(o).density(), 7.0); }},
        {"material given an ElasticMaterial", make<P::Charges::ContactGeometry>, "material",
         obj(make<P::Charges::ElasticMaterial>), Row::Same, {}, true,
         [](Object& o) { EXPECT_TRUE(static_cast<P::Charges::ContactGeometry&>(o).material()); }},
        {"elastic material keeps an elasto-plastic elasticity", make<P::Charges::ElasticMaterial>, "elasticity",
         obj(make<I::Deformation::ElastoPlasticDeformation>), Row::Same, {}, true, none},
        {"elasto-plastic material empties on a plain elastic deformation",
         make<P::Charges::ElastoPlasticDeformationMaterial>, "elasticity", obj(make<I::Deformation::ElasticDeformation>),
         Row::Empty, {}, true,
         [](Object& o) {
             // The field is read through the narrow and the base accessor. Both must be empty,
             // which shows that the plain elastic deformation was not kept behind the narrowed
             // view, although the base class alone would accept it.
             auto& m = static_cast<P::Charges::ElastoPlasticDeformationMaterial&>(o);
             EXPECT_FALSE(m.elasticity());
             EXPECT_FALSE(static_cast<P::Charges::ElasticMaterial&>(m).elasticity());
         }},
        {"an unknown letter case reads the dynamic fields", make<P::Bodies::Body>, "Inertia", obj(make<P::Bodies::Inertia>),
         Row::Same, {}, false, [](Object& o) { EXPECT_FALSE(static_cast<P::Bodies::Body&>(o).inertia()); }},
        {"surface contact keeps a patch elasticity", make<I::SurfaceContact::Model>, "normal_deformation",
         obj(make<I::SurfaceContact::PatchElasticity>), Row::Same, {}, true, none},
        {"surface contact material given a body", make<I::SurfaceContact::Model>, "material_1", obj(make<P::Bodies::Body>),
         Row::Empty, {}, true, none},
        {"restitution from Int", make<I::SurfaceContact::Model>, "tangential_restitution", integer(1), Row::Is, Any(1.0),
         true,
         [](Object& o) { EXPECT_EQ(static_cast<I::SurfaceContact::Model&>(o).tangential_restitution(), 1.0); }},
        {"redeclared stiffness is the inherited field", make<I::SurfaceContact::PointwiseElasticity>, "stiffness", real(5.0),
         Row::Is, Any(5.0), true,
         [](Object& o) { EXPECT_EQ(static_cast<I::Deformation::ElasticDeformation&>(o).stiffness(), 5.0); }},
        {"inherited stiffness from Int", make<I::Deformation::ElastoPlasticDeformation>, "stiffness", integer(3), Row::Is,
         Any(3.0), true,
         [](Object& o) { EXPECT_EQ(static_cast<I::Deformation::ElasticDeformation&>(o).stiffness(), 3.0); }},
        {"damping on the family base is dynamic", make<I::Damping::DefaultDamping>, "damping", real(0.5), Row::Is, Any(0.5),
         false, none},
        {"damping on a mechanical damping is typed", make<I::Damping::MechanicalDamping>, "damping", real(0.5), Row::Is,
         Any(0.5), true, [](Object& o) { EXPECT_EQ(static_cast<I::Damping::MechanicalDamping&>(o).damping(), 0.5); }},
        {"enabled in another case", make<I::Interaction>, "Enabled", [] { return Any(true); }, Row::Is, Any(true), false,
         [](Object& o) { EXPECT_FALSE(static_cast<I::Interaction&>(o).enabled()); }},
        {"enabled with a trailing blank", make<I::Interaction>, "enabled ", [] { return Any(true); }, Row::Is, Any(true),
         false, none},
        {"enabled on a 1DOF interaction", make<I::Interaction1DOF>, "enabled", [] { return Any(true); }, Row::Is, Any(true),
         true, [](Object& o) { EXPECT_TRUE(static_cast<I::Interaction&>(o).enabled()); }},
        {"coefficient of a dry shape from Int", make<I::Friction::DryScaleBoxFriction>, "coefficient", integer(2), Row::Is,
         Any(2.0), true,
         [](Object& o) { EXPECT_EQ(static_cast<I::Friction::DefaultDryFriction&>(o).coefficient(), 2.0); }},
        {"coefficient on the friction base is dynamic", make<I::Friction::DefaultFriction>, "coefficient", integer(2),
         Row::Is, Any(int64_t{2}), false, none},
        {"coefficient on a limit friction is dynamic", make<I::Friction::ConstantLimitFriction>, "coefficient", integer(2),
         Row::Is, Any(int64_t{2}), false, none},
        {"any key on a system is dynamic", make<P::System>, "inertia", real(1.0), Row::Is, Any(1.0), false, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto o = row.make();
        // Checked before the write, since afterwards a declared and a dynamic key both count 1 and
        // could no longer be told apart.
        EXPECT_EQ(entryCount(*o, row.key), row.declared ? 1u : 0u);
        Any value = row.value();
        // A copy is kept because the original is moved into setDynamic on the next line and must
        // not be compared afterwards.
        const Any written = value;
        o->setDynamic(row.key, std::move(value));
        switch (row.read) {
            case Row::Same: EXPECT_EQ(o->getDynamic(row.key), written); break;
            case Row::Empty: EXPECT_TRUE(o->getDynamic(row.key).isUndefined()); break;
            case Row::Is: EXPECT_EQ(o->getDynamic(row.key), row.expected); break;
        }
        // Holds for both sorts of key: a declared field is not doubled by a dynamic one, even when
        // the write left it empty, and an undeclared key now has its one dynamic entry.
        EXPECT_EQ(entryCount(*o, row.key), 1u);
        row.also(*o);
    }
}

// The counterpart to writing an object of the wrong class. That empties the field quietly, while a
// value of the wrong kind throws and leaves the earlier content in place.
TEST(PhysicsBaseModel, WrongKindsThrowAndKeepTheFieldValue) {
    // Each row gives a valid value for the field, then the wrong one, then the expected message.
    // Undefined is a wrong kind too, so writing it does not clear an object field, and Int 1 is
    // refused by a Bool field although Real fields do accept an Int.
    const std::vector<MivraTest::WrongKindWrite> rows = {
        {"inertia from a Real", make<P::Bodies::Body>, "inertia", object(make<P::Bodies::Inertia>()), Any(1.0),
         "Any does not represent an Object"},
        {"material from Undefined", make<P::Charges::ContactGeometry>, "material", object(make<P::Charges::Material>()),
         Any(), "Any does not represent an Object"},
        {"narrowed elasticity from a String", make<P::Charges::ElastoPlasticDeformationMaterial>, "elasticity",
         object(make<I::Deformation::ElastoPlasticDeformation>()), Any(std::string("x")),
         "Any does not represent an Object"},
        {"enabled from Int", make<I::Interaction1DOF>, "enabled", Any(true), Any(int64_t{1}),
         "Any does not represent a Bool"},
        {"friction from a Real", make<I::SurfaceContact::Model>, "friction", object(make<I::Friction::DefaultViscous>()),
         Any(0.1), "Any does not represent an Object"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MivraTest::expectWrongKindKeepsField(row);
    }
}

// The narrowed field must not be a second member beside the inherited one. A single write has to
// show up in the narrow accessor, the base accessor, getDynamic and the object field list.
TEST(PhysicsBaseModel, NarrowedElasticityIsOneStorageSeenThroughBothAccessors) {
    P::Charges::ElastoPlasticDeformationMaterial material;
    const auto d = std::make_shared<I::Deformation::ElastoPlasticDeformation>();
    material.setDynamic("elasticity", object(d));
    EXPECT_EQ(material.elasticity(), d);
    EXPECT_EQ(static_cast<P::Charges::ElasticMaterial&>(material).elasticity(), d);
    EXPECT_EQ(material.getDynamic("elasticity"), object(d));
    // The two fields that were not set keep their null places, which puts elasticity at index 2,
    // the position read again further down.
    EXPECT_EQ(objectFields(material), (std::vector<ObjectPtr>{nullptr, nullptr, d}));  // breakableness, damping
    EXPECT_EQ(entryNames(material),
              (std::vector<std::string>{"breakableness", "damping", "density", "elasticity", "youngs_modulus"}));

    // Hand-written code may store a wider object: the narrowed view reports it empty everywhere.
    material.m_elasticity = std::make_shared<I::Deformation::ElasticDeformation>();
    // The stored pointer is not null here, yet the narrow accessor answers empty because the
    // object is not an ElastoPlasticDeformation. The dynamic read and the object field list must
    // agree with it instead of exposing the wider object.
    EXPECT_FALSE(material.elasticity());
    EXPECT_TRUE(material.getDynamic("elasticity").isUndefined());
    EXPECT_EQ(objectFields(material)[2], nullptr);
}

// Sets the fields in an order that differs from the sorted one, so the expected list can only come
// from the listing's own order and not from the order of the writes.
TEST(PhysicsBaseModel, SurfaceContactListsItsSevenObjectFieldsInByteOrder) {
    I::SurfaceContact::Model model;
    const auto m1 = std::make_shared<P::Charges::Material>();
    const auto m2 = std::make_shared<P::Charges::ElasticMaterial>();
    const auto friction = std::make_shared<I::Friction::DryConeFriction>();
    const auto adhesion = std::make_shared<I::Adhesion::ConstantForceAdhesion>();
    const auto deformation = std::make_shared<I::SurfaceContact::PointwiseElasticity>();
    const auto damping = std::make_shared<I::Damping::MechanicalDamping>();
    const auto slack = std::make_shared<I::Slack::ConstantAngleSlack>();
    // This object goes to a key the class does not declare and so becomes a dynamic field.
    const auto dynamic = std::make_shared<Object>();
    for (const auto& [key, o] : std::vector<std::pair<std::string, ObjectPtr>>{{"material_1", m1},
                                                                                {"material_2", m2},
                                                                                {"friction", friction},
                                                                                {"adhesion", adhesion},
                                                                                {"normal_deformation", deformation},
                                                                                {"damping", damping},
                                                                                {"slack", slack},
                                                                                {"extra", dynamic}})
        model.setDynamic(key, object(o));
    // Declared fields come first, sorted by key, and the dynamic field follows them. Sorted among
    // them, extra would stand between damping and friction, so its last place shows that the two
    // groups are not merged.
    EXPECT_EQ(objectFields(model),
              (std::vector<ObjectPtr>{adhesion, damping, friction, m1, m2, deformation, slack, dynamic}));
    // Reading each typed accessor as well shows that no two keys share a field. The two materials
    // are the likeliest to be mixed up, as both accept the same class.
    EXPECT_EQ(model.material_1(), m1);
    EXPECT_EQ(model.material_2(), m2);
    EXPECT_EQ(model.friction(), friction);
    EXPECT_EQ(model.adhesion(), adhesion);
    EXPECT_EQ(model.normal_deformation(), deformation);
    EXPECT_EQ(model.damping(), damping);
    EXPECT_EQ(model.slack(), slack);
}

// The two array fields: the interactions' charges and the kinematic lock's bodies.
struct ArrayRow {
    const char* name;
    // Creates the owner of the array. The charges row uses Interaction1DOF, so that field is
    // tested as an inherited one.
    std::function<ObjectPtr()> make;
    const char* key;
    std::function<ObjectPtr()> element;  // of the field's class
    std::function<ObjectPtr()> other;    // of another class
    // Reads the typed array and converts its pointers to ObjectPtr, so that one test body can
    // compare both fields although their element classes differ.
    std::function<std::vector<ObjectPtr>(Object&)> accessor;
};

// For charges the fitting element is a ContactGeometry, a subclass of Charge, so the row also
// shows that derived classes are accepted as elements.
const std::vector<ArrayRow>& arrayRows() {
    static const std::vector<ArrayRow> rows = {
        {"charges", make<I::Interaction1DOF>, "charges", make<P::Charges::ContactGeometry>, make<P::Bodies::Body>,
         [](Object& o) { return upcast(static_cast<I::Interaction&>(o).charges()); }},
        {"bodies", make<P::KinematicLock>, "bodies", make<P::Bodies::Body>, make<P::Charges::Charge>,
         [](Object& o) { return upcast(static_cast<P::KinematicLock&>(o).bodies()); }},
    };
    return rows;
}

// An element of a foreign class is not dropped but leaves an empty place, so the positions of the
// others stay as written.
TEST(PhysicsBaseModel, ArrayFieldsKeepOneEntryPerElementAndEmptyOnesForOtherClasses) {
    for (const auto& row : arrayRows()) {
        SCOPED_TRACE(row.name);
        const auto o = row.make();
        const auto a = row.element();
        const auto b = row.element();
        // Three elements go in with the foreign one in the middle. The typed accessor must give a,
        // null, b, and the dynamic read gives Undefined in the second place.
        o->setDynamic(row.key, array({object(a), object(row.other()), object(b)}));
        EXPECT_EQ(row.accessor(*o), (std::vector<ObjectPtr>{a, nullptr, b}));
        EXPECT_EQ(o->getDynamic(row.key), array({object(a), Any(), object(b)}));
        // Array elements do not count as object fields, even though they are objects the owner
        // holds.
        EXPECT_TRUE(objectFields(*o).empty());
        EXPECT_EQ(entryCount(*o, row.key), 1u);

        // A write replaces the whole content and does not append: writing an empty Array after
        // three elements leaves none.
        o->setDynamic(row.key, array({}));
        EXPECT_TRUE(row.accessor(*o).empty());
    }
}

// Unlike single fields, an array field does not keep its old content when a write throws. It is
// emptied first and then filled one element at a time, so whatever was converted before the
// failure stays.
TEST(PhysicsBaseModel, ArrayWritesEmptyTheFieldBeforeAFailure) {
    for (const auto& row : arrayRows()) {
        SCOPED_TRACE(row.name);
        const auto o = row.make();
        const auto a = row.element();
        o->setDynamic(row.key, array({object(a), object(row.element())}));
        // The value is no Array at all, and still the two elements stored before are gone
        // afterwards.
        EXPECT_EQ(thrownBy([&] { o->setDynamic(row.key, Any(1.0)); }), "Any does not represent an Array");
        EXPECT_TRUE(row.accessor(*o).empty());

        // Fills the field again with two other objects, so the next check can tell a newly stored
        // element from one left over.
        o->setDynamic(row.key, array({object(row.element()), object(row.element())}));
        // An object of the wrong class would only leave an empty place, but an element that is no
        // object throws. The first element was already stored by then, so the field ends up
        // holding just that one.
        EXPECT_EQ(thrownBy([&] { o->setDynamic(row.key, array({object(a), Any()})); }), "Any does not represent an Object");
        EXPECT_EQ(row.accessor(*o), (std::vector<ObjectPtr>{a}));
        // Now the failing element comes first, so nothing is stored and the valid element after it
        // is never reached.
        EXPECT_EQ(thrownBy([&] { o->setDynamic(row.key, array({Any(2.0), object(a)})); }),
                  "Any does not represent an Object");
        EXPECT_TRUE(row.accessor(*o).empty());
    }
}

// Initialisation follows the object fields and not the arrays. The charge and the body stay out of
// the log, while the object in the dynamic field is reached, which proves that the run took place.
TEST(PhysicsBaseModel, InitialisationSkipsArrayElements) {
    // The recording objects write to this log when they are initialised. It is declared before
    // their owners, so it is destroyed after them.
    std::vector<std::string> log;
    I::Interaction interaction;
    interaction.setDynamic("charges", array({object(std::make_shared<Recording<P::Charges::Charge>>(log, "charge"))}));
    interaction.setDynamic("extra", object(std::make_shared<Recording<Object>>(log, "dynamic")));
    interaction.triggerOnInit();
    P::KinematicLock lock;
    lock.setDynamic("bodies", array({object(std::make_shared<Recording<P::Bodies::Body>>(log, "body"))}));
    lock.triggerOnInit();
    EXPECT_EQ(log, (std::vector<std::string>{"dynamic"}));
}

// Objects held by a body are initialised before the body itself, so its onInit can count on their
// being ready. Declared fields come before dynamic ones.
TEST(PhysicsBaseModel, BodyInitialisesInertiaKinematicsDynamicFieldsThenItselfOnce) {
    std::vector<std::string> log;
    auto body = std::make_shared<Recording<P::Bodies::Body>>(log, "body");
    body->setDynamic("inertia", object(std::make_shared<Recording<P::Bodies::Inertia>>(log, "inertia")));
    body->setDynamic("kinematics", object(std::make_shared<Recording<P::Bodies::Kinematics>>(log, "kinematics")));
    body->setDynamic("other", object(std::make_shared<Recording<Object>>(log, "other")));
    body->triggerOnInit();
    EXPECT_EQ(log, (std::vector<std::string>{"inertia", "kinematics", "other", "body"}));
    // A second trigger must add nothing: neither the body nor the objects it holds run their
    // onInit again.
    body->triggerOnInit();
    EXPECT_EQ(log.size(), 4u);
}

// The order of initialisation is not the order of the listing, which is breakableness, damping,
// elasticity. Here the field inherited from Material comes last, after those of ElasticMaterial.
TEST(PhysicsBaseModel, MaterialsInitialiseElasticityDampingThenBreakableness) {
    std::vector<std::string> log;
    P::Charges::ElastoPlasticDeformationMaterial material;
    // The fields are written in the reverse of the expected order, so the log cannot match merely
    // by following the writes.
    material.setDynamic("breakableness",
                        object(std::make_shared<Recording<I::Breakableness::Unbreakable>>(log, "breakableness")));
    material.setDynamic("damping", object(std::make_shared<Recording<I::Damping::MechanicalDamping>>(log, "damping")));
    material.setDynamic("elasticity",
                        object(std::make_shared<Recording<I::Deformation::ElastoPlasticDeformation>>(log, "elasticity")));
    material.triggerOnInit();
    EXPECT_EQ(log, (std::vector<std::string>{"elasticity", "damping", "breakableness"}));
}

// System declares no fields of its own, so both keys below become dynamic fields. Only the one
// holding an object takes part in initialisation, and it runs before the system itself.
TEST(PhysicsBaseModel, SystemSubclassRunsItsOnInitOnceAfterItsFieldsObjects) {
    std::vector<std::string> log;
    auto system = std::make_shared<Recording<P::System>>(log, "system");
    system->setDynamic("part", object(std::make_shared<Recording<P::Bodies::Body>>(log, "part")));
    // A plain Int among the dynamic fields has nothing to initialise and must simply be passed
    // over.
    system->setDynamic("count", Any(int64_t{2}));
    EXPECT_EQ(entryNames(*system).size(), 2u);
    system->triggerOnInit();
    // The repeated call is covered by the comparison below, which would show part or system twice
    // if either ran again.
    system->triggerOnInit();
    EXPECT_EQ(log, (std::vector<std::string>{"part", "system"}));
}

// A subclass in another bundle narrows the surface contact's friction to the dry frictions and
// its normal deformation to the patch elasticity, as the 3D contact models do.
TEST(PhysicsBaseModel, NarrowedSurfaceContactFieldsInAnotherBundle) {
    using Probe = Mivra::PhysicsProbe::DryFrictionModel;
    // The narrowed accessor's type is checked at compile time; the rows below test at run time
    // which objects it lets through.
    static_assert(std::is_same_v<decltype(std::declval<Probe>().friction()),
                                 std::shared_ptr<I::Friction::DefaultDryFriction>>);
    struct Row {
        const char* name;
        std::function<ObjectPtr()> make;
        // True for DefaultDryFriction and the classes derived from it. The other frictions share
        // only DefaultFriction with them, so a write of one of those must leave the field empty.
        bool kept;
    };
    const std::vector<Row> rows = {
        {"DefaultViscous", make<I::Friction::DefaultViscous>, false},
        {"ConstantLimitFriction", make<I::Friction::ConstantLimitFriction>, false},
        {"AsymmetricLimitFriction", make<I::Friction::AsymmetricLimitFriction>, false},
        {"DefaultFriction", make<I::Friction::DefaultFriction>, false},
        {"DefaultDryFriction", make<I::Friction::DefaultDryFriction>, true},
        {"DryBoxFriction", make<I::Friction::DryBoxFriction>, true},
        {"DryConeFriction", make<I::Friction::DryConeFriction>, true},
        {"ApproximateDryConeFriction", make<I::Friction::ApproximateDryConeFriction>, true},
        {"DryScaleBoxFriction", make<I::Friction::DryScaleBoxFriction>, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new probe per row keeps a friction stored by one row from hiding a failed write in the
        // next.
        Probe probe;
        const auto friction = row.make();
        probe.setDynamic("friction", object(friction));
        // The same outcome is then read through the base accessor and getDynamic. An unfitting
        // friction must not remain visible through SurfaceContact::Model, whose own field would
        // accept it.
        EXPECT_EQ(probe.friction(), row.kept ? friction : nullptr);
        EXPECT_EQ(static_cast<I::SurfaceContact::Model&>(probe).friction(), row.kept ? friction : nullptr);
        EXPECT_EQ(probe.getDynamic("friction"), row.kept ? object(friction) : Any());
        EXPECT_EQ(entryCount(probe, "friction"), 1u);
    }

    Probe probe;
    // PointwiseElasticity and PatchElasticity are siblings below ElasticDeformation, so one does
    // not pass for the other and the field stays empty.
    probe.setDynamic("normal_deformation", object(std::make_shared<I::SurfaceContact::PointwiseElasticity>()));
    EXPECT_FALSE(probe.normal_deformation());
    const auto patch = std::make_shared<I::SurfaceContact::PatchElasticity>();
    probe.setDynamic("normal_deformation", object(patch));
    EXPECT_EQ(probe.normal_deformation(), patch);
    // The fields it keeps answer through the base.
    const auto material = std::make_shared<P::Charges::Material>();
    probe.setDynamic("material_2", object(material));
    EXPECT_EQ(probe.material_2(), material);
    // Seven places as in the base class, so the narrowed fields are not listed a second time. Only
    // material_2 at index 4 and normal_deformation at index 5 are filled; the refused pointwise
    // elasticity has left no trace.
    EXPECT_EQ(objectFields(probe), (std::vector<ObjectPtr>{nullptr, nullptr, nullptr, nullptr, material, patch, nullptr}));
}

}  // namespace
