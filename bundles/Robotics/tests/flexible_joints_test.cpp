// Flexible hinge joints and their drive trains: the joints' actuator and drive train narrowed
// together, the drive trains' actuator input, listings, initialisation order and solver runs.

#include "mivra/DriveTrain/Gear.h"
#include "mivra/DriveTrain/HingeActuator.h"
#include "mivra/DriveTrain/PrismaticActuator.h"
#include "mivra/DriveTrain/Shaft.h"
#include "mivra/DriveTrain/Signals/TorqueMotorInput.h"
#include "mivra/DriveTrain/TorqueMotor.h"
#include "mivra/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "mivra/Physics1D/Signals/RotationalVelocityMotor1DVelocityInput.h"
#include "mivra/Physics3D/Interactions/DampedElasticHinge.h"
#include "mivra/Physics3D/Interactions/ElasticHinge.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"
#include "mivra/Physics3D/Interactions/RotationalVelocityMotor.h"
#include "mivra/Physics3D/Interactions/TorqueMotor.h"
#include "mivra/Physics3D/Signals/HingeAngleOutput.h"
#include "mivra/Physics3D/Signals/HingeAngularVelocityOutput.h"
#include "mivra/Physics3D/Transform.h"
#include "mivra/Robotics/Joints/AngularVelocityDriveTrain.h"
#include "mivra/Robotics/Joints/DampedElasticFlexibleHingeJoint.h"
#include "mivra/Robotics/Joints/DampedElasticFlexibleTorqueJoint.h"
#include "mivra/Robotics/Joints/DampedElasticFlexibleVelocityJoint.h"
#include "mivra/Robotics/Joints/ElasticFlexibleHingeJoint.h"
#include "mivra/Robotics/Joints/FlexibleHingeJoint.h"
#include "mivra/Robotics/Joints/FlexibleJointDriveTrain.h"
#include "mivra/Robotics/Joints/FlexibleTorqueJoint.h"
#include "mivra/Robotics/Joints/FlexibleVelocityJoint.h"
#include "mivra/Robotics/Joints/TorqueDriveTrain.h"
#include "mivra/Robotics/Joints/TorqueHingeJoint.h"
#include "mivra/Robotics/Signals/Sensor.h"

#include "mivra/Core/ObjectInternal.h"

#include "LogCapture.h"
#include "RoboticsTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace RoboticsTest;
using Names = std::vector<std::string>;
namespace J = Mivra::Robotics::Joints;
namespace I3 = Mivra::Physics3D::Interactions;
namespace DT = Mivra::DriveTrain;

// Checks for a new object of each class the names it lists and how many of them are object fields.
// Both expected lists are in byte order, so a new field is inserted where it sorts and not
// appended.
TEST(FlexibleJoints, ListTheirEntriesAndObjectFields) {
    // Nine names give the 7 object fields of the joint rows: kinematically_controlled is a flag
    // and links is an array, and neither counts as an object field.
    const Names joint = {"actuator", "angle_output", "angular_velocity_output", "drive_train",
                         "kinematically_controlled", "links", "local_transform", "mate", "range"};
    // Eleven names give 10 object fields, since here only kinematically_controlled holds no
    // object.
    const Names train = {"actuator_input", "gear", "gear_shaft", "gear_torque_output", "hinge_actuator",
                         "kinematically_controlled", "local_transform", "motor_position_output", "motor_shaft",
                         "motor_velocity_output", "sensor"};
    // A row holds the class name, its maker, the expected entries and the object field count. The
    // seven joints share one list and the three trains another, because the derived classes narrow
    // the type of inherited fields and add no names of their own.
    const NameListing rows[] = {
        {"FlexibleHingeJoint", make<J::FlexibleHingeJoint>, joint, 7},
        {"ElasticFlexibleHingeJoint", make<J::ElasticFlexibleHingeJoint>, joint, 7},
        {"DampedElasticFlexibleHingeJoint", make<J::DampedElasticFlexibleHingeJoint>, joint, 7},
        {"FlexibleTorqueJoint", make<J::FlexibleTorqueJoint>, joint, 7},
        {"FlexibleVelocityJoint", make<J::FlexibleVelocityJoint>, joint, 7},
        {"DampedElasticFlexibleTorqueJoint", make<J::DampedElasticFlexibleTorqueJoint>, joint, 7},
        {"DampedElasticFlexibleVelocityJoint", make<J::DampedElasticFlexibleVelocityJoint>, joint, 7},
        {"FlexibleJointDriveTrain", make<J::FlexibleJointDriveTrain>, train, 10},
        {"AngularVelocityDriveTrain", make<J::AngularVelocityDriveTrain>, train, 10},
        {"TorqueDriveTrain", make<J::TorqueDriveTrain>, train, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The listing check runs first and hands back the object it made, so the same object is
        // then asked for a method it must not have.
        expectMissingMethod(*expectNameListing(row), "process");
    }
    // The chain runs from the base to the class itself. It passes through the elastic and damped
    // hinge joints and not through FlexibleVelocityJoint, so the damped velocity joint takes no
    // narrowing from that class and has to bring its own for the actuator and the drive train.
    EXPECT_EQ(make<J::DampedElasticFlexibleVelocityJoint>()->getTypeList(),
              chainOf({"Physics::System", "Physics3D::System", "Robotics::Joints::Joint",
                       "Robotics::Joints::ActuatedJoint", "Robotics::Joints::HingeJoint",
                       "Robotics::Joints::FlexibleHingeJoint", "Robotics::Joints::ElasticFlexibleHingeJoint",
                       "Robotics::Joints::DampedElasticFlexibleHingeJoint",
                       "Robotics::Joints::DampedElasticFlexibleVelocityJoint"}));
}

// A field accepts an object of its declared class or of a class derived from it, and a derived
// holder may declare a narrower class for an inherited field. A row gives a label, the holder, the
// field, the object offered and whether the field keeps it.
TEST(FlexibleJoints, ActuatorAndDriveTrainNarrowTogether) {
    // Rows work in pairs that differ in one part. A torque train is kept by FlexibleHingeJoint and
    // refused by FlexibleVelocityJoint, so the refusal comes from the narrower field and not from
    // the train. The motor rows separate classes with like names: the flexible velocity joint
    // keeps the 1D motor and refuses the 3D one, and the flexible torque joint keeps the
    // drive-train torque motor, which the rigid torque joint refuses.
    const Narrowing rows[] = {
        {"flexible, torque train", make<J::FlexibleHingeJoint>, "drive_train", make<J::TorqueDriveTrain>, true},
        {"flexible, velocity train", make<J::FlexibleHingeJoint>, "drive_train", make<J::AngularVelocityDriveTrain>, true},
        {"flexible, plain train", make<J::FlexibleHingeJoint>, "drive_train", make<J::FlexibleJointDriveTrain>, true},
        {"flexible, 3D torque motor", make<J::FlexibleHingeJoint>, "actuator", make<I3::TorqueMotor>, true},
        {"velocity, velocity train", make<J::FlexibleVelocityJoint>, "drive_train", make<J::AngularVelocityDriveTrain>, true},
        {"velocity, torque train", make<J::FlexibleVelocityJoint>, "drive_train", make<J::TorqueDriveTrain>, false},
        {"velocity, 1D motor", make<J::FlexibleVelocityJoint>, "actuator",
         make<Mivra::Physics1D::Interactions::RotationalVelocityMotor>, true},
        {"velocity, 3D motor", make<J::FlexibleVelocityJoint>, "actuator", make<I3::RotationalVelocityMotor>, false},
        {"torque, 3D torque motor", make<J::FlexibleTorqueJoint>, "actuator", make<I3::TorqueMotor>, false},
        {"torque, drive-train torque motor", make<J::FlexibleTorqueJoint>, "actuator", make<DT::TorqueMotor>, true},
        {"flexible, drive-train torque motor", make<J::FlexibleHingeJoint>, "actuator", make<DT::TorqueMotor>, true},
        {"rigid torque joint, drive-train torque motor", make<J::TorqueHingeJoint>, "actuator", make<DT::TorqueMotor>, false},
        {"damped torque, velocity train", make<J::DampedElasticFlexibleTorqueJoint>, "drive_train",
         make<J::AngularVelocityDriveTrain>, false},
        {"elastic, hinge", make<J::ElasticFlexibleHingeJoint>, "mate", make<I3::Hinge>, false},
        {"elastic, damped hinge", make<J::ElasticFlexibleHingeJoint>, "mate", make<I3::DampedElasticHinge>, true},
        {"damped, elastic hinge", make<J::DampedElasticFlexibleVelocityJoint>, "mate", make<I3::ElasticHinge>, false},
        {"torque joint, hinge", make<J::FlexibleTorqueJoint>, "mate", make<I3::Hinge>, true},
        {"train, torque input", make<J::FlexibleJointDriveTrain>, "actuator_input",
         make<DT::Signals::TorqueMotorInput>, true},
        {"train, velocity input", make<J::FlexibleJointDriveTrain>, "actuator_input",
         make<Mivra::Physics1D::Signals::RotationalVelocityMotor1DVelocityInput>, true},
        {"velocity train, velocity input", make<J::AngularVelocityDriveTrain>, "actuator_input",
         make<Mivra::Physics1D::Signals::RotationalVelocityMotor1DVelocityInput>, true},
        {"velocity train, torque input", make<J::AngularVelocityDriveTrain>, "actuator_input",
         make<DT::Signals::TorqueMotorInput>, false},
        {"torque train, torque input", make<J::TorqueDriveTrain>, "actuator_input", make<DT::Signals::TorqueMotorInput>, true},
        {"train, prismatic actuator", make<J::FlexibleJointDriveTrain>, "hinge_actuator", make<DT::PrismaticActuator>, false},
        {"train, hinge actuator", make<J::FlexibleJointDriveTrain>, "hinge_actuator", make<DT::HingeActuator>, true},
        {"train, gear as shaft", make<J::FlexibleJointDriveTrain>, "motor_shaft", make<DT::Gear>, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectNarrowing(row);
    }
    // Beyond being kept, the damped hinge has to come back through the typed getter as the very
    // same object, seen as its ElasticHinge base.
    J::ElasticFlexibleHingeJoint elastic;
    const auto damped = std::make_shared<I3::DampedElasticHinge>();
    elastic.setDynamic("mate", object(damped));
    EXPECT_EQ(elastic.mate(), std::static_pointer_cast<I3::ElasticHinge>(damped));
}

// The expected order fits a walk from the most derived class down to the base, where a narrowed
// field is visited at the class that narrows it. The torque joint gives actuator and drive_train,
// the damped hinge joint below it gives mate, then come the hinge joint's outputs and range, and
// last the inherited local_transform.
TEST(FlexibleJoints, InitialisationOrder) {
    std::vector<std::string> log;
    auto joint = recorded<J::DampedElasticFlexibleTorqueJoint>(log, "joint");
    // The fields are set in exactly the reverse of the expected order, so an initialiser that
    // followed the order of setting would fail the comparison.
    joint->setDynamic("local_transform", object(recorded<Mivra::Physics3D::Transform>(log, "local_transform")));
    joint->setDynamic("range", object(recorded<I3::RotationalRange>(log, "range")));
    joint->setDynamic("angular_velocity_output",
                      object(recorded<Mivra::Physics3D::Signals::HingeAngularVelocityOutput>(log, "angular_velocity_output")));
    joint->setDynamic("angle_output", object(recorded<Mivra::Physics3D::Signals::HingeAngleOutput>(log, "angle_output")));
    joint->setDynamic("mate", object(recorded<I3::DampedElasticHinge>(log, "mate")));
    auto train = recorded<J::TorqueDriveTrain>(log, "drive_train");
    // The owner is set by hand, before the init run, so the train is initialised as a part of this
    // joint. The next test covers a train that has no owner.
    Mivra::Core::ObjectInternal::setOwner(*train, joint);
    joint->setDynamic("drive_train", object(train));
    joint->setDynamic("actuator", object(recorded<DT::TorqueMotor>(log, "actuator")));
    joint->triggerOnInit();
    // The joint comes last, after the objects it holds. Its actuator and drive train precede the
    // mate, whereas the rigid joints in model_test.cpp begin with the mate.
    EXPECT_EQ(log, (Names{"actuator", "drive_train", "mate", "angle_output", "angular_velocity_output", "range",
                          "local_transform", "joint"}));

    // One shaft in two fields: listed twice, initialised once.
    log.clear();
    auto plain = recorded<J::FlexibleJointDriveTrain>(log, "train");
    auto shaft = recorded<DT::Shaft>(log, "shaft");
    plain->setDynamic("motor_shaft", object(shaft));
    plain->setDynamic("gear_shaft", object(shaft));
    // The listing has one slot per object field and does not merge equal objects, so the shaft is
    // found under motor_shaft and again under gear_shaft.
    const auto listed = objectFields(*plain);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), shaft), 2);
    plain->triggerOnInit();
    // The walk reaches the shaft through two fields, but the second visit must add no label:
    // initialisation happens once per object, not once per field.
    EXPECT_EQ(log, (Names{"shaft", "train"}));
}

// Initialising a train that belongs to no joint must still do its snapping, and a second trigger
// must not repeat it. The snapping is observed through the trace log, so the test depends on the
// wording of that message.
TEST(FlexibleJoints, ADriveTrainWithoutOwnerSnapsOnce) {
    auto train = std::make_shared<J::TorqueDriveTrain>();
    // The capture has to exist before the first trigger, or the one message that counts would be
    // gone.
    MivraTest::LogCapture log;
    train->triggerOnInit();
    train->triggerOnInit();
    size_t runs = 0;
    // Other log lines are allowed and skipped. Searching backwards from position 0 can match only
    // at the start of the message, so this is a prefix test and a line with the word further in is
    // not counted.
    for (const auto& line : log.lines())
        if (line.level == spdlog::level::trace && line.message.rfind("Snapping ", 0) == 0) ++runs;
    // A result of 0 would mean that the missing owner suppressed the snapping, and 2 that the
    // second trigger ran it again.
    EXPECT_EQ(runs, 1u);
}

}  // namespace
