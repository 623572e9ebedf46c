"""The Vehicles module: its 21 track classes and their vectors under the module naming rule,
most-derived results from lists and fields, classes crossing modules, and the exports of the
four bundles it carries."""

import importlib.util

import pytest

import kernelmod as km
import carriagemod as cm
from module_testing import expect_exports

CLASSES = ["Belt", "FixedLinkCountBelt", "DefaultLinkDescription", "ContactGeometryLinkDescription",
           "BoxLinkDescription", "DefaultLinkVariation", "BoxLinkVariation", "CyclicVariation",
           "SinusoidalVariation", "DiscretePulseVariation", "RoadWheel", "IntertialRoadWheel",
           "CylindricalRoadWheel", "CylindricalIdler", "CylindricalRoller", "CylindricalSprocket",
           "RigidCylindricalIdler", "RigidCylindricalRoller", "RigidCylindricalSprocket",
           "RigidCylindricalRoadWheelBody", "System"]


def model_classes(module):
    return {n for n, v in vars(module).items() if isinstance(v, type) and issubclass(v, km.Object)}


def test_class_and_vector_names():
    assert model_classes(cm) == {"Tracks_" + c for c in CLASSES}
    assert sorted(n for n in vars(cm) if n.endswith("_Vector")) == sorted(
        "Vehicles_Tracks_" + c + "_Vector" for c in CLASSES)
    # The wrappers are named by the Python class and the operation.
    import _carriagemod
    assert callable(_carriagemod.Tracks_IntertialRoadWheel_body)
    assert callable(_carriagemod.Tracks_RigidCylindricalIdler_body)
    for foreign in ("Bodies_RigidBody", "Charges_Box", "Tracks_InertialRoadWheel", "Physics3D_System_Vector"):
        assert not hasattr(cm, foreign), foreign
    assert cm.SHARED_PTR_DISOWN == 0
    # Python bases: the nearest exposed ancestor, else kernelmod.Object.
    assert cm.Tracks_System.__bases__ == (km.Object,)
    assert cm.Tracks_RoadWheel.__bases__ == (km.Object,)
    assert cm.Tracks_RigidCylindricalSprocket.__bases__ == (cm.Tracks_CylindricalSprocket,)


def test_road_wheels_come_back_most_derived():
    system = cm.Tracks_System()
    sprocket = cm.Tracks_RigidCylindricalSprocket()
    system.setDynamic("road_wheels", km.Any([km.Any(sprocket), km.Any(km.Object())]))
    wheels = system.road_wheels()
    assert type(wheels) is list and len(wheels) == 2
    assert type(wheels[0]) is cm.Tracks_RigidCylindricalSprocket
    assert km.Any.fromObject(wheels[1]).isUndefined()
    held = system.getDynamic("road_wheels").asArray()
    assert type(held[0].asObject()) is cm.Tracks_RigidCylindricalSprocket
    assert held[1].isUndefined()
    with pytest.raises(RuntimeError) as error:
        system.setDynamic("road_wheels", km.Any(1.0))
    assert str(error.value) == "Any does not represent an Array"
    assert system.road_wheels() == []
    assert len(cm.Vehicles_Tracks_RoadWheel_Vector([cm.Tracks_RoadWheel()])) == 1


@pytest.mark.skipif(importlib.util.find_spec("spatialmod") is None, reason="spatialmod is not built")
def test_a_spatialmod_rigid_body_crosses_modules(check_python):
    check_python("""
import kernelmod as km
import carriagemod as cm
import spatialmod as sm
body = sm.Bodies_RigidBody()
idler = cm.Tracks_CylindricalIdler()
idler.setDynamic("body", km.Any(body))
assert type(idler.body()) is sm.Bodies_RigidBody
rigid = cm.Tracks_RigidCylindricalIdler()
rigid.setDynamic("body", km.Any(body))
assert km.Any.fromObject(rigid.body()).isUndefined()
rigid.setDynamic("body", km.Any(cm.Tracks_RigidCylindricalRoadWheelBody()))
assert type(rigid.body()) is cm.Tracks_RigidCylindricalRoadWheelBody
print("ok")
""")


def test_registration_functions_are_exported():
    expect_exports("_carriagemod", ("Vehicles_register_factories", "Physics3D_register_factories",
                                    "Physics_register_factories", "Math_register_factories"),
                   absent=("Physics1D_register_factories", "DriveTrain_register_factories"))
