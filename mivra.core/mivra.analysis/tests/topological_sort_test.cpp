// The dependency order stored on a picked model: values after what they read, cycles reported
// and listed last, const models in value paths reported, empty-typed variables first.

#include <gtest/gtest.h>

#include <string>

#include "LaterPassesSupport.h"

using namespace Mivra;
using namespace MivraTest;

namespace {

struct OrderCase {
    const char* name;
    const char* text;
    std::vector<std::string> order;  // symbol texts, "!" for invalid
    std::vector<std::string> errors;
};

const OrderCase kOrderCases[] = {
    // Both ready at once: the one pushed last is taken first.
    {"independent_values", "M:\n    a is Int: 1\n    b is Int: 2\n", {"M.b", "M.a"}, {}},
    {"reader_written_first", "M:\n    b is Int: a + 1\n    a is Int: 1\n", {"M.a", "M.b"}, {}},
    {"chain_through_objects",
     "E:\n    p is Real: 1.0\n    q is Real: p * 2.0\nM:\n    e is E\n    x is Real: e.q + 1.0\n",
     {"M.e.p", "M.e.q", "M.x"}, {}},
    {"reading_a_whole_object",
     "E:\n    p is Real: 1.0\nM:\n    x is Real: 0.0 + y\n    e is E\n    y is Real: e.p\n",
     {"M.e.p", "M.y", "M.x"}, {}},
    {"whole_object_value_before_member_value",
     "E:\n    power is Real\nM:\n    other is E:\n        power: 1.0\n    engine is E\n"
     "    engine.power: 5.0\n    engine: other\n",
     {"M.other.power", "M.engine", "M.engine.power"}, {}},
    {"static_call_reads_only_its_arguments",
     "Calc:\n    static fn twice(v: Real) -> Real\nM:\n    a is Real: Calc.twice(z)\n"
     "    z is Real: 1.0\n",
     {"M.z", "M.a"}, {}},
    {"self_reference", "M:\n    x is Int: x + 1\n    y is Int: 2\n", {"M.y", "M.x!"},
     {"20008@1:1"}},
    {"mutual_reference_and_dependants",
     "M:\n    x is Int: y + 1\n    y is Int: x + 1\n    z is Int: y\n    w is Int: 1\n",
     {"M.w", "M.x!", "M.y!", "M.z!"}, {"20008@1:1"}},
    {"const_model_in_value_path",
     "const C:\n    y is Real: 1.0\nM:\n    c is C:\n        y: 3.0\n",
     {"M.c.y", "C.y"}, {"20012@5:9"}},
    // Each path through the const member is reported, also beside one through another member.
    {"const_model_in_several_value_paths",
     "const C:\n    y is Real: 1.0\n    z is Real: 2.0\nE:\n    p is Real: 0.0\nM:\n"
     "    c is C:\n        y: 3.0\n        z: 4.0\n    e is E\n",
     {"M.e.p", "M.c.z", "M.c.y", "C.z", "C.y"}, {"20012@8:9", "20012@9:9"}},
    {"empty_types_first",
     "Marker:\n    .tag: 1\nM:\n    a is Int: 1\n    m is Marker\n", {"M.m", "M.a"}, {}},
    {"nothing_to_order", "M:\n    .doc: \"no values\"\n", {}, {}},
    // Nothing is valued under this.engine.power (the object has a value as a whole): the
    // shorter chain this.engine is read.
    {"member_of_whole_object_value_reads_the_object",
     "E:\n    power is Real\nM:\n    other is E:\n        power: 1.0\n"
     "    x is Real: this.engine.power + 1.0\n    engine is E\n    engine: other\n",
     {"M.other.power", "M.engine", "M.x"}, {}},
    {"initializer_reads_outer_value",
     "E:\n    p is Real\n    q is Real\nM:\n    r is Real: 1.0\n    e is E:\n        p: r\n"
     "        q: 2.0\n",
     {"M.e.q", "M.r", "M.e.p"}, {}},
    {"this_member_in_inner_model",
     "E:\n    p is Real: 1.0\n    q is Real: this.p + 1.0\nM:\n    e is E\n", {"M.e.p", "M.e.q"}, {}},
    {"object_call_reads_the_object",
     "C:\n    k is Real: 1.0\n    fn f(v: Real) -> Real\nM:\n    x is Real: c.f(1.0)\n    c is C\n",
     {"M.c.k", "M.x"}, {}},
    {"base_value_reads_derived_value",
     "B:\n    x is Real: y + 1.0\n    y is Real: 1.0\nM is B:\n    y: 5.0\n", {"M.y", "M.x"}, {}},
    // A const-typed variable without value reads the shared instance: no path runs through it.
    {"const_typed_variable_reads_shared_instance", "const C:\n    y is Real: 1.0\nM:\n    c is C\n",
     {"C.y", "M.c"}, {}},
};

class DependencyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DependencyOrder, StoresTheOrderOnTheModel) {
    const OrderCase& c = GetParam();
    Analysed analysed({{"main.mivra", {}, c.text}});
    ASSERT_EQ(analysed.errors(), std::vector<std::string>{}) << "errors before typing";
    auto model = analyseAndSort(analysed, "M");
    ASSERT_TRUE(model);
    EXPECT_EQ(symbolTexts(model->getTopologicalSort()), c.order);
    EXPECT_EQ(analysed.errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, DependencyOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DependencyOrder, CycleErrorNamesModelAndEveryUnplacedPath) {
    Analysed analysed({{"main.mivra", {"Lib"}, "\nM:\n    x is Int: y + 1\n    y is Int: x + 1\n"}});
    analyseAndSort(analysed, "M");
    EXPECT_EQ(analysed.errorsWithSource(), std::vector<std::string>{"20008@2:1@main.mivra"});
    auto cycle = analysed.reporter->getErrors()[0]->asCycleFoundError();
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle->getModelName(), "M");
    EXPECT_EQ(cycle->getCyclicNodesAsString(), "Lib.M.x, Lib.M.y");
}

TEST(DependencyOrder, OrdersConstModelsAndDocumentLevelValuesToo) {
    Analysed analysed({{"main.mivra", {}, R"(const G:
    g is Real: 9.81
    h is Real: g * 2.0
scale is Real: 2.0
M:
    w is Real: G.h
)"}});
    auto model = analyseAndSort(analysed, "M");
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    auto order = symbolTexts(model->getTopologicalSort());
    ASSERT_EQ(order.size(), 4u);
    auto position = [&](const std::string& text) {
        return std::find(order.begin(), order.end(), text) - order.begin();
    };
    EXPECT_LT(position("G.g"), position("G.h"));
    EXPECT_LT(position("G.h"), position("M.w"));
    EXPECT_LT(position("scale"), 4);
}

TEST(DependencyOrder, SortingAgainReplacesTheList) {
    Analysed analysed({{"main.mivra", {}, "M:\n    a is Int: 1\n"}});
    auto model = analyseAndSort(analysed, "M");
    auto tree = analysed.context->getSymbolTree();
    TopologicalSort::sortForModelDeclaration(model, tree, analysed.reporter);
    EXPECT_EQ(symbolTexts(model->getTopologicalSort()), std::vector<std::string>{"M.a"});
}

// A dependency chain far longer than any call stack could follow one call per link.
TEST(DependencyOrder, LongChainNeedsNoDeepCallStack) {
    const int length = 100000;
    std::string text = "M:\n    v0 is Int: 0\n";
    // Written in reverse so that every value reads one written after it.
    for (int i = length - 1; i >= 1; --i) {
        text += "    v" + std::to_string(i) + " is Int: v" + std::to_string(i - 1) + " + 1\n";
    }
    // The member searches of the binding passes scan a model's members; the tree and the sort
    // are what this test is about, so only the passes they need run first.
    Analysed analysed({{"main.mivra", {}, text}}, Stage::Declarations);
    auto model = analysed.model("M");
    auto tree = buildSymbolTree(analysed, model);
    TopologicalSort::sortForModelDeclaration(model, tree, analysed.reporter);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    auto order = model->getTopologicalSort();
    ASSERT_EQ(order.size(), static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        ASSERT_EQ(order[i]->toSymbolString(), "M.v" + std::to_string(i));
        ASSERT_TRUE(order[i]->isValid());
    }
}

}  // namespace
