"""The Terrain module: exactly Shovel and Terrain with their vectors, their fields and errors
through Python, classes crossing modules, and the exports of the four bundles it carries."""

import importlib.util

import pytest

import kernelmod as km
import groundmod as gm
from module_testing import expect_exports


def model_classes(module):
    return {n for n, v in vars(module).items() if isinstance(v, type) and issubclass(v, km.Object)}


def test_exposes_shovel_and_terrain_only():
    assert model_classes(gm) == {"Shovel", "Terrain"}
    assert sorted(n for n in vars(gm) if n.endswith("_Vector")) == ["Terrain_Shovel_Vector", "Terrain_Terrain_Vector"]
    for foreign in ("Bodies_Body", "Bodies_RigidBody", "System", "Vec3", "Line", "Physics3D_Bodies_Body_Vector"):
        assert not hasattr(gm, foreign), foreign
    assert gm.SHARED_PTR_DISOWN == 0
    assert gm.Terrain.__bases__ == (km.Object,)


def test_terrain_fields_and_errors():
    terrain = gm.Terrain()
    assert list(terrain.getTypeList())[-1] == "Mivra::Terrain::Terrain"
    terrain.setDynamic("num_elements_x", km.Any(-4))
    assert terrain.num_elements_x() == -4
    with pytest.raises(RuntimeError) as error:
        terrain.setDynamic("num_elements_x", km.Any(2.5))
    assert str(error.value) == "Any does not represent an Int"
    assert terrain.num_elements_x() == -4
    terrain.setDynamic("element_size", km.Any(3))
    assert terrain.element_size() == 3.0
    with pytest.raises(RuntimeError) as error:
        terrain.setDynamic("max_depth", km.Any("deep"))
    assert str(error.value) == "Any does not represent a Real"
    # Inherited Physics3D fields are read by name.
    assert not hasattr(terrain, "kinematics")
    assert terrain.getDynamic("kinematics").isUndefined()
    assert type(km.Any(terrain).asObject()) is gm.Terrain


@pytest.mark.skipif(importlib.util.find_spec("spatialmod") is None, reason="spatialmod is not built")
def test_shovel_keeps_a_rigid_body_of_another_module(check_python):
    check_python("""
import kernelmod as km
import groundmod as gm
import spatialmod as sm
shovel = gm.Shovel()
body = sm.Bodies_RigidBody()
shovel.setDynamic("body", km.Any(body))
assert type(shovel.body()) is sm.Bodies_RigidBody
assert shovel.body().getTypeList() == body.getTypeList()
shovel.setDynamic("body", km.Any(gm.Terrain()))
assert km.Any.fromObject(shovel.body()).isUndefined()
assert shovel.getDynamic("body").isUndefined()
print("ok")
""")


def test_registration_functions_are_exported():
    expect_exports("_groundmod", ("Terrain_register_factories", "Physics3D_register_factories",
                              "Physics_register_factories", "Math_register_factories"))
