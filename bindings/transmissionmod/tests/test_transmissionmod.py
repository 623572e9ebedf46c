"""The DriveTrain module: the nineteen classes under their names, list results, classes crossing
modules in either import order, and the exports of the five bundles it carries."""

import importlib.util

import pytest

import kernelmod as km
import transmissionmod as tm
from module_testing import expect_exports

CLASSES = ["Actuator", "HingeActuator", "PrismaticActuator", "CombustionEngine", "TorqueMotor", "Shaft",
           "Gear", "Differential", "TorqueLimitedSlipDifferential", "EmpiricalTorqueConverter",
           "VelocityRatioTorqueMultiplicationPair", "VelocityRatioGeometryFactorPair",
           "Signals_CombustionEngineThrottleInput", "Signals_CombustionEngineTorqueOutput",
           "Signals_GearTorqueOutput", "Signals_TorqueConverterLockUpStateInput",
           "Signals_TorqueConverterPumpTorqueOutput", "Signals_TorqueConverterTurbineTorqueOutput",
           "Signals_TorqueMotorInput"]


def model_classes(module):
    return {n for n, v in vars(module).items() if isinstance(v, type) and issubclass(v, km.Object)}


def test_names_and_accessors():
    assert model_classes(tm) == set(CLASSES)
    assert sorted(n for n in vars(tm) if n.endswith("_Vector")) == sorted(
        "DriveTrain_" + c + "_Vector" for c in CLASSES)
    for foreign in ("Interactions_Hinge", "Bodies_RotationalBody", "Signals_Input", "Physics_Signals_Input_Vector"):
        assert not hasattr(tm, foreign), foreign
    assert tm.SHARED_PTR_DISOWN == 0
    assert tm.Shaft.__bases__ == (km.Object,)
    assert tm.TorqueLimitedSlipDifferential.__bases__ == (tm.Differential,)
    engine = tm.CombustionEngine()
    engine.setDynamic("idle_RPM", km.Any(800))
    assert engine.idle_RPM() == 800.0
    assert not hasattr(engine, "max_effort")  # declared by a hidden Physics class: read by name
    assert engine.getDynamic("max_effort").isReal()


def test_list_results_are_python_lists():
    converter = tm.EmpiricalTorqueConverter()
    pair = tm.VelocityRatioGeometryFactorPair()
    converter.setDynamic("velocity_ratio_geometry_factor_list",
                         km.Any([km.Any(pair), km.Any(tm.VelocityRatioTorqueMultiplicationPair())]))
    pairs = converter.velocity_ratio_geometry_factor_list()
    assert type(pairs) is list and type(pairs[0]) is tm.VelocityRatioGeometryFactorPair
    assert km.Any.fromObject(pairs[1]).isUndefined()
    assert converter.velocity_ratio_torque_multiplier_list() == []
    assert len(tm.DriveTrain_VelocityRatioTorqueMultiplicationPair_Vector([tm.VelocityRatioTorqueMultiplicationPair()])) == 1


ORDERS = {
    "spatialmod-first": "import kernelmod as km\nimport spatialmod as sm\nimport transmissionmod as tm\n",
    "transmissionmod-first": "import kernelmod as km\nimport transmissionmod as tm\nimport spatialmod as sm\n",
}


@pytest.mark.skipif(importlib.util.find_spec("spatialmod") is None, reason="spatialmod is not built")
@pytest.mark.parametrize("order", ORDERS)
def test_physics3d_objects_cross_modules(check_python, order):
    check_python(ORDERS[order] + """
actuator = tm.HingeActuator()
hinge = sm.Interactions_Hinge()
actuator.setDynamic("mate_3d", km.Any(hinge))
assert type(actuator.mate_3d()) is sm.Interactions_Hinge
assert actuator.mate_3d().getTypeList() == hinge.getTypeList()
actuator.setDynamic("mate_3d", km.Any(sm.Interactions_Prismatic()))
assert km.Any.fromObject(actuator.mate_3d()).isUndefined()
port = tm.Signals_TorqueMotorInput()
port.setDynamic("motor", km.Any(sm.Interactions_TorqueMotor()))
assert port.getDynamic("motor").isUndefined()
port.setDynamic("motor", km.Any(tm.TorqueMotor()))
assert type(port.motor()) is tm.TorqueMotor
print("ok")
""")


def test_registration_functions_are_exported():
    expect_exports("_transmissionmod", ("DriveTrain_register_factories", "Physics1D_register_factories",
                                        "Physics3D_register_factories", "Physics_register_factories",
                                        "Math_register_factories"))
