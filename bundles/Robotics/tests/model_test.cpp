// The data classes of the Robotics bundle: joints, joint data, links, robots and end effectors,
// as the model-class contract lays them out for their fields and narrowings.

#include "mivra/Math/Vec3.h"
#include "mivra/Physics/Interactions/Interaction1DOF.h"
#include "mivra/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/Box.h"
#include "mivra/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Charges/RedirectedMateConnector.h"
#include "mivra/Physics3D/Interactions/Damping/DefaultLockDamping.h"
#include "mivra/Physics3D/Interactions/Damping/LockMechanicalDamping.h"
#include "mivra/Physics3D/Interactions/DampedElasticHinge.h"
#include "mivra/Physics3D/Interactions/Deformation/LockElasticityDeformation.h"
#include "mivra/Physics3D/Interactions/ElasticHinge.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/Lock.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"
#include "mivra/Physics3D/Interactions/RotationalVelocityMotor.h"
#include "mivra/Physics3D/Interactions/TorqueMotor.h"
#include "mivra/Physics3D/Interactions/TorsionSpring.h"
#include "mivra/Physics3D/Signals/HingeAngleOutput.h"
#include "mivra/Physics3D/Signals/HingeAngularVelocityOutput.h"
#include "mivra/Physics3D/Transform.h"
#include "mivra/Robotics/EndEffectors/ConstantVacuumSystem.h"
#include "mivra/Robotics/EndEffectors/SixDofSuctionCup.h"
#include "mivra/Robotics/EndEffectors/SixDofSuctionCupJoint.h"
#include "mivra/Robotics/EndEffectors/SuctionCup.h"
#include "mivra/Robotics/EndEffectors/SuctionCupElastoDynamics.h"
#include "mivra/Robotics/EndEffectors/VacuumGripper.h"
#include "mivra/Robotics/EndEffectors/VacuumSystem.h"
#include "mivra/Robotics/Joints/ActuatedJoint.h"
#include "mivra/Robotics/Joints/DampedElasticPositionHingeJoint.h"
#include "mivra/Robotics/Joints/ElasticPositionHingeJoint.h"
#include "mivra/Robotics/Joints/FixedJoint.h"
#include "mivra/Robotics/Joints/FlexibleJointData.h"
#include "mivra/Robotics/Joints/HingeJoint.h"
#include "mivra/Robotics/Joints/HingeJointData.h"
#include "mivra/Robotics/Joints/Joint.h"
#include "mivra/Robotics/Joints/JointData.h"
#include "mivra/Robotics/Joints/PositionHingeJoint.h"
#include "mivra/Robotics/Joints/TorqueHingeJoint.h"
#include "mivra/Robotics/Joints/VelocityHingeJoint.h"
#include "mivra/Robotics/Links/LinkData.h"
#include "mivra/Robotics/Links/RigidBoxLink.h"
#include "mivra/Robotics/Links/RigidLink.h"
#include "mivra/Robotics/Links/RigidTriMeshLink.h"
#include "mivra/Robotics/Robots/Robot.h"
#include "mivra/Robotics/Robots/SerialManipulatorData.h"
#include "mivra/Robotics/Robots/SixAxisSerialManipulator.h"
#include "mivra/Robotics/Signals/VacuumGripperStateInput.h"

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
namespace L = Mivra::Robotics::Links;
namespace R = Mivra::Robotics::Robots;
namespace E = Mivra::Robotics::EndEffectors;
namespace I3 = Mivra::Physics3D::Interactions;
namespace C3 = Mivra::Physics3D::Charges;

// One row of the listing test: how to make an object of the class and what a new one must report
// about itself.
struct Listing {
    const char* name;
    // A maker and not a finished object, so the object comes into being inside the loop, under the
    // trace that names its row.
    std::function<ObjectPtr()> make;
    Names chain;  // empty: not checked here
    // Unlike the chain, an empty list here is checked: it says that the class has no entries, as
    // for JointData and VacuumSystem.
    Names entries;
    // Counts the entries that hold a single object. Numbers, flags and arrays are left out, even
    // arrays of objects, so VacuumGripper has three entries and a count of 1.
    size_t objectFields;
};

// Eight names with 6 object fields, the flag and the links array being the two that do not count.
// The joints derived from HingeJoint use the same list because they only narrow its fields.
const Names kHingeEntries = {"actuator", "angle_output", "angular_velocity_output", "kinematically_controlled",
                             "links", "local_transform", "mate", "range"};
// Ten plain numbers, hence the count of 0 in the rows. The five damping names come first, and the
// insertion for FlexibleJointData below depends on that.
const Names kHingeDataEntries = {"damping_along_cross", "damping_along_main", "damping_along_normal",
                                 "damping_around_cross", "damping_around_normal", "stiffness_along_cross",
                                 "stiffness_along_main", "stiffness_along_normal", "stiffness_around_cross",
                                 "stiffness_around_normal"};
// Twelve names with 7 object fields: the two heights, the two radii and the flag are the five
// plain values.
const Names kCupEntries = {"body", "collapsed_height", "collapsed_mounting_connector", "gripper_connector",
                           "kinematically_controlled", "lip_normal", "lip_radius", "local_transform",
                           "mounting_radius", "object_connector", "resting_height", "resting_mounting_connector"};

// Builds the type chain of a joint from the names that follow Joint. For example
// joints({"FixedJoint"}) gives the two system classes, Robotics::Joints::Joint and
// Robotics::Joints::FixedJoint, while joints({}) stops at Joint itself. The names must be given
// from base to derived, as the chain is compared in order.
Names joints(Names tail) {
    Names chain{"Physics::System", "Physics3D::System", "Robotics::Joints::Joint"};
    for (auto& n : tail) chain.push_back("Robotics::Joints::" + n);
    return chainOf(chain);
}

// Checks the type chain, the entry names and the object field count of new objects. The chain is
// spelled out mainly for classes at the end of a branch, since that one list also covers the
// classes on the way to it.
TEST(RoboticsModel, ClassesListTheirTypesEntriesAndObjectFields) {
    Names flexibleData = kHingeDataEntries;
    // Position 5 is just behind the five damping names, and gear_, max_ and motor_ sort between
    // damping_ and stiffness_, so the sixteen names stay in byte order. A damping name added to
    // the shared list would shift this position.
    flexibleData.insert(flexibleData.begin() + 5, {"gear_inertia", "gear_ratio", "max_motor_torque", "motor_damping",
                                                   "motor_inertia", "motor_stiffness"});
    // Derived rows can be checked against their base. SixDofSuctionCup has the twelve names of
    // SuctionCup and seven more, which are all object fields, so its count rises from 7 to 14.
    // RigidBoxLink adds arrow and geometry to RigidLink and goes from 5 to 7. The six-axis
    // manipulator has fifteen names, of which only the flag is no object field, which leaves 14.
    const Listing rows[] = {
        {"Joint", make<J::Joint>, joints({}), {"kinematically_controlled", "links", "local_transform", "mate"}, 2},
        {"FixedJoint", make<J::FixedJoint>, joints({"FixedJoint"}),
         {"kinematically_controlled", "links", "local_transform", "mate"}, 2},
        {"ActuatedJoint", make<J::ActuatedJoint>, {},
         {"actuator", "kinematically_controlled", "links", "local_transform", "mate"}, 3},
        {"HingeJoint", make<J::HingeJoint>, {}, kHingeEntries, 6},
        {"PositionHingeJoint", make<J::PositionHingeJoint>, {}, kHingeEntries, 6},
        {"TorqueHingeJoint", make<J::TorqueHingeJoint>, {}, kHingeEntries, 6},
        {"VelocityHingeJoint", make<J::VelocityHingeJoint>, {}, kHingeEntries, 6},
        {"ElasticPositionHingeJoint", make<J::ElasticPositionHingeJoint>, {}, kHingeEntries, 6},
        {"DampedElasticPositionHingeJoint", make<J::DampedElasticPositionHingeJoint>,
         joints({"ActuatedJoint", "HingeJoint", "PositionHingeJoint", "ElasticPositionHingeJoint",
                 "DampedElasticPositionHingeJoint"}),
         kHingeEntries, 6},
        {"JointData", make<J::JointData>, {}, {}, 0},
        {"HingeJointData", make<J::HingeJointData>, {}, kHingeDataEntries, 0},
        {"FlexibleJointData", make<J::FlexibleJointData>,
         chainOf({"JointData", "HingeJointData", "FlexibleJointData"}, "Robotics::Joints::"), flexibleData, 0},
        {"LinkData", make<L::LinkData>, {},
         {"end_main_axis", "end_normal", "end_position", "inertia", "start_main_axis", "start_normal", "start_position"}, 7},
        {"RigidLink", make<L::RigidLink>, {}, {"contact_geometry", "end", "inertia", "kinematics", "start"}, 5},
        {"RigidTriMeshLink", make<L::RigidTriMeshLink>, {}, {"contact_geometry", "end", "inertia", "kinematics", "start"}, 5},
        {"RigidBoxLink", make<L::RigidBoxLink>,
         chainOf({"Physics::Bodies::Body", "Physics3D::Bodies::Body", "Physics3D::Bodies::RigidBody",
                  "Robotics::Links::RigidLink", "Robotics::Links::RigidBoxLink"}),
         {"arrow", "contact_geometry", "end", "geometry", "inertia", "kinematics", "start"}, 7},
        {"Robot", make<R::Robot>, {}, {"kinematically_controlled", "local_transform"}, 1},
        {"SerialManipulatorData", make<R::SerialManipulatorData>, {}, {"hinge_data", "link_data"}, 0},
        {"SixAxisSerialManipulator", make<R::SixAxisSerialManipulator>,
         chainOf({"Physics::System", "Physics3D::System", "Robotics::Robots::Robot",
                  "Robotics::Robots::SixAxisSerialManipulator"}),
         {"data", "joint1", "joint2", "joint3", "joint4", "joint5", "joint6", "kinematically_controlled", "link1",
          "link2", "link3", "link4", "link5", "link6", "local_transform"},
         14},
        {"VacuumSystem", make<E::VacuumSystem>, chainOf({"Robotics::EndEffectors::VacuumSystem"}), {}, 0},
        {"ConstantVacuumSystem", make<E::ConstantVacuumSystem>, {}, {"vacuum_level"}, 0},
        {"VacuumGripper", make<E::VacuumGripper>, chainOf({"Robotics::EndEffectors::VacuumGripper"}),
         {"activated", "suction_cups", "vacuum_system"}, 1},
        {"SuctionCupElastoDynamics", make<E::SuctionCupElastoDynamics>, {},
         {"around_lip_normal_damping", "around_lip_normal_elasticity", "around_radial_axis_damping",
          "around_radial_axis_elasticity", "lip_normal_damping", "lip_normal_elasticity", "radial_axis_damping",
          "radial_axis_elasticity"},
         8},
        {"SuctionCup", make<E::SuctionCup>, {}, kCupEntries, 7},
        {"SixDofSuctionCup", make<E::SixDofSuctionCup>, {},
         {"body", "collapsed_elasto_dynamics", "collapsed_height", "collapsed_joint", "collapsed_mounting_connector",
          "geometry", "gripper_connector", "holder_relative_position", "kinematically_controlled", "lip_normal",
          "lip_radius", "local_geometry_axis", "local_transform", "mounting_radius", "object_connector",
          "resting_elasto_dynamics", "resting_height", "resting_joint", "resting_mounting_connector"},
         14},
        {"SixDofSuctionCupJoint", make<E::SixDofSuctionCupJoint>,
         chainOf({"Physics::Interactions::Interaction", "Physics3D::Interactions::Mate", "Physics3D::Interactions::Lock",
                  "Robotics::EndEffectors::SixDofSuctionCupJoint"}),
         {"breakableness", "charges", "damping", "deformation", "enable_snap", "enabled", "slack"}, 4},
        {"VacuumGripperStateInput", make<Mivra::Robotics::Signals::VacuumGripperStateInput>,
         chainOf({"Physics::Signals::Input", "Robotics::Signals::VacuumGripperStateInput"}),
         {"reference_id", "type", "vacuum_gripper"}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto o = row.make();
        // An empty chain means that the row makes no claim about it, so it must not be compared
        // with the real list, which would fail.
        if (!row.chain.empty()) {
            EXPECT_EQ(o->getTypeList(), row.chain);
        }
        // This needs an untouched object, because setting an undeclared name would add an entry to
        // the list.
        expectNewObjectLists(*o, row.entries, row.objectFields);
        // These classes are data holders, so a lookup of process must fail on them; the signal
        // classes that do have such a method are tested elsewhere.
        expectMissingMethod(*o, "process");
    }
}

// Offers objects to declared fields and checks that a field keeps just the objects of its class or
// of a class derived from it. What is refused must also leave no trace in the holder's object
// fields.
TEST(RoboticsModel, NarrowedFieldsKeepOnlyTheirClass) {
    // The same object often appears with two holders to show where the narrowing starts. A lock is
    // kept by Joint and ActuatedJoint but refused by HingeJoint, and the default damping is kept
    // by Lock but refused by the cup joint derived from it. Objects of a base class are refused
    // too: link3 wants a RigidLink, so a plain RigidBody does not do, while the derived
    // RigidBoxLink is kept for link1.
    const Narrowing rows[] = {
        {"hinge joint, lock", make<J::HingeJoint>, "mate", make<I3::Lock>, false},
        {"hinge joint, hinge", make<J::HingeJoint>, "mate", make<I3::Hinge>, true},
        {"joint, hinge", make<J::Joint>, "mate", make<I3::Hinge>, true},
        {"joint, lock", make<J::Joint>, "mate", make<I3::Lock>, true},
        {"actuated joint, lock", make<J::ActuatedJoint>, "mate", make<I3::Lock>, true},
        {"actuated joint, 3D torque motor", make<J::ActuatedJoint>, "actuator", make<I3::TorqueMotor>, true},
        {"fixed joint, hinge", make<J::FixedJoint>, "mate", make<I3::Hinge>, false},
        {"position joint, 3D torque motor", make<J::PositionHingeJoint>, "actuator", make<I3::TorqueMotor>, false},
        {"position joint, torsion spring", make<J::PositionHingeJoint>, "actuator", make<I3::TorsionSpring>, true},
        {"torque joint, 3D torque motor", make<J::TorqueHingeJoint>, "actuator", make<I3::TorqueMotor>, true},
        {"velocity joint, 3D motor", make<J::VelocityHingeJoint>, "actuator", make<I3::RotationalVelocityMotor>, true},
        {"velocity joint, 1D motor", make<J::VelocityHingeJoint>, "actuator",
         make<Mivra::Physics1D::Interactions::RotationalVelocityMotor>, false},
        {"elastic joint, hinge", make<J::ElasticPositionHingeJoint>, "mate", make<I3::Hinge>, false},
        {"elastic joint, elastic hinge", make<J::ElasticPositionHingeJoint>, "mate", make<I3::ElasticHinge>, true},
        {"elastic joint, damped hinge", make<J::ElasticPositionHingeJoint>, "mate", make<I3::DampedElasticHinge>, true},
        {"damped joint, elastic hinge", make<J::DampedElasticPositionHingeJoint>, "mate", make<I3::ElasticHinge>, false},
        {"damped joint, damped hinge", make<J::DampedElasticPositionHingeJoint>, "mate", make<I3::DampedElasticHinge>, true},
        {"rigid link, box", make<L::RigidLink>, "contact_geometry", make<C3::Box>, true},
        {"tri-mesh link, box", make<L::RigidTriMeshLink>, "contact_geometry", make<C3::Box>, false},
        {"tri-mesh link, mesh", make<L::RigidTriMeshLink>, "contact_geometry", make<C3::ExternalTriMeshGeometry>, true},
        {"link start, redirected connector", make<L::RigidLink>, "start", make<C3::RedirectedMateConnector>, true},
        {"link start, box", make<L::RigidLink>, "start", make<C3::Box>, false},
        {"manipulator joint2, fixed joint", make<R::SixAxisSerialManipulator>, "joint2", make<J::FixedJoint>, false},
        {"manipulator joint4, damped joint", make<R::SixAxisSerialManipulator>, "joint4",
         make<J::DampedElasticPositionHingeJoint>, true},
        {"manipulator link1, box link", make<R::SixAxisSerialManipulator>, "link1", make<L::RigidBoxLink>, true},
        {"manipulator link3, rigid body", make<R::SixAxisSerialManipulator>, "link3",
         make<Mivra::Physics3D::Bodies::RigidBody>, false},
        {"manipulator data, link data", make<R::SixAxisSerialManipulator>, "data", make<L::LinkData>, false},
        {"cup joint, lock damping", make<E::SixDofSuctionCupJoint>, "damping", make<I3::Damping::LockMechanicalDamping>, true},
        {"cup joint, default damping", make<E::SixDofSuctionCupJoint>, "damping", make<I3::Damping::DefaultLockDamping>, false},
        {"lock, default damping", make<I3::Lock>, "damping", make<I3::Damping::DefaultLockDamping>, true},
        {"cup joint, lock elasticity", make<E::SixDofSuctionCupJoint>, "deformation",
         make<I3::Deformation::LockElasticityDeformation>, true},
        {"cup, plain connector", make<E::SuctionCup>, "object_connector", make<C3::MateConnector>, false},
        {"cup, redirected connector", make<E::SuctionCup>, "object_connector", make<C3::RedirectedMateConnector>, true},
        {"six-dof cup, box", make<E::SixDofSuctionCup>, "geometry", make<C3::Box>, false},
        {"gripper, constant vacuum", make<E::VacuumGripper>, "vacuum_system", make<E::ConstantVacuumSystem>, true},
        {"state input, cup", make<Mivra::Robotics::Signals::VacuumGripperStateInput>, "vacuum_gripper",
         make<E::SuctionCup>, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives back the holder after the write together with the object offered, so the listing
        // can be searched for that very object.
        const auto [holder, given] = expectNarrowing(row);
        const auto listed = objectFields(*holder);
        // A count and not a mere search: a narrowed field must still be one slot. If the base
        // class and the derived class each listed it, a kept object would be found twice.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), given), row.kept ? 1 : 0);
    }
}

// Reads fields through the typed getters, at the class that narrows them and at its base, after
// writing them through the dynamic interface.
TEST(RoboticsModel, TypedReadsSeeTheNarrowestClass) {
    J::HingeJoint hinge;
    hinge.setDynamic("mate", object(make<I3::Lock>()));
    // The refused lock raises no error; the write just leaves the getter with null.
    EXPECT_FALSE(hinge.mate());
    // Six empty slots, the object field count of HingeJoint, show that the lock did not end up in
    // another field or in an added one.
    EXPECT_EQ(objectFields(hinge), std::vector<ObjectPtr>(6));

    J::DampedElasticPositionHingeJoint damped;
    const auto mate = std::make_shared<I3::DampedElasticHinge>();
    damped.setDynamic("mate", object(mate));
    EXPECT_EQ(damped.mate(), mate);
    // The qualified call reads through the base class's getter. It must find the same object,
    // since code that knows the joint only as an elastic one would otherwise miss a mate set
    // through the derived class.
    EXPECT_EQ(damped.ElasticPositionHingeJoint::mate(), mate);

    E::SixDofSuctionCupJoint joint;
    const auto damping = std::make_shared<I3::Damping::LockMechanicalDamping>();
    joint.setDynamic("damping", object(damping));
    // The inherited damping field is read here through the cup joint's narrowed type, and it has
    // to return the object that was written.
    EXPECT_EQ(joint.damping(), damping);

    // A box link's own boxes are independent of the inherited contact geometry.
    L::RigidBoxLink box;
    // Three separate boxes of the same class, so the class check accepts them in all three fields
    // and only their identity can tell the fields apart.
    const auto contact = make<C3::Box>(), arrow = make<C3::Box>(), geometry = make<C3::Box>();
    box.setDynamic("contact_geometry", object(contact));
    box.setDynamic("arrow", object(arrow));
    box.setDynamic("geometry", object(geometry));
    // The reads come after all three writes. If two names shared a slot, the earlier one would now
    // give back the box written later.
    EXPECT_EQ(box.getDynamic("contact_geometry"), object(contact));
    EXPECT_EQ(box.getDynamic("arrow"), object(arrow));
    EXPECT_EQ(box.getDynamic("geometry"), object(geometry));
}

// Covers what a write does with a value of another kind: a scalar field converts it or throws, and
// an array field replaces the unsuitable elements one by one and keeps the rest.
TEST(RoboticsModel, ScalarsAndArraysConvertTheirValues) {
    J::FlexibleJointData data;
    // An integer is accepted for a real field and stored as a real, so 3 reads back as 3.0.
    data.setDynamic("gear_ratio", Any(std::int64_t{3}));
    EXPECT_EQ(data.getDynamic("gear_ratio"), Any(3.0));
    data.setDynamic("stiffness_along_main", Any(2.5));
    EXPECT_EQ(data.stiffness_along_main(), 2.5);
    EXPECT_EQ(thrownBy([&] { data.setDynamic("gear_ratio", Any::fromString("x")); }), "Any does not represent a Real");
    // The failed write must leave the earlier value in place, so the conversion has to succeed
    // before anything is stored.
    EXPECT_EQ(data.gear_ratio(), 3.0);
    // Reading a name that is neither declared nor set gives undefined and does not throw.
    EXPECT_TRUE(data.getDynamic("backlash").isUndefined());

    E::VacuumGripper gripper;
    // Bool fields are stricter than real ones: the integer 1 is not taken as true but throws.
    EXPECT_EQ(thrownBy([&] { gripper.setDynamic("activated", Any(std::int64_t{1})); }), "Any does not represent a Bool");
    // An array field that was never set reads as an empty array, not as undefined.
    EXPECT_EQ(gripper.getDynamic("suction_cups"), array({}));
    const ObjectPtr cup = make<E::SuctionCup>(), sixDof = make<E::SixDofSuctionCup>();
    // The middle element is a joint and not a suction cup, so it becomes an empty entry, while the
    // six-dof cup is kept as a derived class. The array keeps its length of three, so the
    // positions of the other cups do not move.
    gripper.setDynamic("suction_cups", array({object(cup), object(make<E::SixDofSuctionCupJoint>()), object(sixDof)}));
    EXPECT_EQ(gripper.getDynamic("suction_cups"), array({object(cup), Any(), object(sixDof)}));

    R::SerialManipulatorData manipulatorData;
    const ObjectPtr hinge = make<J::HingeJointData>(), flexible = make<J::FlexibleJointData>();
    // FlexibleJointData derives from HingeJointData and is kept. JointData is the base of both and
    // lacks the hinge fields, so its place is left empty.
    manipulatorData.setDynamic("hinge_data", array({object(hinge), object(flexible), object(make<J::JointData>())}));
    EXPECT_EQ(manipulatorData.getDynamic("hinge_data"), array({object(hinge), object(flexible), Any()}));
    const auto first = make<L::LinkData>(), second = make<L::LinkData>();
    manipulatorData.setDynamic("link_data", array({object(first), object(second)}));
    EXPECT_EQ(manipulatorData.getDynamic("link_data"), array({object(first), object(second)}));
    // A write replaces the whole array and does not append to it, so writing an empty one removes
    // both records.
    manipulatorData.setDynamic("link_data", array({}));
    EXPECT_TRUE(manipulatorData.link_data().empty());

    J::Joint joint;
    const auto link = make<L::RigidLink>();
    // The same link stands at both ends, with a box between them. Duplicates are kept, as the list
    // is neither a set nor compacted.
    joint.setDynamic("links", array({object(link), object(make<C3::Box>()), object(link)}));
    EXPECT_EQ(joint.getDynamic("links"), array({object(link), Any(), object(link)}));
}

// Records the order in which objects are initialised: each Recording appends its label.
TEST(RoboticsModel, InitialisationVisitsNarrowedFieldsFirst) {
    // Declared ahead of the objects that write to it, so it outlives them.
    std::vector<std::string> log;
    auto damped = recorded<J::DampedElasticPositionHingeJoint>(log, "joint");
    // The fields are set in an order unlike the expected one, so the log cannot match by following
    // the order of setting.
    damped->setDynamic("range", object(recorded<I3::RotationalRange>(log, "range")));
    damped->setDynamic("local_transform", object(recorded<Mivra::Physics3D::Transform>(log, "local_transform")));
    damped->setDynamic("angular_velocity_output",
                       object(recorded<Mivra::Physics3D::Signals::HingeAngularVelocityOutput>(log, "angular_velocity_output")));
    damped->setDynamic("angle_output", object(recorded<Mivra::Physics3D::Signals::HingeAngleOutput>(log, "angle_output")));
    damped->setDynamic("actuator", object(recorded<I3::TorsionSpring>(log, "actuator")));
    damped->setDynamic("mate", object(recorded<I3::DampedElasticHinge>(log, "mate")));
    // The joint declares no field of this name, so the object is held as a dynamic entry. Its
    // label is expected behind the declared fields but still before the joint itself.
    damped->setDynamic("extra", object(recorded<Object>(log, "dynamic")));
    damped->triggerOnInit();
    // The second trigger must add nothing: the log below holds each label once.
    damped->triggerOnInit();
    // The order follows the class chain from the derived end: the damped joint narrows mate,
    // PositionHingeJoint narrows actuator, HingeJoint brings the outputs and the range, and
    // local_transform comes from further down. Moving a narrowing to another class would therefore
    // change the order of initialisation.
    EXPECT_EQ(log, (Names{"mate", "actuator", "angle_output", "angular_velocity_output", "range", "local_transform",
                          "dynamic", "joint"}));

    log.clear();
    // The same fields on a plain HingeJoint, which narrows the mate but leaves the actuator as
    // ActuatedJoint declares it.
    auto hinge = recorded<J::HingeJoint>(log, "joint");
    hinge->setDynamic("local_transform", object(recorded<Mivra::Physics3D::Transform>(log, "local_transform")));
    hinge->setDynamic("actuator", object(recorded<I3::TorqueMotor>(log, "actuator")));
    hinge->setDynamic("range", object(recorded<I3::RotationalRange>(log, "range")));
    hinge->setDynamic("angular_velocity_output",
                      object(recorded<Mivra::Physics3D::Signals::HingeAngularVelocityOutput>(log, "angular_velocity_output")));
    hinge->setDynamic("angle_output", object(recorded<Mivra::Physics3D::Signals::HingeAngleOutput>(log, "angle_output")));
    hinge->setDynamic("mate", object(recorded<I3::Hinge>(log, "mate")));
    hinge->triggerOnInit();
    // The actuator now comes after the range and not second as above, because it is reached only
    // when the walk gets to ActuatedJoint. The mate stays first, since HingeJoint itself narrows
    // it.
    EXPECT_EQ(log, (Names{"mate", "angle_output", "angular_velocity_output", "range", "actuator", "local_transform",
                          "joint"}));

    // A gripper does not initialise its cups; a manipulator data record not its records.
    log.clear();
    auto gripper = recorded<E::VacuumGripper>(log, "gripper");
    // The cup would write its label if the walk reached it. Cups are held in an array, and arrays
    // are not among the object fields that the listing test counts.
    gripper->setDynamic("suction_cups", array({object(recorded<E::SuctionCup>(log, "cup"))}));
    gripper->setDynamic("vacuum_system", object(recorded<E::ConstantVacuumSystem>(log, "vacuum")));
    gripper->triggerOnInit();
    // The vacuum system is the gripper's one object field, so it is initialised before its holder.
    // Code that relies on a cup being initialised cannot count on the gripper's own trigger for
    // that.
    EXPECT_EQ(log, (Names{"vacuum", "gripper"}));
}

}  // namespace
