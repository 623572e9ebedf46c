"""The URDF module: the package path alone, its onInit from Python, and the exports of the four
bundles it carries. The rewrite itself needs owners and object names, which Python cannot set:
the C++ tests cover it."""

import kernelmod as km
import robotdescmod as rm
from module_testing import expect_exports

OWNER_ERROR = ("When resolving URDF packagepath with name arm, owner of PackagePath is requried to be a "
               "Physics3D::System")


def model_classes(module):
    return {n for n, v in vars(module).items() if isinstance(v, type) and issubclass(v, km.Object)}


def test_exposes_the_package_path_only():
    assert model_classes(rm) == {"PackagePath"}
    assert sorted(n for n in vars(rm) if n.endswith("_Vector")) == ["Urdf_PackagePath_Vector"]
    for foreign in ("System", "Bodies_RigidBody", "Charges_ExternalTriMeshGeometry", "Physics3D_System_Vector"):
        assert not hasattr(rm, foreign), foreign
    # The wrappers are named by the Python class and the operation.
    import _robotdescmod
    assert callable(_robotdescmod.PackagePath_onInit)
    assert rm.SHARED_PTR_DISOWN == 0
    assert rm.PackagePath.__bases__ == (km.Object,)


def test_fields():
    package = rm.PackagePath()
    assert (package.name(), package.path()) == ("", "")
    package.setDynamic("name", km.Any("arm"))
    package.setDynamic("path", km.Any("/opt/arm"))
    entries = []
    package.extractEntriesTo(entries)
    assert [(n, v.asString()) for n, v in entries] == [("name", "arm"), ("path", "/opt/arm")]
    assert len(rm.Urdf_PackagePath_Vector([package])) == 1


def test_on_init_without_owner_logs_and_changes_nothing(run_python):
    # The default logger writes to the console of the interpreter that runs the snippet.
    done = run_python("""
import kernelmod as km
import robotdescmod as rm
import _robotdescmod
package = rm.PackagePath()
package.setDynamic("name", km.Any("arm"))
package.setDynamic("path", km.Any("/opt/arm"))
assert package.onInit() is None
assert _robotdescmod.PackagePath_onInit(package) is None
assert (package.name(), package.path()) == ("arm", "/opt/arm")
print("ok")
""")
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith("ok\n")
    assert (done.stdout + done.stderr).count(OWNER_ERROR) == 2


def test_registration_functions_are_exported():
    expect_exports("_robotdescmod", ("Urdf_register_factories", "Physics3D_register_factories",
                              "Physics_register_factories", "Math_register_factories"))
