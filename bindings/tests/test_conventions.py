"""Conventions every function of the module follows: argument-error texts, C++ exceptions as
RuntimeError, docstrings, the shared type table."""

import pytest

import kernelmod as km


@pytest.mark.parametrize("call, error, message", [
    (lambda: km.Object().getDynamic(5), TypeError,
     "in method 'Object_getDynamic', argument 2 of type 'std::string const &'"),
    (lambda: km.Object().getDynamic(None), ValueError,
     "invalid null reference in method 'Object_getDynamic', argument 2 of type "
     "'std::string const &'"),
    (lambda: km.Object().setDynamic("k", 5), TypeError,
     "in method 'Object_setDynamic', argument 3 of type 'Mivra::Core::Any &&'"),
    (lambda: km.Object().setDynamic("k", None), ValueError,
     "invalid null reference in method 'Object_setDynamic', argument 3 of type "
     "'Mivra::Core::Any &&'"),
    (lambda: km.Object().extractObjectFieldsTo([]), TypeError,
     "in method 'Object_extractObjectFieldsTo', argument 2 of type "
     "'std::vector< Mivra::Core::ObjectPtr,std::allocator< Mivra::Core::ObjectPtr > > &'"),
    (lambda: km.Any(1).asObject(), RuntimeError, "Any does not represent an Object"),
], ids=["wrong-type", "none-reference", "any-wrong-type", "any-none", "out-vector",
        "cpp-exception"])
def test_error_texts(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value) == message


def test_wrong_overload_lists_the_candidates():
    with pytest.raises(TypeError) as info:
        km.Any(object())
    text = str(info.value)
    assert text.startswith("Wrong number or type of arguments for overloaded function 'new_Any'.")
    assert "Mivra::Core::Any::Any(double)" in text


def test_interpreter_survives_every_cpp_exception(run_python):
    done = run_python("""
        import kernelmod as km
        calls = [lambda: km.Any(1).asObject(), lambda: km.Any().asReal(),
                 lambda: km.Any.typeToString(99), lambda: km.Any("s").asArray()]
        for _ in range(100):
            for call in calls:
                try:
                    call()
                except RuntimeError:
                    pass
                else:
                    raise SystemExit("no exception")
        print("alive")
    """)
    assert (done.returncode, done.stdout) == (0, "alive\n"), done.stderr


def test_functions_carry_their_signature_as_docstring():
    assert (km._kernelmod.Object_getDynamic.__doc__ ==
            "Object_getDynamic(Object self, std::string const & key) -> Any")
    assert (km._kernelmod.Any_fromObject.__doc__ ==
            "Any_fromObject(std::shared_ptr< Mivra::Core::Object > value) -> Any")


def test_module_joins_the_shared_type_table(run_python):
    done = run_python("""
        import ctypes, sys
        import kernelmod
        capsule = sys.modules["swig_runtime_data4"].type_pointer_capsule
        name = ctypes.pythonapi.PyCapsule_GetName
        name.restype, name.argtypes = ctypes.c_char_p, [ctypes.py_object]
        print(name(capsule).decode())
    """)
    assert (done.returncode, done.stdout) == (0, "swig_runtime_data4.type_pointer_capsule\n"), \
        done.stderr
