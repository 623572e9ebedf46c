// Expression typing: the types of literals, names, member accesses, calls, operators, array
// literals and indexes, and the errors raised where a value does not fit.

#include <gtest/gtest.h>

#include "LaterPassesSupport.h"

using namespace Mivra;
using namespace MivraTest;

namespace {

// The value of the first member assignment of model M with that target.
ExprPtr valueOf(Analysed& analysed, const std::string& model, const std::string& target) {
    auto assignment = Analysed::assignment(analysed.model(model), target);
    EXPECT_TRUE(assignment) << target;
    return assignment ? assignment->getValue() : nullptr;
}

std::string typeText(const ExprPtr& expression) {
    if (!expression) return "<no expression>";
    auto type = expression->getType();
    return type ? type->toString() : "<none>";
}

struct ErrorCase {
    const char* name;
    const char* text;
    std::vector<std::string> errors;
};

const ErrorCase kErrorCases[] = {
    {"unknown_name_only", "M:\n    x is Int: y\n", {"20002@2:15"}},
    {"real_into_int_only", "M:\n    x is Int: 1.5\n", {"20005@2:15"}},
    {"division_is_real", "M:\n    x is Int: 4 / 2\n", {"20005@2:15"}},
    {"int_with_real_is_real", "M:\n    x is Int: 1 + 2.0\n", {"20005@2:15"}},
    {"int_into_real", "M:\n    x is Real: 1 + 2\n", {}},
    {"bool_plus_int", "M:\n    x is Int: true + 1\n", {"20005@2:15"}},
    {"strings_add", "M:\n    x is String: \"a\" + \"b\"\n", {}},
    {"minus_bool", "M:\n    x is Bool: -true\n", {"20005@2:16"}},
    {"unary_of_unknown_is_silent", "M:\n    x is Real: -y\n", {"20002@2:17"}},
    {"own_and_inherited_variables",
     "B:\n    a is Real: 1.0\nM is B:\n    b is Real: a + c\n    c is Real: 2.0\n", {}},
    {"member_access_missing_member",
     "P:\n    v is Real: 1.0\nM:\n    p is P\n    x is Real: p.w\n", {"20004@5:18"}},
    {"member_access_on_real", "M:\n    r is Real: 1.0\n    x is Real: r.w\n", {"20004@3:18"}},
    {"static_and_member_calls",
     "Calc:\n    static fn twice(v: Real) -> Real\n    fn scale(v: Real) -> Real\n"
     "M:\n    c is Calc\n    a is Real: Calc.twice(1.0)\n    b is Real: c.scale(2)\n",
     {}},
    {"static_call_of_member_method",
     "Calc:\n    fn scale(v: Real) -> Real\nM:\n    a is Real: Calc.scale(1.0)\n", {"20003@4:21"}},
    {"static_call_of_missing_method",
     "Calc:\n    fn scale(v: Real) -> Real\nM:\n    a is Real: Calc.nope(1.0)\n", {"20003@4:21"}},
    {"object_call_of_missing_method",
     "Calc:\n    fn scale(v: Real) -> Real\nM:\n    c is Calc\n    a is Real: c.nope(1.0)\n",
     {"20004@5:18"}},
    {"call_of_missing_own_method", "M:\n    a is Real: nope(1.0)\n", {"20002@2:16"}},
    {"surplus_argument",
     "Calc:\n    static fn twice(v: Real) -> Real\nM:\n    a is Real: Calc.twice(1.0, 2.0)\n",
     {"20009@4:32"}},
    {"missing_argument_after_paren",
     "Calc:\n    static fn twice(v: Real) -> Real\nM:\n    a is Real: Calc.twice()\n",
     {"20009@4:27"}},
    {"missing_argument_after_last",
     "Calc:\n    static fn add(v: Real, w: Real) -> Real\nM:\n    a is Real: Calc.add(1.5)\n",
     {"20009@4:28"}},
    {"real_argument_for_int_parameter",
     "Calc:\n    static fn pick(i: Int) -> Real\nM:\n    a is Real: Calc.pick(1.5)\n",
     {"20005@4:26"}},
    {"call_of_number", "M:\n    a is Real: 1(2)\n", {"10016@2:16"}},
    {"indexing",
     "M:\n    xs is Real[]: [1.0, 2.0]\n    a is Real: xs[0]\n    b is Real: [1.0][0]\n"
     "    c is Real: xs[1.5]\n",
     {"20005@4:16", "20005@5:19"}},
    {"overloads_by_assignability",
     "V:\n    x is Real: 0.0\nW is V:\n    y is Real: 0.0\n"
     "operator +(a: V, b: V) -> V\noperator *(a: V, b: Real) -> V\n"
     "M:\n    v is V\n    w is W\n    s is V: v + w\n    t is V: w * 2\n    u is V: v * v\n"
     "    n is V: -v\n",
     {"20005@12:13", "20005@13:13"}},
    // The base's members are typed once on their own and once inside M: an indexing error
    // (which invalidates nothing) shows twice, an unknown name (which does) once.
    {"base_members_typed_again",
     "B:\n    k is Real: [1.0][0]\n    u is Real: nothing\nM is B:\n    z is Real: 1.0\n",
     {"20005@2:16", "20002@3:16", "20005@2:16"}},
    // Bases without a body in between change nothing: B's body is typed in each extension.
    {"base_members_typed_again_through_bodyless_bases",
     "B:\n    k is Real: [1.0][0]\nC is B\nD is C\nM is D:\n    z is Real: 1.0\n",
     {"20005@2:16", "20005@2:16", "20005@2:16", "20005@2:16"}},
    {"document_level_unknown_name", "x is Real: y\n", {"20002@1:12"}},
    // A static method without result leaves the call untyped; it is not looked up again as
    // a method of an object named Calc.
    {"static_method_without_result",
     "Calc:\n    static fn touch(v: Real)\nM:\n    a is Real: Calc.touch(1.0)\n", {}},
    // Initializer values are written in the outer body and see its names, not the inner model's.
    {"initializer_value_reads_outer_body",
     "E:\n    power is Real\nM:\n    rate is Real: 2.0\n    e is E:\n        power: rate\n", {}},
    {"initializer_value_does_not_see_inner_model",
     "E:\n    power is Real\n    torque is Real: 1.0\nM:\n    e is E:\n        power: torque\n",
     {"20002@6:16"}},
    {"own_method_through_this_and_bare",
     "M:\n    fn f(v: Real) -> Real\n    a is Real: this.f(1.0)\n    b is Real: f(2)\n", {}},
    {"inherited_method_through_object_and_bare",
     "B:\n    fn f(v: Real) -> Real\nD is B:\n    x is Real: 1.0\nM is B:\n    c is D\n"
     "    a is Real: c.f(1.0)\n    b is Real: f(2)\n",
     {}},
    {"object_call_missing_argument",
     "C:\n    fn f(v: Real) -> Real\nM:\n    c is C\n    a is Real: c.f()\n", {"20009@5:20"}},
    {"missing_argument_after_string",
     "C:\n    static fn f(s: String, t: String) -> Real\nM:\n    a is Real: C.f(\"ab\")\n",
     {"20009@4:24"}},
    // The arguments of a call rejected for its arity are not typed: no 20002 for y.
    {"arguments_of_rejected_call_untyped",
     "Calc:\n    static fn twice(v: Real) -> Real\nM:\n    a is Real: Calc.twice(1.0, y)\n",
     {"20009@4:32"}},
    {"member_of_call_result",
     "V:\n    x is Real: 0.0\nC:\n    fn f(v: Real) -> V\nM:\n    c is C\n"
     "    a is Real: c.f(1.0).x\n    b is Real: c.f(1.0).y\n",
     {"20004@8:25"}},
    {"member_access_naming_a_method",
     "P:\n    fn f(v: Real) -> Real\nM:\n    p is P\n    a is Real: p.f\n", {"20004@5:18"}},
    {"const_model_identifier_is_the_model",
     "const G:\n    g is Real: 1.0\nM:\n    a is G: G\n    b is Real: G\n", {"20005@5:16"}},
    {"call_of_string", "M:\n    a is Real: \"s\"(2)\n", {"10016@2:16"}},
    {"call_of_parenthesised_sum", "M:\n    b is Real: 1.0\n    a is Real: (b + 1.0)(2)\n",
     {"10016@3:16"}},
    {"call_of_indexing", "M:\n    xs is Real[]: [1.0]\n    a is Real: xs[0](2)\n", {"10016@3:16"}},
    {"call_of_call", "M:\n    fn f(v: Real) -> Real\n    a is Real: f(1)(2)\n", {"10016@3:16"}},
    {"unknown_index", "M:\n    xs is Real[]: [1.0]\n    a is Real: xs[k]\n", {"20002@3:19"}},
    {"unknown_indexed_name", "M:\n    a is Real: ys[0]\n", {"20002@2:16"}},
    {"array_literals_into_declared_arrays",
     "M:\n    e is Real[]: []\n    i is Real[]: [1, 2]\n    r is Int[]: [1.5]\n", {"20005@4:17"}},
    // Every error that invalidates is reported once, however many models extend the base.
    {"base_errors_once_for_every_extension",
     "C:\n    static fn f(v: Real) -> Real\n    fn g(v: Int) -> Real\nB:\n    c is C\n"
     "    a is Real: C.f()\n    b is Real: c.g(1.5)\n    d is Int: 2.5\n    e is Real: c.h(1)\n"
     "    k is Real: -\"s\"\n    l is Real: \"s\" + 1\n    m is Real: c.z\n"
     "M is B:\n    z is Real: 1.0\nN is B:\n    y is Real: 1.0\n",
     {"20009@6:20", "20005@7:20", "20005@8:15", "20004@9:18", "20005@10:16", "20005@11:16",
      "20004@12:18"}},
};

class TypingErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TypingErrors, ReportsExactly) {
    const ErrorCase& c = GetParam();
    Analysed analysed({{"main.mivra", {}, c.text}});
    ASSERT_EQ(analysed.errors(), std::vector<std::string>{}) << "errors before typing";
    typeExpressions(analysed);
    EXPECT_EQ(analysed.errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypingErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Typing, LiteralsAndArithmetic) {
    Analysed analysed({{"main.mivra", {}, R"(M:
    a is Int: 1
    b is Real: 1.0
    c is Real: 1e3
    d is Real: 2E-1
    e is Bool: true
    f is String: "s"
    g is String: """t"""
    h is Real: 1 / 2
    i is Real: 2.0 * 1
    j is Int: 1 + 2
    k is Int: -3
    l is Real[]: [1.0, 2.0]
    m is Real: l[1]
)"}});
    typeExpressions(analysed);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    const std::pair<const char*, const char*> expected[] = {
        {"a", "Int"},  {"b", "Real"},   {"c", "Real"},   {"d", "Real"}, {"e", "Bool"},
        {"f", "String"}, {"g", "String"}, {"h", "Real"}, {"i", "Real"}, {"j", "Int"},
        {"k", "Int"},  {"m", "Real"},
    };
    for (const auto& [target, type] : expected) {
        EXPECT_EQ(typeText(valueOf(analysed, "M", target)), type) << target;
    }
    auto literal = valueOf(analysed, "M", "l");
    ASSERT_TRUE(literal && literal->getType() && literal->getType()->isArrayType());
    EXPECT_TRUE(literal->getType()->asArrayType()->isAnonymousArray());
}

TEST(Typing, BindsMethodsMembersAndOverloads) {
    Analysed analysed({{"main.mivra", {}, R"(V:
    x is Real: 0.0
W is V:
    y is Real: 0.0
operator *(a: V, b: Real) -> V
operator *(a: W, b: W) -> W
Calc:
    static fn twice(v: Real) -> Real
    fn scale(v: Real) -> V
M:
    c is Calc
    w is W
    a is Real: Calc.twice(1.0)
    b is V: c.scale(2.0)
    p is Real: w.x
    q is V: w * w
)"}});
    typeExpressions(analysed);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
    auto calc = analysed.model("Calc");

    auto staticCall = valueOf(analysed, "M", "a")->asCall();
    ASSERT_TRUE(staticCall);
    EXPECT_EQ(staticCall->getMethod()->getName(), "twice");
    EXPECT_EQ(staticCall->getMethod()->getOwningModel(), calc);
    // The dotted receiver of a static call is typed with the method itself.
    EXPECT_EQ(staticCall->getReceiver()->getType(), TypePtr(staticCall->getMethod()));

    auto objectCall = valueOf(analysed, "M", "b")->asCall();
    ASSERT_TRUE(objectCall);
    EXPECT_EQ(objectCall->getMethod()->getName(), "scale");
    EXPECT_EQ(objectCall->getType(), TypePtr(analysed.model("V")));

    auto access = valueOf(analysed, "M", "p")->asMemberAccess();
    ASSERT_TRUE(access);
    EXPECT_EQ(access->getMember(), NodePtr(Analysed::assignment(analysed.model("V"), "x")));
    EXPECT_EQ(typeText(access), "Real");

    // The first overload that accepts the operands wins: W is assignable to V, 2.0 is not W.
    auto product = valueOf(analysed, "M", "q")->asBinaryOp();
    ASSERT_TRUE(product && product->getOverloadedOperator());
    EXPECT_EQ(product->getOverloadedOperator()->getParameters()[1]->getType(),
              TypePtr(analysed.model("W")));
}

TEST(Typing, ThisAndConstModelsAndDocumentLevelNames) {
    Analysed analysed({{"main.mivra", {}, R"(const Gravity:
    g is Real: 9.81
limit is Real: 3.0
P:
    v is Real: 1.0
M:
    me is M2: this
    a is Real: Gravity.g
    b is Real: limit * 2
    c is P
    d is Real: c.v
M2:
    z is Real: 1.0
)"}});
    typeExpressions(analysed);
    // `this` in M is M, which is no M2.
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{"20005@7:15"});
    EXPECT_EQ(typeText(valueOf(analysed, "M", "me")), "M");
    EXPECT_EQ(typeText(valueOf(analysed, "M", "a")), "Real");
    EXPECT_EQ(typeText(valueOf(analysed, "M", "b")), "Real");
    EXPECT_EQ(typeText(valueOf(analysed, "M", "d")), "Real");
}

TEST(Typing, InvalidValueInvalidatesOnlyUndeclaredTargets) {
    Analysed analysed({{"main.mivra", {}, R"(P:
    v is Int
M:
    p is P
    x is Int: 1.5
    p.v: 2.5
)"}});
    typeExpressions(analysed);
    EXPECT_EQ(analysed.errors(), (std::vector<std::string>{"20005@5:15", "20005@6:10"}));
    auto m = analysed.model("M");
    EXPECT_TRUE(Analysed::assignment(m, "x")->isValid());
    EXPECT_FALSE(Analysed::assignment(m, "x")->getValue()->isValid());
    EXPECT_FALSE(Analysed::assignment(m, "p.v")->isValid());
}

TEST(Typing, QuietBaseIsNotTypedAgainInEachExtension) {
    // Typing B's wide literal again in each of 2,000 extensions would pass the budget of typing
    // bases again (and end in 30004): it reports and changes nothing after its first typing, so
    // the extensions step over it, wherever B stands and however it was typed first (on its
    // own from the top of its document, or as the base of the first extension).
    std::string wide = "0";
    for (int i = 0; i < 10000; ++i) wide += ", 0";
    const std::string base = "B:\n    w is Int[]: [" + wide + "]\n";
    std::string extensions;
    for (int i = 1; i <= 2000; ++i) {
        const std::string n = std::to_string(i);
        extensions += "M" + n + " is B:\n    m" + n + " is Int: " + n + "\n";
    }
    const struct {
        const char* name;
        std::vector<Source> documents;
    } cases[] = {
        {"base_first", {{"main.mivra", {}, base + extensions}}},
        {"base_last", {{"main.mivra", {}, extensions + base}}},
        {"base_in_an_earlier_document", {{"base.mivra", {}, base}, {"main.mivra", {}, extensions}}},
    };
    for (const auto& c : cases) {
        Analysed analysed(c.documents);
        ASSERT_EQ(analysed.errors(), std::vector<std::string>{}) << c.name;
        typeExpressions(analysed);
        EXPECT_EQ(analysed.errors(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(typeText(valueOf(analysed, "M2000", "m2000")), "Int") << c.name;
    }
}

TEST(Typing, BaseCycleEndsTheDescent) {
    // The declaration pass binds a cycle of bases as written (or cuts it); typing must end.
    Analysed analysed({{"main.mivra", {}, "A is B:\n    x is Real: 1.0\nB is A:\n    y is Real: x\n"}});
    typeExpressions(analysed);
    SUCCEED();
}

}  // namespace
