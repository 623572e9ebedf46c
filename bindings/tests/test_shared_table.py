"""Two modules in one interpreter: the shared type table, most-derived results across modules,
objects of one module accepted by the other. Each case runs in a fresh interpreter, because
loading the test module changes what the kernel module returns for the rest of the process."""

import os
import subprocess

import pytest

IMPORTS = {
    "kernel-first": "import kernelmod as km\nimport testbedmod as tb\n",
    "extension-first": "import _testbedmod\nimport kernelmod as km\nimport testbedmod as tb\n",
    "test-module-first": "import testbedmod as tb\nimport kernelmod as km\n",
}


def check(run_python, code):
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("order", IMPORTS)
def test_kernel_returns_the_test_module_class(run_python, test_module_dir, order):
    out = check(run_python, IMPORTS[order] + """
import sys
assert "_kernelmod" in sys.modules and "_testbedmod" in sys.modules
cases = [
    ("Testbed::Interactions::Hinge", tb.Interactions_Hinge),
    ("Testbed::Charges::HingeConnector", tb.Charges_HingeConnector),
    ("Testbase::Charges::Surface", tb.Charges_Surface),
    ("Testbed::Vec3", tb.Vec3),
]
for key, cls in cases:
    made = tb.makeByFactory(key)
    assert type(made) is cls, (key, type(made))
    back = km.Any.fromObject(made).asObject()
    assert type(back) is cls, (key, type(back))
    holder = km.Object()
    holder.setDynamic("x", km.Any(made))
    assert type(holder.getDynamic("x").asObject()) is cls
    fields = km.ObjectVector([made])
    assert type(fields.pop()) is cls
print("ok")
""")
    assert out == "ok\n"


def test_without_the_test_module_proxies_objects_come_back_as_object(run_python,
                                                                     test_module_dir):
    # The extension alone registers the types but no proxy classes: only Object has one.
    out = check(run_python, """
import _testbedmod
import kernelmod as km
made = _testbedmod.makeByFactory("Testbed::Interactions::Hinge")
assert type(made) is km.Object, type(made)
assert list(made.getTypeList()) == ["Mivra::Core::Object", "Mivra::Testbase::Interactions::Interaction",
                                    "Mivra::Testbed::Interactions::Mate",
                                    "Mivra::Testbed::Interactions::Hinge"]
assert type(km.Any.fromObject(made).asObject()) is km.Object
print("ok")
""")
    assert out == "ok\n"


def test_kernel_alone_returns_object(run_python):
    out = check(run_python, """
import sys
import kernelmod as km
assert "_testbedmod" not in sys.modules
assert type(km.Any.fromObject(km.Object("x")).asObject()) is km.Object
print("ok")
""")
    assert out == "ok\n"


def test_objects_cross_between_modules(run_python, test_module_dir):
    out = check(run_python, IMPORTS["kernel-first"] + """
# Made by the test module, taken by kernel functions whose parameter is Object.
vec = tb.Vec.fromXY(3.0, 4.0)
assert km.Any(vec).isObject()
assert list(vec.getTypeList()) == ["Mivra::Core::Object", "Mivra::Testbed::Vec"]
assert vec.getOwner() is not None and km.Any.fromObject(vec.getOwner()).isUndefined()

# Returned by the kernel, taken by test-module functions whose parameter is the class.
back = km.Any.fromObject(vec).asObject()
assert back.dot(vec) == 25.0 and vec.dot(back) == 25.0
assert tb.Vec.count([vec, back]) == 2

# The generated setDynamic casts the object held in a kernel-made Any to the field's class:
# the class itself is kept; a plain kernel Object or a base-class object is stored as empty.
steel = tb.Charges_Steel()
polished = tb.Charges_PolishedSurface()
polished.setDynamic("gloss", km.Any(0.75))
steel.setDynamic("surface", km.Any(polished))
assert type(steel.surface()) is tb.Charges_PolishedSurface
assert steel.surface().gloss() == 0.75
for other in (km.Object(), tb.Charges_Surface()):
    steel.setDynamic("surface", km.Any(other))
    assert type(steel.surface()) is tb.Charges_PolishedSurface
    assert km.Any.fromObject(steel.surface()).isUndefined()
print("ok")
""")
    assert out == "ok\n"


def test_results_of_the_test_module_are_most_derived(run_python, test_module_dir):
    out = check(run_python, IMPORTS["kernel-first"] + """
material = tb.Charges_Material()
material.setDynamic("surface", km.Any(tb.Charges_PolishedSurface()))
assert type(material.surface()) is tb.Charges_PolishedSurface

node = tb.Node()
node.setDynamic("next", km.Any(tb.Branch()))
assert type(node.next()) is tb.Branch
node.setDynamic("others", km.Any([km.Any(tb.Branch()), km.Any(tb.Node())]))
others = node.others()
assert type(others) is list and [type(o) for o in others] == [tb.Branch, tb.Node]
assert tb.Node().others() == []

# An empty result keeps its declared class and holds an empty pointer.
empty = tb.Vec.fromXY(1.0, 2.0).nothing()
assert type(empty) is tb.Vec and km.Any.fromObject(empty).isUndefined()
try:
    empty.x()
except ValueError as error:
    assert str(error).startswith("invalid null reference in method 'Vec_x', argument 1"), error
else:
    raise SystemExit("no error")
print("ok")
""")
    assert out == "ok\n"


def test_shared_layer_probes(run_python, test_module_dir):
    out = check(run_python, IMPORTS["kernel-first"] + """
import pathlib

class Custom:
    def __fspath__(self):
        return "from/fspath"

cases = [
    (tb.pathText, "a/b", "a/b"),
    (tb.pathText, pathlib.Path("/tmp") / "x", "/tmp/x"),
    (tb.pathText, Custom(), "from/fspath"),
    (tb.pathText, b"raw/bytes", "raw/bytes"),
    (tb.pathValueText, pathlib.PurePosixPath("p/q"), "p/q"),
    (tb.optionalText, None, "none"),
    (tb.optionalText, "name", "value:name"),
    (tb.optionalText, "", "value:"),
    (tb.optionalValueText, None, "none"),
    (tb.optionalValueText, "name", "value:name"),
]
for function, argument, expected in cases:
    assert function(argument) == expected, (function.__name__, argument)

errors = [
    (tb.pathText, 5, TypeError, "in method 'pathText', argument 1 of type 'std::filesystem::path const &'"),
    (tb.pathText, None, ValueError,
     "invalid null reference in method 'pathText', argument 1 of type 'std::filesystem::path const &'"),
    (tb.optionalText, 5, TypeError,
     "in method 'optionalText', argument 1 of type 'std::optional< std::string > const &'"),
]
for function, argument, error, message in errors:
    try:
        function(argument)
    except error as raised:
        assert str(raised) == message, raised
    else:
        raise SystemExit(f"no error for {argument!r}")
print("ok")
""")
    assert out == "ok\n"


def test_registration_functions_are_exported_unmangled(test_module_dir):
    library = os.path.join(test_module_dir, "_testbedmod.so")
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True,
                             text=True, check=True).stdout.split()
    for name in ("Testbase_register_factories", "Testbed_register_factories",
                 "PyInit__testbedmod"):
        assert name in symbols


@pytest.mark.parametrize("library", ["kernel", "test"])
def test_modules_bind_their_own_symbols(test_module_dir, library):
    # Linked with -Bsymbolic: a module's references to its own copy of the runtime never resolve
    # to another module's copy.
    path = {"kernel": os.path.join(os.path.dirname(__import__("kernelmod").__file__),
                                   "_kernelmod.so"),
            "test": os.path.join(test_module_dir, "_testbedmod.so")}[library]
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                             check=True).stdout
    assert "SYMBOLIC" in dynamic


def test_test_module_is_not_shipped(test_module_dir):
    shipped = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    assert all(not os.path.exists(os.path.join(p, "_testbedmod.so")) for p in shipped)
