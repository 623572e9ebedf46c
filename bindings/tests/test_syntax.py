"""Tokens, nodes and model declarations from Python, the node-kind constants and the flat table
of wrapper functions."""

import pytest

import kernelmod as km

NODE_KINDS = ["Document", "ModelDeclaration", "VarDeclaration", "VarAssignment", "BinaryOp",
              "ModelInitializer", "MethodDeclaration", "Parameter", "Array", "ArrayType",
              "Constant", "Call", "MemberAccess", "PrimitiveType", "Unary", "Indexing",
              "OperatorOverload", "Annotation", "Import"]
CAST_KINDS = ["Document", "ModelDeclaration", "VarDeclaration", "VarAssignment",
              "MethodDeclaration", "Parameter", "Constant", "BinaryOp", "ModelInitializer",
              "Array", "ArrayType", "Unary", "MemberAccess", "Call", "PrimitiveType", "Type",
              "Indexing", "OperatorOverload", "Annotation", "Import"]
VECTOR_OPERATIONS = ["__nonzero__", "__bool__", "__len__", "__getslice__",
                     "__setslice__", "__delslice__", "__delitem__", "__getitem__", "__setitem__",
                     "pop", "append", "empty", "size", "swap",
                     "clear", "pop_back", "push_back", "front", "back",
                     "assign", "resize", "reserve", "capacity"]
# Raw iterators could point into another vector (Python iterates by index instead); an allocator
# is of no use to Python.
VECTOR_ABSENT_OPERATIONS = ["iterator", "begin", "end", "rbegin", "rend", "erase", "insert", "get_allocator"]

MODEL_TEXT = """Base:
    count is Int: 2

Model is Base:
    size is Real: 1.0
    label is String: "x"
    count: 3
"""


def test_node_kind_constants():
    assert [getattr(km, "NodeType_" + k) for k in NODE_KINDS] == list(range(19))
    assert km.NodeType_Import == 18 and km.AnyType_Undefined == 6
    assert not [n for n in dir(km) if n.startswith("TokenType_")]


CLASS_OPERATIONS = {
    "Token": ["Uninitialized", "Invalid", "Identifier", "_None", "Keyword", "Bool", "Real", "Int",
              "String", "__eq__", "type_get", "type_set", "lexeme_get", "lexeme_set", "line_get",
              "line_set", "column_get", "column_set"],
    "Node": ["getNodeType", "isValid", "setValid", "accept", "unbind", "segmentsAsString"]
            + ["is" + k for k in CAST_KINDS] + ["as" + k for k in CAST_KINDS],
    "ModelDeclaration": [
        "create", "asModelDeclaration", "asType", "accept", "isAssignableTo", "toString", "toKey",
        "unbind", "getQualifierToken", "isConst", "getNameToken", "getName",
        "getNameWithNamespace", "getNameWithNamespaceWithPrefix", "getNameWithNamespaceSkipFirst",
        "getExtendsQualifierToken", "isExternal", "extendsSegmentsAsString", "getExtendsSegments",
        "replaceExternalExtendsSegments", "getExtends", "setExtends", "appendToAnnotations",
        "getAnnotations", "findAnnotations", "appendToMembers", "extendMembers", "getMembers",
        "getOuterMembers", "removeMember", "removeInvalidMembers", "findMembers",
        "findMembersOfType", "findFirstMemberOfType", "findFirstMemberWithType",
        "findFirstMemberExcludeType", "findFirstMember", "countMembers", "isEmpty",
        "getOwningDocument", "setOwningDocument", "getSourceIdOrDefault", "getTopologicalSort",
        "setTopologicalSort"],
    "Any": ["__eq__", "__ne__", "fromString", "fromArray", "fromObject", "typeToString",
            "typeAsString", "getType", "isReal", "isInt", "isBool", "isString", "isObject",
            "isArray", "isUndefined", "asReal", "asInt", "asBool", "asString", "asObject",
            "asArray"],
    "Object": ["onInit", "setDynamic", "extractObjectFieldsTo", "extractEntriesTo", "getDynamic",
               "callDynamic", "getName", "triggerOnInit", "getType", "getTypeList", "getOwner",
               "isDefault"],
    "EvaluatorContext": ["registerFactory", "registerStaticMethod",
                         "registerBinaryOperatorMethod", "registerUnaryOperatorMethod", "lookup",
                         "callStaticMethod", "callBinaryOperator", "callUnaryOperator"],
    "MivraContext": ["deriveBundlePaths", "getErrors", "hasErrors", "release"],
    "Plugin": ["parse", "extensions", "setPrecision", "keyShouldBeSource"],
    "ErrorReporter": ["reportError", "begin", "end", "getErrorCount", "getErrors"],
}
CONSTRUCTED = {"Token": True, "Node": False, "ModelDeclaration": False, "Any": True,
               "Object": True, "EvaluatorContext": True, "MivraContext": True, "Plugin": False,
               "ErrorReporter": True}
VECTORS = ["TokenVector", "ObjectVector", "AnyVector", "StringVector", "DoubleVector",
           "BoolVector", "PluginVector"]
FREE_FUNCTIONS = ["loadModelFromFile", "loadModelFromString", "loadModelFromDocument",
                  "analyzeAndEvaluate", "analyze", "parseFromFile", "parseFromString",
                  "registerPlugin", "getRegisteredPlugins"]


@pytest.mark.parametrize("cls", sorted(CLASS_OPERATIONS) + VECTORS)
def test_flat_function_table(cls):
    table = set(dir(km._kernelmod))
    operations = CLASS_OPERATIONS.get(cls, VECTOR_OPERATIONS)
    assert [op for op in operations if f"{cls}_{op}" not in table] == []
    if cls in VECTORS:
        offered = [op for op in VECTOR_ABSENT_OPERATIONS if f"{cls}_{op}" in table or hasattr(getattr(km, cls), op)]
        assert offered == []
    constructed = CONSTRUCTED.get(cls, True)
    assert (f"new_{cls}" in table, f"{cls}_swiginit" in table) == (constructed, constructed)
    assert f"delete_{cls}" in table and f"{cls}_swigregister" in table
    assert hasattr(km, cls)


def test_free_functions_and_their_docstrings():
    table = set(dir(km._kernelmod))
    assert [f for f in FREE_FUNCTIONS if f not in table] == []
    assert km._kernelmod.loadModelFromFile.__doc__ == (
        "loadModelFromFile(std::filesystem::path const & mivra_file, std::optional< std::string > "
        "modelname, MivraContext mivra_context) -> std::shared_ptr< Mivra::Core::Object >")
    assert km._kernelmod.Token_Identifier.__doc__ == (
        "Token_Identifier(std::string && name) -> Token")


@pytest.mark.parametrize("make, kind, lexeme", [
    (lambda: km.Token(), 32, ""),
    (lambda: km.Token.Uninitialized(), 32, ""),
    (lambda: km.Token.Invalid(), 31, ""),
    (lambda: km.Token._None(), 33, ""),
    (lambda: km.Token.Identifier("wheel"), 14, "wheel"),
    (lambda: km.Token.Keyword(19), 19, "is"),
    (lambda: km.Token.Bool(True), 23, "true"),
    (lambda: km.Token.Int(-3), 18, "-3"),
    (lambda: km.Token.String("text"), 15, "text"),
], ids=["default", "Uninitialized", "Invalid", "None", "Identifier", "Keyword", "Bool", "Int",
        "String"])
def test_token_factories(make, kind, lexeme):
    token = make()
    assert (token.type, token.line, token.column) == (kind, 0, 0)
    if kind != 19:
        assert token.lexeme == lexeme


def test_token_attributes_and_equality():
    token = km.Token(14, "name", 3, 7)
    assert (token.type, token.lexeme, token.line, token.column) == (14, "name", 3, 7)
    assert token == km.Token(14, "name", 3, 7) and token != km.Token(14, "name", 3, 8)
    token.line, token.column, token.lexeme = 10, 2, "other"
    assert (token.line, token.column, token.lexeme) == (10, 2, "other")
    assert km.Token.Identifier("a") == km.Token(14, "a", 0, 0)
    with pytest.raises(TypeError, match=r"^Wrong number or type of arguments for overloaded "
                                        r"function 'new_Token'"):
        km.Token(14, "x", -1, 0)


def test_segments_as_string():
    segments = km.TokenVector([km.Token.Identifier("a"), km.Token.Identifier("b")])
    assert km.Node.segmentsAsString(segments) == "a.b"
    assert km.Node.segmentsAsString([]) == ""
    assert km.Node.segmentsAsString([km.Token.Identifier("x")]) == "x"


@pytest.fixture
def model():
    # The context's analysis holds the links it bound (bases, owning documents) until the
    # context dies: keep it alive while the test runs.
    context = km.MivraContext([])
    result = km.loadModelFromString(MODEL_TEXT, "Model", context)
    assert not context.hasErrors()
    yield result.getType()
    del context


def test_model_declaration_of_an_evaluated_object(model):
    assert type(model) is km.ModelDeclaration
    assert model.getNodeType() == km.NodeType_ModelDeclaration
    assert model.isModelDeclaration() and model.isType() and not model.isDocument()
    assert model.isValid() and not model.isConst() and not model.isExternal()
    assert (model.getName(), model.toString(), model.getNameToken().line) == ("Model", "Model", 4)
    assert model.getNameWithNamespaceWithPrefix("::") == "Mivra::Model"
    assert model.extendsSegmentsAsString() == "Base"
    assert [t.lexeme for t in model.getExtendsSegments()] == ["Base"]
    assert model.getExtends().getName() == "Base"
    assert model.getSourceIdOrDefault() == "<no file>"
    # Member counts and searches run along the base chain.
    assert model.countMembers() == 4 and model.isEmpty() is False
    assert model.isAssignableTo(model.getExtends().asType())
    assert not model.getExtends().isAssignableTo(model.asType())


def test_members_are_node_proxies(model):
    members = model.getMembers()
    assert [type(m) for m in members] == [km.Node] * 3
    assert [m.getNodeType() for m in members] == [km.NodeType_VarAssignment] * 3
    assert len(model.findMembersOfType(km.NodeType_VarAssignment)) == 4
    assert model.findMembersOfType(km.NodeType_MethodDeclaration) == []
    assert len(model.findMembers("label")) == 1 and model.findMembers("missing") == []
    first = model.findFirstMemberOfType("size", km.NodeType_VarAssignment)
    assert first.isVarAssignment() and first.asModelDeclaration() is None
    assert type(first.asVarAssignment()).__name__ == "PyCapsule"
    assert model.findFirstMember("missing") is None
    assert model.getAnnotations() == [] and model.getTopologicalSort() != []

    first.setValid(False)
    model.removeInvalidMembers()
    assert len(model.getMembers()) == 2


def test_model_declaration_from_python():
    base = km.ModelDeclaration.create(km.Token(), km.Token.Identifier("Base"), km.Token(), [],
                                      [], [])
    derived = km.ModelDeclaration.create(km.Token.Keyword(26), km.Token.Identifier("Derived"),
                                         km.Token(), [km.Token.Identifier("Base")], [], [base])
    assert derived.isConst() and derived.getMembers()[0].asModelDeclaration().getName() == "Base"
    assert derived.getExtends() is None
    derived.setExtends(base)
    assert derived.getExtends().getName() == "Base" and derived.isAssignableTo(base.asType())
    derived.removeMember(base)
    assert derived.countMembers() == 0
    derived.unbind()
    assert derived.getExtends() is None
    assert base.getOwningDocument() is None


def test_methods_of_an_empty_declaration_proxy_raise():
    with pytest.raises(ValueError, match=r"^invalid null reference in method "
                                         r"'ModelDeclaration_getName', argument 1"):
        km.ModelDeclaration.getName(None)
    with pytest.raises(ValueError, match=r"^invalid null reference in method "
                                         r"'Node_isValid', argument 1"):
        km.Node.isValid(None)


def test_plain_object_has_no_declaration():
    assert km.Object().getType() is None


def test_visitors_have_no_python_form(model):
    with pytest.raises(TypeError, match=r"^in method 'ModelDeclaration_accept', argument 2"):
        model.accept(km.Object())


def test_annotations_are_handles_that_go_back_in():
    context = km.MivraContext([])
    document, _ = km.parseFromString("A:\n    .colour: \"red\"\n    x is Int: 1\n", context)
    model = km.loadModelFromDocument(document, "A", km.MivraContext([])).getType()
    annotations = model.getAnnotations()
    assert len(annotations) == 1 and type(annotations[0]).__name__ == "PyCapsule"
    assert len(model.findAnnotations("colour")) == 1 and model.findAnnotations("size") == []

    copy = km.ModelDeclaration.create(km.Token(), km.Token.Identifier("B"), km.Token(), [],
                                      annotations, [])
    copy.appendToAnnotations(annotations[0])
    assert len(copy.findAnnotations("colour")) == 2
    # A handle of another kind is no annotation.
    with pytest.raises(TypeError, match=r"^in method 'ModelDeclaration_appendToAnnotations', "
                                        r"argument 2 of type"):
        copy.appendToAnnotations(document)


def empty_declaration():
    return km.ModelDeclaration.create(km.Token(), km.Token.Identifier("A"), km.Token(), [], [], [])


@pytest.mark.parametrize("call, symname, argnum", [
    (lambda: km.ModelDeclaration.create(km.Token(), km.Token(), km.Token(), [], [None], []),
     "ModelDeclaration_create", 5),
    (lambda: km.ModelDeclaration.create(km.Token(), km.Token(), km.Token(), [], [], [None]),
     "ModelDeclaration_create", 6),
    (lambda: empty_declaration().appendToMembers(None), "ModelDeclaration_appendToMembers", 2),
    (lambda: empty_declaration().extendMembers([None]), "ModelDeclaration_extendMembers", 2),
    (lambda: empty_declaration().removeMember(None), "ModelDeclaration_removeMember", 2),
    (lambda: empty_declaration().appendToAnnotations(None),
     "ModelDeclaration_appendToAnnotations", 2),
    (lambda: empty_declaration().setTopologicalSort([None]),
     "ModelDeclaration_setTopologicalSort", 2),
], ids=["create-annotations", "create-members", "appendToMembers", "extendMembers",
        "removeMember", "appendToAnnotations", "setTopologicalSort"])
def test_a_tree_takes_no_empty_node(call, symname, argnum):
    # Every search of the tree dereferences its members: an empty one would crash it later.
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value).startswith(f"invalid null reference in method '{symname}', "
                                      f"argument {argnum} of type ")


def test_empty_links_are_allowed_where_the_tree_has_them():
    model = empty_declaration()
    model.setExtends(None)
    model.setOwningDocument(None)
    assert model.getExtends() is None and model.getOwningDocument() is None
    assert model.isAssignableTo(None) is False
    assert model.getSourceIdOrDefault() == ""
