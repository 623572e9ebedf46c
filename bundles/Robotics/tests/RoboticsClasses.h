/*
 * Keeps the Robotics class names in one X-macro list and, on inclusion, expands that list to
 * declare the member-method table behind each name. A user passes its own macro as X and gets it
 * applied to the names in list order, so further uses need no second copy to keep in step. The
 * expansion at the end needs MIVRA_TEST_DECLARE_TABLE to be defined by then, so the includes have
 * to stay above it.
 */
#pragma once
// Every Robotics class by its member-method table's name, in the byte order of the factory keys
// (the key is the name with "__" read as "::").

#include "mivra/Core/Object.h"

#include "ModelClassTesting.h"

#include <string>
#include <unordered_map>

// Entries follow one another without a comma or semicolon, so whatever is passed as X has to bring
// its own separator or terminator. A new class goes where its key sorts, not at the end: a name
// that begins another one comes first, as SixDofSuctionCup before SixDofSuctionCupJoint and Joint
// before JointData. The lines are joined by their closing backslashes, so a // comment inside the
// list would swallow the entries after it; the last entry has no backslash and ends the macro.
#define ROBOTICS_CLASSES(X)                                   \
    X(Robotics__EndEffectors__ConstantVacuumSystem)           \
    X(Robotics__EndEffectors__SixDofSuctionCup)               \
    X(Robotics__EndEffectors__SixDofSuctionCupJoint)          \
    X(Robotics__EndEffectors__SuctionCup)                     \
    X(Robotics__EndEffectors__SuctionCupElastoDynamics)       \
    X(Robotics__EndEffectors__VacuumGripper)                  \
    X(Robotics__EndEffectors__VacuumSystem)                   \
    X(Robotics__Joints__ActuatedJoint)                        \
    X(Robotics__Joints__AngularVelocityDriveTrain)            \
    X(Robotics__Joints__DampedElasticFlexibleHingeJoint)      \
    X(Robotics__Joints__DampedElasticFlexibleTorqueJoint)     \
    X(Robotics__Joints__DampedElasticFlexibleVelocityJoint)   \
    X(Robotics__Joints__DampedElasticPositionHingeJoint)      \
    X(Robotics__Joints__ElasticFlexibleHingeJoint)            \
    X(Robotics__Joints__ElasticPositionHingeJoint)            \
    X(Robotics__Joints__FixedJoint)                           \
    X(Robotics__Joints__FlexibleHingeJoint)                   \
    X(Robotics__Joints__FlexibleJointData)                    \
    X(Robotics__Joints__FlexibleJointDriveTrain)              \
    X(Robotics__Joints__FlexibleTorqueJoint)                  \
    X(Robotics__Joints__FlexibleVelocityJoint)                \
    X(Robotics__Joints__HingeJoint)                           \
    X(Robotics__Joints__HingeJointData)                       \
    X(Robotics__Joints__Joint)                                \
    X(Robotics__Joints__JointData)                            \
    X(Robotics__Joints__PositionHingeJoint)                   \
    X(Robotics__Joints__TorqueDriveTrain)                     \
    X(Robotics__Joints__TorqueHingeJoint)                     \
    X(Robotics__Joints__VelocityHingeJoint)                   \
    X(Robotics__Links__LinkData)                              \
    X(Robotics__Links__RigidBoxLink)                          \
    X(Robotics__Links__RigidLink)                             \
    X(Robotics__Links__RigidTriMeshLink)                      \
    X(Robotics__Robots__Robot)                                \
    X(Robotics__Robots__SerialManipulatorData)                \
    X(Robotics__Robots__SixAxisSerialManipulator)             \
    X(Robotics__Signals__RobotInput)                          \
    X(Robotics__Signals__RobotInputSignal)                    \
    X(Robotics__Signals__RobotOutput)                         \
    X(Robotics__Signals__RobotOutputSignal)                   \
    X(Robotics__Signals__Sensor)                              \
    X(Robotics__Signals__SensorValues)                        \
    X(Robotics__Signals__VacuumGripperStateInput)

// The tables are private to the library but visible inside a test executable.
ROBOTICS_CLASSES(MIVRA_TEST_DECLARE_TABLE)
