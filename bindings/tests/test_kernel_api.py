"""The context and the API functions from Python: loading the example bundles, errors as Error
proxies, bundle directories, documents as handles, and C++ exceptions as RuntimeError."""

import os
import pathlib

import pytest

import kernelmod as km

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "bundles"
CAR = EXAMPLES / "Garage" / "Car.mivra"


def error_list(context):
    return [(e.getErrorCode(), e.getLine(), e.getColumn(), e.getSourceId())
            for e in context.getErrors()]


def is_empty(obj):
    return km.Any.fromObject(obj).isUndefined()


@pytest.fixture
def bundle(tmp_path):
    """Writes a bundle "Shop" with the given files; returns its directory."""

    def make(files, config='config is BundleConfig:\n    name: "Shop"\n'):
        root = tmp_path / "Shop"
        root.mkdir()
        (root / "config.mivra").write_text(config)
        for name, text in files.items():
            (root / name).write_text(text)
        return root

    return make


@pytest.mark.parametrize("path", [str(CAR), CAR], ids=["str", "PathLike"])
def test_car_of_the_example_bundles(path):
    context = km.MivraContext([str(EXAMPLES)])
    car = km.loadModelFromFile(path, None, context)
    assert error_list(context) == [] and context.hasErrors() is False
    assert type(car) is km.Object and car.getName() == "Car"
    assert car.getDynamic("label").asString() == "roadster"
    assert car.getDynamic("wheelCount").asInt() == 4
    assert car.getDynamic("weight").asReal() == (1000.0 + 300.0) * 9.81
    assert car.getDynamic("topGear").asInt() == 5
    assert car.isDefault("wheelCount") and not car.isDefault("label")

    engine = car.getDynamic("engine").asObject()
    assert engine.getName() == "Car.engine"
    assert engine.getDynamic("cylinders").asInt() == 6
    assert km.Any.fromObject(engine.getOwner()) == km.Any.fromObject(car)
    wheels = [w.asObject().getName() for w in car.getDynamic("wheels").asArray()]
    assert wheels == ["Car.front", "Car.rear"]

    declaration = car.getType()
    assert type(declaration) is km.ModelDeclaration
    assert (declaration.getName(), declaration.toString()) == ("Car", "Garage.Car")
    assert declaration.getExtends().getNameWithNamespace("::") == "Machines::Vehicle"


def test_car_of_a_bundle_and_its_dependency(tmp_path):
    lib = tmp_path / "Lib"
    (lib / "parts").mkdir(parents=True)
    (lib / "config.mivra").write_text('config is BundleConfig:\n    name: "Lib"\n')
    (lib / "parts" / "Engine.mivra").write_text("Engine:\n    power is Real: 100.0\n")
    app = tmp_path / "App"
    app.mkdir()
    (app / "config.mivra").write_text(
        'config is BundleConfig:\n    name: "App"\n    dependencies: ["Lib"]\n')
    (app / "Car.mivra").write_text(
        "Car:\n    engine is Lib.parts.Engine\n    speed is Int: 3\n")

    context = km.MivraContext([str(tmp_path)])
    car = km.loadModelFromFile(app / "Car.mivra", None, context)
    assert context.hasErrors() is False, error_list(context)
    assert car.getName() == "Car" and car.getDynamic("speed").asInt() == 3
    assert car.isDefault("speed")
    engine = car.getDynamic("engine").asObject()
    assert engine.getName() == "Car.engine"
    assert engine.getDynamic("power").asReal() == 100.0
    assert km.Any.fromObject(engine.getOwner()) == km.Any.fromObject(car)


def test_model_by_name_and_through_the_environment(run_python):
    done = run_python(f"""
        import os
        os.environ["MIVRA_BUNDLE_PATH"] = {str(EXAMPLES)!r}
        import kernelmod as km
        context = km.MivraContext()
        trailer = km.loadModelFromFile({str(CAR)!r}, "Trailer", context)
        print(trailer.getName(), trailer.getDynamic("mass").asReal(), context.hasErrors())
    """)
    assert (done.returncode, done.stdout.splitlines()[-1]) == (0, "Trailer 300.0 False"), \
        done.stderr


def test_entries_are_name_and_value_pairs():
    car = km.loadModelFromFile(CAR, None, km.MivraContext([str(EXAMPLES)]))
    entries = ["kept"]
    assert car.extractEntriesTo(entries) is None
    assert entries[0] == "kept"
    pairs = dict(entries[1:])
    assert len(pairs) == len(entries) - 1
    assert all(type(p) is tuple and len(p) == 2 for p in entries[1:])
    assert pairs["label"].asString() == "roadster"
    assert pairs["engine"].asObject().getName() == "Car.engine"
    assert "gravity" not in pairs
    # The values are copies: changing the object leaves them as they were.
    car.setDynamic("label", km.Any("other"))
    assert pairs["label"].asString() == "roadster"


@pytest.mark.parametrize("argument, error, message", [
    (None, ValueError, "invalid null reference in method 'Object_extractEntriesTo', argument 2 of "
                       "type 'std::vector< std::pair< std::string,Mivra::Core::Any >,std::allocator"
                       "< std::pair< std::string,Mivra::Core::Any > > > &'"),
    ((), TypeError, "in method 'Object_extractEntriesTo', argument 2 of type 'std::vector< "
                    "std::pair< std::string,Mivra::Core::Any >,std::allocator< std::pair< "
                    "std::string,Mivra::Core::Any > > > &'"),
], ids=["None", "tuple"])
def test_entries_need_a_list(argument, error, message):
    with pytest.raises(error) as info:
        km.Object().extractEntriesTo(argument)
    assert str(info.value) == message


def test_errors_of_a_faulty_model(bundle):
    root = bundle({"Bad.mivra": "Part:\n    size is Real: 1.0\n\n"
                                "Bad:\n    part is Part\n    other is Missing\n"
                                "    total is Real: part.size + nothing\n"})
    source = str(root / "Bad.mivra")
    context = km.MivraContext([])
    bad = km.loadModelFromFile(root / "Bad.mivra", None, context)
    assert bad.getName() == "Bad" and context.hasErrors() is True
    assert error_list(context) == [(20001, 6, 14, source), (20002, 7, 32, source),
                                   (30002, 7, 32, source)]
    errors = context.getErrors()
    assert all(type(e) is km.Error for e in errors)
    # The list is a copy: it does not grow with the context.
    km.loadModelFromFile(root / "Missing.mivra", None, context)
    assert len(errors) == 3 and len(context.getErrors()) == 4


def test_error_records_keep_their_subclass_reads(bundle):
    root = bundle({"Pair.mivra": "Pair:\n    a is Real: b\n    b is Real: a\n"})
    context = km.MivraContext([])
    km.loadModelFromFile(root / "Pair.mivra", "Nothing", context)
    km.loadModelFromFile(root / "Pair.mivra", None, context)
    errors = context.getErrors()
    assert [e.getErrorCode() for e in errors] == [30008, 20008]
    assert errors[0].asModelDeclarationNotFound().getModelName() == "Nothing"
    assert errors[0].asCycleFoundError() is None
    assert errors[1].asCycleFoundError().getModelName() == "Pair"


def test_model_text_with_a_bad_character_returns_and_reports():
    context = km.MivraContext([])
    result = km.loadModelFromString("x = 1", None, context)
    assert type(result) is km.Object
    assert error_list(context) == [(10004, 1, 4, "<no file>"), (10007, 1, 5, "<no file>")]


def test_missing_file_and_missing_model():
    context = km.MivraContext([])
    missing = km.loadModelFromFile("/nonexistent/dir/Model.mivra", None, context)
    assert type(missing) is km.Object and is_empty(missing)
    assert error_list(context) == [(30009, 0, 0, "/nonexistent/dir/Model.mivra")]

    context = km.MivraContext([])
    assert is_empty(km.loadModelFromString("A:\n    x is Int: 1\n", "B", context))
    assert error_list(context) == [(30008, 1, 1, "<no file>")]


def test_context_without_bundle_path_logs_and_succeeds(run_python):
    done = run_python("""
        import os
        os.environ.pop("MIVRA_BUNDLE_PATH", None)
        import kernelmod as km
        context = km.MivraContext()
        print("made", context.hasErrors(), list(km.MivraContext.deriveBundlePaths()))
    """)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "made False []"
    assert any(line.endswith("MIVRA_BUNDLE_PATH must be set") for line in lines[:-1])


@pytest.mark.parametrize("text, expected", [
    ("a::b", ("a", "", "b")),
    ("one", ("one",)),
    (":x:", ("", "x", "")),
])
def test_derive_bundle_paths(text, expected):
    assert km.MivraContext.deriveBundlePaths(text) == expected


def test_context_from_an_empty_list_has_no_bundle_directories():
    # Outside every bundle a file depends on every bundle of the context: with none, only the
    # file itself is parsed.
    for paths in ([], km.StringVector()):
        context = km.MivraContext(paths)
        document, documents = km.parseFromString("A:\n    x is Int: 1\n", context)
        assert len(documents) == 1 and context.hasErrors() is False


def test_bundle_directories_are_read_from_the_list(bundle):
    root = bundle({"Part.mivra": "Part:\n    size is Real: 2.0\n"})
    context = km.MivraContext([str(root.parent)])
    _, documents = km.parseFromString("Top:\n    x is Int: 1\n", context)
    assert len(documents) == 2


def test_wrong_arguments_of_the_context():
    with pytest.raises(TypeError, match=r"^Wrong number or type of arguments for overloaded "
                                        r"function 'new_MivraContext'"):
        km.MivraContext(5)
    with pytest.raises(TypeError, match=r"^Wrong number or type of arguments for overloaded "
                                        r"function 'MivraContext_deriveBundlePaths'"):
        km.MivraContext.deriveBundlePaths(1)


def test_documents_are_handles_that_go_back_in():
    first = km.MivraContext([])
    document, documents = km.parseFromString("A:\n    x is Int: 7\n", first)
    assert type(document).__name__ == "PyCapsule" and type(documents) is list
    assert len(documents) == 1

    second = km.MivraContext([])
    loaded = km.loadModelFromDocument(document, None, second)
    assert loaded.getDynamic("x").asInt() == 7 and second.hasErrors() is False

    # analyzeAndEvaluate takes a document of the context it is given.
    third = km.MivraContext([])
    own, _ = km.parseFromString("A:\n    x is Int: 8\nB:\n    y is Int: 9\n", third)
    assert km.analyzeAndEvaluate(third, own, "A").getDynamic("x").asInt() == 8
    assert km.analyzeAndEvaluate(third, own, None).getDynamic("y").asInt() == 9


def test_parse_from_a_missing_file():
    context = km.MivraContext([])
    document, documents = km.parseFromFile(pathlib.Path("/nonexistent/x.mivra"), context)
    assert (document, documents) == (None, [])
    assert error_list(context) == [(30009, 0, 0, "/nonexistent/x.mivra")]


def test_analyze_returns_a_handle_or_none():
    context = km.MivraContext([])
    km.parseFromString("A:\n    x is Int: 1\n", context)
    assert type(km.analyze(context, None)).__name__ == "PyCapsule"
    context.release()
    context.release()


@pytest.mark.parametrize("call, error, message", [
    (lambda c: km.loadModelFromFile(5, None, c), TypeError,
     "in method 'loadModelFromFile', argument 1 of type 'std::filesystem::path const &'"),
    (lambda c: km.loadModelFromFile(None, None, c), ValueError,
     "invalid null reference in method 'loadModelFromFile', argument 1 of type "
     "'std::filesystem::path const &'"),
    (lambda c: km.loadModelFromFile("x.mivra", 5, c), TypeError,
     "in method 'loadModelFromFile', argument 2 of type 'std::optional< std::string >'"),
    (lambda c: km.loadModelFromFile("x.mivra", None, None), ValueError,
     "invalid null reference in method 'loadModelFromFile', argument 3 of type "
     "'Mivra::Core::Api::MivraContext &'"),
    (lambda c: km.loadModelFromString(b"A", None, c), TypeError,
     "in method 'loadModelFromString', argument 1 of type 'std::string const &'"),
    (lambda c: km.loadModelFromDocument(None, None, c), ValueError,
     "invalid null reference in method 'loadModelFromDocument', argument 1 of type "
     "'Mivra::DocPtr const &'"),
    (lambda c: km.loadModelFromDocument("text", None, c), TypeError,
     "in method 'loadModelFromDocument', argument 1 of type 'Mivra::DocPtr const &'"),
    (lambda c: km.analyzeAndEvaluate(c, km.analyze(c, None), None), TypeError,
     "in method 'analyzeAndEvaluate', argument 2 of type 'Mivra::DocPtr const &'"),
    (lambda c: km.registerPlugin(None, c), ValueError,
     "invalid null reference in method 'registerPlugin', argument 1 of type "
     "'std::shared_ptr< Mivra::Plugin >'"),
], ids=["path-int", "path-None", "name-int", "context-None", "text-bytes", "document-None",
        "document-str", "document-other-handle", "plugin-None"])
def test_argument_errors(call, error, message):
    context = km.MivraContext([])
    with pytest.raises(error) as info:
        call(context)
    assert type(info.value) is error and str(info.value) == message
    assert context.hasErrors() is False


@pytest.mark.parametrize("function, arguments", [
    (km.loadModelFromFile, ("a.mivra", None)),
    (km.loadModelFromString, ("A:\n    x is Int: 1\n", None, km.MivraContext([]), None)),
    (km.parseFromString, ("text",)),
    (km.getRegisteredPlugins, ()),
])
def test_every_argument_is_required(function, arguments):
    with pytest.raises(TypeError):
        function(*arguments)


def test_no_plugins_are_registered_by_default():
    assert km.getRegisteredPlugins(km.MivraContext([])) == []
    assert not hasattr(km, "new_Plugin") and not hasattr(km._kernelmod, "new_Plugin")


def test_core_exceptions_reach_python_as_runtime_error(bundle, tmp_path):
    cases = []
    # A configuration without a name.
    nameless = bundle({"A.mivra": "A:\n    x is Int: 1\n"},
                      config='config is BundleConfig:\n    other: "x"\n')
    cases.append((nameless / "A.mivra", f"{nameless / 'config.mivra'}:1:1 "
                                        "BundleConfig must contain a name"))
    # A configuration that declares nothing.
    empty = tmp_path / "Empty"
    empty.mkdir()
    (empty / "config.mivra").write_text("# nothing\n")
    (empty / "A.mivra").write_text("A:\n    x is Int: 1\n")
    cases.append((empty / "A.mivra", f'{empty / "config.mivra"}:1:1 '
                                     'Missing "config is BundleConfig:"'))
    # A file inside a bundle that is not one of its model files.
    (nameless.parent / "Other").mkdir()
    other = nameless.parent / "Other"
    (other / "config.mivra").write_text('config is BundleConfig:\n    name: "Other"\n')
    (other / "notes.txt").write_text("A:\n    x is Int: 1\n")
    cases.append((other / "notes.txt", f"Unexpected error - could not find file "
                                       f"{other / 'notes.txt'} in parsed bundle"))

    for path, message in cases:
        with pytest.raises(RuntimeError) as info:
            km.loadModelFromFile(path, None, km.MivraContext([]))
        assert type(info.value) is RuntimeError and str(info.value) == message


def test_unreadable_file_raises_runtime_error(tmp_path):
    model = tmp_path / "Locked.mivra"
    model.write_text("A:\n    x is Int: 1\n")
    if os.geteuid() == 0:
        # Permissions do not stop root: a directory in place of the file cannot be read either.
        model.unlink()
        model.mkdir()
        expected = None
    else:
        model.chmod(0)
        expected = f'Failed to open file "{model}"'
    with pytest.raises(RuntimeError) as info:
        km.loadModelFromFile(model, None, km.MivraContext([]))
    if expected is not None:
        assert str(info.value) == expected


def test_interpreter_survives_core_exceptions(run_python, tmp_path):
    config = tmp_path / "Broken" / "config.mivra"
    config.parent.mkdir()
    config.write_text('config is BundleConfig:\n    name: "Broken"\n    dependencies: "x"\n')
    (config.parent / "A.mivra").write_text("A:\n    x is Int: 1\n")
    done = run_python(f"""
        import kernelmod as km
        for _ in range(50):
            try:
                km.loadModelFromFile({str(config.parent / "A.mivra")!r}, None, km.MivraContext([]))
            except RuntimeError as error:
                message = str(error)
        print(message)
    """)
    assert (done.returncode, done.stdout) == (0, f"{config}:3:19 Dependencies must be array\n"), \
        done.stderr
