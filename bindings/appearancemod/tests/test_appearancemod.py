"""The Visuals module: exactly the seven display classes and their vectors, their fields through
Python, and the exports of the two bundles it carries."""

import pytest

import kernelmod as km
import appearancemod as am
from module_testing import expect_exports

CLASSES = ["Geometries_Geometry", "Geometries_Box", "Geometries_Cylinder", "Geometries_Sphere",
           "Geometries_TriMeshGeometry", "Geometries_ExternalTriMeshGeometry", "Materials_Material"]


def model_classes(module):
    return {n for n, v in vars(module).items() if isinstance(v, type) and issubclass(v, km.Object)}


def test_exposes_the_seven_classes_and_their_vectors_only():
    assert model_classes(am) == set(CLASSES)
    vectors = sorted(n for n in vars(am) if n.endswith("_Vector"))
    assert vectors == sorted("Visuals_" + n + "_Vector" for n in CLASSES)
    for foreign in ("Vec3", "Math_Vec3", "AffineTransform", "Math_Vec3_Vector", "Charges_Box"):
        assert not hasattr(am, foreign), foreign
    assert am.SHARED_PTR_DISOWN == 0
    assert am.Geometries_ExternalTriMeshGeometry.__bases__ == (am.Geometries_TriMeshGeometry,)
    assert am.Geometries_Geometry.__bases__ == (km.Object,)


def test_mesh_is_a_visuals_class_only():
    mesh = am.Geometries_ExternalTriMeshGeometry()
    assert list(mesh.getTypeList()) == [
        "Mivra::Core::Object", "Mivra::Visuals::Geometries::Geometry",
        "Mivra::Visuals::Geometries::TriMeshGeometry", "Mivra::Visuals::Geometries::ExternalTriMeshGeometry"]
    assert mesh.path() == ""
    mesh.setDynamic("path", km.Any("meshes/base.stl"))
    assert mesh.path() == "meshes/base.stl"
    with pytest.raises(RuntimeError) as error:
        mesh.setDynamic("path", km.Any(1.5))
    assert str(error.value) == "Any does not represent a String"
    entries = []
    mesh.extractEntriesTo(entries)
    assert [name for name, _ in entries] == ["local_transform", "material", "path", "scale"]


def test_fields_and_results():
    cylinder = am.Geometries_Cylinder()
    cylinder.setDynamic("radius", km.Any(3))
    assert cylinder.radius() == 3.0
    material = am.Materials_Material()
    cylinder.setDynamic("material", km.Any(material))
    assert type(cylinder.material()) is am.Materials_Material
    assert type(km.Any(cylinder).asObject()) is am.Geometries_Cylinder
    # A Math field comes back as an Object proxy; an empty one as an Object holding nothing.
    assert type(cylinder.local_transform()) is km.Object
    assert km.Any.fromObject(cylinder.local_transform()).isUndefined()
    assert km.Any.fromObject(am.Geometries_Box().size()).isUndefined()
    boxes = am.Visuals_Geometries_Box_Vector([am.Geometries_Box()])
    assert len(boxes) == 1


def test_registration_functions_are_exported():
    expect_exports("_appearancemod", ("Visuals_register_factories", "Math_register_factories"),
                   absent=("Physics_register_factories",))
