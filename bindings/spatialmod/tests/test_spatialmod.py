"""The Physics3D module: it exposes the Physics3D classes only and carries Math and Physics
hidden. Names, bases, list and most-derived results, the inertia tensor's static method, objects
crossing to and from the other modules in any import order, and its exports."""

import pytest

import _spatialmod
import kernelmod as km
import spatialmod as sm
from module_testing import expect_exports, proxy_classes, register_through_exports


def is_empty(proxy):
    return km.Any.fromObject(proxy).isUndefined()


def test_names_classes_and_vectors_of_the_bundle_only():
    classes = proxy_classes(sm)
    assert len(classes) == 102
    for name in ("System", "StructuralPlane", "Transform", "Bodies_RigidBody", "Charges_ExternalTriMeshGeometry",
                 "Charges_World", "Interactions_Lock", "Interactions_RotationalRange",
                 "Interactions_Breakableness_HingeLimitStressBreakablenessBreakableness",
                 "Interactions_Breakableness_LockLimitStressBreakableness",
                 "Interactions_Friction_GeometryOrientedDryScaleBoxFriction", "Interactions_Slack_ConstantHingeSlack",
                 "Interactions_SurfaceContact_PatchElasticityDryFrictionModel", "Signals_RigidBodyRPYOutput",
                 "Signals_MateConnector_Output", "Signals_MateConnector_PositionOutput"):
        assert name in classes, name
    vectors = sorted(n for n in vars(sm) if n.endswith("_Vector"))
    assert vectors == sorted("Physics3D_" + n + "_Vector" for n in classes)
    for name in ("Physics3D_Charges_TriMesh_Vector", "Physics3D_Bodies_Body_Vector",
                 "Physics3D_Signals_MateConnector_PositionOutput_Vector",
                 "Physics3D_Interactions_Friction_DefaultOrientedDryFriction_Vector",
                 "Physics3D_Interactions_Slack_DefaultMateSlack_Vector",
                 "Physics3D_Interactions_SurfaceContact_PatchElasticityDryFrictionModel_Vector"):
        assert name in vectors
    # Nothing of Math or Physics.
    for name in ("Vec3", "Math_Vec3", "Matrix3x3", "Charges_Charge", "Interactions_Interaction",
                 "Interactions_Interaction1DOF", "Signals_Output", "Signals_Input", "Physics_System_Vector",
                 "Math_Vec3_Vector"):
        assert not hasattr(sm, name), name
    assert sm.SHARED_PTR_DISOWN == 0


@pytest.mark.parametrize("cls, base", [
    ("System", km.Object), ("StructuralPlane", "StructuralComponent"), ("Transform", km.Object),
    ("Bodies_Body", km.Object), ("Bodies_RigidBody", "Bodies_Body"), ("Charges_MateConnector", km.Object),
    ("Charges_StructuralPlanarConnector", "Charges_RedirectedMateConnector"),
    ("Interactions_Mate", km.Object), ("Interactions_Lock", "Interactions_Mate"),
    ("Interactions_Friction_DefaultOrientedDryFriction", km.Object),
    ("Signals_MateConnector_PositionOutput", "Signals_MateConnector_Output"),
])
def test_hidden_bases_are_replaced_by_object(cls, base):
    base = getattr(sm, base) if isinstance(base, str) else base
    assert getattr(sm, cls).__bases__ == (base,)


def test_list_results_hold_most_derived_or_empty_elements():
    mate = sm.Interactions_Hinge()
    mate.setDynamic("charges", km.Any([km.Any(sm.Charges_World()), km.Any(sm.Charges_Box()),
                                       km.Any(sm.Charges_MateConnector())]))
    charges = mate.charges()
    assert type(charges) is list
    assert [type(c) for c in charges] == [sm.Charges_World, sm.Charges_MateConnector, sm.Charges_MateConnector]
    assert [is_empty(c) for c in charges] == [False, True, False]

    system = sm.System()
    system.setDynamic("kinematically_controlled", km.Any([km.Any(sm.Bodies_RigidBody()), km.Any(sm.Bodies_Body())]))
    controlled = system.kinematically_controlled()
    assert [type(b) for b in controlled] == [sm.Bodies_RigidBody, sm.Bodies_RigidBody]
    assert [is_empty(b) for b in controlled] == [False, True]

    mesh = sm.Charges_TriMesh()
    mesh.setDynamic("indices", km.Any([km.Any(0), km.Any(1), km.Any(2)]))
    assert mesh.indices() == [0, 1, 2] and all(type(i) is int for i in mesh.indices())
    assert mesh.vertices() == []
    mesh.setDynamic("vertices", km.Any([km.Any(sm.Charges_Box())]))
    vertices = mesh.vertices()
    assert len(vertices) == 1 and type(vertices[0]) is km.Object and is_empty(vertices[0])


def test_object_vector_items_are_most_derived():
    connector = sm.Charges_RedirectedMateConnector()
    connector.setDynamic("redirected_parent", km.Any(sm.Bodies_RigidBody()))
    out = km.ObjectVector()
    connector.extractObjectFieldsTo(out)
    last = len(out) - 1
    assert [type(item) for item in (out[last], out[-1], list(out)[-1], out.back(), out.pop())] == [sm.Bodies_RigidBody] * 5
    assert [type(item) for item in out] == [type(out[i]) for i in range(last)]
    bodies = sm.Physics3D_Bodies_Body_Vector()
    bodies.append(sm.Bodies_RigidBody())
    assert [type(item) for item in (bodies[0], bodies.front(), list(bodies)[0], bodies.pop())] == [sm.Bodies_RigidBody] * 4


def test_narrowed_and_math_results():
    lock = sm.Interactions_Lock()
    damping = sm.Interactions_Damping_LockMechanicalDamping()
    lock.setDynamic("damping", km.Any(damping))
    assert type(lock.damping()) is sm.Interactions_Damping_LockMechanicalDamping
    lock.setDynamic("damping", km.Any(sm.Interactions_Damping_DefaultHingeDamping()))
    assert type(lock.damping()) is sm.Interactions_Damping_DefaultLockDamping and is_empty(lock.damping())
    with pytest.raises(RuntimeError) as error:
        lock.setDynamic("enable_snap", km.Any(1))
    assert str(error.value) == "Any does not represent a Bool"

    hinge = sm.Interactions_DampedElasticHinge()
    hinge.setDynamic("damping", km.Any(sm.Interactions_Damping_HingeMechanicalDamping()))
    assert type(hinge.damping()) is sm.Interactions_Damping_HingeMechanicalDamping
    assert type(sm.Interactions_Hinge().damping()) is sm.Interactions_Damping_DefaultHingeDamping

    rotational = sm.Interactions_RotationalRange()
    rotational.setDynamic("start", km.Any(2))
    assert rotational.start() == 2.0 and is_empty(rotational.damping())

    # Math has no proxy classes here: Math-typed results are Object proxies.
    for result in (sm.Charges_MateConnector().position(), sm.Bodies_Inertia().tensor()):
        assert type(result) is km.Object and is_empty(result)

    output = sm.Signals_MateConnector_PositionOutput()
    output.setDynamic("relative_to", km.Any(sm.Charges_World()))
    assert type(output.relative_to()) is sm.Charges_World and is_empty(output.source())


TENSOR_ELEMENTS = ("e00", "e01", "e02", "e10", "e11", "e12", "e20", "e21", "e22")


def test_inertia_tensor_takes_a_math_vector_from_python():
    context = km.EvaluatorContext()
    register_through_exports("_spatialmod", ("Math",), context)
    diag = context.callStaticMethod("Math::Vec3::fromXYZ", [km.Any(1.0), km.Any(2.0), km.Any(3.0)])
    v = diag.asObject()
    assert type(v) is km.Object
    for tensor in (sm.Bodies_Inertia_symmetric_tensor(v, 4.0, 5.0, 6.0),
                   sm.Bodies_Inertia.symmetric_tensor(diag=v, e01_10=4.0, e02_20=5.0, e12_21=6.0)):
        assert tensor.getTypeList()[-1] == "Mivra::Math::Matrix3x3"
        assert [tensor.getDynamic(e).asReal() for e in TENSOR_ELEMENTS] == [1, 4, 5, 4, 2, 6, 5, 6, 3]
    quat = context.callStaticMethod("Math::Quat::angleAxis", [km.Any(0.5), diag]).asObject()
    assert quat.getTypeList()[-1] == "Mivra::Math::Quat"
    refusal = (r"^in method 'Bodies_Inertia_symmetric_tensor', argument 1 of type "
               r"'std::shared_ptr< Mivra::Math::Vec3 > const &'$")
    for wrong in (quat, km.Object(), sm.Bodies_RigidBody(), sm.Bodies_Inertia().tensor(), km.Any(1.0), 1.0):
        with pytest.raises(TypeError, match=refusal):
            sm.Bodies_Inertia_symmetric_tensor(wrong, 4.0, 5.0, 6.0)


def test_a_math_vector_made_by_another_module_goes_in(check_python):
    check_python("""
        import kernelmod as km, mechanicsmod as mm, spatialmod as sm
        from module_testing import register_through_exports
        context = km.EvaluatorContext()
        register_through_exports("_mechanicsmod", ["Math"], context)
        v = context.callStaticMethod("Math::Vec3::fromXYZ", [km.Any(1.0), km.Any(2.0), km.Any(3.0)]).asObject()
        tensor = sm.Bodies_Inertia_symmetric_tensor(v, 4.0, 5.0, 6.0)
        assert [tensor.getDynamic(e).asReal() for e in ("e00", "e11", "e22", "e12")] == [1, 2, 3, 6]
        print("ok")
    """)


def test_inertia_tensor_and_system_init_from_python():
    assert _spatialmod.Bodies_Inertia_symmetric_tensor is not None and _spatialmod.System_onInit is not None
    for call in (lambda: sm.Bodies_Inertia.symmetric_tensor(None, 4.0, 5.0, 6.0),
                 lambda: sm.Bodies_Inertia_symmetric_tensor(diag=None, e01_10=4.0, e02_20=5.0, e12_21=6.0)):
        with pytest.raises(RuntimeError) as error:
            call()
        assert str(error.value) == "Physics3D::Bodies::Inertia::symmetric_tensor: diag is empty"
    # A direct call runs the solver again; a system without content assembles to nothing.
    system = sm.StructuralPlane()
    system.onInit()
    system.triggerOnInit()


def test_root_system_built_from_python_assembles_without_error():
    # Python cannot set owners or names: the solver meets bodies without kinematics, a hinge whose
    # connectors lie on no frame, an empty controlled entry and a body outside the tree. Nothing of
    # that can be placed, so the run writes nothing; a second run behaves the same.
    system = sm.System()
    transform = sm.Transform()
    system.setDynamic("local_transform", km.Any(transform))
    kinematics = sm.Bodies_RigidBodyKinematics()
    body = sm.Bodies_RigidBody()
    body.setDynamic("kinematics", km.Any(kinematics))
    bare = sm.Bodies_RigidBody()
    outside = sm.Bodies_RigidBody()
    hinge = sm.Interactions_Hinge()
    hinge.setDynamic("charges", km.Any([km.Any(sm.Charges_MateConnector()), km.Any(sm.Charges_MateConnector())]))
    for name, value in (("body", body), ("bare", bare), ("hinge", hinge)):
        system.setDynamic(name, km.Any(value))
    system.setDynamic("kinematically_controlled", km.Any([km.Any(body), km.Any(km.Object()), km.Any(outside)]))

    system.triggerOnInit()
    system.onInit()
    assert km.Any.fromObject(kinematics.local_transform()).isUndefined()
    assert transform.getDynamic("position").isUndefined() and transform.getDynamic("rotation").isUndefined()
    assert [is_empty(item) for item in system.kinematically_controlled()] == [False, True, False]


ORDERS = {
    "kernel-first": "import kernelmod as km\nimport spatialmod as sm\nimport mechanicsmod as mm\nimport linearmod as lm\n",
    "spatial-first": "import spatialmod as sm\nimport linearmod as lm\nimport mechanicsmod as mm\nimport kernelmod as km\n",
    "linear-first": "import linearmod as lm\nimport mechanicsmod as mm\nimport kernelmod as km\nimport spatialmod as sm\n",
}


@pytest.mark.parametrize("order", ORDERS)
def test_objects_keep_their_class_in_any_import_order(check_python, order):
    check_python(ORDERS[order] + """
for made in (sm.Bodies_RigidBody(), sm.Interactions_Lock(), sm.Signals_MateConnector_RPYOutput(), sm.System()):
    back = km.Any(made).asObject()
    assert type(back) is type(made), (type(back), type(made))
# A Physics1D connector is no Physics3D connector: the port keeps it as empty.
output = sm.Signals_MateConnector_PositionOutput()
output.setDynamic("source", km.Any(lm.Charges_MateConnector()))
assert output.getDynamic("source").isUndefined()
# mechanicsmod's Physics signal keeps a spatialmod port and gives it back as its own class.
signal = mm.Signals_OutputSignal()
signal.setDynamic("source", km.Any(sm.Signals_HingeAngleOutput()))
assert type(signal.source()) is sm.Signals_HingeAngleOutput
print("ok")
""")


# Proxies alive when the interpreter exits, each to be freed through its class's destructor however
# late the exit gets to it: module globals, values that one module's container code made for
# another's class (extractEntriesTo), a function whose globals keep the main namespace in a cycle,
# and a cycle of proxies that only the last collection frees. Which proxies outlive the type table
# depends on the import order and on the order of the globals: each case below once printed leak
# messages.
GLOBALS = """
vals = [km.Any(1.0), km.Any(2), km.Object("x")]
def f(): return 1
entries = []; sm.Interactions_Hinge().extractEntriesTo(entries)
more = []; mm.Interactions_Interaction().extractEntriesTo(more)
held = [lm.Charges_MateConnector(), mm.Bodies_Body(), sm.Bodies_RigidBody()]
"""
CYCLE = """
cycle = [km.Object("y"), sm.Bodies_RigidBody()]; cycle.append(cycle)
"""
AT_EXIT = {
    "as-reported": """
import kernelmod as km, spatialmod as sm
vals = [km.Any(1.0), km.Any(2)]
def f(): return 1
entries = []; sm.Interactions_Hinge().extractEntriesTo(entries)
""",
    "kernel-first": ORDERS["kernel-first"] + GLOBALS,
    "extensions-first": "import _spatialmod, _mechanicsmod\n" + ORDERS["kernel-first"] + GLOBALS,
    "spatial-first-cycle": ORDERS["spatial-first"] + GLOBALS + CYCLE,
    "linear-first-cycle": ORDERS["linear-first"] + GLOBALS + CYCLE,
}


@pytest.mark.parametrize("case", AT_EXIT)
def test_exit_frees_every_proxy_quietly(run_python, case):
    done = run_python(AT_EXIT[case])
    # SWIG reports a proxy it cannot free on standard output.
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


def test_exports_and_registration_from_outside():
    registrations = ("Physics3D_register_factories", "Physics_register_factories", "Math_register_factories")
    expect_exports("_spatialmod", registrations + ("Physics3D__Bodies_Inertia_wrapper_symmetric_tensor",))

    context = km.EvaluatorContext()
    register_through_exports("_spatialmod", ("Math", "Physics", "Physics3D"), context)
    diag = context.callStaticMethod("Math::Vec3::fromXYZ", [km.Any(1.0), km.Any(2.0), km.Any(3.0)])
    tensor = context.callStaticMethod("Physics3D::Bodies::Inertia::symmetric_tensor",
                                      [diag, km.Any(4), km.Any(5.0), km.Any(6.0)]).asObject()
    assert [tensor.getDynamic(e).asReal() for e in ("e00", "e01", "e02", "e10", "e11", "e12", "e20", "e21", "e22")] \
        == [1, 4, 5, 4, 2, 6, 5, 6, 3]
