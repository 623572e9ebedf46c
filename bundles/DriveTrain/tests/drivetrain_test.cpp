// The DriveTrain classes: type names, listings, narrowed fields, conversions, initialisation
// order and registration.

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/DriveTrain/Actuator.h"
#include "mivra/DriveTrain/CombustionEngine.h"
#include "mivra/DriveTrain/Differential.h"
#include "mivra/DriveTrain/EmpiricalTorqueConverter.h"
#include "mivra/DriveTrain/Gear.h"
#include "mivra/DriveTrain/HingeActuator.h"
#include "mivra/DriveTrain/PrismaticActuator.h"
#include "mivra/DriveTrain/Shaft.h"
#include "mivra/DriveTrain/Signals/CombustionEngineThrottleInput.h"
#include "mivra/DriveTrain/Signals/CombustionEngineTorqueOutput.h"
#include "mivra/DriveTrain/Signals/GearTorqueOutput.h"
#include "mivra/DriveTrain/Signals/TorqueConverterLockUpStateInput.h"
#include "mivra/DriveTrain/Signals/TorqueConverterPumpTorqueOutput.h"
#include "mivra/DriveTrain/Signals/TorqueConverterTurbineTorqueOutput.h"
#include "mivra/DriveTrain/Signals/TorqueMotorInput.h"
#include "mivra/DriveTrain/TorqueLimitedSlipDifferential.h"
#include "mivra/DriveTrain/TorqueMotor.h"
#include "mivra/DriveTrain/VelocityRatioGeometryFactorPair.h"
#include "mivra/DriveTrain/VelocityRatioTorqueMultiplicationPair.h"
#include "mivra/DriveTrain/bundle.h"
#include "mivra/Physics1D/Bodies/RotationalBody.h"
#include "mivra/Physics1D/Charges/LinearConnector.h"
#include "mivra/Physics1D/Charges/MateConnector.h"
#include "mivra/Physics1D/Charges/RotationalConnector.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Interactions/DampedElasticHinge.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/Prismatic.h"
#include "mivra/Physics3D/Interactions/TorqueMotor.h"

#include "LogCapture.h"
#include "ModelClassTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MivraTest;
namespace DT = Mivra::DriveTrain;
namespace DTS = Mivra::DriveTrain::Signals;
namespace I3D = Mivra::Physics3D::Interactions;
using Strings = std::vector<std::string>;

// The keys the registration must enter, in ascending character order: "Shaft" comes before
// "Signals" because 'h' sorts before 'i'. The keys leave out the leading "Mivra::" that the names
// in getTypeList carry. A class added to the bundle needs its key here at its sorted place, since
// both registration tests compare against this list.
const Strings kKeys = {
    "DriveTrain::Actuator",
    "DriveTrain::CombustionEngine",
    "DriveTrain::Differential",
    "DriveTrain::EmpiricalTorqueConverter",
    "DriveTrain::Gear",
    "DriveTrain::HingeActuator",
    "DriveTrain::PrismaticActuator",
    "DriveTrain::Shaft",
    "DriveTrain::Signals::CombustionEngineThrottleInput",
    "DriveTrain::Signals::CombustionEngineTorqueOutput",
    "DriveTrain::Signals::GearTorqueOutput",
    "DriveTrain::Signals::TorqueConverterLockUpStateInput",
    "DriveTrain::Signals::TorqueConverterPumpTorqueOutput",
    "DriveTrain::Signals::TorqueConverterTurbineTorqueOutput",
    "DriveTrain::Signals::TorqueMotorInput",
    "DriveTrain::TorqueLimitedSlipDifferential",
    "DriveTrain::TorqueMotor",
    "DriveTrain::VelocityRatioGeometryFactorPair",
    "DriveTrain::VelocityRatioTorqueMultiplicationPair",
};

TEST(DriveTrainRegistration, EntersTheNineteenFactoriesInKeyOrder) {
    MivraTest::expectFactoriesOnly(MIVRA_GENERATED_DIR, "DriveTrain", &DriveTrain_register_factories, kKeys);
    EvaluatorContext context;
    DriveTrain_register_factories(&context);
    // The first dereference opens the optional that lookup returns, and the call then runs the
    // factory it holds. This relies on the key being present, so a missing Gear factory breaks the
    // test here rather than failing an expectation.
    EXPECT_EQ((*context.lookup("DriveTrain::Gear"))()->getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Physics::Interactions::Interaction", "Mivra::Physics1D::Interactions::Mate",
                       "Mivra::DriveTrain::Gear"}));
    // Three near misses: a key without its bundle, a signal without its Signals part, and a real
    // base class of Gear that belongs to another bundle. Registering Gear must not enter its bases
    // as well.
    for (const std::string key : {"Gear", "DriveTrain::GearTorqueOutput", "Physics1D::Interactions::Mate"})
        EXPECT_FALSE(context.lookup(key).has_value()) << key;
}

// The member-method tables stay empty whether or not the registration has run.
TEST(DriveTrainRegistration, EveryMethodNameIsMissing) {
    // The registration function is handed over uncalled, so the helper can look at the tables
    // before and after running it.
    MivraTest::expectNoMemberMethods(&DriveTrain_register_factories, kKeys, "spin");
}

TEST(DriveTrainClasses, TypeLists) {
    // A type list runs from the root class down to the object's own class, so its last entry names
    // the class that was constructed.
    EXPECT_EQ(DT::Shaft().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Physics::Bodies::Body", "Mivra::Physics1D::Bodies::Body",
                       "Mivra::Physics1D::Bodies::RotationalBody", "Mivra::DriveTrain::Shaft"}));
    // An actuator descends straight from Object. It holds a mate and a connector but is itself
    // neither an interaction nor a body.
    EXPECT_EQ(DT::HingeActuator().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::DriveTrain::Actuator", "Mivra::DriveTrain::HingeActuator"}));
    // The whole chain is listed, so the limited-slip class also counts as a Differential, but Gear
    // is not among its bases.
    EXPECT_EQ(DT::TorqueLimitedSlipDifferential().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Physics::Interactions::Interaction", "Mivra::Physics1D::Interactions::Mate",
                       "Mivra::DriveTrain::Differential", "Mivra::DriveTrain::TorqueLimitedSlipDifferential"}));
    EXPECT_EQ(DTS::TorqueMotorInput().getTypeList(),
              (Strings{"Mivra::Core::Object", "Mivra::Physics::Signals::Input", "Mivra::DriveTrain::Signals::TorqueMotorInput"}));
}

// Names are expected in ascending order whichever class in the chain declares them. In
// CombustionEngine, for example, the inherited "charges" comes before "crank_shaft_inertia", and
// "enabled" falls between "displacement_volume" and "idle_RPM".
TEST(DriveTrainClasses, ListingOrders) {
    const Strings differential = {"charges", "drive_shaft", "enabled", "gear_ratio", "left_axle_shaft", "right_axle_shaft"};
    // The one added name sorts before "charges", so putting it in front of the inherited names
    // keeps the combined list sorted. A new field with a later name would have to be inserted at
    // its own place instead.
    Strings limitedSlip = {"breakaway_torque"};
    limitedSlip.insert(limitedSlip.end(), differential.begin(), differential.end());
    // Each row gives a label, a factory and the expected names. HingeActuator lists the same two
    // names as Actuator: narrowing mate_3d in the derived class must not make it appear twice.
    const std::vector<NameListing> cases = {
        {"Actuator", make<DT::Actuator>, {"connector_1d", "mate_3d"}, 2},
        {"HingeActuator", make<DT::HingeActuator>, {"connector_1d", "mate_3d"}, 2},
        {"CombustionEngine", make<DT::CombustionEngine>,
         {"charges", "crank_shaft_inertia", "displacement_volume", "enabled", "idle_RPM", "initial_throttle", "max_effort",
          "max_power", "max_power_RPM", "max_torque", "max_torque_RPM", "min_effort"},
         0},
        {"TorqueMotor", make<DT::TorqueMotor>, {"charges", "enabled", "max_effort", "min_effort"}, 0},
        {"Shaft", make<DT::Shaft>, {"inertia", "input", "kinematics", "output"}, 4},
        {"Gear", make<DT::Gear>, {"charges", "damping", "enabled", "ratio", "stiffness"}, 0},
        {"Differential", make<DT::Differential>, differential, 3},
        {"TorqueLimitedSlipDifferential", make<DT::TorqueLimitedSlipDifferential>, limitedSlip, 3},
        {"EmpiricalTorqueConverter", make<DT::EmpiricalTorqueConverter>,
         {"charges", "diameter", "enabled", "factor_pair1", "factor_pair2", "factor_pair3", "factor_pair4", "factor_pair5",
          "lock_up_time", "mult_pair1", "mult_pair2", "mult_pair3", "mult_pair4", "mult_pair5", "mult_pair6", "mult_pair7",
          "oil_density", "velocity_ratio_geometry_factor_list", "velocity_ratio_torque_multiplier_list"},
         12},
        {"multiplication pair", make<DT::VelocityRatioTorqueMultiplicationPair>, {"multiplier", "velocity_ratio"}, 0},
        {"geometry factor pair", make<DT::VelocityRatioGeometryFactorPair>, {"geometry_factor", "velocity_ratio"}, 0},
        {"TorqueMotorInput", make<DTS::TorqueMotorInput>, {"motor", "reference_id", "type"}, 1},
        {"CombustionEngineThrottleInput", make<DTS::CombustionEngineThrottleInput>,
         {"combustion_engine", "reference_id", "type"}, 1},
        {"TorqueConverterLockUpStateInput", make<DTS::TorqueConverterLockUpStateInput>, {"lock_up", "reference_id", "type"}, 1},
        {"CombustionEngineTorqueOutput", make<DTS::CombustionEngineTorqueOutput>, {"combustion_engine", "type"}, 1},
        {"GearTorqueOutput", make<DTS::GearTorqueOutput>, {"gear", "type"}, 1},
        {"TorqueConverterPumpTorqueOutput", make<DTS::TorqueConverterPumpTorqueOutput>, {"torque_converter", "type"}, 1},
        {"TorqueConverterTurbineTorqueOutput", make<DTS::TorqueConverterTurbineTorqueOutput>, {"torque_converter", "type"}, 1},
    };
    for (const auto& c : cases) {
        // The rows share one loop body, so the trace is what tells which class a failure belongs
        // to.
        SCOPED_TRACE(c.name);
        expectNameListing(c);
    }
    // Unset fields read differently by kind: an object reference gives Undefined, a string gives
    // an empty string and a list gives an empty array. Code that tests for Undefined therefore
    // finds only missing objects.
    DTS::TorqueMotorInput input;
    EXPECT_TRUE(input.getDynamic("motor").isUndefined());
    EXPECT_EQ(input.getDynamic("reference_id"), Any(std::string()));
    DT::EmpiricalTorqueConverter converter;
    EXPECT_TRUE(converter.getDynamic("factor_pair3").isUndefined());
    EXPECT_EQ(converter.getDynamic("velocity_ratio_torque_multiplier_list"), array({}));
}

TEST(DriveTrainClasses, FieldsKeepOnlyTheirClass) {
    // Each row stores a new object in one field, and the last column says whether the field keeps
    // it. The rows pair classes that are easily confused, such as the Physics1D and Physics3D
    // MateConnector, or the two classes named TorqueMotor. A RotationalBody is refused for
    // left_axle_shaft although Shaft derives from it, because a field accepts its own class or a
    // more derived one, not a base.
    const std::vector<Narrowing> cases = {
        {"hinge actuator, damped elastic hinge", make<DT::HingeActuator>, "mate_3d", make<I3D::DampedElasticHinge>, true},
        {"hinge actuator, prismatic", make<DT::HingeActuator>, "mate_3d", make<I3D::Prismatic>, false},
        {"prismatic actuator, hinge", make<DT::PrismaticActuator>, "mate_3d", make<I3D::Hinge>, false},
        {"actuator, prismatic", make<DT::Actuator>, "mate_3d", make<I3D::Prismatic>, true},
        {"connector_1d, Physics3D connector", make<DT::Actuator>, "connector_1d", make<Mivra::Physics3D::Charges::MateConnector>, false},
        {"connector_1d, linear connector", make<DT::Actuator>, "connector_1d", make<Mivra::Physics1D::Charges::LinearConnector>, true},
        {"connector_1d, rotational connector", make<DT::HingeActuator>, "connector_1d",
         make<Mivra::Physics1D::Charges::RotationalConnector>, true},
        {"shaft input, Physics1D connector", make<DT::Shaft>, "input", make<Mivra::Physics1D::Charges::MateConnector>, true},
        {"left_axle_shaft, rotational body", make<DT::Differential>, "left_axle_shaft",
         make<Mivra::Physics1D::Bodies::RotationalBody>, false},
        {"left_axle_shaft, shaft", make<DT::Differential>, "left_axle_shaft", make<DT::Shaft>, true},
        {"gear, differential", make<DTS::GearTorqueOutput>, "gear", make<DT::Differential>, false},
        {"gear, limited-slip differential", make<DTS::GearTorqueOutput>, "gear", make<DT::TorqueLimitedSlipDifferential>, false},
        {"gear, gear", make<DTS::GearTorqueOutput>, "gear", make<DT::Gear>, true},
        {"mult_pair2, geometry pair", make<DT::EmpiricalTorqueConverter>, "mult_pair2",
         make<DT::VelocityRatioGeometryFactorPair>, false},
        {"mult_pair2, multiplication pair", make<DT::EmpiricalTorqueConverter>, "mult_pair2",
         make<DT::VelocityRatioTorqueMultiplicationPair>, true},
        {"motor, Physics3D torque motor", make<DTS::TorqueMotorInput>, "motor", make<I3D::TorqueMotor>, false},
        {"motor, DriveTrain torque motor", make<DTS::TorqueMotorInput>, "motor", make<DT::TorqueMotor>, true},
        {"lock_up, converter", make<DTS::TorqueConverterLockUpStateInput>, "lock_up", make<DT::EmpiricalTorqueConverter>, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNarrowing(c);
    }

    // The narrowed view is empty; the base's accessor still sees what is stored.
    DT::HingeActuator actuator;
    // The hinge is kept in a local pointer so that the checks below compare identity and would
    // notice a copy.
    auto hinge = std::make_shared<I3D::DampedElasticHinge>();
    actuator.setDynamic("mate_3d", object(hinge));
    EXPECT_EQ(actuator.mate_3d(), hinge);
    // The cast picks the accessor declared in Actuator, which the one in HingeActuator hides. Both
    // must lead to the same stored object.
    EXPECT_EQ(static_cast<DT::Actuator&>(actuator).mate_3d(), hinge);
    // An object of the wrong class does not throw. It replaces the earlier hinge with nothing, so
    // a failed assignment also loses the previous value.
    actuator.setDynamic("mate_3d", object(std::make_shared<I3D::Prismatic>()));
    EXPECT_FALSE(actuator.mate_3d());
    // Two null pointers are expected: connector_1d was never set, and mate_3d holds neither the
    // refused prismatic nor the hinge that was there before it.
    EXPECT_EQ(objectFields(actuator), std::vector<ObjectPtr>(2));
}

TEST(DriveTrainClasses, Conversions) {
    DT::CombustionEngine engine;
    // An integer is accepted for a Real field and stored as a double, so 800 reads back as 800.0.
    engine.setDynamic("idle_RPM", Any(int64_t{800}));
    EXPECT_EQ(engine.getDynamic("idle_RPM"), Any(800.0));
    // A string is not parsed. The conversion throws before the field is assigned, which is why
    // idle_RPM still holds 800.0 on the next check.
    EXPECT_EQ(thrownBy([&] { engine.setDynamic("idle_RPM", Any(std::string("fast"))); }), "Any does not represent a Real");
    EXPECT_EQ(engine.idle_RPM(), 800.0);
    engine.setDynamic("max_effort", Any(2.5));
    EXPECT_EQ(engine.getDynamic("max_effort"), Any(2.5));

    DTS::TorqueConverterLockUpStateInput lockUp;
    // A value that is no object at all throws, whereas an object of the wrong class only empties
    // the field.
    EXPECT_EQ(thrownBy([&] { lockUp.setDynamic("lock_up", Any(true)); }), "Any does not represent an Object");

    auto g1 = std::make_shared<DT::VelocityRatioGeometryFactorPair>();
    auto g2 = std::make_shared<DT::VelocityRatioGeometryFactorPair>();
    DT::EmpiricalTorqueConverter converter;
    // The middle element is a pair of the other class, placed between two valid ones to show what
    // happens to positions in the list.
    converter.setDynamic("velocity_ratio_geometry_factor_list",
                         array({object(g1), object(std::make_shared<DT::VelocityRatioTorqueMultiplicationPair>()), object(g2)}));
    // This has to be an ASSERT, because the next line indexes element 1 and must not run on a
    // shorter list.
    ASSERT_EQ(converter.velocity_ratio_geometry_factor_list().size(), 3u);
    EXPECT_FALSE(converter.velocity_ratio_geometry_factor_list()[1]);
    // The refused element stays as an empty entry and is not dropped, so g2 keeps index 2. Reading
    // the list turns the empty entry into Undefined.
    EXPECT_EQ(converter.getDynamic("velocity_ratio_geometry_factor_list"), array({object(g1), Any(), object(g2)}));
    // A read holding an empty entry cannot be written back: the Undefined element throws.
    EXPECT_EQ(thrownBy([&] {
                  converter.setDynamic("velocity_ratio_geometry_factor_list",
                                       converter.getDynamic("velocity_ratio_geometry_factor_list"));
              }),
              "Any does not represent an Object");
    // A list write is not all or nothing: the old contents are cleared, then elements are
    // converted and appended one by one. Here g1 went in, the Undefined second element threw, and
    // g2 was never reached, which leaves one entry of the three.
    EXPECT_EQ(converter.getDynamic("velocity_ratio_geometry_factor_list"), array({object(g1)}));
    EXPECT_EQ(thrownBy([&] { converter.setDynamic("velocity_ratio_geometry_factor_list", Any(1.0)); }),
              "Any does not represent an Array");
    // Even a value that is no array empties the list, because clearing comes before the conversion
    // that throws. This is the opposite of the scalar idle_RPM, which survives a failed write.
    EXPECT_TRUE(converter.velocity_ratio_geometry_factor_list().empty());
    converter.setDynamic("oil_density", Any(int64_t{3}));
    EXPECT_EQ(converter.oil_density(), 3.0);
}

TEST(DriveTrainClasses, KeysAreExact) {
    struct Case {
        const char* name;
        std::function<ObjectPtr()> make;
        const char* key;
    };
    // Each key just misses a declared field: a different letter case, an index one past the last
    // numbered slot (factor_pair5, mult_pair7), or a field that only a related class has. None of
    // them may be matched to a declared field or refused.
    const std::vector<Case> cases = {
        {"actuator", make<DT::Actuator>, "Mate_3d"},
        {"torque motor", make<DT::TorqueMotor>, "default_torque"},
        {"output", make<DTS::GearTorqueOutput>, "reference_id"},
        {"converter", make<DT::EmpiricalTorqueConverter>, "factor_pair6"},
        {"converter", make<DT::EmpiricalTorqueConverter>, "mult_pair8"},
        {"geometry pair", make<DT::VelocityRatioGeometryFactorPair>, "multiplier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = c.make();
        // The names are taken before the write so that growth can be measured against them.
        const auto declared = entryNames(*o);
        // A Real also exposes a wrong match with an object field: if "Mate_3d" reached mate_3d,
        // this write would throw instead of storing 1.5.
        o->setDynamic(c.key, Any(1.5));
        EXPECT_EQ(o->getDynamic(c.key), Any(1.5));
        auto names = entryNames(*o);
        // Exactly one more name proves that the key made a new entry. Had it been mapped to a
        // declared field, the count would not have changed.
        EXPECT_EQ(names.size(), declared.size() + 1);
        // The new entry comes after the declared ones and is not sorted in among them: "Mate_3d"
        // is last although 'M' sorts before 'c'.
        EXPECT_EQ(names.back(), c.key);
    }
}

TEST(DriveTrainClasses, InitialisationOrder) {
    // One list is shared by all the recording objects. Each adds its label when it is initialised,
    // so the contents give the order across the whole object graph.
    auto record = std::make_shared<Strings>();
    {
        SCOPED_TRACE("prismatic actuator");
        auto actuator = std::make_shared<Recording<DT::PrismaticActuator>>(record, "actuator");
        actuator->setDynamic("connector_1d", object(std::make_shared<Recording<Mivra::Physics1D::Charges::LinearConnector>>(record, "connector")));
        actuator->setDynamic("mate_3d", object(std::make_shared<Recording<I3D::Prismatic>>(record, "prismatic")));
        actuator->triggerOnInit();
        // Held objects come before their holder. The mate precedes the connector although the
        // connector was assigned first and its name sorts first, so neither assignment nor name
        // order decides this.
        EXPECT_EQ(*record, (Strings{"prismatic", "connector", "actuator"}));
    }
    // The list is shared between the blocks, so labels from the previous one would otherwise spoil
    // the next comparison.
    record->clear();
    {
        SCOPED_TRACE("differential");
        auto differential = std::make_shared<Recording<DT::Differential>>(record, "differential");
        auto drive = std::make_shared<Recording<DT::Shaft>>(record, "drive");
        auto right = std::make_shared<Recording<DT::Shaft>>(record, "right");
        drive->setDynamic("input", object(std::make_shared<Recording<Mivra::Physics1D::Charges::RotationalConnector>>(record, "drive input")));
        // The shafts are assigned in the order right, left, drive, the reverse of the expected
        // order, so a pass cannot come from following the assignments.
        differential->setDynamic("right_axle_shaft", object(right));
        differential->setDynamic("left_axle_shaft", object(std::make_shared<Recording<DT::Shaft>>(record, "left")));
        differential->setDynamic("drive_shaft", object(drive));
        // The same shaft is stored again under an undeclared key, which gives it two paths from
        // the differential.
        differential->setDynamic("spare", object(right));
        differential->triggerOnInit();
        // The walk goes depth first: the drive shaft's own input comes before the shaft, and the
        // shafts before the differential. "right" appears once although two entries hold it.
        EXPECT_EQ(*record, (Strings{"drive input", "drive", "left", "right", "differential"}));
    }
    record->clear();
    {
        SCOPED_TRACE("converter ports");
        auto converter = std::make_shared<Recording<DT::EmpiricalTorqueConverter>>(record, "converter");
        // This pair is reachable only through a list. Its label is absent from the expected
        // record, so initialisation does not descend into list elements.
        auto listed = std::make_shared<Recording<DT::VelocityRatioTorqueMultiplicationPair>>(record, "listed pair");
        converter->setDynamic("mult_pair7", object(std::make_shared<Recording<DT::VelocityRatioTorqueMultiplicationPair>>(record, "mult_pair7")));
        converter->setDynamic("factor_pair1", object(std::make_shared<Recording<DT::VelocityRatioGeometryFactorPair>>(record, "factor_pair1")));
        converter->setDynamic("velocity_ratio_torque_multiplier_list", array({object(listed)}));
        auto pump = std::make_shared<Recording<DTS::TorqueConverterPumpTorqueOutput>>(record, "pump");
        auto turbine = std::make_shared<Recording<DTS::TorqueConverterTurbineTorqueOutput>>(record, "turbine");
        // Both outputs refer to the same converter, so the second trigger meets an object that is
        // already initialised.
        pump->setDynamic("torque_converter", object(converter));
        turbine->setDynamic("torque_converter", object(converter));
        pump->triggerOnInit();
        turbine->triggerOnInit();
        // The converter and its pairs appear once, ahead of "pump"; the second trigger adds only
        // "turbine". The factor pair precedes the multiplication pair although mult_pair7 was
        // assigned first.
        EXPECT_EQ(*record, (Strings{"factor_pair1", "mult_pair7", "converter", "pump", "turbine"}));
    }
}

}  // namespace
