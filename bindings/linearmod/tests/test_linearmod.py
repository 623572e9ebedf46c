"""The Physics1D module: it exposes the Physics1D classes only and carries Math and Physics
hidden. Names, bases, list and most-derived results, objects crossing to mechanicsmod and the
kernel in either import order, and its exports."""

import pytest

import kernelmod as km
import linearmod as lm
from module_testing import dynamic_symbols, module_library, proxy_classes, register_through_exports

CLASSES = ["Bodies_Body", "Bodies_Inertia", "Bodies_Kinematics", "Bodies_LinearBody",
           "Bodies_LinearKinematics", "Bodies_RotationalBody", "Bodies_RotationalKinematics",
           "Charges_LinearConnector", "Charges_MateConnector", "Charges_RotationalConnector",
           "Interactions_Mate", "Interactions_RotationalVelocityMotor", "Interactions_VelocityMotor",
           "Signals_RotationalBodyAngleOutput", "Signals_RotationalBodyAngularVelocityOutput",
           "Signals_RotationalVelocityMotor1DTorqueOutput",
           "Signals_RotationalVelocityMotor1DVelocityInput"]


def test_the_seventeen_classes_and_their_vectors_and_nothing_of_physics():
    classes = sorted(proxy_classes(lm))
    assert classes == CLASSES
    vectors = sorted(n for n in vars(lm) if n.endswith("_Vector"))
    assert vectors == ["Physics1D_" + n + "_Vector" for n in CLASSES]
    for name in ("Charges_Charge", "Interactions_Interaction", "Interactions_Interaction1DOF",
                 "Signals_Input", "Signals_Output", "System", "Physics_Charges_Charge_Vector"):
        assert not hasattr(lm, name), name
    assert lm.SHARED_PTR_DISOWN == 0


@pytest.mark.parametrize("cls, base", [
    ("Bodies_Body", km.Object), ("Bodies_RotationalBody", "Bodies_Body"),
    ("Charges_MateConnector", km.Object), ("Charges_LinearConnector", "Charges_MateConnector"),
    ("Interactions_VelocityMotor", km.Object),
    ("Interactions_RotationalVelocityMotor", "Interactions_VelocityMotor"),
    ("Signals_RotationalVelocityMotor1DVelocityInput", km.Object),
])
def test_a_physics_base_is_replaced_by_object(cls, base):
    base = getattr(lm, base) if isinstance(base, str) else base
    assert getattr(lm, cls).__bases__ == (base,)


def test_accessors_are_those_the_class_and_its_exposed_bases_declare():
    motor = lm.Interactions_RotationalVelocityMotor()
    assert motor.desired_speed() == 0.0 and motor.charges() == []
    for hidden in ("enabled", "min_effort", "max_effort"):
        assert not hasattr(motor, hidden)
    motor.setDynamic("min_effort", km.Any(2))
    assert motor.getDynamic("min_effort").asReal() == 2.0


def test_results_are_most_derived_and_lists_convert_item_by_item():
    body = lm.Bodies_Body()
    body.setDynamic("kinematics", km.Any(lm.Bodies_RotationalKinematics()))
    assert type(body.kinematics()) is lm.Bodies_RotationalKinematics

    mate = lm.Interactions_Mate()
    connector = lm.Charges_LinearConnector()
    mate.setDynamic("charges", km.Any([km.Any(connector), km.Any(lm.Bodies_Body())]))
    charges = mate.charges()
    assert type(charges) is list
    assert [type(c) for c in charges] == [lm.Charges_LinearConnector, lm.Charges_MateConnector]
    assert [km.Any.fromObject(c).isUndefined() for c in charges] == [False, True]

    for made in (connector, body, lm.Signals_RotationalBodyAngleOutput()):
        assert type(km.Any(made).asObject()) is type(made)


ORDERS = {
    "linear-first": "import kernelmod as km\nimport linearmod as lm\nimport mechanicsmod as mm\n",
    "mechanics-first": "import mechanicsmod as mm\nimport linearmod as lm\nimport kernelmod as km\n",
}


@pytest.mark.parametrize("order", ORDERS)
def test_objects_cross_to_the_module_that_exposes_their_bases(check_python, order):
    check_python(ORDERS[order] + """
# A linearmod proxy is accepted where mechanicsmod takes its hidden Physics base ...
port = lm.Signals_RotationalVelocityMotor1DVelocityInput()
signal = mm.Signals_RealInputSignal.create(0.25, port)
assert type(signal.target()) is lm.Signals_RotationalVelocityMotor1DVelocityInput
# ... and comes back from mechanicsmod as its own class, in lists too.
interaction = mm.Interactions_Interaction()
interaction.setDynamic("charges", km.Any([km.Any(lm.Charges_RotationalConnector()), km.Any(mm.Charges_Charge())]))
assert [type(c) for c in interaction.charges()] == [lm.Charges_RotationalConnector, mm.Charges_Charge]
assert type(km.Any(lm.Bodies_LinearBody()).asObject()) is lm.Bodies_LinearBody
assert type(km.Any(mm.Bodies_Body()).asObject()) is mm.Bodies_Body
print("ok")
""")


def test_registration_functions_are_exported_and_callable_from_outside():
    bundles = ["Physics1D", "Physics", "Math"]
    symbols = dynamic_symbols(module_library("_linearmod"))
    assert all(symbols.get(b + "_register_factories") == "T" for b in bundles)

    context = km.EvaluatorContext()
    register_through_exports("_linearmod", bundles, context)
    # Without mechanicsmod, a Physics object has no proxy class: it is an Object proxy.
    angle = context.callStaticMethod("Physics::Signals::AngleValue::create", [km.Any(0.5)]).asObject()
    assert type(angle) is km.Object
    assert angle.getTypeList()[-1] == "Mivra::Physics::Signals::AngleValue"
    vector = context.callStaticMethod("Math::Vec3::fromXYZ", [km.Any(1.0), km.Any(0.0), km.Any(0.0)])
    assert type(vector.asObject()) is km.Object and vector.asObject().getDynamic("x").asReal() == 1.0
