"""The Robotics module: it exposes the Robotics classes only and carries the bundles below hidden.
Names, the signal bridge called from Python, most-derived results and list accessors."""

import pytest

import kernelmod as km
import manipulatormod as mm
import _manipulatormod
from module_testing import dynamic_symbols, module_library, proxy_classes, register_through_exports

SIGNALS = ["Signals_RobotInput", "Signals_RobotInputSignal", "Signals_RobotOutput", "Signals_RobotOutputSignal",
           "Signals_Sensor", "Signals_SensorValues", "Signals_VacuumGripperStateInput"]
JOINTS = ["Joints_ActuatedJoint", "Joints_DampedElasticPositionHingeJoint", "Joints_ElasticPositionHingeJoint",
          "Joints_FixedJoint", "Joints_FlexibleJointData", "Joints_HingeJoint", "Joints_HingeJointData",
          "Joints_Joint", "Joints_JointData", "Joints_PositionHingeJoint", "Joints_TorqueHingeJoint",
          "Joints_VelocityHingeJoint", "Joints_AngularVelocityDriveTrain", "Joints_DampedElasticFlexibleHingeJoint",
          "Joints_DampedElasticFlexibleTorqueJoint", "Joints_DampedElasticFlexibleVelocityJoint",
          "Joints_ElasticFlexibleHingeJoint", "Joints_FlexibleHingeJoint", "Joints_FlexibleJointDriveTrain",
          "Joints_FlexibleTorqueJoint", "Joints_FlexibleVelocityJoint", "Joints_TorqueDriveTrain"]
LINKS = ["Links_LinkData", "Links_RigidBoxLink", "Links_RigidLink", "Links_RigidTriMeshLink"]
ROBOTS = ["Robots_Robot", "Robots_SerialManipulatorData", "Robots_SixAxisSerialManipulator"]
END_EFFECTORS = ["EndEffectors_ConstantVacuumSystem", "EndEffectors_SixDofSuctionCup",
                 "EndEffectors_SixDofSuctionCupJoint", "EndEffectors_SuctionCup",
                 "EndEffectors_SuctionCupElastoDynamics", "EndEffectors_VacuumGripper", "EndEffectors_VacuumSystem"]
CLASSES = sorted(SIGNALS + JOINTS + LINKS + ROBOTS + END_EFFECTORS)


def test_the_robotics_classes_and_their_vectors_and_nothing_else():
    assert sorted(proxy_classes(mm)) == CLASSES
    vectors = sorted(n for n in vars(mm) if n.endswith("_Vector"))
    assert vectors == sorted("Robotics_" + n + "_Vector" for n in CLASSES)
    assert len(CLASSES) == 43
    for name in ("Shaft", "TorqueMotor", "Signals_Input", "Signals_Output", "Physics_Signals_Input_Vector", "System", "Bodies_RigidBody",
                 "Interactions_Hinge", "Physics3D_Bodies_RigidBody_Vector"):
        assert not hasattr(mm, name), name
    assert mm.SHARED_PTR_DISOWN == 0
    for name in ("new_Signals_RobotInput", "Signals_RobotInput_process", "Signals_SensorValues_create",
                 "Signals_RobotInputSignal_create", "Signals_RobotOutputSignal_create", "Signals_RobotOutput_process",
                 "Joints_HingeJoint_range", "Joints_FlexibleJointData_gear_ratio"):
        assert hasattr(_manipulatormod, name), name
    for name in ("Robots_Robot_onInit", "Links_RigidLink_inertia", "Robots_Robot_local_transform"):
        assert not hasattr(_manipulatormod, name), name


def empty(proxy):
    return km.Any.fromObject(proxy).isUndefined()


def test_robot_input_signal_create_takes_any_sequence():
    signal = mm.Signals_RobotInputSignal.create([0.1, 0.2], (1.5,), [], [True], None)
    assert list(signal.angles()) == [0.1, 0.2]
    assert list(signal.angular_velocities()) == [1.5]
    assert list(signal.torques()) == []
    assert list(signal.control_events()) == [True]
    # `target` is declared by a hidden Physics class: read by name.
    assert not hasattr(signal, "target") and signal.getDynamic("target").isUndefined()
    assert type(mm.Signals_RobotInputSignal_create([], [], [3], [], None)) is mm.Signals_RobotInputSignal
    assert mm.Signals_RobotInput().process(None) == []


def test_robot_output_gathers_sensor_groups():
    first, second = mm.Signals_Sensor(), mm.Signals_Sensor()
    second.setDynamic("reference_id", km.Any("wrist"))
    robot = mm.Signals_RobotOutput()
    robot.setDynamic("sensors", km.Any([km.Any(first), km.Any(second)]))
    out = mm.Signals_RobotOutput()
    made = robot.process(out, [])
    assert type(made) is mm.Signals_RobotOutputSignal
    groups = made.sensor_values()
    assert [type(g) for g in groups] == [mm.Signals_SensorValues] * 2
    assert [g.name() for g in groups] == ["", "wrist"]
    assert type(made.getDynamic("source").asObject()) is mm.Signals_RobotOutput
    values = mm.Signals_SensorValues.create("imu", [])
    assert values.name() == "imu" and values.values() == []


def test_the_bridge_reports_failures_as_runtime_errors(check_python):
    check_python("""
import kernelmod as km
import manipulatormod as mm
import mechanicsmod as phys
# Python-made objects have the empty name, so every source matches every signal.
source = mm.Signals_RobotOutput()
source.setDynamic("type", km.Any(4))
robot = mm.Signals_RobotOutput()
robot.setDynamic("joint_sources", km.Any([km.Any(source)]))
try:
    robot.process(None, [phys.Signals_ValueOutputSignal.fromTorque1D(1.0, source)])
    raise AssertionError("no exception")
except RuntimeError as e:
    assert str(e) == "Value is not a Physics::Signals::AngleValue!", str(e)
made = robot.process(None, [phys.Signals_ValueOutputSignal.fromAngle(0.5, source)])
assert list(made.angles()) == [0.5]
print("ok")
""")


ORDERS = {
    "with mechanicsmod": ("import kernelmod as km\nimport manipulatormod as mm\nimport mechanicsmod as phys\n",
                          "phys.Signals_RealInputSignal", "phys.Signals_BoolInputSignal"),
    "alone": ("import kernelmod as km\nimport manipulatormod as mm\n", "km.Object", "km.Object"),
}


@pytest.mark.parametrize("order", ORDERS)
def test_robot_input_results_are_the_most_derived_proxies_imported(check_python, order):
    imports, real, boolean = ORDERS[order]
    check_python(imports + f"""
angle, event = mm.Signals_RobotInput(), mm.Signals_RobotInput()
angle.setDynamic("type", km.Any(4))
event.setDynamic("type", km.Any(13))
robot = mm.Signals_RobotInput()
robot.setDynamic("targets", km.Any([km.Any(angle), km.Any(event)]))
made = robot.process(mm.Signals_RobotInputSignal.create([0.5], [], [], [False], None))
assert type(made) is list
assert [type(s) for s in made] == [{real}, {boolean}], made
assert [s.getTypeList()[-1] for s in made] == ["Mivra::Physics::Signals::RealInputSignal",
                                               "Mivra::Physics::Signals::BoolInputSignal"]
print("ok")
""")


def test_robots_return_most_derived_joints_and_lists_of_records():
    m = mm.Robots_SixAxisSerialManipulator()
    m.setDynamic("joint4", km.Any(mm.Joints_DampedElasticPositionHingeJoint()))
    assert type(m.joint4()) is mm.Joints_DampedElasticPositionHingeJoint
    assert type(m.joint1()) is mm.Joints_HingeJoint and empty(m.joint1())
    data = mm.Robots_SerialManipulatorData()
    first, second = mm.Links_LinkData(), mm.Links_LinkData()
    data.setDynamic("link_data", km.Any([km.Any(first), km.Any(second)]))
    links = data.link_data()
    assert type(links) is list and [type(x) for x in links] == [mm.Links_LinkData] * 2
    assert [x.getTypeList() for x in links] == [first.getTypeList()] * 2
    data.setDynamic("hinge_data", km.Any([km.Any(mm.Joints_FlexibleJointData()), km.Any(mm.Joints_JointData())]))
    hinges = data.hinge_data()
    assert type(hinges[0]) is mm.Joints_FlexibleJointData and empty(hinges[1])
    joint = mm.Joints_HingeJoint()
    assert empty(joint.range()) and joint.links() == []
    assert mm.Joints_FlexibleJointData().gear_ratio() == 0.0


BUNDLES = ["Math", "Physics", "Physics1D", "Physics3D", "DriveTrain", "Robotics"]


def test_registration_functions_are_exported_and_callable_from_outside():
    symbols = dynamic_symbols(module_library("_manipulatormod"))
    for bundle in BUNDLES:
        assert symbols.get(bundle + "_register_factories") == "T", bundle
    context = km.EvaluatorContext()
    register_through_exports("_manipulatormod", BUNDLES, context)
    made = context.callStaticMethod("Robotics::Signals::SensorValues::create", [km.Any("imu"), km.Any([])])
    assert type(made.asObject()) is mm.Signals_SensorValues and made.asObject().name() == "imu"
    with pytest.raises(RuntimeError, match="^Any does not represent an Array$"):
        context.callStaticMethod("Robotics::Signals::SensorValues::create", [km.Any(1.0), km.Any("imu")])


def test_values_of_hidden_classes_go_back_in_as_list_items():
    # Physics has no proxy class here: its values come back as Object proxies, and a list of them
    # goes in where Physics values are taken; an item of another class is refused.
    context = km.EvaluatorContext()
    register_through_exports("_manipulatormod", ["Physics"], context)
    angle = context.callStaticMethod("Physics::Signals::AngleValue::create", [km.Any(0.5)]).asObject()
    assert type(angle) is km.Object
    made = mm.Signals_SensorValues_create(name="imu", values=[angle, None])
    assert [v.getTypeList()[-1] for v in made.values()[:1]] == ["Mivra::Physics::Signals::AngleValue"]
    assert made.values()[0].getDynamic("value").asReal() == 0.5
    for wrong in ([km.Object()], [made], [angle, mm.Signals_Sensor()]):
        with pytest.raises(TypeError, match="argument 2 of type"):
            mm.Signals_SensorValues_create(name="imu", values=wrong)
