"""The Physics module: names, list results, most-derived results across modules, the Math
bundle it carries without Python classes, and its exports as a caller outside the system uses
them."""

import pytest

import kernelmod as km
import mechanicsmod as mm
from module_testing import expect_exports, proxy_classes, register_through_exports


def test_names_follow_the_naming_rule():
    classes = proxy_classes(mm)
    assert len(classes) == 66
    for name in ("Bodies_Body", "KinematicLock", "System", "Signals_RPYvalue", "Signals_AngleValue",
                 "Interactions_Friction_DryConeFriction", "Signals_ValueOutputSignal"):
        assert name in classes, name
    for name in ("Signals_RPYValue", "Vec3", "Math_Vec3", "Matrix3x3", "Math_Vec3_Vector"):
        assert not hasattr(mm, name), name
    vectors = sorted(n for n in vars(mm) if n.endswith("_Vector"))
    assert vectors == sorted("Physics_" + n + "_Vector" for n in classes)
    for name in ("Physics_Signals_Input_Vector", "Physics_Signals_ValueOutputSignal_Vector",
                 "Physics_System_Vector"):
        assert name in vectors
    assert mm.SHARED_PTR_DISOWN == 0
    assert all(issubclass(c, km.Object) for c in classes.values())
    assert mm.Bodies_Body.__bases__ == (km.Object,)


def test_static_methods_are_module_functions_too():
    for create in (mm.Signals_AngleValue_create, mm.Signals_AngleValue.create):
        value = create(0.5)
        assert type(value) is mm.Signals_AngleValue and value.value() == 0.5
    signal = mm.Signals_ValueOutputSignal_fromAngle(v=0.25, source=mm.Signals_Output())
    assert signal.asAngle() == 0.25


def test_list_results_convert_item_by_item():
    body = mm.Bodies_Body()
    lock = mm.KinematicLock()
    lock.setDynamic("bodies", km.Any([km.Any(body), km.Any(mm.System())]))
    bodies = lock.bodies()
    assert type(bodies) is list and len(bodies) == 2
    assert type(bodies[0]) is mm.Bodies_Body and bodies[0].getTypeList() == body.getTypeList()
    assert km.Any.fromObject(bodies[1]).isUndefined()
    assert mm.KinematicLock().bodies() == []

    interaction = mm.Interactions_Interaction()
    interaction.setDynamic("charges", km.Any([km.Any(mm.Charges_ContactGeometry()), km.Any(body)]))
    charges = interaction.charges()
    assert [type(c) for c in charges] == [mm.Charges_ContactGeometry, mm.Charges_Charge]
    assert km.Any.fromObject(charges[1]).isUndefined()


def test_value_output_signals_and_their_errors():
    port = mm.Signals_Output()
    assert type(mm.Signals_ValueOutputSignal.fromRPY(None, port).value()) is mm.Signals_RPYvalue
    signal = mm.Signals_ValueOutputSignal.fromAngle(0.5, port)
    assert type(signal.value()) is mm.Signals_AngleValue and signal.source().getTypeList() == port.getTypeList()
    with pytest.raises(RuntimeError) as error:
        signal.asDistance()
    assert str(error.value) == "Value is not a Physics::Signals::DistanceValue!"

    io = mm.Signals_InputOutputType()
    with pytest.raises(RuntimeError) as error:
        io.setDynamic("Torque1D", km.Any(9.0))
    assert str(error.value) == "Any does not represent an Int"
    assert io.Torque1D() == 9


def test_math_values_are_object_proxies_and_math_arguments_take_none():
    empty = mm.Signals_Force3DValue.create(None)
    assert type(empty) is mm.Signals_Force3DValue
    vector = empty.value()
    assert type(vector) is km.Object and km.Any.fromObject(vector).isUndefined()
    with pytest.raises(TypeError):
        mm.Signals_Force3DValue.create(km.Object())


def xyz(vector):
    return [vector.getDynamic(axis).asReal() for axis in "xyz"]


def test_math_values_go_back_in():
    context = km.EvaluatorContext()
    register_through_exports("_mechanicsmod", ["Math"], context)
    vec = context.callStaticMethod("Math::Vec3::fromXYZ", [km.Any(1.0), km.Any(2.0), km.Any(3.0)]).asObject()
    signal = mm.Signals_ValueOutputSignal.fromPosition3D(v=vec, source=mm.Signals_Output())
    position = signal.asPosition3D()
    assert type(position) is km.Object and xyz(position) == [1.0, 2.0, 3.0]
    again = mm.Signals_ValueOutputSignal.fromPosition3D(position, mm.Signals_Output())
    assert xyz(again.asPosition3D()) == [1.0, 2.0, 3.0]
    value = mm.Signals_Position3DValue_create(vec)
    assert type(value) is mm.Signals_Position3DValue and xyz(value.value()) == [1.0, 2.0, 3.0]
    # Another Math class, or a value of another bundle, is no vector.
    quat = context.callStaticMethod("Math::Quat::angleAxis", [km.Any(0.5), km.Any(vec)]).asObject()
    for wrong in (quat, value):
        with pytest.raises(TypeError, match=r"argument 1 of type 'std::shared_ptr< Mivra::Math::Vec3 > const &'$"):
            mm.Signals_Position3DValue_create(wrong)


ORDERS = {
    "kernel-first": "import kernelmod as km\nimport mechanicsmod as mm\n",
    "module-first": "import mechanicsmod as mm\nimport kernelmod as km\n",
}


@pytest.mark.parametrize("order", ORDERS)
def test_objects_keep_their_class_through_the_kernel(check_python, order):
    check_python(ORDERS[order] + """
for made in (mm.Bodies_Body(), mm.Signals_AngleValue.create(0.5), mm.System()):
    back = km.Any(made).asObject()
    assert type(back) is type(made), (type(back), type(made))
holder = km.Object()
holder.setDynamic("value", km.Any(mm.Signals_RPYvalue()))
assert type(holder.getDynamic("value").asObject()) is mm.Signals_RPYvalue
print("ok")
""")


def test_registration_functions_and_bindings_are_exported_unmangled():
    expect_exports("_mechanicsmod", ("Physics_register_factories", "Math_register_factories",
                                     "Physics__Signals_AngleValue_wrapper_create",
                                     "Physics__Signals_ValueOutputSignal_wrapper_asReal", "Math_Vec3_wrapper_dot"))


def test_a_caller_outside_the_system_registers_through_the_exports():
    context = km.EvaluatorContext()
    register_through_exports("_mechanicsmod", ["Math", "Physics"], context)

    vector = context.callStaticMethod("Math::Vec3::fromXYZ", [km.Any(1.0), km.Any(2.0), km.Any(3.0)])
    made = vector.asObject()
    assert type(made) is km.Object and made.getTypeList()[-1] == "Mivra::Math::Vec3"
    assert made.getDynamic("z").asReal() == 3.0
    dot = context.callBinaryOperator("Math::operator_*::Math.Vec3::Math.Vec3", vector, vector)
    assert dot.asReal() == 14.0
    angle = context.callStaticMethod("Physics::Signals::AngleValue::create", [km.Any(0.5)]).asObject()
    assert type(angle) is mm.Signals_AngleValue and angle.value() == 0.5
