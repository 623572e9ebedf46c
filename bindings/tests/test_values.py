"""Any, the tagged value, as Python sees it: constants, constructors, kinds, equality, and
arguments that stay usable after being passed."""

import pytest

import kernelmod as km


def test_module_constants():
    expected = {"AnyType_Int": 0, "AnyType_Real": 1, "AnyType_Bool": 2, "AnyType_String": 3,
                "AnyType_Object": 4, "AnyType_Array": 5, "AnyType_Undefined": 6,
                "SHARED_PTR_DISOWN": 0}
    assert {name: getattr(km, name) for name in expected} == expected


@pytest.mark.parametrize("make, kind, test", [
    (lambda: km.Any(), km.AnyType_Undefined, "isUndefined"),
    (lambda: km.Any(True), km.AnyType_Bool, "isBool"),
    (lambda: km.Any(False), km.AnyType_Bool, "isBool"),
    (lambda: km.Any(1), km.AnyType_Int, "isInt"),
    (lambda: km.Any(-2**63), km.AnyType_Int, "isInt"),
    (lambda: km.Any(1.0), km.AnyType_Real, "isReal"),
    (lambda: km.Any("abc"), km.AnyType_String, "isString"),
    (lambda: km.Any(km.AnyVector()), km.AnyType_Array, "isArray"),
    (lambda: km.Any([km.Any(1), km.Any("a")]), km.AnyType_Array, "isArray"),
    (lambda: km.Any(km.Object()), km.AnyType_Object, "isObject"),
    (lambda: km.Any(km.Any(1)), km.AnyType_Int, "isInt"),
    (lambda: km.Any.fromString("x"), km.AnyType_String, "isString"),
    (lambda: km.Any.fromArray(km.AnyVector()), km.AnyType_Array, "isArray"),
    (lambda: km.Any.fromObject(km.Object()), km.AnyType_Object, "isObject"),
    (lambda: km.Any.fromObject(km.Object().getOwner()), km.AnyType_Undefined, "isUndefined"),
    (lambda: km.Any(km.Object().getOwner()), km.AnyType_Undefined, "isUndefined"),
    (lambda: km.Any(None), km.AnyType_Undefined, "isUndefined"),
], ids=["none", "true", "false", "int", "int-min", "real", "string", "empty-array",
        "list-array", "object", "copy", "fromString", "fromArray", "fromObject",
        "fromObject-empty", "empty-object", "None"])
def test_each_constructor_makes_its_kind(make, kind, test):
    value = make()
    assert value.getType() == kind
    tests = ["isInt", "isReal", "isBool", "isString", "isObject", "isArray", "isUndefined"]
    assert [t for t in tests if getattr(value, t)()] == [test]
    assert value.typeAsString() == km.Any.typeToString(kind)


def test_payloads_read_back():
    assert km.Any(True).asBool() is True
    assert km.Any(7).asInt() == 7
    assert km.Any(2.5).asReal() == 2.5
    assert km.Any(3).asReal() == 3.0
    assert km.Any("héllo").asString() == "héllo"
    assert [v.asInt() for v in km.Any([km.Any(1), km.Any(2)]).asArray()] == [1, 2]


@pytest.mark.parametrize("value, accessor, message", [
    (km.Any(1), "asObject", "Any does not represent an Object"),
    (km.Any(1.0), "asInt", "Any does not represent an Int"),
    (km.Any("1"), "asReal", "Any does not represent a Real"),
    (km.Any(1), "asBool", "Any does not represent a Bool"),
    (km.Any(True), "asString", "Any does not represent a String"),
    (km.Any(1), "asArray", "Any does not represent an Array"),
    (km.Any(), "asObject", "Any does not represent an Object"),
], ids=["int-asObject", "real-asInt", "string-asReal", "int-asBool", "bool-asString",
        "int-asArray", "undefined-asObject"])
def test_wrong_kind_raises_runtime_error_with_exact_text(value, accessor, message):
    with pytest.raises(RuntimeError) as info:
        getattr(value, accessor)()
    assert str(info.value) == message


def test_type_names():
    names = [km.Any.typeToString(k) for k in range(7)]
    assert names == ["Int", "Real", "Bool", "String", "Object", "Array", "Undefined"]
    with pytest.raises(RuntimeError, match=r"^typeToString called with unknown value 7$"):
        km.Any.typeToString(7)


@pytest.mark.parametrize("left, right, equal", [
    (km.Any(1), km.Any(1), True),
    (km.Any(1), km.Any(1.0), False),
    (km.Any(True), km.Any(True), True),
    (km.Any(True), km.Any(False), False),
    (km.Any("a"), km.Any("a"), True),
    (km.Any(), km.Any(), True),
    (km.Any(0.0), km.Any(-0.0), True),
    (km.Any(float("nan")), km.Any(float("nan")), False),
    (km.Any([km.Any(1), km.Any("a")]), km.Any([km.Any(1), km.Any("a")]), True),
    (km.Any([km.Any(1)]), km.Any([km.Any(1), km.Any(2)]), False),
    (km.Any(km.Object()), km.Any(km.Object()), False),
], ids=["int", "int-real", "true", "true-false", "string", "undefined", "zero-signs", "nan",
        "arrays", "array-lengths", "distinct-objects"])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_comparison_with_other_python_values_is_false():
    assert (km.Any(1) == 1) is False and (km.Any(1) != None) is True  # noqa: E711


def test_object_values_compare_by_identity():
    obj = km.Object()
    assert km.Any(obj) == km.Any.fromObject(obj)


def test_arguments_stay_usable_after_construction():
    text = km.Any("text")
    copy = km.Any(text)
    assert text.asString() == "text" and copy.asString() == "text"

    items = km.AnyVector([km.Any(1), km.Any(2)])
    array = km.Any(items)
    assert len(items) == 2 and [v.asInt() for v in items] == [1, 2]
    assert len(array.asArray()) == 2

    obj = km.Object("kept")
    held = km.Any(obj)
    assert obj.getName() == "kept"
    assert held.asObject().getName() == "kept"


def test_set_dynamic_leaves_the_value_usable():
    obj = km.Object()
    value = km.Any(5)
    obj.setDynamic("k", value)
    assert value.asInt() == 5
    assert obj.getDynamic("k").asInt() == 5
    # The stored value is a copy: the object's field and the Python value are independent.
    obj.setDynamic("k", km.Any("other"))
    assert value.asInt() == 5


def test_from_object_and_back_gives_an_object_proxy_for_the_same_object():
    obj = km.Object("first")
    back = km.Any.fromObject(obj).asObject()
    assert type(back) is km.Object
    back.setDynamic("seen", km.Any(True))
    assert obj.getDynamic("seen").asBool() is True
