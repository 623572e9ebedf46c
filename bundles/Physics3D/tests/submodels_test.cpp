// The per-axis breakableness, damping and deformation submodels of the joints: one table over
// joint kind and family.

#include "mivra/Physics/Interactions/Breakableness/LimitStressBreakableness.h"
#include "mivra/Physics/Interactions/Damping/MechanicalDamping.h"
#include "mivra/Physics/Interactions/Deformation/ElasticDeformation.h"

#include "Physics3DTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Physics3DTest;

// Declaration order of the full set, which differs from the alphabetical order of the listings;
// comparisons with a listing therefore go through sorted().
const Names allAxes = {"along_main", "along_normal", "along_cross", "around_main", "around_normal", "around_cross"};

// One row of the table. The tests build class names from these strings and create the objects by
// name, so a new family needs a row here and no new test code.
struct Family {
    std::string name;          // namespace below Physics3D::Interactions
    std::string axisOnly;      // a Physics model the per-joint class keeps and the leaf drops
    std::string leafAxis;      // the Physics model class every leaf axis accepts
    std::string leafReal;      // the leaf's own Real field
    // Maps a joint kind such as "Hinge" to the leaf class name. It is a plain function pointer, so
    // the lambdas in the table must not capture anything.
    std::string (*leaf)(const std::string& kind);
    ObjectPtr (*recordedLeafAxis)(const InitLog& log);  // a leafAxis object that logs its onInit
};

// Wraps recorded<T> with a fixed log name, so that each family can store its own model class
// behind one function pointer type.
template <typename T>
ObjectPtr recordedAxis(const InitLog& log) {
    return recorded<T>(log, "axis");
}

const Family families[] = {
    {"Breakableness", "Physics::Interactions::Breakableness::Unbreakable",
     "Physics::Interactions::Breakableness::LimitStressBreakableness", "default_limit",
     [](const std::string& kind) {
         // Lock does not follow the pattern of the other kinds: Hinge gives
         // "HingeLimitStressBreakablenessBreakableness", with the family name repeated, while Lock
         // has it once.
         return kind == "Lock" ? std::string("LockLimitStressBreakableness")
                               : kind + "LimitStressBreakablenessBreakableness";
     },
     recordedAxis<Mivra::Physics::Interactions::Breakableness::LimitStressBreakableness>},
    {"Damping", "Physics::Interactions::Damping::ConstraintRelaxationTimeDamping",
     "Physics::Interactions::Damping::MechanicalDamping", "default_damping",
     [](const std::string& kind) { return kind + "MechanicalDamping"; },
     recordedAxis<Mivra::Physics::Interactions::Damping::MechanicalDamping>},
    {"Deformation", "Physics::Interactions::Deformation::RigidDeformation",
     "Physics::Interactions::Deformation::ElasticDeformation", "default_stiffness",
     [](const std::string& kind) { return kind + "ElasticityDeformation"; },
     recordedAxis<Mivra::Physics::Interactions::Deformation::ElasticDeformation>},
};

// A joint kind with the axes along or around which it can move. Those axes have no declared field
// in its submodels; the remaining ones do.
struct Kind {
    std::string name;
    Names free;
};

const Kind kinds[] = {
    {"Hinge", {"around_main"}},
    {"Prismatic", {"along_main"}},
    {"Cylindrical", {"along_main", "around_main"}},
    {"Lock", {}},
};

// Gives the declared axes as the complement of the free ones, in the order of allAxes: five for
// Hinge and Prismatic, four for Cylindrical, and all six for Lock.
Names axesOf(const Kind& kind) {
    Names axes;
    for (const auto& axis : allAxes)
        if (std::find(kind.free.begin(), kind.free.end(), axis) == kind.free.end()) axes.push_back(axis);
    return axes;
}

// Takes its argument by value, so the caller's list keeps its own order.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

const std::string P3I = "Physics3D::Interactions::";

// Builds the name used for creation, for example
// "Physics3D::Interactions::Damping::HingeMechanicalDamping". It lacks the leading "Mivra::" that
// the type lists carry.
std::string keyOf(const Family& family, const std::string& cls) { return P3I + family.name + "::" + cls; }

TEST(Submodels, TypeLists) {
    for (const auto& family : families) {
        const std::string base = "Mivra::" + P3I + family.name + "::";
        for (const auto& kind : kinds) {
            SCOPED_TRACE(family.name + " " + kind.name);
            const auto perJoint = "Default" + kind.name + family.name;
            // The chain is the same in each family: object, the family's DefaultMate class, the
            // class for the joint kind, then the leaf.
            EXPECT_EQ(create(keyOf(family, family.leaf(kind.name)))->getTypeList(),
                      (Names{"Mivra::Core::Object", base + "DefaultMate" + family.name, base + perJoint,
                             base + family.leaf(kind.name)}));
        }
    }
}

TEST(Submodels, ListingsOfNewObjects) {
    for (const auto& family : families) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(family.name + " " + kind.name);
            const auto axes = axesOf(kind);
            const auto perJoint = create(keyOf(family, "Default" + kind.name + family.name));
            expectNewObjectLists(*perJoint, sorted(axes), axes.size());

            const auto leaf = create(keyOf(family, family.leaf(kind.name)));
            Names leafEntries = sorted(axes);
            // The leaf's Real is expected after the inherited axes, so it is appended after
            // sorting. It is no object, which is why the expected object count below stays at the
            // number of axes.
            leafEntries.push_back(family.leafReal);
            expectNewObjectLists(*leaf, leafEntries, axes.size());
        }
    }
}

TEST(Submodels, AxesKeepTheirClass) {
    for (const auto& family : families) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(family.name + " " + kind.name);
            const auto perJoint = create(keyOf(family, "Default" + kind.name + family.name));
            const auto leaf = create(keyOf(family, family.leaf(kind.name)));
            const auto axisOnly = create(family.axisOnly);
            const auto leafAxis = create(family.leafAxis);
            for (const auto& axis : axesOf(kind)) {
                SCOPED_TRACE(axis);
                set(*perJoint, axis, obj(axisOnly));
                // The per-joint class keeps both models, but the leaf narrows its axes to
                // leafAxis. Assigning another model class there is no error: the field simply
                // reads back as undefined.
                EXPECT_TRUE(holds(perJoint->getDynamic(axis), axisOnly));
                set(*leaf, axis, obj(axisOnly));
                EXPECT_TRUE(leaf->getDynamic(axis).isUndefined());
                set(*leaf, axis, obj(leafAxis));
                EXPECT_TRUE(holds(leaf->getDynamic(axis), leafAxis));
                // A value that is no object at all is treated differently from an object of the
                // wrong class: it throws, and the check after it shows that the earlier model is
                // still in place.
                EXPECT_EQ(thrownBy([&] { set(*leaf, axis, Any(1.0)); }), "Any does not represent an Object");
                EXPECT_TRUE(holds(leaf->getDynamic(axis), leafAxis));
            }
            // One model on every axis is listed once per axis.
            for (const auto& axis : axesOf(kind)) set(*perJoint, axis, obj(leafAxis));
            // The listing does not merge duplicates. A hinge submodel with one model on its five
            // declared axes lists that same pointer five times.
            EXPECT_EQ(objectFields(*perJoint), std::vector<ObjectPtr>(axesOf(kind).size(), leafAxis));
        }
    }
}

TEST(Submodels, OneModelOnEveryAxisIsInitialisedOnce) {
    for (const auto& family : families) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(family.name + " " + kind.name);
            const auto leaf = create(keyOf(family, family.leaf(kind.name)));
            const auto log = newLog();
            const auto model = family.recordedLeafAxis(log);
            // The same model goes on each declared axis, so an initialisation that ran once per
            // field would log "axis" five times for a hinge and six times for a lock.
            for (const auto& axis : axesOf(kind)) set(*leaf, axis, obj(model));
            leaf->triggerOnInit();
            EXPECT_EQ(*log, Names{"axis"});
        }
    }
}

TEST(Submodels, FreeAxesAndTheRootAreDynamic) {
    for (const auto& family : families) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(family.name + " " + kind.name);
            const auto perJoint = create(keyOf(family, "Default" + kind.name + family.name));
            const auto model = create(family.leafAxis);
            // A free axis has no declared field, so setting it creates a dynamic one. For Lock
            // this loop does nothing, and its six entries are all declared.
            for (const auto& axis : kind.free) set(*perJoint, axis, obj(model));
            // The declared axes first, then the dynamic fields (in no fixed order among themselves).
            const Names entries = entryNames(*perJoint);
            const auto declared = sorted(axesOf(kind));
            // Has to be an ASSERT: the iterator arithmetic below would run past the end if the
            // listing were shorter than the declared axes.
            ASSERT_EQ(entries.size(), 6u);
            EXPECT_EQ(Names(entries.begin(), entries.begin() + declared.size()), declared);
            EXPECT_EQ(sorted(Names(entries.begin() + declared.size(), entries.end())), sorted(kind.free));
            // Dynamic fields holding objects count as object fields too, so declared and free axes
            // together give six for each kind.
            EXPECT_EQ(objectFields(*perJoint).size(), 6u);
        }
        const auto root = create(keyOf(family, "DefaultMate" + family.name));
        set(*root, "along_main", Any(1.0));
        // DefaultMate declares no axis, so even "along_main" is dynamic there and takes a plain
        // Real, which a typed axis would refuse.
        EXPECT_EQ(entryNames(*root), Names{"along_main"});
    }
}

TEST(Submodels, LeafRealsConvert) {
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        const auto leaf = create(keyOf(family, family.leaf("Hinge")));
        set(*leaf, family.leafReal, Any(std::int64_t{2}));
        // An integer is converted on assignment, so 2 reads back as the Real 2.0. The string
        // throws, and the converted value survives the failed assignment.
        EXPECT_EQ(leaf->getDynamic(family.leafReal), Any(2.0));
        EXPECT_EQ(thrownBy([&] { set(*leaf, family.leafReal, Any::fromString("stiff")); }),
                  "Any does not represent a Real");
        EXPECT_EQ(leaf->getDynamic(family.leafReal), Any(2.0));
    }
}

TEST(Submodels, ElastoPlasticIsElastic) {
    // This model is accepted wherever ElasticDeformation is: the leaf, which drops
    // RigidDeformation, keeps it just as the per-joint class does.
    const auto model = create("Physics::Interactions::Deformation::ElastoPlasticDeformation");
    for (const char* cls : {"DefaultHingeDeformation", "HingeElasticityDeformation"}) {
        const auto submodel = create(P3I + "Deformation::" + cls);
        set(*submodel, "along_normal", obj(model));
        EXPECT_TRUE(holds(submodel->getDynamic("along_normal"), model));
    }
}

}  // namespace
