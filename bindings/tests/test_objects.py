"""Object, EvaluatorContext and the vector wrappers as Python sees them."""

import pytest

import kernelmod as km


def test_new_object():
    obj = km.Object()
    assert list(obj.getTypeList()) == ["Mivra::Core::Object"]
    assert obj.getName() == ""
    assert obj.getDynamic("anything").isUndefined()
    assert obj.isDefault("anything") is False
    assert km.Object("named").getName() == "named"


def test_python_cannot_rename_an_object():
    assert not hasattr(km.Object, "setName")


def test_fields_by_name():
    obj = km.Object()
    child = km.Object("child")
    obj.setDynamic("x", km.Any(1))
    obj.setDynamic("x", km.Any("a"))
    obj.setDynamic("child", km.Any(child))
    obj.setDynamic("nothing", km.Any())
    assert obj.getDynamic("x").asString() == "a"
    assert obj.getDynamic("child").asObject().getName() == "child"

    fields = km.ObjectVector()
    obj.extractObjectFieldsTo(fields)
    assert [f.getName() for f in fields] == ["child"]


def test_call_of_a_missing_method_is_undefined():
    assert km.Object().callDynamic("missing", km.AnyVector([km.Any(1)])).isUndefined()
    assert km.Object().callDynamic("missing", []).isUndefined()


def test_trigger_on_init_runs_through_a_cycle():
    a, b = km.Object("a"), km.Object("b")
    a.setDynamic("other", km.Any(b))
    b.setDynamic("other", km.Any(a))
    a.triggerOnInit()
    a.triggerOnInit()
    a.onInit()


def test_owner_of_a_root_object_is_an_empty_object_proxy():
    owner = km.Object().getOwner()
    assert type(owner) is km.Object
    assert km.Any.fromObject(owner).isUndefined()


@pytest.mark.parametrize("call, symname, ctype", [
    (lambda o: o.getName(), "Object_getName", "Mivra::Core::Object const *"),
    (lambda o: o.getDynamic("k"), "Object_getDynamic", "Mivra::Core::Object const *"),
    (lambda o: o.setDynamic("k", km.Any(1)), "Object_setDynamic", "Mivra::Core::Object *"),
    (lambda o: o.getTypeList(), "Object_getTypeList", "Mivra::Core::Object const *"),
    (lambda o: o.getOwner(), "Object_getOwner", "Mivra::Core::Object const *"),
    (lambda o: o.triggerOnInit(), "Object_triggerOnInit", "Mivra::Core::Object *"),
    (lambda o: o.callDynamic("m", []), "Object_callDynamic", "Mivra::Core::Object *"),
    (lambda o: o.extractObjectFieldsTo(km.ObjectVector()), "Object_extractObjectFieldsTo",
     "Mivra::Core::Object const *"),
], ids=["getName", "getDynamic", "setDynamic", "getTypeList", "getOwner", "triggerOnInit",
        "callDynamic", "extractObjectFieldsTo"])
def test_methods_on_an_empty_proxy_raise(call, symname, ctype):
    empty = km.Object().getOwner()
    with pytest.raises(ValueError) as info:
        call(empty)
    assert str(info.value) == (f"invalid null reference in method '{symname}', "
                               f"argument 1 of type '{ctype}'")


@pytest.mark.parametrize("call", [
    lambda: km.Object.getName(None),
    lambda: km.Any.isInt(None),
    lambda: km.Any.asObject(None),
    lambda: km.EvaluatorContext.callUnaryOperator(None, "k", km.Any()),
    lambda: km.ObjectVector.size(None),
    lambda: km.ErrorReporter.getErrorCount(None),
], ids=["Object", "Any", "Any-asObject", "EvaluatorContext", "ObjectVector", "ErrorReporter"])
def test_none_as_self_raises(call):
    with pytest.raises(ValueError, match=r"^invalid null reference in method '"):
        call()


def test_dropping_empty_proxies_and_opaque_handles_is_silent(run_python):
    done = run_python("""
        import gc
        import kernelmod as km
        owner = km.Object().getOwner()
        lookup = km.EvaluatorContext().lookup("Math::Quat")
        reporter = km.ErrorReporter()
        iterators = (reporter.begin(), reporter.end())
        del owner, lookup, iterators
        gc.collect()
        print("done")
    """)
    assert (done.returncode, done.stdout, done.stderr) == (0, "done\n", "")


def test_evaluator_context_without_registrations():
    ctx = km.EvaluatorContext()
    assert ctx.callStaticMethod("Math::Quat::angleAxis", km.AnyVector()).isUndefined()
    assert ctx.callStaticMethod("Math::Quat::angleAxis", [km.Any(1.0)]).isUndefined()
    assert ctx.callBinaryOperator("Math::operator_*::Real::Real", km.Any(1), km.Any(2)).isUndefined()
    assert ctx.callUnaryOperator("Math::operator_-::Real", km.Any(1)).isUndefined()
    # An opaque handle: no function takes it, and it owns what it holds.
    assert type(ctx.lookup("Math::Quat")).__name__ == "PyCapsule"


@pytest.mark.parametrize("method", ["registerFactory", "registerStaticMethod",
                                    "registerBinaryOperatorMethod", "registerUnaryOperatorMethod"])
def test_registration_needs_a_function_python_cannot_make(method):
    with pytest.raises(ValueError, match=rf"^invalid null reference in method "
                                         rf"'EvaluatorContext_{method}', argument 3 of type "):
        getattr(km.EvaluatorContext(), method)("key", None)


def test_object_vector():
    first, second = km.Object("first"), km.Object("second")
    vec = km.ObjectVector([first, second])
    assert len(vec) == 2 and vec.size() == 2
    assert type(vec[0]) is km.Object and vec[0].getName() == "first"
    assert vec.front().getName() == "first" and vec.back().getName() == "second"
    assert [o.getName() for o in vec] == ["first", "second"]
    popped = vec.pop()
    assert type(popped) is km.Object and popped.getName() == "second"
    assert len(vec) == 1
    with pytest.raises(IndexError):
        vec[5]


@pytest.mark.parametrize("cls, items", [
    (km.StringVector, ["a", "b", ""]),
    (km.DoubleVector, [1.5, -2.0]),
    (km.BoolVector, [True, False, True]),
], ids=["strings", "doubles", "bools"])
def test_value_vectors(cls, items):
    vec = cls(items)
    assert list(vec) == items
    vec.append(items[0])
    assert len(vec) == len(items) + 1 and vec[-1] == items[0]
    vec.clear()
    assert vec.empty()
    with pytest.raises(IndexError):
        vec.pop()


def test_any_vector_holds_copies():
    value = km.Any(1)
    vec = km.AnyVector()
    vec.push_back(value)
    vec.append(km.Any("x"))
    assert [v.typeAsString() for v in vec] == ["Int", "String"]
    assert value.asInt() == 1
