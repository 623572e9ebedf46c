"""A bundle module that exposes its own bundle and carries the one below it hidden, as every
shipped bundle module does: the test-only testbedonlymod exposes Testbed and hides Testbase.
Each case runs in a fresh interpreter (loading a module changes what every module returns)."""

import pytest


def check(run_python, code):
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ok\n"


PRELUDE = "import kernelmod as km\nimport testbedonlymod as tb\n"


def test_proxies_derive_from_the_nearest_exposed_class_else_object(run_python, test_module_dir):
    check(run_python, PRELUDE + """
import re
bases = [
    (tb.Charges_MateConnector, km.Object),            # its base Testbase::Charges::Charge is hidden
    (tb.Charges_HingeConnector, tb.Charges_MateConnector),
    (tb.Interactions_Mate, km.Object),
    (tb.Interactions_Hinge, tb.Interactions_Mate),
    (tb.Vec3, tb.Vec),
    (tb.Node, km.Object),
]
for cls, base in bases:
    assert cls.__bases__ == (base,), (cls, cls.__bases__)
for hidden in ("Charges_Charge", "Charges_Surface", "Charges_Material", "Interactions_Interaction",
               "Testbase_Charges_Charge_Vector"):
    assert not hasattr(tb, hidden), hidden

# One vector type per class of the exposed bundle, by the naming rule.
classes = [n for n, v in vars(tb).items() if isinstance(v, type) and issubclass(v, km.Object)]
assert len(classes) == 17
vectors = sorted(n for n in vars(tb) if n.endswith("_Vector"))
assert vectors == sorted("Testbed_" + n + "_Vector" for n in classes), vectors

# Accessors declared only by a hidden base are not offered; the field is read by name.
connector = tb.Charges_HingeConnector()
assert not hasattr(connector, "tag")
connector.setDynamic("tag", km.Any("t1"))
assert connector.getDynamic("tag").asString() == "t1"
assert tb.SHARED_PTR_DISOWN == 0

# The proxy file imports the kernel module and no other module.
with open(tb.__file__) as source:
    imported = set(re.findall(r"^\\s*(?:from \\.? ?)?import (\\w+)", source.read(), re.M))
assert "kernelmod" in imported and not {m for m in imported if m.endswith("mod")} - {"kernelmod", "_testbedonlymod"}, imported
print("ok")
""")


def test_results_of_hidden_classes_are_most_derived_or_object(run_python, test_module_dir):
    check(run_python, PRELUDE + """
cases = [
    ("Testbed::Charges::HingeConnector", tb.Charges_HingeConnector),
    ("Testbed::Charges::MateConnector", tb.Charges_MateConnector),
    ("Testbase::Charges::Charge", km.Object),       # no module has a proxy for it
]
for key, cls in cases:
    made = tb.makeCharge(key)
    assert type(made) is cls, (key, type(made))
    assert not km.Any.fromObject(made).isUndefined()
    assert made.getTypeList()[-1] == "Mivra::" + key

# Empty: an Object proxy holding nothing, never a bare SWIG pointer.
empty = tb.makeCharge("Testbed::Vec")
assert type(empty) is km.Object and km.Any.fromObject(empty).isUndefined()
try:
    empty.getName()
except ValueError:
    pass
else:
    raise SystemExit("an empty proxy answered")

# Vectors of a hidden class: lists converted item by item.
items = tb.makeCharges(["Testbed::Charges::HingeConnector", "Testbase::Charges::Charge", "nothing"])
assert type(items) is list
assert [type(i) for i in items] == [tb.Charges_HingeConnector, km.Object, km.Object]
assert [km.Any.fromObject(i).isUndefined() for i in items] == [False, False, True]
print("ok")
""")


def test_arguments_of_hidden_classes_take_subclass_proxies_and_none(run_python, test_module_dir):
    check(run_python, PRELUDE + """
connector = tb.Charges_HingeConnector()
connector.setDynamic("tag", km.Any("t2"))
assert tb.chargeTag(connector) == "tag:t2"
assert tb.chargeTag(tb.Charges_MateConnector()) == "tag:"
assert tb.chargeTag(tb.makeCharge("Testbed::Charges::MateConnector")) == "tag:"
assert tb.chargeTag(None) == "empty"
assert tb.chargeTag(charge=None) == "empty"
# An Object proxy whose object is a Charge goes in; a proxy of another class, a plain or an empty
# Object proxy, is refused.
held = tb.makeCharge("Testbase::Charges::Charge")
assert type(held) is km.Object and tb.chargeTag(held) == "tag:"
message = "in method 'chargeTag', argument 1 of type 'std::shared_ptr< Mivra::Testbase::Charges::Charge > const &'"
for wrong in (tb.Vec(), km.Object(), tb.makeCharge("Testbase::Charges::Nothing"), 3):
    try:
        tb.chargeTag(wrong)
    except TypeError as error:
        assert str(error) == message, error
    else:
        raise SystemExit(f"accepted {wrong!r}")
print("ok")
""")


def test_static_methods_are_module_functions_with_keyword_arguments(run_python, test_module_dir):
    check(run_python, PRELUDE + """
for make in (tb.Vec.fromXY, tb.Vec_fromXY):
    v = make(y=4.0, x=3.0)
    assert type(v) is tb.Vec and (v.x(), v.y()) == (3.0, 4.0)
assert tb.Vec_count(items=[tb.Vec(), None, tb.Vec3()]) == 2
assert tb.Vec.join(words=("a", "b"), flag=True) == "a+b!"
print("ok")
""")


def test_scalar_vector_results_are_lists(run_python, test_module_dir):
    check(run_python, PRELUDE + """
io = tb.Signals_InputOutputType()
io.setDynamic("codes", km.Any([km.Any(7), km.Any(-2)]))
io.setDynamic("weights", km.Any([km.Any(0.5)]))
io.setDynamic("flags", km.Any([km.Any(True), km.Any(False)]))
io.setDynamic("names", km.Any([km.Any("a")]))
cases = [(io.codes(), [7, -2]), (io.weights(), [0.5]), (io.flags(), [True, False]),
         (io.names(), ["a"]), (tb.Signals_InputOutputType().codes(), []),
         (tb.Vec.fromXY(1.0, 2.0).components(), [1.0, 2.0]), (tb.countUp(3), [0, 1, 2])]
for got, expected in cases:
    assert type(got) is list and got == expected, (got, expected)
    assert [type(x) for x in got] == [type(x) for x in expected]
# Scalar vectors as arguments: any sequence of the scalars, the kernel's vector proxies included.
assert tb.Vec.join(km.StringVector(["x", "y"]), False) == "x+y"
for wrong, error in ((None, ValueError), ("ab", TypeError), ([1], TypeError)):
    try:
        tb.Vec.join(wrong, False)
    except error:
        pass
    else:
        raise SystemExit(f"accepted {wrong!r}")
print("ok")
""")


@pytest.mark.parametrize("order", ["full-first", "extension-first"])
def test_another_module_supplies_the_proxy_of_a_hidden_class(run_python, test_module_dir, order):
    # testbedmod exposes Testbase too; with only the extension of testbedonlymod loaded, its
    # results take testbedmod's proxies, the declared hidden class's one for an empty result.
    imports = {"full-first": "import testbedmod as full\nimport _testbedonlymod as only\n",
               "extension-first": "import _testbedonlymod as only\nimport testbedmod as full\n"}[order]
    check(run_python, imports + """
import kernelmod as km
assert type(only.makeCharge("Testbed::Charges::HingeConnector")) is full.Charges_HingeConnector
assert type(only.makeCharge("Testbase::Charges::Charge")) is full.Charges_Charge
empty = only.makeCharge("nothing")
assert type(empty) is full.Charges_Charge and km.Any.fromObject(empty).isUndefined()
connector = full.Charges_HingeConnector()
connector.setDynamic("tag", km.Any("t3"))
assert only.chargeTag(connector) == "tag:t3"
print("ok")
""")


def test_an_empty_result_takes_the_nearest_ancestor_that_has_a_proxy(run_python, test_module_dir):
    # Only the extension is loaded, and a proxy class is registered for MateConnector alone: an
    # empty HingeConnector result (a Hinge's charge that is no HingeConnector) skips its own class,
    # which has no proxy, and takes MateConnector's; Vec3's falls through to Object.
    check(run_python, """
import kernelmod as km
import _testbedonlymod as ext

def proxy(name):
    # A stand-in proxy class registered for one class, as the module's proxy file would.
    cls = type(name, (km.Object,), {"__swig_destroy__": getattr(ext, "delete_" + name)})
    getattr(ext, name + "_swigregister")(cls)
    return cls

def main():  # its objects are released before the interpreter tears the modules down
    Nearest = proxy("Charges_MateConnector")
    proxy("Interactions_Hinge")
    proxy("Vec3")
    hinge = ext.new_Interactions_Hinge()
    ext.Interactions_Hinge_setDynamic(hinge, "charges", km.Any([km.Any(km.Object())]))
    (empty,) = ext.Interactions_Hinge_charges(hinge)
    assert type(empty) is Nearest and km.Any.fromObject(empty).isUndefined()
    nothing = ext.Vec_nothing(ext.new_Vec3())
    assert type(nothing) is km.Object and km.Any.fromObject(nothing).isUndefined()

main()
print("ok")
""")
