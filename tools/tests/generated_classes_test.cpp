// The model-class contract on the generated test classes. Nothing here registers the bundle, so
// every member-method table stays empty.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Testbase/Charges/Charge.h"
#include "mivra/Testbase/Charges/Material.h"
#include "mivra/Testbase/Charges/Surface.h"
#include "mivra/Testbase/Interactions/Interaction.h"
#include "mivra/Testbed/Branch.h"
#include "mivra/Testbed/Charges/HingeConnector.h"
#include "mivra/Testbed/Charges/MateConnector.h"
#include "mivra/Testbed/Charges/PolishedSurface.h"
#include "mivra/Testbed/Charges/Steel.h"
#include "mivra/Testbed/Interactions/Breakableness/DefaultBreakableness.h"
#include "mivra/Testbed/Interactions/Damping/DefaultDamping.h"
#include "mivra/Testbed/Interactions/Damping/HingeDamping.h"
#include "mivra/Testbed/Interactions/Deformation/DefaultDeformation.h"
#include "mivra/Testbed/Interactions/Friction/ConstantLimitFriction.h"
#include "mivra/Testbed/Interactions/Hinge.h"
#include "mivra/Testbed/Interactions/Mate.h"
#include "mivra/Testbed/Interactions/Slack/DefaultSlack.h"
#include "mivra/Testbed/Node.h"
#include "mivra/Testbed/Signals/InputOutputType.h"
#include "mivra/Testbed/Vec.h"

#include "LogCapture.h"
#include "ModelClassTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The member-method table of Vec, private to the library but visible inside this executable.
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Testbed__Vec__methodMap;

namespace {

using namespace MivraTest;
namespace Tb = Mivra::Testbed;
namespace Base = Mivra::Testbase;
using Tb::Interactions::Hinge;
using Tb::Interactions::Mate;
using Tb::Charges::HingeConnector;
using Tb::Charges::MateConnector;

// A narrowed field's accessor gives the narrower class; the base's accessor still the declared one.
static_assert(std::is_same_v<decltype(std::declval<Mate>().charges()), std::vector<std::shared_ptr<MateConnector>>>);
// decltype of the call yields a plain vector type, so these assertions also fix that the accessor
// returns by value. Changing the returned vector therefore never reaches the field, and the tests
// below go to m_charges when they need to alter the stored elements.
static_assert(std::is_same_v<decltype(std::declval<Hinge>().charges()), std::vector<std::shared_ptr<HingeConnector>>>);
static_assert(std::is_same_v<decltype(std::declval<Base::Interactions::Interaction>().charges()),
                             std::vector<std::shared_ptr<Base::Charges::Charge>>>);
// Single object fields narrow in the same way as arrays. The Mate view of the same field can still
// return an object that is no HingeDamping, as a later test shows.
static_assert(std::is_same_v<decltype(std::declval<Hinge>().damping()),
                             std::shared_ptr<Tb::Interactions::Damping::HingeDamping>>);
static_assert(std::is_same_v<decltype(std::declval<Tb::Signals::InputOutputType>().codes()), std::vector<std::int64_t>>);

TEST(GeneratedClasses, ConstructorRecordsTheChainAndLeavesFieldsEmpty) {
    auto mate = std::make_shared<Mate>();
    // The list runs from the root class to the object's own class, so back() names the most
    // derived one.
    EXPECT_EQ(mate->getTypeList(), (std::vector<std::string>{"Mivra::Core::Object", "Mivra::Testbase::Interactions::Interaction",
                                                             "Mivra::Testbed::Interactions::Mate"}));
    EXPECT_EQ(std::make_shared<Hinge>()->getTypeList().back(), "Mivra::Testbed::Interactions::Hinge");
    // Mate's three names plus Hinge's own make four.
    EXPECT_EQ(std::make_shared<Hinge>()->getTypeList().size(), 4u);
    EXPECT_FALSE(mate->damping());
    EXPECT_TRUE(mate->charges().empty());
    EXPECT_TRUE(mate->getDynamic("damping").isUndefined());
    // Scalars are value-initialised; String fields start empty and read as an empty String.
    EXPECT_EQ(mate->getDynamic("enable_snap"), Any(false));
    EXPECT_EQ(std::make_shared<MateConnector>()->getDynamic("tag"), Any(std::string()));
    // The int64_t spelling makes the expected value an Int rather than a Real or a Bool.
    EXPECT_EQ(std::make_shared<MateConnector>()->getDynamic("priority"), Any(int64_t{0}));
}

TEST(GeneratedClasses, RealFieldConvertsIntAndRejectsOtherKinds) {
    Tb::Interactions::Friction::ConstantLimitFriction friction;
    // The Int 3 is read through asReal and stored as the double 3.0, so it comes back as a Real
    // and its original kind is not remembered.
    friction.setDynamic("limit", Any(int64_t{3}));
    EXPECT_EQ(friction.limit(), 3.0);
    EXPECT_EQ(friction.getDynamic("limit"), Any(3.0));
    EXPECT_EQ(thrownBy([&] { friction.setDynamic("limit", Any(std::string("high"))); }), "Any does not represent a Real");
    // The conversion throws before anything is assigned, which is why the earlier 3.0 is still
    // there.
    EXPECT_EQ(friction.limit(), 3.0);

    // The class declares no "colour", so the object keeps it as a dynamic field. By bytes "colour"
    // would sort before "limit"; being listed second shows that dynamic fields follow the declared
    // ones.
    friction.setDynamic("colour", Any(std::string("red")));
    EXPECT_EQ(friction.getDynamic("colour"), Any(std::string("red")));
    EXPECT_EQ(entryNames(friction), (std::vector<std::string>{"limit", "colour"}));
}

TEST(GeneratedClasses, ScalarAndObjectWritesOfTheWrongKindThrowAndKeepTheField) {
    // These are factories rather than shared objects, so that a row starts from a new holder and
    // cannot see what an earlier row wrote.
    auto connector = [] { return std::make_shared<MateConnector>(); };
    auto mate = [] { return std::make_shared<Mate>(); };
    auto damping = std::make_shared<Tb::Interactions::Damping::DefaultDamping>();
    // In a row the good value goes in first, then the bad one must throw, then the good one must
    // still be read. Values such as 7 and "t" differ from the initial 0 and empty String, so a
    // failed write that reset the field would be noticed. Real 7.0 is refused for an Int field
    // although it is a whole number: conversion goes from Int to Real, not back. Undefined is
    // refused too, so an object field cannot be emptied by writing Undefined.
    const std::vector<WrongKindWrite> cases = {
        {"Int from Real", connector, "priority", Any(int64_t{7}), Any(7.0), "Any does not represent an Int"},
        {"Bool from Int", mate, "enable_snap", Any(true), Any(int64_t{1}), "Any does not represent a Bool"},
        {"String from Int", connector, "tag", Any(std::string("t")), Any(int64_t{1}), "Any does not represent a String"},
        {"object from Int", mate, "damping", object(damping), Any(int64_t{1}), "Any does not represent an Object"},
        {"object from Undefined", mate, "damping", object(damping), Any(), "Any does not represent an Object"},
        {"inherited Bool from String", mate, "enabled", Any(true), Any(std::string("yes")), "Any does not represent a Bool"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the checks inside the helper share the same
        // source lines for all rows.
        SCOPED_TRACE(c.name);
        expectWrongKindKeepsField(c);
    }
}

TEST(GeneratedClasses, ObjectOfAnotherClassIsStoredEmptyWithoutMessage) {
    MivraTest::LogCapture log;
    Mate mate;
    // The value is an object, so asObject succeeds, and the dynamic_pointer_cast to the field's
    // class then gives null. That null is stored: a wrong class empties the field, while a wrong
    // kind throws and keeps it.
    mate.setDynamic("damping", object(std::make_shared<Tb::Interactions::Slack::DefaultSlack>()));
    EXPECT_FALSE(mate.damping());
    EXPECT_TRUE(mate.getDynamic("damping").isUndefined());
    EXPECT_TRUE(log.lines().empty());
}

TEST(GeneratedClasses, EntriesListTheWholeChainInByteOrderThenDynamicFields) {
    Mate mate;
    mate.setDynamic("zeta", Any(1.0));
    // Names inherited from Interaction are merged with Mate's own into one sorted list.
    // "enable_snap" precedes "enabled" because '_' (95) is a lower byte than 'd' (100).
    EXPECT_EQ(entryNames(mate), (std::vector<std::string>{"breakableness", "charges", "damping", "deformation", "enable_snap",
                                                          "enabled", "slack", "zeta"}));
    // The redeclared "enabled" and the twice-narrowed "charges" are listed once.
    Hinge hinge;
    EXPECT_EQ(entryNames(hinge), (std::vector<std::string>{"breakableness", "charges", "damping", "deformation", "enable_snap",
                                                           "enabled", "initial_angle", "slack"}));
    // Upper-case names sort before lower-case ones.
    EXPECT_EQ(entryNames(Tb::Signals::InputOutputType()),
              (std::vector<std::string>{"Angle", "Lowest", "Position1D", "active", "codes", "flags", "gain", "label",
                                        "names", "unset_label", "weights"}));
}

TEST(GeneratedClasses, EntriesReadValuesThroughTheMostDerivedView) {
    auto hinge = std::make_shared<Hinge>();
    auto damping = std::make_shared<Tb::Interactions::Damping::DefaultDamping>();
    hinge->m_damping = damping;  // hand-written code may store a wider object
    std::vector<std::pair<std::string, Any>> entries;
    hinge->extractEntriesTo(entries);
    // In byte order "breakableness" and "charges" come first, so "damping" is at index 2. The
    // ASSERT stops the test if that moves, before the next check reads the wrong entry.
    ASSERT_EQ(entries[2].first, "damping");
    EXPECT_TRUE(entries[2].second.isUndefined());
    // The stored pointer is untouched; Hinge's view casts it to HingeDamping on reading and gets
    // null, while Mate's wider view still returns it.
    EXPECT_EQ(static_cast<Mate&>(*hinge).damping(), damping);
}

TEST(GeneratedClasses, ObjectFieldsListSingleFieldsInByteOrderEmptyOnesIncluded) {
    Mate mate;
    auto deformation = std::make_shared<Tb::Interactions::Deformation::DefaultDeformation>();
    auto dynamic = std::make_shared<Object>();
    mate.setDynamic("deformation", object(deformation));
    // A filled array field is written here to show that its elements do not appear in the list of
    // object fields.
    mate.setDynamic("charges", array({object(std::make_shared<MateConnector>())}));
    mate.setDynamic("extra", object(dynamic));
    std::vector<ObjectPtr> out{std::make_shared<Object>()};  // appended to, never cleared
    mate.extractObjectFieldsTo(out);
    // One object already in the vector, four declared single fields and one dynamic field make
    // six.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[1], nullptr);      // breakableness
    EXPECT_EQ(out[2], nullptr);      // damping
    EXPECT_EQ(out[3], deformation);  // deformation
    EXPECT_EQ(out[4], nullptr);      // slack
    EXPECT_EQ(out[5], dynamic);      // then the dynamic fields

    // A narrowed field is listed through the narrowed view.
    Hinge hinge;
    hinge.m_damping = std::make_shared<Tb::Interactions::Damping::DefaultDamping>();
    std::vector<ObjectPtr> fields;
    hinge.extractObjectFieldsTo(fields);
    // Hinge redeclares damping with a narrower class, yet the count stays at the four slots Mate
    // has.
    ASSERT_EQ(fields.size(), 4u);
    // Index 1 is damping here, because this vector started empty. DefaultDamping is no
    // HingeDamping, so the slot is null.
    EXPECT_EQ(fields[1], nullptr);
}

TEST(GeneratedClasses, NarrowedArrayStoresOnlyTheNarrowerClass) {
    auto connector = std::make_shared<MateConnector>();
    auto plain = std::make_shared<Object>();
    Mate mate;
    mate.setDynamic("charges", array({object(connector), object(plain)}));
    // An element of the wrong class becomes an empty pointer instead of being dropped, so the
    // array keeps its length and the other elements keep their positions.
    ASSERT_EQ(mate.charges().size(), 2u);
    EXPECT_EQ(mate.charges()[0], connector);
    EXPECT_EQ(mate.charges()[1], nullptr);
    EXPECT_EQ(mate.getDynamic("charges"), array({object(connector), Any()}));
    // Both classes read one stored vector; the views differ in the pointer type they return.
    EXPECT_EQ(static_cast<Base::Interactions::Interaction&>(mate).charges()[0], connector);

    // The base class keeps every Charge; the narrowing across two levels keeps only hinge connectors.
    auto hingeConnector = std::make_shared<HingeConnector>();
    Base::Interactions::Interaction interaction;
    interaction.setDynamic("charges", array({object(connector), object(plain)}));
    // Even the widest view requires a Charge, which a bare Object is not, so the second element is
    // empty here as well.
    EXPECT_EQ(interaction.getDynamic("charges"), array({object(connector), Any()}));
    Hinge hinge;
    hinge.setDynamic("charges", array({object(hingeConnector), object(connector)}));
    // A MateConnector is accepted by Mate's field but not by Hinge's, which asks for a
    // HingeConnector. The write stores null for it, so this element is lost to the wider views
    // too.
    EXPECT_EQ(hinge.getDynamic("charges"), array({object(hingeConnector), Any()}));
    ASSERT_EQ(hinge.charges().size(), 2u);
    EXPECT_EQ(hinge.charges()[0], hingeConnector);
    // A wider object stored by hand reads as empty through the narrower views only.
    hinge.m_charges.push_back(connector);
    // The two Undefined values arise differently: the second element was stored as null by the
    // write, while the third is a stored connector that the cast on reading filters out.
    EXPECT_EQ(hinge.getDynamic("charges"), array({object(hingeConnector), Any(), Any()}));
    EXPECT_EQ(static_cast<Mate&>(hinge).charges()[2], connector);
}

TEST(GeneratedClasses, ArrayWriteEmptiesTheFieldFirst) {
    auto a = std::make_shared<MateConnector>();
    auto b = std::make_shared<MateConnector>();
    Mate mate;
    mate.setDynamic("charges", array({object(a), object(b)}));
    // Unlike a scalar field, an array field is cleared before asArray gets a chance to throw, so
    // the two old connectors are gone after the failed write.
    EXPECT_EQ(thrownBy([&] { mate.setDynamic("charges", Any(int64_t{1})); }), "Any does not represent an Array");
    EXPECT_TRUE(mate.charges().empty());

    // The field is cleared, a is appended, the Int 1 throws, and b is never reached. One element
    // remains, from the new value and not from the old one.
    EXPECT_EQ(thrownBy([&] { mate.setDynamic("charges", array({object(a), Any(int64_t{1}), object(b)})); }),
              "Any does not represent an Object");
    ASSERT_EQ(mate.charges().size(), 1u);
    EXPECT_EQ(mate.charges()[0], a);
}

TEST(GeneratedClasses, ScalarArraysConvertEachElement) {
    Tb::Signals::InputOutputType io;
    // Elements follow the rules of single fields, so the Int 1 becomes 1.0 in an array of reals.
    io.setDynamic("weights", array({Any(int64_t{1}), Any(2.5)}));
    EXPECT_EQ(io.weights(), (std::vector<double>{1.0, 2.5}));
    io.setDynamic("codes", array({Any(int64_t{3}), Any(int64_t{-4})}));
    EXPECT_EQ(io.getDynamic("codes"), array({Any(int64_t{3}), Any(int64_t{-4})}));
    io.setDynamic("flags", array({Any(true), Any(false)}));
    EXPECT_EQ(io.getDynamic("flags"), array({Any(true), Any(false)}));
    io.setDynamic("names", array({Any(std::string("a")), Any(std::string("b"))}));
    EXPECT_EQ(io.names(), (std::vector<std::string>{"a", "b"}));

    // The earlier {3, -4} is cleared, 1 is appended, and the Real 2.0 is refused, which leaves
    // {1}.
    EXPECT_EQ(thrownBy([&] { io.setDynamic("codes", array({Any(int64_t{1}), Any(2.0)})); }), "Any does not represent an Int");
    EXPECT_EQ(io.codes(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(thrownBy([&] { io.setDynamic("names", array({Any(true)})); }), "Any does not represent a String");
    // The very first element failed, so nothing was appended after the clearing of {"a", "b"}.
    EXPECT_TRUE(io.names().empty());
    // Writing an empty Array is how an array field is emptied without an error; it then reads as
    // an empty Array, not as Undefined.
    io.setDynamic("weights", array({}));
    EXPECT_EQ(io.getDynamic("weights"), array({}));
}

TEST(GeneratedClasses, NarrowingAcrossDescriptions) {
    auto polished = std::make_shared<Tb::Charges::PolishedSurface>();
    Tb::Charges::Steel steel;
    // Material's field takes a plain Surface, but Steel narrows it to PolishedSurface, so the cast
    // gives null and the field stays empty.
    steel.setDynamic("surface", object(std::make_shared<Base::Charges::Surface>()));
    EXPECT_TRUE(steel.getDynamic("surface").isUndefined());
    steel.setDynamic("surface", object(polished));
    EXPECT_EQ(steel.surface(), polished);
    EXPECT_EQ(static_cast<Base::Charges::Material&>(steel).surface(), polished);
    steel.setDynamic("density", Any(7.8));
    // "density" standing before "surface" shows that it is a declared field, since a dynamic one
    // would be listed last. "surface" appears once although both classes have an accessor for it.
    EXPECT_EQ(entryNames(steel), (std::vector<std::string>{"density", "surface"}));
}

TEST(GeneratedClasses, ConstructorConstants) {
    Tb::Signals::InputOutputType io;
    // Nothing has been written to the object, so these values come from construction alone.
    EXPECT_EQ(io.Position1D(), 1);
    EXPECT_EQ(io.Angle(), 4);
    // The smallest Int is an edge case for generated source: C++ reads a minus sign and a positive
    // literal, and that positive value does not fit in 64 signed bits.
    EXPECT_EQ(io.Lowest(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(io.gain(), 0.5);
    EXPECT_TRUE(io.active());
    // The quotes inside the text must be escaped when the constant is written into C++ source.
    EXPECT_EQ(io.label(), "io \"port\"");
    EXPECT_EQ(io.unset_label(), "");
}

TEST(GeneratedClasses, MissingMemberMethodLogsOnceAndLeavesTheTableAlone) {
    MivraTest::LogCapture log;
    // A direct C++ call to the static method needs no registration, unlike the calls by name
    // below.
    auto vec = Tb::Vec::fromXY(1.0, 2.0);
    const auto sizeBefore = Testbed__Vec__methodMap.size();
    EXPECT_TRUE(vec->callDynamic("dot", {object(vec)}).isUndefined());
    EXPECT_TRUE(vec->callDynamic("nope", {}).isUndefined());
    EXPECT_EQ(log.count(spdlog::level::err, "dot was not found and will return Any::Undefined"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "nope was not found and will return Any::Undefined"), 1u);
    // A lookup through operator[] would insert an empty entry for a missing name, and a later call
    // would then find it. The size and the count together show that the lookup leaves the table as
    // it was.
    EXPECT_EQ(Testbed__Vec__methodMap.size(), sizeBefore);
    EXPECT_EQ(Testbed__Vec__methodMap.count("nope"), 0u);
}

TEST(GeneratedClasses, ObjectsReferringToEachOtherAreInitialisedOnce) {
    auto a = std::make_shared<Tb::Node>();
    auto b = std::make_shared<Tb::Node>();
    a->setDynamic("next", object(b));
    b->setDynamic("next", object(a));
    // The counter is static and keeps running across tests in the same process, so the checks
    // compare with its value at this point.
    const int before = Tb::Node::onInitCalls;
    a->triggerOnInit();
    // The walk goes from a to b and meets a again through b's next. Since a is already being
    // visited, it is not entered a second time, which ends the recursion: b runs its onInit, then
    // a does.
    EXPECT_EQ(Tb::Node::onInitCalls - before, 2);
    EXPECT_EQ(b->init_count(), before + 1);  // post-order: the object below first
    EXPECT_EQ(a->init_count(), before + 2);
    a->triggerOnInit();
    b->triggerOnInit();
    // Both objects remember that they were initialised, so triggering either of them again adds no
    // call.
    EXPECT_EQ(Tb::Node::onInitCalls - before, 2);
    // The member is reset directly because setDynamic throws when given Undefined for an object
    // field.
    a->m_next.reset();  // break the cycle of strong references
}

TEST(GeneratedClasses, InitialisationOrderFollowsTheContract) {
    // Branch: its own fields in declaration order (narrowed next, then left), then Node's next
    // again, then dynamic fields, then itself. Array fields are not visited.
    auto branch = std::make_shared<Tb::Branch>();
    // This must be a Branch: a plain Node written through setDynamic would be stored as null in
    // the narrowed slot.
    auto nextBranch = std::make_shared<Tb::Branch>();
    auto left = std::make_shared<Tb::Node>();
    auto inArray = std::make_shared<Tb::Node>();
    auto dynamic = std::make_shared<Tb::Node>();
    branch->setDynamic("next", object(nextBranch));
    branch->setDynamic("left", object(left));
    branch->setDynamic("others", array({object(inArray)}));
    branch->setDynamic("extra", object(dynamic));
    const int before = Tb::Node::onInitCalls;
    branch->triggerOnInit();
    EXPECT_EQ(nextBranch->init_count(), before + 1);
    // Declaration order puts next before left, whereas the byte order used for listing fields
    // would put left first.
    EXPECT_EQ(left->init_count(), before + 2);
    // Node's part reaches nextBranch a second time before the dynamic fields. That visit adds no
    // call, so the dynamic object gets the third number and not the fourth.
    EXPECT_EQ(dynamic->init_count(), before + 3);
    EXPECT_EQ(branch->init_count(), before + 4);
    // A count still at zero shows that onInit never ran for the object held in the array.
    EXPECT_EQ(inArray->init_count(), 0);

    // A plain Node in the narrowed slot is passed over by Branch and reached by Node's part.
    auto other = std::make_shared<Tb::Branch>();
    auto plainNext = std::make_shared<Tb::Node>();
    auto otherLeft = std::make_shared<Tb::Node>();
    // Assigning the member directly skips the cast in setDynamic, which would have stored null
    // instead of this Node.
    other->m_next = plainNext;
    other->setDynamic("left", object(otherLeft));
    EXPECT_TRUE(other->getDynamic("next").isUndefined());
    const int start = Tb::Node::onInitCalls;
    other->triggerOnInit();
    // Branch sees its narrowed next as empty and moves on, so left is first. Node's part then
    // reads the same member without narrowing and initialises plainNext, and the owner comes last.
    EXPECT_EQ(otherLeft->init_count(), start + 1);
    EXPECT_EQ(plainNext->init_count(), start + 2);
    EXPECT_EQ(other->init_count(), start + 3);
}

}  // namespace
