// The symbol tree of a picked model: which value wins for each variable, duplicates in one
// body, variables left without value, models that contain themselves, and its lookups.

#include <gtest/gtest.h>

#include <set>

#include "LaterPassesSupport.h"
#include "LogCapture.h"

using namespace Mivra;
using namespace MivraTest;

namespace {

// The tree of model `name` after typing, with its missing values reported.
std::shared_ptr<SymbolTree> treeOf(Analysed& analysed, const std::string& name) {
    typeExpressions(analysed);
    return buildSymbolTree(analysed, analysed.model(name));
}

// The node reached from the root model through the dotted variable names.
SymbolTreeNodePtr nodeAt(const std::shared_ptr<SymbolTree>& tree, const ModelDeclPtr& root,
                         const std::string& dotted) {
    auto node = tree->findRoot(root);
    for (const auto& token : path(dotted)) {
        if (!node) break;
        node = node->findChild(token.lexeme);
    }
    return node;
}

std::string valueText(const TopoPathPtr& path) {
    if (!path) return "<no path>";
    auto value = path->getValue();
    if (!value) return "<no value>";
    return value->isConstant() ? value->asConstant()->getToken().lexeme : "<expression>";
}

struct WinnerCase {
    const char* name;
    const char* text;
    const char* variable;       // dotted, below the picked model M
    const char* pathText;       // toString of the winning path
    const char* value;          // lexeme of the winning constant
    std::vector<std::string> errors;
};

const WinnerCase kWinnerCases[] = {
    {"inner_default", "Engine:\n    power is Real: 100.0\nM:\n    engine is Engine\n",
     "engine.power", "M.engine.Engine.power", "100.0", {}},
    {"outer_assignment_beats_inner_default",
     "Engine:\n    power is Real: 100.0\nM:\n    engine is Engine\n    engine.power: 200.0\n",
     "engine.power", "M.engine.power", "200.0", {}},
    {"initializer_beats_inner_default",
     "Engine:\n    power is Real: 100.0\nM:\n    engine is Engine:\n        power: 300.0\n",
     "engine.power", "M.engine.power", "300.0", {}},
    {"second_value_in_one_body",
     "M:\n    x is Int: 1\n    x: 2\n", "x", "M.x", "1", {"20007@3:5"}},
    {"chain_then_initializer_in_one_body",
     "P:\n    b is Int\nM:\n    a is P\n    a.b: 1\n    a:\n        b: 2\n", "a.b", "M.a.b", "1",
     {"20007@7:9"}},
    {"derived_value_for_base_variable",
     "B:\n    x is Real: 1.0\nM is B:\n    x: 2.0\n", "x", "M.x", "2.0", {}},
    {"redeclared_member_type_beats_base_body",
     "E:\n    p is Real: 1.0\nF is E:\n    p: 5.0\nB:\n    e is E\n    e.p: 2.0\n"
     "M is B:\n    e becomes F\n",
     "e.p", "M.e.F.p", "5.0", {}},
    // The plain assignment loses its valid flag with its value, so it is no second value.
    {"plain_value_of_wrong_type_is_dropped",
     "M:\n    x is Int: 1\n    x: \"s\"\n", "x", "M.x", "1", {"20005@3:8"}},
};

class SymbolTreeWinners : public ::testing::TestWithParam<WinnerCase> {};

TEST_P(SymbolTreeWinners, RecordsTheWinningValue) {
    const WinnerCase& c = GetParam();
    Analysed analysed({{"main.mivra", {}, c.text}});
    ASSERT_EQ(analysed.errors(), std::vector<std::string>{}) << "errors before typing";
    auto tree = treeOf(analysed, "M");
    EXPECT_EQ(analysed.errors(), c.errors);
    auto node = nodeAt(tree, analysed.model("M"), c.variable);
    ASSERT_TRUE(node) << c.variable;
    ASSERT_TRUE(node->getPath()) << c.variable;
    EXPECT_EQ(node->getPath()->toString(), c.pathText);
    EXPECT_EQ(valueText(node->getPath()), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, SymbolTreeWinners, ::testing::ValuesIn(kWinnerCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReportCase {
    const char* name;
    const char* text;
    const char* model;
    std::vector<std::string> errors;  // code@line:column@source id
};

const ReportCase kReportCases[] = {
    {"missing_value", "M:\n    x is Real\n", "M", {"30003@2:5@main.mivra"}},
    {"missing_leaf_two_levels_down",
     "Inner:\n    leaf is Real\nMid:\n    inner is Inner\nM:\n    mid is Mid\n", "M",
     {"30003@6:5@main.mivra"}},
    {"whole_object_value_stops_recording",
     "E:\n    power is Real\nM:\n    other is E:\n        power: 1.0\n    engine is E\n"
     "    engine: other\n    engine.power: 5.0\n",
     "M", {}},
    {"empty_model_needs_no_value", "Marker:\n    .tag: 1\nM:\n    m is Marker\n", "M", {}},
    {"const_model_has_shared_value",
     "const G:\n    g is Real: 9.81\nM:\n    gravity is G\n", "M", {}},
    {"self_containing_pair", "A:\n    b is B\nB:\n    a is A\n", "A",
     {"30004@1:1@main.mivra", "30003@2:5@main.mivra"}},
    {"value_of_wrong_type_leaves_variable_missing",
     "P:\n    v is Int\nM:\n    p is P:\n        v: 1.5\n", "M",
     {"20005@5:12@main.mivra", "30003@4:5@main.mivra"}},
    {"chain_value_twice", "P:\n    b is Int\nM:\n    a is P\n    a.b: 1\n    a.b: 2\n", "M",
     {"20007@6:7@main.mivra"}},
    {"initializer_value_twice", "P:\n    b is Int\nM:\n    a is P:\n        b: 1\n        b: 2\n",
     "M", {"20007@6:9@main.mivra"}},
    {"every_further_value", "M:\n    x is Int: 1\n    x: 2\n    x: 3\n", "M",
     {"20007@3:5@main.mivra", "20007@4:5@main.mivra"}},
    {"every_missing_leaf", "I:\n    p is Real\n    q is Real\nM:\n    i is I\n    j is I\n", "M",
     {"30003@5:5@main.mivra", "30003@5:5@main.mivra", "30003@6:5@main.mivra",
      "30003@6:5@main.mivra"}},
    {"const_root_missing_value", "const G:\n    g is Real\nM:\n    x is Real: 1.0\n", "M",
     {"30003@2:5@main.mivra"}},
    // The cycle closes through the base: reported at the root, then the variable left empty.
    {"cycle_through_base", "A is B:\n    x is Real: 1.0\nB:\n    a is A\n", "A",
     {"30004@1:1@main.mivra", "30003@4:5@main.mivra"}},
};

class SymbolTreeReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SymbolTreeReports, ReportsExactly) {
    const ReportCase& c = GetParam();
    Analysed analysed({{"main.mivra", {}, c.text}});
    ASSERT_EQ(analysed.errors(), std::vector<std::string>{}) << "errors before typing";
    treeOf(analysed, c.model);
    EXPECT_EQ(analysed.errorsWithSource(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, SymbolTreeReports, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SymbolTree, MissingValueNamesTheVariablePath) {
    Analysed analysed({{"main.mivra", {"Lib"}, "M:\n    x is Real\n"}});
    treeOf(analysed, "M");
    ASSERT_EQ(analysed.reporter->getErrorCount(), 1u);
    auto error = analysed.reporter->getErrors()[0]->asMissingAssignmentError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getVarDeclarationPath(), "Lib.M.x");
}

TEST(SymbolTree, MissingLeafCarriesTheSourceOfItsModel) {
    Analysed analysed({{"inner.mivra", {}, "Inner:\n    leaf is Real\n"},
                       {"main.mivra", {}, "M:\n\n    inner is Inner\n"}});
    treeOf(analysed, "M");
    EXPECT_EQ(analysed.errorsWithSource(), std::vector<std::string>{"30003@3:5@inner.mivra"});
    EXPECT_EQ(analysed.reporter->getErrors()[0]->asMissingAssignmentError()->getVarDeclarationPath(),
              "M.inner.leaf");
}

TEST(SymbolTree, SelfContainingModelsReportOnceAndStopGrowing) {
    Analysed analysed({{"main.mivra", {}, "A:\n    b is B\nB:\n    a is A\n"}});
    auto tree = treeOf(analysed, "A");
    ASSERT_EQ(analysed.reporter->getErrorCount(), 2u);
    auto cycle = analysed.reporter->getErrors()[0]->asCircularDependencyError();
    ASSERT_TRUE(cycle);
    // The path that closes the cycle is not listed.
    EXPECT_EQ(cycle->getCycleAsString(), "A, A.b.B");
    auto missing = analysed.reporter->getErrors()[1]->asMissingAssignmentError();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->getVarDeclarationPath(), "A.b.a");
    EXPECT_FALSE(analysed.model("A")->isValid());
    EXPECT_FALSE(analysed.model("B")->isValid());
    // Nothing grows below the variable that closes the cycle.
    auto a = nodeAt(tree, analysed.model("A"), "b.a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->getChildren().empty());
}

// A node handed out keeps the nodes below its root alive after the tree is gone; children are
// listed in the order they were met, and the list leads to the nodes that findChild gives.
TEST(SymbolTree, NodesHandedOutOutliveTheirTree) {
    Analysed analysed({{"main.mivra", {},
                        "Engine:\n    power is Real: 100.0\n    mass is Real: 2.0\n"
                        "M:\n    engine is Engine\n"}});
    typeExpressions(analysed);
    auto model = analysed.model("M");
    auto tree = SymbolTree::fromRootNodes(analysed.context->findTopoNodesFor(model),
                                          analysed.reporter);
    auto engine = nodeAt(tree, model, "engine");
    ASSERT_TRUE(engine);
    std::weak_ptr<SymbolTree> gone = tree;
    tree.reset();
    EXPECT_TRUE(gone.expired());
    std::vector<std::string> names;
    for (const auto& [name, child] : engine->getChildren()) {
        names.push_back(name);
        EXPECT_EQ(child, engine->findChild(name)) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"power", "mass"}));
    auto power = engine->findChild("power");
    engine.reset();
    ASSERT_TRUE(power && power->getPath());
    EXPECT_EQ(power->getPath()->toString(), "M.engine.Engine.power");
    EXPECT_EQ(power->getAssignment()->getTargetSegmentLexeme(0), "power");
}

// The tree's valued paths keep their elements in the tree's arena: every reader sees the same
// elements, and getPath() hands out one vector that follows later edits.
TEST(SymbolTree, ValuedPathsReadAlikeThroughEveryReader) {
    Analysed analysed({{"main.mivra", {},
                        "Engine:\n    power is Real: 100.0\n    mass is Real: 2.0\n"
                        "M:\n    engine is Engine\n    engine.mass: 3.0\n"}});
    auto tree = treeOf(analysed, "M");
    std::vector<TopoPathPtr> paths = tree->lookupMaximalValuedPaths();
    ASSERT_EQ(paths.size(), 2u);
    for (const auto& path : paths) {
        const auto elements = path->elements();
        ASSERT_EQ(path->size(), elements.size());
        const std::vector<PathNode>& vector = path->getPath();
        EXPECT_EQ(&vector, &path->getPath()) << path->toString();
        ASSERT_EQ(vector.size(), elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(vector[i].nodeRef(), elements[i].nodeRef()) << path->toString() << i;
            EXPECT_EQ(vector[i].getIndex(), elements[i].getIndex()) << path->toString() << i;
            EXPECT_EQ(vector[i].toString(), elements[i].toString()) << path->toString() << i;
        }
    }
    EXPECT_EQ(paths[0]->toString(), "M.engine.Engine.power");
    EXPECT_EQ(paths[1]->toString(), "M.engine.mass");

    // An edit, before or after the vector was asked for.
    auto copied = TopologicalPath::copy(paths[0]);
    const std::vector<PathNode>& asked = paths[1]->getPath();
    const auto extra = Analysed::assignment(analysed.model("Engine"), "mass");
    for (const auto& path : {paths[0], paths[1]}) {
        const size_t length = path->size();
        const uint64_t symbols = path->symbolCount();
        path->appendNode(extra);
        EXPECT_EQ(path->size(), length + 1);
        EXPECT_EQ(path->getPath().size(), length + 1);
        EXPECT_EQ(path->symbolCount(), symbols + 1);
        EXPECT_EQ(path->elements().back().toString(), "mass");
        path->pop();
        EXPECT_EQ(path->size(), length);
    }
    EXPECT_EQ(&asked, &paths[1]->getPath());
    EXPECT_EQ(paths[0]->toString(), "M.engine.Engine.power");
    EXPECT_EQ(paths[1]->toString(), "M.engine.mass");
    EXPECT_TRUE(TopologicalPath::compare(copied, paths[0]));
}

// The paths of a long chain of bases, some of whose models hold a member with a body of its
// own, may share their leading elements with one another: each still reads as its own, also
// once one of them is edited.
TEST(SymbolTree, PathsAlongALongChainOfBasesReadAsTheirOwn) {
    constexpr int kModels = 24;
    std::string text = "P:\n    a is Int: 1\nM0:\n    w0 is Int: 0\n";
    for (int i = 1; i < kModels; ++i) {
        const std::string n = std::to_string(i);
        text += "M" + n + " is M" + std::to_string(i - 1) + ":\n    w" + n + " is Int: " + n + "\n";
        if (i % 5 == 0) text += "    p" + n + " is P\n";
    }
    Analysed analysed({{"main.mivra", {}, text}});
    const std::string last = "M" + std::to_string(kModels - 1);
    auto tree = treeOf(analysed, last);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});

    std::multiset<std::string> expected;
    std::string models;
    for (int i = kModels - 1; i >= 0; --i) {
        const std::string n = std::to_string(i);
        models += (models.empty() ? "" : ".") + ("M" + n);
        expected.insert(models + ".w" + n);
        if (i > 0 && i % 5 == 0) expected.insert(models + ".p" + n + ".P.a");
    }
    std::vector<TopoPathPtr> paths = tree->lookupMaximalValuedPaths();
    std::multiset<std::string> texts;
    for (const auto& path : paths) texts.insert(path->toString());
    EXPECT_EQ(texts, expected);

    // Each path read element by element and as a vector; then every path edited and undone in
    // turn, the others read again after each edit.
    auto readsAsBefore = [&](const std::vector<std::string>& before) {
        for (size_t p = 0; p < paths.size(); ++p) {
            const auto elements = paths[p]->elements();
            const std::vector<PathNode>& vector = paths[p]->getPath();
            ASSERT_EQ(vector.size(), elements.size());
            for (size_t i = 0; i < elements.size(); ++i) {
                EXPECT_TRUE(vector[i].isSameElement(elements[i])) << before[p] << " " << i;
            }
            EXPECT_EQ(paths[p]->toString(), before[p]);
        }
    };
    std::vector<std::string> before;
    for (const auto& path : paths) before.push_back(path->toString());
    readsAsBefore(before);
    // A node that no path ends with, so that pop takes away only what was appended.
    const NodePtr extra = analysed.model("P");
    for (size_t p = 0; p < paths.size(); ++p) {
        paths[p]->appendNode(extra);
        EXPECT_EQ(paths[p]->toString(), before[p] + ".P");
        paths[p]->pop();
    }
    readsAsBefore(before);
}

// Chains of bases held as members, whose models add a field, an object member or a member
// nesting members deeper than the walk's way is shared: each valued path finds the object its
// value is written in, and the variable before each element, as a copy of it on its own does.
TEST(SymbolTree, SharedPathsFindTheirBodyAndVariablesAsTheirCopiesDo) {
    constexpr int kModels = 40;
    // H0 holds v; H{d} holds h of H{d-1} and w.
    std::string holders = "H0:\n    v is Int: 1\n";
    for (int d = 1; d <= 20; ++d) {
        holders += "H" + std::to_string(d) + ":\n    h is H" + std::to_string(d - 1) +
                   "\n    w is Int: " + std::to_string(d) + "\n";
    }
    auto chain = [](const std::string& member) {
        std::string text = "M0:\n    v is Int: 1\n";
        for (int i = 1; i <= kModels; ++i) {
            const std::string n = std::to_string(i);
            std::string line = member;
            for (size_t at; (at = line.find("{}")) != std::string::npos;) line.replace(at, 2, n);
            text += "M" + n + " is M" + std::to_string(i - 1) + ":\n    " + line + "\n";
        }
        return text;
    };
    const std::string last = "M" + std::to_string(kModels);
    const std::string held = "R:\n    r is " + last + "\n";
    const std::string twice = held + "S:\n    s is R\n    t is Int: 2\n";
    const struct {
        const char* name;
        std::string text;
        const char* root;
    } cases[] = {
        {"fields_held", chain("w{} is Int: 7") + held, "R"},
        {"fields_held_declared_first", held + chain("w{} is Int: 7"), "R"},
        {"members_held_by_a_member", chain("m{} is M0") + twice, "S"},
        {"deep_members_held", holders + chain("m{} is H20") + held, "R"},
        {"deep_members_held_by_a_member", twice + holders + chain("m{} is H20"), "S"},
        {"deep_members_loaded_directly", holders + chain("m{} is H20"), "M40"},
    };
    for (const auto& c : cases) {
        Analysed analysed({{"main.mivra", {}, c.text}});
        auto tree = treeOf(analysed, c.root);
        EXPECT_EQ(analysed.errors(), std::vector<std::string>{}) << c.name;
        // How many paths read leading elements from the block the path before them reads:
        // the shape must share its way to be a case at all.
        size_t sharing = 0;
        TopoPathPtr before;
        for (const auto& path : tree->lookupMaximalValuedPaths()) {
            const auto copy = TopologicalPath::copy(path);
            ASSERT_EQ(copy->size(), path->size()) << c.name;
            if (before && path->elements().sharedLeadingWith(before->elements()) > 0) ++sharing;
            before = path;
            EXPECT_EQ(path->thisPathLength(), copy->thisPathLength())
                << c.name << " " << path->toString();
            // The object the value is written in, reached in place and through a copy.
            const auto body = tree->followPath(path, path->thisPathLength());
            EXPECT_TRUE(body) << c.name << " " << path->toString();
            EXPECT_EQ(body, tree->followPath(copy->calculateThisPath()))
                << c.name << " " << path->toString();
            const auto elements = path->elements();
            const auto copied = copy->elements();
            for (size_t end = 0; end <= elements.size(); ++end) {
                EXPECT_EQ(elements.previousSymbol(end), copied.previousSymbol(end))
                    << c.name << " " << path->toString() << " " << end;
            }
        }
        EXPECT_GT(sharing, size_t(kModels / 2)) << c.name;
    }
}

// A model with hundreds of members (a long list of children) beside small models: every
// member is found, listed in order and valued.
TEST(SymbolTree, ManyMembersAreFoundAndListedInOrder) {
    constexpr int kMembers = 300;
    std::string text = "P:\n    a is Int: 1\n    b is Int: 2\nM:\n";
    for (int i = 0; i < kMembers; ++i) text += "    v" + std::to_string(i) + " is P\n";
    Analysed analysed({{"main.mivra", {}, text}});
    auto tree = treeOf(analysed, "M");
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    auto root = tree->findRoot(analysed.model("M"));
    ASSERT_TRUE(root);
    const auto& children = root->getChildren();
    ASSERT_EQ(children.size(), size_t(kMembers));
    for (int i = 0; i < kMembers; ++i) {
        const std::string name = "v" + std::to_string(i);
        EXPECT_EQ(children[i].first, name);
        auto b = nodeAt(tree, analysed.model("M"), name + ".b");
        ASSERT_TRUE(b && b->getPath()) << name;
        EXPECT_EQ(b->getPath()->toString(), "M." + name + ".P.b");
    }
}

TEST(SymbolTree, DocumentLevelRootIsALeafOfItsOwn) {
    Analysed analysed({{"main.mivra", {}, "x is Real: 1.0\nM:\n    y is Real: 2.0\n"}});
    auto tree = treeOf(analysed, "M");
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    auto x = analysed.documents[0]->getMembers()[0];
    auto node = tree->findRoot(x);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getAssignment(), NodePtr(x));
    ASSERT_TRUE(node->getPath());
    EXPECT_EQ(node->getPath()->toString(), "x");
    EXPECT_TRUE(node->getChildren().empty());
    // Following its own path leads nowhere: the node has no child named after itself.
    EXPECT_TRUE(tree->lookupMaximalValuedPathsFromPath(TopologicalPath::fromNode(x)).empty());
    EXPECT_EQ(symbolTexts(tree->lookupMaximalValuedPaths()),
              (std::vector<std::string>{"x", "M.y"}));
}

TEST(SymbolTree, EmptyTypesAreListed) {
    Analysed analysed({{"main.mivra", {}, R"(Marker:
    .tag: 1
Holder:
    m is Marker
M:
    h is Holder
    k is Marker
    x is Real: 1.0
)"}});
    auto tree = treeOf(analysed, "M");
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    EXPECT_EQ(symbolTexts(tree->lookupEmptyTypes()),
              (std::vector<std::string>{"M.h", "M.h.m", "M.k"}));
}

TEST(SymbolTree, LookupsUnderObjectsAndMembers) {
    Analysed analysed({{"main.mivra", {}, R"(E:
    power is Real: 1.0
    torque is Real: 2.0
M:
    engine is E
    x is Real: engine.power
)"}});
    auto tree = treeOf(analysed, "M");
    auto m = analysed.model("M");
    auto root = TopologicalPath::fromNode(m);
    EXPECT_EQ(symbolTexts(tree->lookupMaximalValuedPathsFromFromIdentifier(root, ident("engine"))),
              (std::vector<std::string>{"M.engine.power", "M.engine.torque"}));
    auto access = Analysed::assignment(m, "x")->getValue()->asMemberAccess();
    ASSERT_TRUE(access);
    EXPECT_EQ(symbolTexts(tree->lookupMaximalValuedPathsFromMemberAccess(root, *access, 0)),
              std::vector<std::string>{"M.engine.power"});
    EXPECT_EQ(tree->lookupTypeFromMemberAccess(root, *access, 0), TypePtr(analysed.context->Real));
    EXPECT_EQ(tree->lookupTypeFromIdentifier(root, ident("engine")), TypePtr(analysed.model("E")));
    EXPECT_TRUE(tree->lookupMaximalValuedPathsFromFromIdentifier(root, ident("nope")).empty());
}

TEST(SymbolTree, MissingBranchStopsThePlainFormsBody) {
    MivraTest::LogCapture capture;
    Analysed analysed({{"main.mivra", {}, "M:\n    x is Real\n    y is Real\n"}});
    auto m = analysed.model("M");
    // The target-type pass would reject an undeclared target; build the tree without it to
    // see the tree's own guard.
    m->appendToMembers(VarAssignment::create(path("nope.z"), Token::None(), {},
                                             Constant::create(Token::Real(1.0))));
    auto late = VarAssignment::create(path("x"), Token::None(), {},
                                      Constant::create(Token::Real(2.0)));
    m->appendToMembers(late);
    late->setOwningModel(m);
    m->getMembers()[2]->asVarAssignment()->setOwningModel(m);
    analysed.context->initSymbolTree(analysed.context->findTopoNodesFor(m));
    auto tree = analysed.context->getSymbolTree();
    EXPECT_EQ(capture.count(spdlog::level::err, "Missing branch for M.nope.z"), 1u);
    EXPECT_FALSE(nodeAt(tree, m, "x")->getPath());
}

}  // namespace

namespace {

// The tree below a node, one line per node in the order of the children: its dotted name,
// its declaring assignment's first segment and its valued path, if any.
void dumpTree(const SymbolTreeNode& node, const std::string& prefix,
              std::vector<std::string>& lines) {
    for (const auto& [name, child] : node.getChildren()) {
        const std::string dotted = prefix.empty() ? name : prefix + "." + name;
        std::string line = dotted;
        if (auto assignment = child->getAssignment()) {
            line += " @" + std::to_string(assignment->getTargetSegments().front().line);
        }
        if (auto path = child->getPath()) line += " = " + path->toString();
        lines.push_back(line);
        dumpTree(*child, dotted, lines);
    }
}

}  // namespace

// Objects large enough that the tree grows them only when read, given whole values (and values
// through them) in the body above: every answer is that of a tree grown at once.
TEST(SymbolTree, SubtreesBelowWholeValuesAnswerAsIfGrownAtOnce) {
    Analysed analysed({{"main.mivra", {}, R"(Marker:
    .tag: 1
Pose:
    xyz is Real: 0.0
    rpy is Real: 0.0
Inertia:
    ixx is Real: 0.0
    iyy is Real: 0.0
    izz is Real: 0.0
Bar:
    mass is Real: 1.0
    origin is Pose
    inertia is Inertia
    visual is Pose
    collision is Pose
Link is Bar:
    tag is Marker
Joint:
    origin is Pose
    parent is Link
    child is Bar
M:
    a is Link
    b is Bar:
        mass: 2.0
    j is Joint
    j.parent: a
    j.child: b
    j.child.mass: 3.0
    j.child.mass: 4.0
    k is Joint
    k.parent.mass: 5.0
    k.child: b
    w is Real: j.child.inertia.ixx
)"}});
    auto model = analysed.model("M");
    typeExpressions(analysed);
    auto tree = buildSymbolTree(analysed, model);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{"20007@30:13"});
    // Only the type holding an empty model is grown for the listing.
    EXPECT_EQ(symbolTexts(tree->lookupEmptyTypes()),
              (std::vector<std::string>{"M.a.tag", "M.j.parent.tag", "M.k.parent.tag"}));
    auto root = TopologicalPath::fromNode(model);
    auto access = Analysed::assignment(model, "w")->getValue()->asMemberAccess();
    ASSERT_TRUE(access);
    EXPECT_EQ(tree->lookupTypeFromMemberAccess(root, *access, 0), TypePtr(analysed.context->Real));
    EXPECT_TRUE(tree->lookupMaximalValuedPathsFromMemberAccess(root, *access, 0).empty());
    TopologicalSort::sortForModelDeclaration(model, tree, analysed.reporter);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{"20007@30:13"});
    EXPECT_EQ(symbolTexts(model->getTopologicalSort()),
              (std::vector<std::string>{
                  "M.a.tag", "M.j.parent.tag", "M.k.parent.tag", "M.k.parent.collision.rpy",
                  "M.k.parent.collision.xyz", "M.k.parent.visual.rpy", "M.k.parent.visual.xyz",
                  "M.k.parent.inertia.izz", "M.k.parent.inertia.iyy", "M.k.parent.inertia.ixx",
                  "M.k.parent.origin.rpy", "M.k.parent.origin.xyz", "M.k.parent.mass",
                  "M.k.origin.rpy", "M.k.origin.xyz", "M.j.origin.rpy", "M.j.origin.xyz",
                  "M.b.collision.rpy", "M.b.collision.xyz", "M.b.visual.rpy", "M.b.visual.xyz",
                  "M.b.inertia.izz", "M.b.inertia.iyy", "M.b.inertia.ixx", "M.b.origin.rpy",
                  "M.b.origin.xyz", "M.b.mass", "M.k.child", "M.j.child", "M.w",
                  "M.a.collision.rpy", "M.a.collision.xyz", "M.a.visual.rpy", "M.a.visual.xyz",
                  "M.a.inertia.izz", "M.a.inertia.iyy", "M.a.inertia.ixx", "M.a.origin.rpy",
                  "M.a.origin.xyz", "M.a.mass", "M.j.parent"}));
    std::vector<std::string> lines;
    dumpTree(*tree->findRoot(model), "", lines);
    std::vector<std::string> passed;
    for (const auto& line : lines) {
        if (line.rfind("j.child", 0) == 0 || line.rfind("k.parent", 0) == 0) passed.push_back(line);
    }
    EXPECT_EQ(passed, (std::vector<std::string>{
                  "j.child @21 = M.j.child", "j.child.mass @11", "j.child.origin @12",
                  "j.child.origin.xyz @4", "j.child.origin.rpy @5", "j.child.inertia @13",
                  "j.child.inertia.ixx @7", "j.child.inertia.iyy @8", "j.child.inertia.izz @9",
                  "j.child.visual @14", "j.child.visual.xyz @4", "j.child.visual.rpy @5",
                  "j.child.collision @15", "j.child.collision.xyz @4", "j.child.collision.rpy @5",
                  "k.parent @20", "k.parent.tag @17", "k.parent.mass @11 = M.k.parent.mass",
                  "k.parent.origin @12",
                  "k.parent.origin.xyz @4 = M.k.Joint.parent.Link.Bar.origin.Pose.xyz",
                  "k.parent.origin.rpy @5 = M.k.Joint.parent.Link.Bar.origin.Pose.rpy",
                  "k.parent.inertia @13",
                  "k.parent.inertia.ixx @7 = M.k.Joint.parent.Link.Bar.inertia.Inertia.ixx",
                  "k.parent.inertia.iyy @8 = M.k.Joint.parent.Link.Bar.inertia.Inertia.iyy",
                  "k.parent.inertia.izz @9 = M.k.Joint.parent.Link.Bar.inertia.Inertia.izz",
                  "k.parent.visual @14",
                  "k.parent.visual.xyz @4 = M.k.Joint.parent.Link.Bar.visual.Pose.xyz",
                  "k.parent.visual.rpy @5 = M.k.Joint.parent.Link.Bar.visual.Pose.rpy",
                  "k.parent.collision @15",
                  "k.parent.collision.xyz @4 = M.k.Joint.parent.Link.Bar.collision.Pose.xyz",
                  "k.parent.collision.rpy @5 = M.k.Joint.parent.Link.Bar.collision.Pose.rpy"}));
}

namespace {

// The dump lines of one member's subtree without the member's name, and without the valued
// paths when `withPaths` is false, so that members compare.
std::vector<std::string> memberLines(const std::vector<std::string>& lines,
                                     const std::string& member, bool withPaths) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        if (line.rfind(member + ".", 0) != 0) continue;
        std::string rest = line.substr(member.size());
        if (!withPaths) {
            rest = rest.substr(0, rest.find(" = "));
        } else {
            for (size_t at; (at = rest.find("." + member + ".")) != std::string::npos;) {
                rest.replace(at, member.size() + 2, ".#.");
            }
        }
        kept.push_back(rest);
    }
    return kept;
}

}  // namespace

// Many members of the same few types, as a robot has: each member's subtree has the shape of
// the first member's of its type, and holds its own values.
TEST(SymbolTree, MembersOfOneTypeGrowAlike) {
    Analysed analysed({{"main.mivra", {}, R"(Pose:
    xyz is Real: 0.0
    rpy is Real: 0.0
Box:
    origin is Pose
    size is Real: 1.0
Link:
    mass is Real: 1.0
    origin is Pose
    visual is Box
    collision is Box
Wide is Link:
    scale is Real: 2.0
Joint:
    origin is Pose
    parent is Link
    child is Link
B:
    w0 is Link
    w1 is Link
Holder is B:
    w1 becomes Wide
M is B:
    a0 is Link
    j0 is Joint
    a1 is Link:
        mass: 2.0
        visual.size: 3.0
    j1 is Joint:
        origin.xyz: 4.0
    j1.parent: a0
    j1.child: a1
    a2 is Link
    a2.collision.origin.rpy: 5.0
    j2 is Joint
    j2.parent.mass: 6.0
    j2.child: a2
    w0 becomes Wide
    w1 becomes Wide:
        scale: 7.0
    h0 is Holder
    h1 is Holder
    h1.w1.scale: 8.0
)"}});
    auto model = analysed.model("M");
    typeExpressions(analysed);
    auto tree = buildSymbolTree(analysed, model);
    TopologicalSort::sortForModelDeclaration(model, tree, analysed.reporter);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    std::vector<std::string> lines;
    dumpTree(*tree->findRoot(model), "", lines);
    // A holder's redeclared member grows inside the holder's own growth.
    const std::vector<std::vector<std::string>> alike{
        {"a0", "a1", "a2"}, {"j0", "j1", "j2"}, {"w0", "w1"}, {"h0", "h1"}};
    for (const auto& members : alike) {
        const auto first = memberLines(lines, members.front(), false);
        EXPECT_FALSE(first.empty());
        for (const auto& member : members) {
            EXPECT_EQ(memberLines(lines, member, false), first) << member;
        }
    }
    // The redeclared member holds what its new type adds before what its first type grew.
    EXPECT_EQ(memberLines(lines, "w0", false).size(), memberLines(lines, "a0", false).size() + 1);
    struct Valued {
        const char* member;
        size_t line;
        const char* text;
    };
    const Valued valued[] = {
        {"a0", 0, ".mass @8 = M.#.Link.mass"},
        {"a1", 0, ".mass @8 = M.#.mass"},
        {"a1", 8, ".visual.size @6 = M.#.visual.size"},
        {"a2", 8, ".visual.size @6 = M.#.Link.visual.Box.size"},
        {"a2", 12, ".collision.origin.rpy @3 = M.#.collision.origin.rpy"},
        {"j0", 1, ".origin.xyz @2 = M.#.Joint.origin.Pose.xyz"},
        {"j1", 1, ".origin.xyz @2 = M.#.origin.xyz"},
        {"j1", 3, ".parent @16 = M.#.parent"},
        {"j1", 4, ".parent.mass @8"},
        {"j2", 3, ".parent @16"},
        {"j2", 4, ".parent.mass @8 = M.#.parent.mass"},
        {"j2", 5, ".parent.origin @9"},
        {"w0", 0, ".scale @13 = M.#.Wide.scale"},
        {"w0", 1, ".mass @8 = M.B.#.Link.mass"},
        {"w1", 0, ".scale @13 = M.#.scale"},
        {"w1", 1, ".mass @8 = M.B.#.Link.mass"},
        {"h0", 0, ".w1 @22"},
        {"h0", 1, ".w1.scale @13 = M.#.Holder.w1.Wide.scale"},
        {"h1", 1, ".w1.scale @13 = M.#.w1.scale"},
        {"h1", 16, ".w0 @19"},
    };
    for (const auto& v : valued) {
        const auto member = memberLines(lines, v.member, true);
        ASSERT_LT(v.line, member.size()) << v.member;
        EXPECT_EQ(member[v.line], v.text) << v.member;
    }
    // Every valued variable of every member takes its place in the order once.
    const auto order = symbolTexts(model->getTopologicalSort());
    for (const char* text : {"M.a1.visual.size", "M.a2.visual.size", "M.j2.parent.mass",
                             "M.w1.scale", "M.w1.collision.origin.rpy"}) {
        EXPECT_EQ(std::count(order.begin(), order.end(), text), 1) << text;
    }
    // Links hold 9 values, a redeclared one 10; a joint holds 2 and its parent and child 9
    // each, or 1 when given whole.
    EXPECT_EQ(order.size(), 3 * 9 + (2 + 9 + 9) + (2 + 1 + 1) + (2 + 9 + 1) + 2 * 10 + 2 * 19);
}
