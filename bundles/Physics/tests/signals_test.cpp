// The signal model: signal values, ports and type codes, input and output signals and the value
// output signal with its conversions, reached directly and through the exported bindings.

#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Signals/Acceleration3DValue.h"
#include "mivra/Physics/Signals/AngleValue.h"
#include "mivra/Physics/Signals/AngularAcceleration3DValue.h"
#include "mivra/Physics/Signals/AngularVelocity1DValue.h"
#include "mivra/Physics/Signals/AngularVelocity3DValue.h"
#include "mivra/Physics/Signals/BoolInputSignal.h"
#include "mivra/Physics/Signals/DistanceValue.h"
#include "mivra/Physics/Signals/Force1DValue.h"
#include "mivra/Physics/Signals/Force3DValue.h"
#include "mivra/Physics/Signals/Input.h"
#include "mivra/Physics/Signals/InputOutputType.h"
#include "mivra/Physics/Signals/InputSignal.h"
#include "mivra/Physics/Signals/Output.h"
#include "mivra/Physics/Signals/OutputSignal.h"
#include "mivra/Physics/Signals/Position3DValue.h"
#include "mivra/Physics/Signals/RPYvalue.h"
#include "mivra/Physics/Signals/RealInputSignal.h"
#include "mivra/Physics/Signals/RealOutputSignal.h"
#include "mivra/Physics/Signals/RealValue.h"
#include "mivra/Physics/Signals/Torque1DValue.h"
#include "mivra/Physics/Signals/Torque3DValue.h"
#include "mivra/Physics/Signals/Value.h"
#include "mivra/Physics/Signals/ValueOutputSignal.h"
#include "mivra/Physics/Signals/Vec3OutputSignal.h"
#include "mivra/Physics/Signals/Vec3Value.h"
#include "mivra/Physics/Signals/Velocity1DValue.h"
#include "mivra/Physics/Signals/Velocity3DValue.h"
#include "mivra/Physics/bundle.h"

#include "LogCapture.h"
#include "PhysicsTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace PhysicsTest;
using Mivra::Math::Vec3;
namespace S = Mivra::Physics::Signals;

// Writes the components straight into the fields. The defaults let a test name just the component
// it cares about: vec(4.0) is (4, 0, 0).
std::shared_ptr<Vec3> vec(double x, double y = 0.0, double z = 0.0) {
    auto v = std::make_shared<Vec3>();
    v->m_x = x;
    v->m_y = y;
    v->m_z = z;
    return v;
}

// Prefix of the full type names, as in "Mivra::Physics::Signals::AngleValue". Error messages and
// registration keys use the form without "Mivra::".
const std::string kSignals = "Mivra::Physics::Signals::";
// An Undefined Any, which is also how an object field without an object reads through getDynamic.
const Any kEmpty;

// Every class of the signal model: its type-name list below Mivra::Core::Object, the entries of
// a new object with their values, and how many object fields it lists.

const std::vector<ClassListing>& classRows() {
    // Rebuilt on each call, but read just once, while the static table below is being filled.
    const Any real0(0.0);
    // A row holds the short name, a maker, the expected type chain, the entries with their start
    // values and the number of object fields. Entries are written in alphabetical order of their
    // keys. The object field count includes empty references: a new Vec3OutputSignal holds neither
    // source nor vector and still counts 2.
    static const std::vector<ClassListing> rows = {
        {"Value", make<S::Value>, chainOf({"Value"}, "Physics::Signals::"), {}, 0},
        {"RealValue", make<S::RealValue>, chainOf({"Value", "RealValue"}, "Physics::Signals::"), {{"value", real0}}, 0},
        {"Vec3Value", make<S::Vec3Value>, chainOf({"Value", "Vec3Value"}, "Physics::Signals::"), {{"value", kEmpty}}, 1},
        {"AngleValue", make<S::AngleValue>, chainOf({"Value", "RealValue", "AngleValue"}, "Physics::Signals::"), {{"value", real0}}, 0},
        {"AngularVelocity1DValue", make<S::AngularVelocity1DValue>,
         chainOf({"Value", "RealValue", "AngularVelocity1DValue"}, "Physics::Signals::"), {{"value", real0}}, 0},
        {"DistanceValue", make<S::DistanceValue>, chainOf({"Value", "RealValue", "DistanceValue"}, "Physics::Signals::"), {{"value", real0}},
         0},
        {"Force1DValue", make<S::Force1DValue>, chainOf({"Value", "RealValue", "Force1DValue"}, "Physics::Signals::"), {{"value", real0}}, 0},
        {"Torque1DValue", make<S::Torque1DValue>, chainOf({"Value", "RealValue", "Torque1DValue"}, "Physics::Signals::"), {{"value", real0}},
         0},
        {"Velocity1DValue", make<S::Velocity1DValue>, chainOf({"Value", "RealValue", "Velocity1DValue"}, "Physics::Signals::"),
         {{"value", real0}}, 0},
        {"Acceleration3DValue", make<S::Acceleration3DValue>, chainOf({"Value", "Vec3Value", "Acceleration3DValue"}, "Physics::Signals::"),
         {{"value", kEmpty}}, 1},
        {"AngularAcceleration3DValue", make<S::AngularAcceleration3DValue>,
         chainOf({"Value", "Vec3Value", "AngularAcceleration3DValue"}, "Physics::Signals::"), {{"value", kEmpty}}, 1},
        {"AngularVelocity3DValue", make<S::AngularVelocity3DValue>,
         chainOf({"Value", "Vec3Value", "AngularVelocity3DValue"}, "Physics::Signals::"), {{"value", kEmpty}}, 1},
        {"Force3DValue", make<S::Force3DValue>, chainOf({"Value", "Vec3Value", "Force3DValue"}, "Physics::Signals::"), {{"value", kEmpty}}, 1},
        {"Position3DValue", make<S::Position3DValue>, chainOf({"Value", "Vec3Value", "Position3DValue"}, "Physics::Signals::"),
         {{"value", kEmpty}}, 1},
        {"RPYvalue", make<S::RPYvalue>, chainOf({"Value", "Vec3Value", "RPYvalue"}, "Physics::Signals::"), {{"value", kEmpty}}, 1},
        {"Torque3DValue", make<S::Torque3DValue>, chainOf({"Value", "Vec3Value", "Torque3DValue"}, "Physics::Signals::"), {{"value", kEmpty}},
         1},
        {"Velocity3DValue", make<S::Velocity3DValue>, chainOf({"Value", "Vec3Value", "Velocity3DValue"}, "Physics::Signals::"),
         {{"value", kEmpty}}, 1},
        {"Input", make<S::Input>, chainOf({"Input"}, "Physics::Signals::"), {{"reference_id", Any(std::string())}, {"type", Any(int64_t{0})}},
         0},
        {"Output", make<S::Output>, chainOf({"Output"}, "Physics::Signals::"), {{"type", Any(int64_t{0})}}, 0},
        {"InputOutputType", make<S::InputOutputType>, chainOf({"InputOutputType"}, "Physics::Signals::"),
         {{"Acceleration3D", Any(int64_t{11})},
          {"Angle", Any(int64_t{4})},
          {"AngularAcceleration3D", Any(int64_t{12})},
          {"AngularVelocity1D", Any(int64_t{7})},
          {"AngularVelocity3D", Any(int64_t{8})},
          {"Composite", Any(int64_t{15})},
          {"ControlEvent", Any(int64_t{13})},
          {"Percentage", Any(int64_t{14})},
          {"Position1D", Any(int64_t{1})},
          {"Position3D", Any(int64_t{2})},
          {"RPY", Any(int64_t{3})},
          {"Torque1D", Any(int64_t{9})},
          {"Torque3D", Any(int64_t{10})},
          {"Velocity1D", Any(int64_t{5})},
          {"Velocity3D", Any(int64_t{6})}},
         0},
        {"InputSignal", make<S::InputSignal>, chainOf({"InputSignal"}, "Physics::Signals::"), {{"target", kEmpty}}, 1},
        {"BoolInputSignal", make<S::BoolInputSignal>, chainOf({"InputSignal", "BoolInputSignal"}, "Physics::Signals::"),
         {{"target", kEmpty}, {"value", Any(false)}}, 1},
        {"RealInputSignal", make<S::RealInputSignal>, chainOf({"InputSignal", "RealInputSignal"}, "Physics::Signals::"),
         {{"target", kEmpty}, {"value", real0}}, 1},
        {"OutputSignal", make<S::OutputSignal>, chainOf({"OutputSignal"}, "Physics::Signals::"), {{"source", kEmpty}}, 1},
        {"RealOutputSignal", make<S::RealOutputSignal>, chainOf({"OutputSignal", "RealOutputSignal"}, "Physics::Signals::"),
         {{"source", kEmpty}, {"value", real0}}, 1},
        {"Vec3OutputSignal", make<S::Vec3OutputSignal>, chainOf({"OutputSignal", "Vec3OutputSignal"}, "Physics::Signals::"),
         {{"source", kEmpty}, {"value", kEmpty}}, 2},
        {"ValueOutputSignal", make<S::ValueOutputSignal>, chainOf({"OutputSignal", "ValueOutputSignal"}, "Physics::Signals::"),
         {{"source", kEmpty}, {"value", kEmpty}}, 2},
    };
    return rows;
}

TEST(PhysicsSignals, EveryClassListsItsChainEntriesAndObjectFields) {
    // Without the count, a row deleted from the table would go unnoticed, since the loop checks
    // just what is there.
    ASSERT_EQ(classRows().size(), 27u);
    for (const auto& row : classRows()) expectListing(row);
}

TEST(PhysicsSignals, EveryClassAnswersMethodCallsWithUndefinedAndOneErrorLine) {
    for (const auto& row : classRows()) {
        SCOPED_TRACE(row.name);
        // "value" is a field in many of these classes, so calling it as a method is the
        // interesting miss: a field name must not be answered as if it were a method. It isn't
        // among the value output signal's member entries either, so the row for that class expects
        // the same outcome whether or not the bundle has been registered.
        expectMissingMethod(*row.make(), "value");
    }
}

// The fourteen kinds as the value output signal names them: the create binding of the kind,
// the from-constructor binding and the typed conversion's binding and entry name.
using StaticBinding = Any (*)(std::vector<Any>);
using MemberBinding = Any (*)(Object*, std::vector<Any>);
// Tying the three bindings of a kind together lets the tests below run create, from and as against
// each other without a separate case per kind.
struct KindRow {
    // Class name without its namespace. It is used both for the last entry of the type list and
    // inside the expected error text, so its spelling has to match in both places.
    const char* kind;
    // Chooses the payload (a number or a Vec3 object) and the base class expected below it,
    // RealValue or Vec3Value. It is also the answer expected from isReal.
    bool real;
    // Called with the payload alone; gives the bare value object.
    StaticBinding create;
    // Called with the payload and a port; gives a value output signal that wraps a value of this
    // kind.
    StaticBinding from;
    // Takes the receiver as a raw pointer, so the caller has to keep the signal alive for the
    // length of the call.
    MemberBinding as;
};

// Six scalar kinds are followed by eight vector kinds. The names are not fully regular:
// fromAngularVelocity has no "1D" although it belongs to AngularVelocity1DValue and
// asAngularVelocity1D, and RPYvalue has a small v. The table is static and returned by reference,
// and the conversion test relies on that when it compares rows by address.
const std::vector<KindRow>& kindRows() {
    static const std::vector<KindRow> rows = {
        {"AngleValue", true, Physics__Signals_AngleValue_wrapper_create, Physics__Signals_ValueOutputSignal_wrapper_fromAngle,
         Physics__Signals_ValueOutputSignal_wrapper_asAngle},
        {"AngularVelocity1DValue", true, Physics__Signals_AngularVelocity1DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromAngularVelocity,
         Physics__Signals_ValueOutputSignal_wrapper_asAngularVelocity1D},
        {"DistanceValue", true, Physics__Signals_DistanceValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromDistance, Physics__Signals_ValueOutputSignal_wrapper_asDistance},
        {"Force1DValue", true, Physics__Signals_Force1DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromForce1D, Physics__Signals_ValueOutputSignal_wrapper_asForce1D},
        {"Velocity1DValue", true, Physics__Signals_Velocity1DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromVelocity1D, Physics__Signals_ValueOutputSignal_wrapper_asVelocity1D},
        {"Torque1DValue", true, Physics__Signals_Torque1DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromTorque1D, Physics__Signals_ValueOutputSignal_wrapper_asTorque1D},
        {"Acceleration3DValue", false, Physics__Signals_Acceleration3DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromAcceleration3D,
         Physics__Signals_ValueOutputSignal_wrapper_asAcceleration3D},
        {"AngularAcceleration3DValue", false, Physics__Signals_AngularAcceleration3DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromAngularAcceleration3D,
         Physics__Signals_ValueOutputSignal_wrapper_asAngularAcceleration3D},
        {"AngularVelocity3DValue", false, Physics__Signals_AngularVelocity3DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromAngularVelocity3D,
         Physics__Signals_ValueOutputSignal_wrapper_asAngularVelocity3D},
        {"Force3DValue", false, Physics__Signals_Force3DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromForce3D, Physics__Signals_ValueOutputSignal_wrapper_asForce3D},
        {"Torque3DValue", false, Physics__Signals_Torque3DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromTorque3D, Physics__Signals_ValueOutputSignal_wrapper_asTorque3D},
        {"Velocity3DValue", false, Physics__Signals_Velocity3DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromVelocity3D, Physics__Signals_ValueOutputSignal_wrapper_asVelocity3D},
        {"Position3DValue", false, Physics__Signals_Position3DValue_wrapper_create,
         Physics__Signals_ValueOutputSignal_wrapper_fromPosition3D, Physics__Signals_ValueOutputSignal_wrapper_asPosition3D},
        {"RPYvalue", false, Physics__Signals_RPYvalue_wrapper_create, Physics__Signals_ValueOutputSignal_wrapper_fromRPY,
         Physics__Signals_ValueOutputSignal_wrapper_asRPY},
    };
    return rows;
}

TEST(PhysicsSignals, EachKindIsCreatedWithItsPayloadAndSharesItsVector) {
    for (const auto& row : kindRows()) {
        SCOPED_TRACE(row.kind);
        // A new vector for each kind, so the identity checks below can't be met by an object left
        // over from the row before.
        const auto v = vec(1.0, 2.0, 3.0);
        const Any payload = row.real ? Any(0.5) : object(v);
        const Any made = row.create({payload});
        const auto value = made.asObject();
        const auto& types = value->getTypeList();
        // Core Object, Value, then RealValue or Vec3Value, then the kind itself. The ASSERT guards
        // the two index reads that follow.
        ASSERT_EQ(types.size(), 4u);
        EXPECT_EQ(types[2], kSignals + (row.real ? "RealValue" : "Vec3Value"));
        EXPECT_EQ(types[3], kSignals + row.kind);
        EXPECT_EQ(value->getDynamic("value"), payload);  // the very vector object, not a copy
        // The payload is the sole entry: creating a value must not leave further dynamic fields
        // behind.
        EXPECT_EQ(entriesOf(*value), (std::vector<std::pair<std::string, Any>>{{"value", payload}}));
        // A number is not an object field, so scalar kinds list none. Vector kinds list the shared
        // vector, compared by pointer.
        EXPECT_EQ(objectFields(*value), row.real ? std::vector<ObjectPtr>{} : std::vector<ObjectPtr>{v});
        // Only argument 0 is read.
        EXPECT_EQ(row.create({payload, Any(std::string("ignored"))}).asObject()->getTypeList(), types);
    }
}

// Two different failures are told apart here. An argument of the wrong kind, or a missing one,
// throws; an object of the wrong class is accepted and ends up as an empty reference.
TEST(PhysicsSignals, ValueCreateBindingsConvertOrRefuseTheirArgument) {
    // An Int is widened to a Real, so 3 becomes 3.0.
    EXPECT_EQ(std::static_pointer_cast<S::DistanceValue>(
                  Physics__Signals_DistanceValue_wrapper_create({Any(int64_t{3})}).asObject())
                  ->value(),
              3.0);
    // Text is not parsed into a number, not even when it spells one.
    EXPECT_EQ(thrownBy([] { Physics__Signals_Force1DValue_wrapper_create({Any(std::string("1"))}); }),
              "Any does not represent a Real");
    // An AngleValue is an object, so it passes the kind check, but it isn't a Vec3. The
    // Force3DValue is still made, with no vector in it.
    const auto force = std::static_pointer_cast<S::Force3DValue>(
        Physics__Signals_Force3DValue_wrapper_create({object(S::AngleValue::create(1.0))}).asObject());
    EXPECT_FALSE(force->value());
    EXPECT_EQ(force->getTypeList().back(), kSignals + "Force3DValue");
    // Undefined is not the same as an object of the wrong class: it isn't an object, so the call
    // throws.
    EXPECT_EQ(thrownBy([] { Physics__Signals_Force3DValue_wrapper_create({Any()}); }), "Any does not represent an Object");
    // The number of arguments is checked before the first one is read, and the message gives the
    // expected and the actual count.
    EXPECT_EQ(thrownBy([] { Physics__Signals_AngleValue_wrapper_create({}); }),
              "Physics::Signals::AngleValue::create expects 1 argument, got 0");
}

TEST(PhysicsSignals, AVec3ValueSharesItsVectorAndMayHoldNone) {
    const auto v = vec(1.0);
    const auto velocity = S::Velocity3DValue::create(v);
    // Changes the vector after the value has been made. The value must show the new x, 2.0,
    // because it holds the same object and not a snapshot; the Int is widened as it is stored.
    v->setDynamic("x", Any(int64_t{2}));
    EXPECT_EQ(velocity->value(), v);
    EXPECT_EQ(velocity->value()->x(), 2.0);
    EXPECT_EQ(velocity->getDynamic("value"), object(v));

    std::vector<std::string> log;
    // A null vector is a valid state. Read directly it is a null pointer, and read by name it is
    // Undefined.
    const auto position = S::Position3DValue::create(nullptr);
    EXPECT_FALSE(position->value());
    EXPECT_TRUE(position->getDynamic("value").isUndefined());
    // The empty reference still appears in the list, as a null. Code that walks the object fields
    // therefore has to expect null entries.
    EXPECT_EQ(objectFields(*position), std::vector<ObjectPtr>{nullptr});
    // "extra" is not a declared field, so it is added to the object as a dynamic one. The
    // Recording object writes its label to the log when it is initialised.
    position->setDynamic("extra", object(std::make_shared<Recording<Object>>(log, "extra")));
    // Initialisation has to step over the missing vector and still reach the dynamic field, so the
    // log holds exactly one label.
    position->triggerOnInit();
    EXPECT_EQ(log, std::vector<std::string>{"extra"});

    // The vector is initialised before the dynamic fields' objects.
    log.clear();
    // The vector is itself a recorder this time, so the log shows the order of initialisation and
    // not merely that it took place.
    const auto rpy = S::RPYvalue::create(std::make_shared<Recording<Vec3>>(log, "vector"));
    rpy->setDynamic("extra", object(std::make_shared<Recording<Object>>(log, "extra")));
    rpy->triggerOnInit();
    EXPECT_EQ(log, (std::vector<std::string>{"vector", "extra"}));

    // Another class stored as the vector is an empty reference; the key is matched exactly.
    rpy->setDynamic("value", object(std::make_shared<Mivra::Math::Quat>()));
    // The Quat replaces the recording vector that was there before, so the earlier reference is
    // lost and not kept as a fallback.
    EXPECT_FALSE(rpy->value());
    S::RealValue real;
    // The capital V makes this a new dynamic field beside the declared one. The accessor keeps its
    // start value 0.0, and the 1.0 is found under "Value" alone.
    real.setDynamic("Value", Any(1.0));
    EXPECT_EQ(real.value(), 0.0);
    EXPECT_EQ(real.getDynamic("Value"), Any(1.0));
    // Dynamic fields belong to one object: a second RealValue knows nothing of the key added to
    // the first.
    EXPECT_TRUE(S::RealValue().getDynamic("Value").isUndefined());
}

// The codes are ordinary fields of an object and not constants of the class, so they can be read
// by accessor or by name and changed on one object without touching another.
TEST(PhysicsSignals, InputOutputTypeCodesAreSetPerObject) {
    S::InputOutputType codes;
    // Lists the accessors by rising code, 1 to 15, where the class table above lists them by name.
    // Together they catch two names whose codes were swapped.
    const std::vector<std::pair<int64_t, int64_t>> accessors = {
        {codes.Position1D(), 1},       {codes.Position3D(), 2},         {codes.RPY(), 3},
        {codes.Angle(), 4},            {codes.Velocity1D(), 5},         {codes.Velocity3D(), 6},
        {codes.AngularVelocity1D(), 7}, {codes.AngularVelocity3D(), 8}, {codes.Torque1D(), 9},
        {codes.Torque3D(), 10},        {codes.Acceleration3D(), 11},    {codes.AngularAcceleration3D(), 12},
        {codes.ControlEvent(), 13},    {codes.Percentage(), 14},        {codes.Composite(), 15},
    };
    for (const auto& [read, code] : accessors) EXPECT_EQ(read, code);
    EXPECT_EQ(codes.getDynamic("Composite"), Any(int64_t{15}));

    // Overwrites a code on this object and then reads a new one: 40 here, still 4 there.
    codes.setDynamic("Angle", Any(int64_t{40}));
    EXPECT_EQ(codes.Angle(), 40);
    EXPECT_EQ(S::InputOutputType().Angle(), 4);
    // A Real is refused even when it is a whole number, as 9.0 is; widening goes from Int to Real
    // and not back. The refused write leaves the old code in place.
    EXPECT_EQ(thrownBy([&] { codes.setDynamic("Torque1D", Any(9.0)); }), "Any does not represent an Int");
    EXPECT_EQ(codes.Torque1D(), 9);
    // The field is "Angle"; with a small a nothing is found, and reading an unknown name gives
    // Undefined without adding a field.
    EXPECT_TRUE(codes.getDynamic("angle").isUndefined());
}

TEST(PhysicsSignals, PortsStoreTypeAndReferenceId) {
    S::Input input;
    // The type is a plain Int on the port. It is stored as given and reads back the same through
    // the accessor and by name.
    input.setDynamic("type", Any(int64_t{7}));
    EXPECT_EQ(input.type(), 7);
    EXPECT_EQ(input.getDynamic("type"), Any(int64_t{7}));
    // The Int is not turned into text. The check after it shows that the failed write left the
    // reference id empty, as in a new port.
    EXPECT_EQ(thrownBy([&] { input.setDynamic("reference_id", Any(int64_t{1})); }), "Any does not represent a String");
    EXPECT_EQ(input.reference_id(), "");
    input.setDynamic("reference_id", Any(std::string("joint_1")));
    EXPECT_EQ(input.reference_id(), "joint_1");
    S::Output output;
    // An Output follows the same strict rule for its type as an InputOutputType does for its
    // codes.
    EXPECT_EQ(thrownBy([&] { output.setDynamic("type", Any(2.0)); }), "Any does not represent an Int");
}

TEST(PhysicsSignals, TypedSignalsHoldTheirValueAndTheVeryPort) {
    const auto port = std::make_shared<S::Input>();
    // Two signals made from equal arguments: they must be separate objects, yet both point at the
    // one port. Creating a signal neither reuses an earlier one nor copies the port.
    const auto a = S::RealInputSignal::create(0.25, port);
    const auto b = S::RealInputSignal::create(0.25, port);
    EXPECT_EQ(a->value(), 0.25);
    EXPECT_EQ(a->target(), port);
    EXPECT_EQ(a->getDynamic("target"), object(port));
    EXPECT_EQ(a->getTypeList(), chainOf({"InputSignal", "RealInputSignal"}, "Physics::Signals::"));
    EXPECT_NE(a, b);
    EXPECT_EQ(b->target(), port);

    // A signal may be made without a port. Its own value is unaffected, and the missing port
    // counts as an empty object field.
    const auto flag = S::BoolInputSignal::create(true, nullptr);
    EXPECT_TRUE(flag->value());
    EXPECT_FALSE(flag->target());
    EXPECT_TRUE(flag->getDynamic("target").isUndefined());
    EXPECT_EQ(objectFields(*flag), std::vector<ObjectPtr>{nullptr});

    const auto source = std::make_shared<S::Output>();
    const auto v = vec(1.0);
    // As with the vector values, the signal shares the caller's vector, so the x written next
    // shows up through the signal.
    const auto vectorSignal = S::Vec3OutputSignal::create(v, source);
    EXPECT_EQ(vectorSignal->value(), v);
    v->setDynamic("x", Any(5.0));
    EXPECT_EQ(std::static_pointer_cast<Vec3>(vectorSignal->getDynamic("value").asObject())->x(), 5.0);
    // The source comes first because the base class's fields are listed before those of the
    // derived class. Initialisation runs the other way round, as the next test shows.
    EXPECT_EQ(objectFields(*vectorSignal), (std::vector<ObjectPtr>{source, v}));

    const auto real = S::RealOutputSignal::create(-1.5, source);
    EXPECT_EQ(real->value(), -1.5);
    EXPECT_EQ(real->source(), source);
}

TEST(PhysicsSignals, Vec3OutputSignalInitialisesItsVectorThenItsSource) {
    std::vector<std::string> log;
    // Each recorder adds its label when it is initialised, so the log captures the full order. The
    // log is declared before the signal, as the recorders write to it.
    const auto signal = S::Vec3OutputSignal::create(std::make_shared<Recording<Vec3>>(log, "vector"),
                                                     std::make_shared<Recording<S::Output>>(log, "source"));
    signal->setDynamic("extra", object(std::make_shared<Recording<Object>>(log, "extra")));
    // The vector comes first, then the port held by the base class, then the dynamic field. A
    // change to this order would be seen by objects whose set-up relies on the ones before them.
    signal->triggerOnInit();
    EXPECT_EQ(log, (std::vector<std::string>{"vector", "source", "extra"}));
}

// Rules shared by the signal bindings, one case per row: argument 0 is converted before argument
// 1, wrong kinds throw, and objects of the wrong class become empty references.
TEST(PhysicsSignals, SignalCreateBindingsReadArgumentsInOrder) {
    const auto input = object(std::make_shared<S::Input>());
    const auto output = object(std::make_shared<S::Output>());
    // A row either expects a failure, given by its message, or a made signal, examined by its
    // check. The name goes into the trace, so a failing row can be told from its neighbours.
    struct Row {
        const char* name;
        StaticBinding binding;
        std::vector<Any> args;
        const char* message;  // nullptr: made, then `check`
        std::function<void(Object&)> check;
    };
    // Fills the check of rows that expect an exception. The loop leaves those rows before the
    // check would run.
    auto none = [](Object&) {};
    const std::vector<Row> rows = {
        {"Bool from Int", Physics__Signals_BoolInputSignal_wrapper_create, {Any(int64_t{1}), input},
         "Any does not represent a Bool", none},
        {"Bool with a port of another class", Physics__Signals_BoolInputSignal_wrapper_create, {Any(true), output}, nullptr,
         [](Object& o) {
             // An Output is not an Input, so the target stays empty. The value is still set, which
             // shows that a port of the wrong class doesn't spoil the rest of the signal.
             EXPECT_FALSE(static_cast<S::BoolInputSignal&>(o).target());
             EXPECT_TRUE(static_cast<S::BoolInputSignal&>(o).value());
         }},
        {"Bool with an Undefined port", Physics__Signals_BoolInputSignal_wrapper_create, {Any(true), Any()},
         "Any does not represent an Object", none},
        {"bad argument 0 fails before argument 1", Physics__Signals_RealInputSignal_wrapper_create,
         {Any(std::string("x")), Any()}, "Any does not represent a Real", none},
        {"Real from Int", Physics__Signals_RealOutputSignal_wrapper_create, {Any(int64_t{3}), output}, nullptr,
         [](Object& o) { EXPECT_EQ(static_cast<S::RealOutputSignal&>(o).value(), 3.0); }},
        {"Real from String", Physics__Signals_RealOutputSignal_wrapper_create, {Any(std::string("3")), output},
         "Any does not represent a Real", none},
        {"vector given a Quat", Physics__Signals_Vec3OutputSignal_wrapper_create,
         {object(std::make_shared<Mivra::Math::Quat>()), output}, nullptr,
         [output](Object& o) {
             // The Quat is dropped as a value of the wrong class, while the port passed beside it
             // is kept.
             EXPECT_FALSE(static_cast<S::Vec3OutputSignal&>(o).value());
             EXPECT_EQ(o.getDynamic("source"), output);
         }},
        {"value signal given a vector as its value", Physics__Signals_ValueOutputSignal_wrapper_create,
         {object(vec(1.0)), output}, nullptr,
         [](Object& o) { EXPECT_FALSE(static_cast<S::ValueOutputSignal&>(o).value()); }},
        {"from-constructor from Int", Physics__Signals_ValueOutputSignal_wrapper_fromTorque1D, {Any(int64_t{3}), output},
         nullptr, [](Object& o) { EXPECT_EQ(static_cast<S::ValueOutputSignal&>(o).asTorque1D(), 3.0); }},
        {"from-constructor from String", Physics__Signals_ValueOutputSignal_wrapper_fromTorque1D,
         {Any(std::string("3")), output}, "Any does not represent a Real", none},
        {"vector from-constructor given a Quat", Physics__Signals_ValueOutputSignal_wrapper_fromVelocity3D,
         {object(std::make_shared<Mivra::Math::Quat>()), output}, nullptr,
         [](Object& o) {
             // The value object exists and has the right kind; just its vector is missing. That is
             // why asVelocity3D returns an empty pointer here and doesn't throw: conversions look
             // at the kind of the value and not at whether it holds a vector.
             auto& signal = static_cast<S::ValueOutputSignal&>(o);
             EXPECT_FALSE(signal.asVelocity3D());
             EXPECT_EQ(signal.value()->getTypeList().back(), kSignals + "Velocity3DValue");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A null message marks a row that has to succeed. Comparing the text, and not merely that
        // something was thrown, is what proves which argument was refused: in the row with two bad
        // arguments, the message about the Real shows that argument 0 was read first.
        if (row.message) {
            EXPECT_EQ(thrownBy([&] { row.binding(row.args); }), row.message);
            continue;
        }
        // Held in a local so that the object stays alive while the check works on a plain
        // reference to it.
        const auto made = row.binding(row.args).asObject();
        row.check(*made);
    }
}

// Every conversion against every kind: a conversion accepts exactly its own kind, asReal every
// scalar kind and asVec3 every vector kind.
TEST(PhysicsSignals, EachConversionAcceptsExactlyItsKind) {
    const auto port = object(std::make_shared<S::Output>());
    // The two loops pair fourteen stored kinds with fourteen conversions, 196 pairs in all. In 14
    // of them the conversion has to return the payload, and in the other 182 it has to throw.
    for (const auto& made : kindRows()) {
        SCOPED_TRACE(made.kind);
        const auto v = vec(4.0);
        const Any payload = made.real ? Any(0.5) : object(v);
        // Made through the binding, then viewed as the C++ class, so that one signal serves both
        // the direct calls and the exported ones.
        const auto signal = made.from({payload, port}).asObject();
        auto& typed = static_cast<S::ValueOutputSignal&>(*signal);
        EXPECT_EQ(typed.value()->getTypeList().back(), kSignals + made.kind);
        EXPECT_EQ(signal->getDynamic("source"), port);
        EXPECT_EQ(typed.isReal(), made.real);
        // The binding has to agree with the direct call on the line above, and wraps the answer as
        // a Bool.
        EXPECT_EQ(Physics__Signals_ValueOutputSignal_wrapper_isReal(signal.get(), {}), Any(made.real));
        for (const auto& asked : kindRows()) {
            SCOPED_TRACE(std::string("as ") + asked.kind);
            // Compares addresses and not names. This works because both loops walk the same static
            // table, so a row is identical to itself and to no other. The message expected on a
            // mismatch names the kind asked for, not the kind stored.
            if (&asked == &made)
                EXPECT_EQ(asked.as(signal.get(), {Any(1.0)}), payload);  // arguments are ignored
            else
                EXPECT_EQ(thrownBy([&] { asked.as(signal.get(), {}); }),
                          std::string("Value is not a Physics::Signals::") + asked.kind + "!");
        }
        // The general conversions go by the base class. With an AngleValue of 0.5, asReal gives
        // 0.5 and asVec3 throws; with a Force3DValue it is the reverse, and asVec3 returns the
        // shared vector.
        if (made.real) {
            EXPECT_EQ(typed.asReal(), 0.5);
            EXPECT_EQ(thrownBy([&] { typed.asVec3(); }), "Value is not a Physics::Signals::Vec3Value!");
        } else {
            EXPECT_EQ(typed.asVec3(), v);
            EXPECT_EQ(thrownBy([&] { typed.asReal(); }), "Value is not a Physics::Signals::RealValue!");
        }
    }
}

TEST(PhysicsSignals, ConversionsOfTheIrregularKinds) {
    // This from-constructor doesn't say which angular velocity it means. It takes a number and
    // makes the 1D kind, so the 3D conversion has to refuse it.
    const auto angularVelocity = S::ValueOutputSignal::fromAngularVelocity(2.0, nullptr);
    EXPECT_EQ(angularVelocity->asAngularVelocity1D(), 2.0);
    EXPECT_EQ(thrownBy([&] { angularVelocity->asAngularVelocity3D(); }),
              "Value is not a Physics::Signals::AngularVelocity3DValue!");

    const auto v = vec(0.1, 0.2, 0.3);
    const auto rpy = S::ValueOutputSignal::fromRPY(v, nullptr);
    // An RPY value can be read as its own kind or as a general vector, and both give the same
    // object.
    EXPECT_EQ(rpy->asRPY(), v);
    EXPECT_EQ(rpy->asVec3(), v);
    // The conversion hands out the shared vector at the time of the call, so a later change to z
    // is seen when asRPY is called again.
    v->setDynamic("z", Any(0.9));
    EXPECT_EQ(rpy->asRPY()->z(), 0.9);
    // RPYvalue and Position3DValue are both vector values, but sharing a base class isn't enough
    // for a typed conversion.
    EXPECT_EQ(thrownBy([&] { rpy->asPosition3D(); }), "Value is not a Physics::Signals::Position3DValue!");
    EXPECT_FALSE(rpy->isReal());
}

TEST(PhysicsSignals, EmptyAndPlainValuesFailEveryTypedConversion) {
    // A signal without a value. Asking isReal is allowed and gives false, whereas converting
    // throws the same message as for a value of the wrong kind. Callers can therefore test first
    // and need no separate null check.
    S::ValueOutputSignal empty;
    EXPECT_FALSE(empty.isReal());
    EXPECT_EQ(thrownBy([&] { empty.asReal(); }), "Value is not a Physics::Signals::RealValue!");
    EXPECT_EQ(thrownBy([&] { empty.asVec3(); }), "Value is not a Physics::Signals::Vec3Value!");
    EXPECT_EQ(thrownBy([&] { empty.asRPY(); }), "Value is not a Physics::Signals::RPYvalue!");
    EXPECT_TRUE(empty.getDynamic("value").isUndefined());

    // A RealValue that is none of the six scalar kinds. It passes the general test and conversion,
    // and gives 1.25.
    const auto plain = std::make_shared<S::RealValue>();
    plain->setDynamic("value", Any(1.25));
    const auto signal = S::ValueOutputSignal::create(plain, nullptr);
    EXPECT_EQ(signal->value(), plain);
    EXPECT_TRUE(signal->isReal());
    EXPECT_EQ(signal->asReal(), 1.25);
    // None of the fourteen typed conversions may accept it. A derived kind can be read as its
    // base, but a base value is not taken for one of its derived kinds.
    for (const auto& row : kindRows()) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(thrownBy([&] { row.as(signal.get(), {}); }),
                  std::string("Value is not a Physics::Signals::") + row.kind + "!");
    }

    // The root class of the values is neither real nor vector, so a value that is present still
    // fails the general conversions.
    const auto onlyValue = S::ValueOutputSignal::create(std::make_shared<S::Value>(), nullptr);
    EXPECT_FALSE(onlyValue->isReal());
    EXPECT_EQ(thrownBy([&] { onlyValue->asVec3(); }), "Value is not a Physics::Signals::Vec3Value!");
}

TEST(PhysicsSignals, AnEmptyVectorConvertsToAnEmptyResult) {
    // The value exists and is a Force3DValue, but its vector is null; both arguments are null, so
    // the port is missing as well. Unlike a signal without a value, this one converts, and the
    // result is empty.
    const auto signal = S::ValueOutputSignal::fromForce3D(nullptr, nullptr);
    EXPECT_FALSE(signal->asForce3D());
    EXPECT_FALSE(signal->asVec3());
    // The bindings turn a null vector into Undefined, so a caller on the dynamic side doesn't
    // receive an Any that holds a null object.
    EXPECT_TRUE(Physics__Signals_ValueOutputSignal_wrapper_asForce3D(signal.get(), {}).isUndefined());
    EXPECT_TRUE(Physics__Signals_ValueOutputSignal_wrapper_asVec3(signal.get(), {}).isUndefined());
}

TEST(PhysicsSignals, MemberBindingsRefuseAnotherReceiver) {
    // A sibling under OutputSignal: an output signal as well, but not one with conversions. The
    // binding has to check the class of its receiver before using it as a ValueOutputSignal.
    S::Vec3OutputSignal other;
    EXPECT_EQ(thrownBy([&] { Physics__Signals_ValueOutputSignal_wrapper_asReal(&other, {}); }),
              "Physics::Signals::ValueOutputSignal::asReal needs a receiver of class Physics::Signals::ValueOutputSignal");
    // A null receiver is refused in the same way and with the same wording, and the text names the
    // method that was called. This holds for isReal too, which on a proper receiver answers
    // without throwing even when the value is missing.
    EXPECT_EQ(thrownBy([&] { Physics__Signals_ValueOutputSignal_wrapper_isReal(nullptr, {}); }),
              "Physics::Signals::ValueOutputSignal::isReal needs a receiver of class Physics::Signals::ValueOutputSignal");
}

}  // namespace
