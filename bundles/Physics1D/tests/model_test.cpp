// The one-axis physics model: bodies, connectors, interactions and signal ports with their
// narrowed fields, and the bundle's registration.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Physics/Bodies/Inertia.h"
#include "mivra/Physics/Charges/Charge.h"
#include "mivra/Physics1D/Bodies/Body.h"
#include "mivra/Physics1D/Bodies/Inertia.h"
#include "mivra/Physics1D/Bodies/Kinematics.h"
#include "mivra/Physics1D/Bodies/LinearBody.h"
#include "mivra/Physics1D/Bodies/LinearKinematics.h"
#include "mivra/Physics1D/Bodies/RotationalBody.h"
#include "mivra/Physics1D/Bodies/RotationalKinematics.h"
#include "mivra/Physics1D/Charges/LinearConnector.h"
#include "mivra/Physics1D/Charges/MateConnector.h"
#include "mivra/Physics1D/Charges/RotationalConnector.h"
#include "mivra/Physics1D/Interactions/Mate.h"
#include "mivra/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "mivra/Physics1D/Interactions/VelocityMotor.h"
#include "mivra/Physics1D/Signals/RotationalBodyAngleOutput.h"
#include "mivra/Physics1D/Signals/RotationalBodyAngularVelocityOutput.h"
#include "mivra/Physics1D/Signals/RotationalVelocityMotor1DTorqueOutput.h"
#include "mivra/Physics1D/Signals/RotationalVelocityMotor1DVelocityInput.h"
#include "mivra/Physics1D/bundle.h"

#include "LogCapture.h"
#include "PhysicsTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Every Physics1D class by its member-method table's name, in the byte order of the keys (the key
// is the name with "__" read as "::").
#define PHYSICS1D_CLASSES(X)                              \
    X(Physics1D__Bodies__Body)                            \
    X(Physics1D__Bodies__Inertia)                         \
    X(Physics1D__Bodies__Kinematics)                      \
    X(Physics1D__Bodies__LinearBody)                      \
    X(Physics1D__Bodies__LinearKinematics)                \
    X(Physics1D__Bodies__RotationalBody)                  \
    X(Physics1D__Bodies__RotationalKinematics)            \
    X(Physics1D__Charges__LinearConnector)                \
    X(Physics1D__Charges__MateConnector)                  \
    X(Physics1D__Charges__RotationalConnector)            \
    X(Physics1D__Interactions__Mate)                      \
    X(Physics1D__Interactions__RotationalVelocityMotor)   \
    X(Physics1D__Interactions__VelocityMotor)             \
    X(Physics1D__Signals__RotationalBodyAngleOutput)      \
    X(Physics1D__Signals__RotationalBodyAngularVelocityOutput) \
    X(Physics1D__Signals__RotationalVelocityMotor1DTorqueOutput) \
    X(Physics1D__Signals__RotationalVelocityMotor1DVelocityInput)

// Expands once for each class in the list, so that expectRegistered can name the class's method
// table. It stands outside the unnamed namespace because a declaration inside it would name a
// different variable, local to this translation unit.
PHYSICS1D_CLASSES(MIVRA_TEST_DECLARE_TABLE)

namespace {

using namespace PhysicsTest;
namespace B = Mivra::Physics1D::Bodies;
namespace C = Mivra::Physics1D::Charges;
namespace I = Mivra::Physics1D::Interactions;
namespace S = Mivra::Physics1D::Signals;

// Narrowed accessors give the narrowest class; the Physics bases keep theirs.
static_assert(std::is_same_v<decltype(std::declval<B::LinearBody>().kinematics()), std::shared_ptr<B::LinearKinematics>>);
// The inertia is narrowed at Body and not again at RotationalBody, so the derived class must still
// give the one-axis type. These checks run at compile time: declval needs no real object, and a
// changed return type stops the build.
static_assert(std::is_same_v<decltype(std::declval<B::RotationalBody>().inertia()), std::shared_ptr<B::Inertia>>);
// The rotational motor's charges are typed as MateConnector, not RotationalConnector, so a caller
// that needs an angle has to cast the element.
static_assert(std::is_same_v<decltype(std::declval<I::RotationalVelocityMotor>().charges()),
                             std::vector<std::shared_ptr<C::MateConnector>>>);

// An object field that holds nothing reads as this default Any, and so does an element of charges
// that was not accepted.
const Any kEmpty;
const Any kReal0(0.0);

// Every class: its type-name list, the entries of a new object and how many object fields it lists.

const std::vector<ClassListing>& classRows() {
    // Shared by the three body classes: the derived ones narrow the type of kinematics but add no
    // entry, so their listings are the same as Body's.
    const std::vector<std::pair<std::string, Any>> bodyEntries = {{"inertia", kEmpty}, {"kinematics", kEmpty}};
    // Both velocity motors list these five entries. Charges start as an empty array and not as an
    // empty value, unlike a single object field.
    const std::vector<std::pair<std::string, Any>> motorEntries = {{"charges", array({})},
                                                                   {"desired_speed", kReal0},
                                                                   {"enabled", Any(false)},
                                                                   {"max_effort", kReal0},
                                                                   {"min_effort", kReal0}};
    // The explicit int64_t makes this an integer value, as distinct from the Real zero above.
    const Any type0(int64_t{0});
    // Each row holds the class name, a maker, the type chain from the base to the class itself,
    // the entries of a new object and the number of its object fields. That number counts single
    // object fields and not charges: a body has 2 (inertia and kinematics), a port 1, and Mate 0
    // although it holds connectors. The table is built on the first call and then shared, so a new
    // class needs a row here as well as a line in the class list.
    static const std::vector<ClassListing> rows = {
        {"Body", make<B::Body>, chainOf({"Physics::Bodies::Body", "Physics1D::Bodies::Body"}), bodyEntries, 2},
        {"Inertia", make<B::Inertia>, chainOf({"Physics::Bodies::Inertia", "Physics1D::Bodies::Inertia"}),
         {{"inertia", kReal0}}, 0},
        {"Kinematics", make<B::Kinematics>, chainOf({"Physics::Bodies::Kinematics", "Physics1D::Bodies::Kinematics"}),
         {{"velocity", kReal0}}, 0},
        {"LinearBody", make<B::LinearBody>,
         chainOf({"Physics::Bodies::Body", "Physics1D::Bodies::Body", "Physics1D::Bodies::LinearBody"}), bodyEntries, 2},
        {"LinearKinematics", make<B::LinearKinematics>,
         chainOf({"Physics::Bodies::Kinematics", "Physics1D::Bodies::Kinematics", "Physics1D::Bodies::LinearKinematics"}),
         {{"position", kReal0}, {"velocity", kReal0}}, 0},
        {"RotationalBody", make<B::RotationalBody>,
         chainOf({"Physics::Bodies::Body", "Physics1D::Bodies::Body", "Physics1D::Bodies::RotationalBody"}), bodyEntries,
         2},
        {"RotationalKinematics", make<B::RotationalKinematics>,
         chainOf({"Physics::Bodies::Kinematics", "Physics1D::Bodies::Kinematics",
                  "Physics1D::Bodies::RotationalKinematics"}),
         {{"angle", kReal0}, {"velocity", kReal0}}, 0},
        {"LinearConnector", make<C::LinearConnector>,
         chainOf({"Physics::Charges::Charge", "Physics1D::Charges::MateConnector", "Physics1D::Charges::LinearConnector"}),
         {{"position", kReal0}, {"value", kReal0}}, 0},
        {"MateConnector", make<C::MateConnector>,
         chainOf({"Physics::Charges::Charge", "Physics1D::Charges::MateConnector"}), {{"value", kReal0}}, 0},
        {"RotationalConnector", make<C::RotationalConnector>,
         chainOf({"Physics::Charges::Charge", "Physics1D::Charges::MateConnector",
                  "Physics1D::Charges::RotationalConnector"}),
         {{"angle", kReal0}, {"value", kReal0}}, 0},
        {"Mate", make<I::Mate>, chainOf({"Physics::Interactions::Interaction", "Physics1D::Interactions::Mate"}),
         {{"charges", array({})}, {"enabled", Any(false)}}, 0},
        {"RotationalVelocityMotor", make<I::RotationalVelocityMotor>,
         chainOf({"Physics::Interactions::Interaction", "Physics::Interactions::Interaction1DOF",
                  "Physics1D::Interactions::VelocityMotor", "Physics1D::Interactions::RotationalVelocityMotor"}),
         motorEntries, 0},
        {"VelocityMotor", make<I::VelocityMotor>,
         chainOf({"Physics::Interactions::Interaction", "Physics::Interactions::Interaction1DOF",
                  "Physics1D::Interactions::VelocityMotor"}),
         motorEntries, 0},
        {"RotationalBodyAngleOutput", make<S::RotationalBodyAngleOutput>,
         chainOf({"Physics::Signals::Output", "Physics1D::Signals::RotationalBodyAngleOutput"}),
         {{"body", kEmpty}, {"type", type0}}, 1},
        {"RotationalBodyAngularVelocityOutput", make<S::RotationalBodyAngularVelocityOutput>,
         chainOf({"Physics::Signals::Output", "Physics1D::Signals::RotationalBodyAngularVelocityOutput"}),
         {{"body", kEmpty}, {"type", type0}}, 1},
        {"RotationalVelocityMotor1DTorqueOutput", make<S::RotationalVelocityMotor1DTorqueOutput>,
         chainOf({"Physics::Signals::Output", "Physics1D::Signals::RotationalVelocityMotor1DTorqueOutput"}),
         {{"motor", kEmpty}, {"type", type0}}, 1},
        {"RotationalVelocityMotor1DVelocityInput", make<S::RotationalVelocityMotor1DVelocityInput>,
         chainOf({"Physics::Signals::Input", "Physics1D::Signals::RotationalVelocityMotor1DVelocityInput"}),
         {{"motor", kEmpty}, {"reference_id", Any(std::string())}, {"type", type0}}, 1},
    };
    return rows;
}

TEST(Physics1D, EveryClassListsItsChainEntriesAndObjectFields) {
    // Guards the table against a row that was forgotten or added twice, which the loop alone would
    // not notice.
    ASSERT_EQ(classRows().size(), 17u);
    for (const auto& row : classRows()) expectListing(row);
}

// No class here has a member method, so even Mate, which has a charges field, must not answer a
// call of that name. The field and the method are looked up separately.
TEST(Physics1D, EveryClassAnswersMethodCallsWithUndefinedAlsoAfterRegistration) {
    EvaluatorContext context;
    // The first pass runs before registration and the second after it, since registering could
    // fill the method tables. The registration at the end of the second pass is followed by no
    // further check.
    for (int registered = 0; registered < 2; ++registered) {
        for (const auto& row : classRows()) {
            SCOPED_TRACE(row.name);
            expectMissingMethod(*row.make(), "charges");
        }
        Physics1D_register_factories(&context);
    }
}

// One write: what getDynamic reads back and what the accessors then give.
struct WriteRow {
    const char* name;
    std::function<ObjectPtr()> make;
    std::string key;
    std::function<ObjectPtr()> value;  // nullptr: the scalar `scalar`
    Any scalar;
    bool kept;  // for objects: whether the object is read back or the field became empty
    // Runs after the common checks with the object and the value just written. It may static_cast
    // the object, because the row's own maker decides its class.
    std::function<void(Object&, const ObjectPtr&)> also;
};

// A narrowed field takes an object of its class or of a class derived from it; an object of
// another class leaves the field empty without an exception. Body accepts plain and rotational
// kinematics alike, while RotationalBody accepts the rotational kind and drops LinearKinematics,
// although both derive from the one-axis Kinematics.
TEST(Physics1D, NarrowedFieldsKeepOnlyTheirClass) {
    auto none = [](Object&, const ObjectPtr&) {};
    const std::vector<WriteRow> rows = {
        {"plain kinematics on a linear body", make<B::LinearBody>, "kinematics", make<B::Kinematics>, {}, false,
         [](Object& o, const ObjectPtr&) {
             // The plain kinematics would fit the field as Body or the Physics base declares it.
             // Both accessors are asked, to show that the refused object is not left behind in a
             // base class where code using the base type would still find it.
             EXPECT_FALSE(static_cast<B::LinearBody&>(o).kinematics());
             EXPECT_FALSE(static_cast<Mivra::Physics::Bodies::Body&>(o).kinematics());
         }},
        {"plain kinematics on a body", make<B::Body>, "kinematics", make<B::Kinematics>, {}, true,
         [](Object& o, const ObjectPtr& v) { EXPECT_EQ(static_cast<B::Body&>(o).kinematics(), v); }},
        {"rotational kinematics on a body", make<B::Body>, "kinematics", make<B::RotationalKinematics>, {}, true,
         [](Object& o, const ObjectPtr& v) { EXPECT_EQ(static_cast<B::Body&>(o).kinematics(), v); }},
        {"rotational kinematics on a rotational body", make<B::RotationalBody>, "kinematics",
         make<B::RotationalKinematics>, {}, true,
         [](Object& o, const ObjectPtr& v) { EXPECT_EQ(static_cast<B::RotationalBody&>(o).kinematics(), v); }},
        {"linear kinematics on a rotational body", make<B::RotationalBody>, "kinematics", make<B::LinearKinematics>, {},
         false, none},
        {"physics inertia on a body", make<B::RotationalBody>, "inertia", make<Mivra::Physics::Bodies::Inertia>, {}, false,
         [](Object& o, const ObjectPtr&) { EXPECT_FALSE(static_cast<B::Body&>(o).inertia()); }},
        {"1D inertia on a linear body", make<B::LinearBody>, "inertia", make<B::Inertia>, {}, true,
         [](Object& o, const ObjectPtr& v) { EXPECT_EQ(static_cast<B::Body&>(o).inertia(), v); }},
        {"linear body as an angle output's body", make<S::RotationalBodyAngleOutput>, "body", make<B::LinearBody>, {},
         false, [](Object& o, const ObjectPtr&) { EXPECT_EQ(objectFields(o), std::vector<ObjectPtr>{nullptr}); }},
        {"rotational body as a velocity output's body", make<S::RotationalBodyAngularVelocityOutput>, "body",
         make<B::RotationalBody>, {}, true,
         [](Object& o, const ObjectPtr& v) { EXPECT_EQ(objectFields(o), std::vector<ObjectPtr>{v}); }},
        {"velocity motor as a torque output's motor", make<S::RotationalVelocityMotor1DTorqueOutput>, "motor",
         make<I::VelocityMotor>, {}, false, none},
        {"rotational motor as a velocity input's motor", make<S::RotationalVelocityMotor1DVelocityInput>, "motor",
         make<I::RotationalVelocityMotor>, {}, true,
         [](Object& o, const ObjectPtr& v) {
             EXPECT_EQ(static_cast<S::RotationalVelocityMotor1DVelocityInput&>(o).motor(), v);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object and a new value for each row, so no row sees what an earlier one wrote.
        const auto o = row.make();
        const auto value = row.value();
        o->setDynamic(row.key, object(value));
        // A refused object must read back as empty, not as the object that was passed in;
        // otherwise dynamic and typed access would disagree.
        EXPECT_EQ(o->getDynamic(row.key), row.kept ? object(value) : kEmpty);
        size_t listed = 0;
        // The comparison adds 0 or 1, which counts the entries under this key. A write the class
        // did not take as its own field would show up as a second entry with the same name.
        for (const auto& entry : entriesOf(*o)) listed += entry.first == row.key;
        EXPECT_EQ(listed, 1u);  // no dynamic field was made
        row.also(*o, value);
    }
}

// Scalar fields convert on writing: an Int becomes a Real, and a value that cannot be converted
// throws. This differs from object fields, which drop an object of the wrong class silently.
TEST(Physics1D, ScalarFieldsConvertAndRefuse) {
    B::LinearKinematics kinematics;
    kinematics.setDynamic("velocity", Any(int64_t{3}));
    EXPECT_EQ(kinematics.velocity(), 3.0);
    // The comparison covers the whole list and its order, so it also shows that the Int 3 was
    // stored as the Real 3.0 and that position kept its zero.
    EXPECT_EQ(entriesOf(kinematics), (std::vector<std::pair<std::string, Any>>{{"position", kReal0}, {"velocity", Any(3.0)}}));

    C::MateConnector connector;
    connector.setDynamic("value", Any(0.5));
    EXPECT_EQ(thrownBy([&] { connector.setDynamic("value", Any(std::string("x"))); }), "Any does not represent a Real");
    // The failed write leaves 0.5 in place, so the conversion has to succeed before the field is
    // changed.
    EXPECT_EQ(connector.value(), 0.5);

    I::RotationalVelocityMotor motor;
    motor.setDynamic("desired_speed", Any(int64_t{4}));
    EXPECT_EQ(motor.desired_speed(), 4.0);
    // An empty value is refused like any other that is not a Real; it does not reset the field to
    // 0.0.
    EXPECT_EQ(thrownBy([&] { motor.setDynamic("desired_speed", Any()); }), "Any does not represent a Real");

    B::Body body;
    // A number is not an object at all, so this write throws, whereas an object of an unsuitable
    // class just empties the field.
    EXPECT_EQ(thrownBy([&] { body.setDynamic("kinematics", Any(1.0)); }), "Any does not represent an Object");

    B::Inertia inertia;
    // A name the class does not declare is no error: it becomes a dynamic field, listed after the
    // declared ones. A misspelt field name therefore raises no exception.
    inertia.setDynamic("mass", Any(2.0));
    EXPECT_EQ(entriesOf(inertia), (std::vector<std::pair<std::string, Any>>{{"inertia", kReal0}, {"mass", Any(2.0)}}));

    // A port's type lands in the Physics base's field, listed after the port's own fields.
    S::RotationalVelocityMotor1DVelocityInput input;
    // The write goes through the most derived class, which has no type field of its own and has to
    // pass the key on to its base.
    input.setDynamic("type", Any(int64_t{7}));
    EXPECT_EQ(input.type(), 7);
    EXPECT_EQ(entriesOf(input), (std::vector<std::pair<std::string, Any>>{
                                    {"motor", kEmpty}, {"reference_id", Any(std::string())}, {"type", Any(int64_t{7})}}));
}

// The narrowed charges of the mate and the velocity motors.
struct ChargesRow {
    const char* name;
    std::function<ObjectPtr()> make;
    // The accessors return vectors of shared pointers to MateConnector. Converting them to plain
    // object pointers lets one test compare the three classes.
    std::function<std::vector<ObjectPtr>(Object&)> charges;
};

// The rotational motor is read through VelocityMotor, which shows that a write to the derived
// object reaches the accessor of its base. The motor's own accessor has its type checked at the
// top.
const std::vector<ChargesRow>& chargesRows() {
    static const std::vector<ChargesRow> rows = {
        {"Mate", make<I::Mate>, [](Object& o) { return upcast(static_cast<I::Mate&>(o).charges()); }},
        {"VelocityMotor", make<I::VelocityMotor>,
         [](Object& o) { return upcast(static_cast<I::VelocityMotor&>(o).charges()); }},
        {"RotationalVelocityMotor", make<I::RotationalVelocityMotor>,
         [](Object& o) { return upcast(static_cast<I::VelocityMotor&>(o).charges()); }},
    };
    return rows;
}

// The steps build on each other: each write acts on the object as the previous one left it, so
// their order matters. They are a mixed array, the same array read back and written again, and
// finally a value that is no array.
TEST(Physics1D, ChargesKeepOneElementPerArrayElementEmptyForOtherCharges) {
    for (const auto& row : chargesRows()) {
        SCOPED_TRACE(row.name);
        const auto o = row.make();
        // A LinearConnector is a MateConnector and so is accepted, while the plain Charge of the
        // Physics bundle is not.
        const auto connector = std::make_shared<C::LinearConnector>();
        o->setDynamic("charges", array({object(connector), object(std::make_shared<Mivra::Physics::Charges::Charge>())}));
        // The unsuitable charge leaves a null pointer and keeps its place: two elements go in and
        // two come out, so indexes still match the written array. Code that walks the charges has
        // to test each element for null.
        EXPECT_EQ(row.charges(*o), (std::vector<ObjectPtr>{connector, nullptr}));
        const Any read = o->getDynamic("charges");
        EXPECT_EQ(read, array({object(connector), kEmpty}));
        // The connectors are held by the object but are not listed among its object fields. The
        // initialisation test below relies on the same distinction.
        EXPECT_TRUE(objectFields(*o).empty());

        // Reading back and writing again unchanged stops at the Undefined element.
        EXPECT_EQ(thrownBy([&] { o->setDynamic("charges", Any(read)); }), "Any does not represent an Object");
        // The earlier two elements are gone and the connector alone is left. The write replaces
        // the list element by element, so an exception in the middle leaves the part converted so
        // far and does not bring back the old content.
        EXPECT_EQ(row.charges(*o), std::vector<ObjectPtr>{connector});

        EXPECT_EQ(thrownBy([&] { o->setDynamic("charges", Any(2.0)); }), "Any does not represent an Array");
        // A value that is no array also throws, and by then the list has been emptied. Unlike a
        // scalar field, charges do not keep their old content after a failed write.
        EXPECT_TRUE(row.charges(*o).empty());
        EXPECT_EQ(o->getDynamic("charges"), array({}));
    }
}

// Initialising an interaction does not reach the connectors it refers to, which fits their absence
// from its object fields. The recording connector would put its label in the log if it were
// initialised.
TEST(Physics1D, ChargesAreNotInitialisedByTheirInteraction) {
    std::vector<std::string> log;
    I::Mate mate;
    mate.setDynamic("charges", array({object(std::make_shared<Recording<C::RotationalConnector>>(log, "connector"))}));
    mate.triggerOnInit();
    EXPECT_TRUE(log.empty());
}

// The recorders share one log, so the test sees the order of initialisation as well as which
// objects took part.
TEST(Physics1D, BodiesAndPortsInitialiseWhatTheyHoldOnce) {
    std::vector<std::string> log;
    auto body = std::make_shared<Recording<B::LinearBody>>(log, "body");
    body->setDynamic("inertia", object(std::make_shared<Recording<B::Inertia>>(log, "inertia")));
    body->setDynamic("kinematics", object(std::make_shared<Recording<B::LinearKinematics>>(log, "kinematics")));
    body->triggerOnInit();
    // The second call must add nothing: the log compared below holds three labels, not six, and
    // the body's own label comes after those of the parts it holds.
    body->triggerOnInit();
    // The linear body visits its narrowed kinematics before its base visits the inertia.
    EXPECT_EQ(log, (std::vector<std::string>{"kinematics", "inertia", "body"}));

    log.clear();
    // The port itself does not record, so the one label expected in the log belongs to the body it
    // holds.
    S::RotationalBodyAngleOutput port;
    port.setDynamic("body", object(std::make_shared<Recording<B::RotationalBody>>(log, "rotational")));
    port.triggerOnInit();
    EXPECT_EQ(log, std::vector<std::string>{"rotational"});
}

const std::vector<std::string>& registeredKeys() {
// Turns a class name into a string followed by a comma, so that the class list expands straight
// into the initialiser of the vector below.
#define KEY(name) #name,
    // The lambda is called on the spot, so the keys are converted once and the static vector stays
    // constant afterwards.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> names = {PHYSICS1D_CLASSES(KEY)};
        // Changes the table's spelling to the registered one, for example Physics1D__Bodies__Body
        // to Physics1D::Bodies::Body.
        for (auto& n : names) n = keyOf(n);
        return names;
    }();
#undef KEY
    return keys;
}

// Checks the whole result of a registration, so it can be called after the first one and again
// after a repeat. It returns void because the ASSERT macros leave the function with a plain
// return; a failure there ends this check but not the calling test.
void expectRegistered(const EvaluatorContext& context) {
    ASSERT_EQ(registeredKeys().size(), 17u);
    for (const auto& key : registeredKeys()) {
        SCOPED_TRACE(key);
        const auto factory = context.lookup(key);
        // The lookup gives an optional, which the next line dereferences, so an absent key has to
        // stop here.
        ASSERT_TRUE(factory.has_value());
        // The last name in an object's type list is its own class. Comparing it with the key
        // catches a factory entered under the wrong name; the prefix is added because type lists
        // carry the outer namespace and the keys do not.
        EXPECT_EQ((*factory)()->getTypeList().back(), "Mivra::" + key);
    }
// The semicolon belongs to the macro, because the class list puts no separator between its
// entries. The tables must be empty even after registration, in line with the method calls that
// stay undefined.
#define EXPECT_EMPTY_TABLE(name) EXPECT_TRUE(name##__methodMap.empty()) << #name;
    PHYSICS1D_CLASSES(EXPECT_EMPTY_TABLE)
#undef EXPECT_EMPTY_TABLE
}

TEST(Physics1D, RegistrationEntersTheSeventeenFactories) {
    EvaluatorContext context;
    // A factory for a plain Object already occupies one of the bundle's keys. Registration has to
    // replace it, since the type list of a plain Object would not end in Mate.
    context.registerFactory("Physics1D::Interactions::Mate", [] { return std::make_shared<Object>(); });
    Physics1D_register_factories(&context);
    expectRegistered(context);
    // Registering again in the same context must be harmless and leave the same factories in
    // place.
    Physics1D_register_factories(&context);
    expectRegistered(context);

    const auto motor = (*context.lookup("Physics1D::Interactions::VelocityMotor"))();
    EXPECT_EQ(motor->getTypeList(),
              chainOf({"Physics::Interactions::Interaction", "Physics::Interactions::Interaction1DOF",
                       "Physics1D::Interactions::VelocityMotor"}));
    // Keys match by their full name, so neither a shortened name nor a bare namespace finds
    // anything. The last three belong to other bundles: this registration does not bring them in,
    // and a caller that needs them has to register those bundles too, as the evaluation test does.
    for (const char* key : {"Interactions::VelocityMotor", "Physics1D::Interactions", "Physics1D", "Physics::Bodies::Body",
                            "Physics::Signals::Output", "Math::Vec3"})
        EXPECT_FALSE(context.lookup(key).has_value()) << key;
    // The static methods of the Physics bundle are not entered either, and calling an unknown one
    // gives an undefined value, not an exception.
    EXPECT_TRUE(context.callStaticMethod("Physics::Signals::AngleValue::create", {Any(1.0)}).isUndefined());
    EXPECT_EQ(thrownBy([] { Physics1D_register_factories(nullptr); }),
              "Physics1D_register_factories needs an evaluator context");
}

}  // namespace
