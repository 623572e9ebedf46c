// Expressions: precedence, suffixes, brackets across lines, first and last tokens, errors.
// Every value is written after "A:\n  v: ", so it starts at line 2, column 6.

#include <gtest/gtest.h>

#include <string>

#include "ParseHelpers.h"

using MivraTest::parse;

namespace {

// The two spaces, the "v", the colon and the space fill columns 1 to 5, and the positions in the
// span and error tables count on from there. In "1 + 23" the 23 starts at the fifth character, so
// it is expected at 2:10. A longer prefix would shift all of these positions.
const std::string kPrefix = "A:\n  v: ";

// The value of the model's only assignment, printed (with positions when `spans` is set).
std::string valueOf(const MivraTest::Parsed& parsed, bool spans = false) {
    const auto& members = parsed.document->getMembers();
    // Placeholder text is returned instead of indexing further, so a parse that lost the model, or
    // split the text into several document members, fails as a plain text mismatch and not as an
    // access past the end.
    if (members.size() != 1 || !members[0]->isModelDeclaration()) return "<no model>";
    const auto& body = members[0]->asModelDeclaration()->getMembers();
    // Only the first body member is looked at; members after it do not change the result.
    if (body.empty() || !body[0]->isVarAssignment()) return "<no assignment>";
    return MivraTest::TreePrinter(spans).expression(body[0]->asVarAssignment()->getValue());
}

struct ExpressionCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    const char* value;
    // Prefix notation, with the operator, `call` or `index` before its operands. "1 + 2 * 3" is
    // expected as "(+ 1 (* 2 3))": the product is the right operand of the sum. Grouping
    // parentheses leave no node, so "((a))" prints as "a".
    const char* tree;
};

// GoogleTest finds this overload through the argument's namespace. Without it, a case would be
// printed as the raw bytes of the struct.
void PrintTo(const ExpressionCase& c, std::ostream* os) { *os << c.name; }

class ExpressionTree : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(ExpressionTree, Shape) {
    const ExpressionCase& c = GetParam();
    // No line break follows the value, so these cases also cover an expression that ends together
    // with the text.
    auto parsed = parse(kPrefix + c.value);
    EXPECT_EQ(parsed.errors, "") << c.name;
    EXPECT_EQ(valueOf(parsed), c.tree) << c.name;
}

// clang-format off
const ExpressionCase kTrees[] = {
    {"product_binds_tighter", "1 + 2 * 3", "(+ 1 (* 2 3))"},
    {"product_first", "1 * 2 + 3", "(+ (* 1 2) 3)"},
    {"subtraction_groups_left", "1 - 2 - 3", "(- (- 1 2) 3)"},
    {"division_groups_left", "8 / 4 / 2", "(/ (/ 8 4) 2)"},
    {"unary_applies_to_factor", "-a * b", "(* (- a) b)"},
    {"unary_after_plus", "a + -b", "(+ a (- b))"},
    {"unary_after_minus", "a - -b", "(- a (- b))"},
    {"unary_after_times", "a * -b", "(* a (- b))"},
    {"unary_after_divide", "a / -b", "(/ a (- b))"},
    {"unary_nests", "- - a", "(- (- a))"},
    {"unary_over_suffixes", "-a.b(1)", "(- (call (. a b) 1))"},
    {"parentheses_group", "(1 + 2) * 3", "(* (+ 1 2) 3)"},
    {"nested_parentheses", "((a))", "a"},
    {"member_chain", "a.b.c", "(. (. a b) c)"},
    {"call", "f(x, y)", "(call f x y)"},
    {"call_without_arguments", "f()", "(call f)"},
    {"method_call", "a.b(1)", "(call (. a b) 1)"},
    {"call_of_call", "f(1)(2)", "(call (call f 1) 2)"},
    {"indexing", "a[0]", "(index a 0)"},
    {"indexing_twice", "a[1][i + 1]", "(index (index a 1) (+ i 1))"},
    {"mixed_suffixes", "f(x).y[2]", "(index (. (call f x) y) 2)"},
    {"array", "[1, 2, 3]", "[1, 2, 3]"},
    {"empty_array", "[]", "[]"},
    {"nested_arrays", "[[1], [], [a, b]]", "[[1], [], [a, b]]"},
    {"array_across_lines", "[1,\n    2\n    , 3]", "[1, 2, 3]"},
    {"call_arguments_across_lines", "f(1,\n    2)", "(call f 1 2)"},
    {"parenthesised_sum_across_lines", "(1 +\n    2)", "(+ 1 2)"},
    {"closing_paren_on_next_line_continues", "f(1,\n    2\n  ) * 2", "(* (call f 1 2) 2)"},
    {"literals", "[true, false, \"s\", 1e5, 1.5, .5, 3.]", "[true, false, \"s\", 1e5, 1.5, .5, 3.]"},
    {"triple_quoted_string_moves_line", "\"\"\"a\nb\nc\"\"\" + 1", "(+ \"\"\"a\nb\nc\"\"\" 1)"},
    {"array_of_calls", "[f(1), g.h(a[0])]", "[(call f 1), (call (. g h) (index a 0))]"},
    // An operand that looks complete is not, when what follows still applies to it.
    {"operator_on_next_line_inside_brackets", "[a\n    + b, c]", "[(+ a b), c]"},
    {"suffix_on_next_line_inside_call", "f(a\n    .b)", "(call f (. a b))"},
    {"suffix_after_multi_line_string", "\"\"\"a\nb\"\"\".c", "(. \"\"\"a\nb\"\"\" c)"},
    {"right_operand_with_suffix_and_product", "a + b.c * d", "(+ a (* (. b c) d))"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Parser, ExpressionTree, ::testing::ValuesIn(kTrees),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpanCase {
    const char* name;
    const char* value;
    // Each printed node is followed by <first-last>, the starting places of its first and last
    // tokens. The end is where the last token begins, not its last character: 23 at column 10
    // prints as <2:10-2:10>. Parentheses add no node but widen the one inside them, so "(2)" gives
    // 2<2:6-2:8>. A member name after a dot has no span of its own.
    const char* tree;
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class ExpressionSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ExpressionSpans, FirstAndLastTokens) {
    const SpanCase& c = GetParam();
    auto parsed = parse(kPrefix + c.value);
    EXPECT_EQ(parsed.errors, "") << c.name;
    // With `true` the printer adds the positions; the shape of the tree is printed as in the cases
    // above.
    EXPECT_EQ(valueOf(parsed, true), c.tree) << c.name;
}

// clang-format off
const SpanCase kSpans[] = {
    {"constant", "x", "x<2:6-2:6>"},
    {"sum", "1 + 23", "(+ 1<2:6-2:6> 23<2:10-2:10>)<2:6-2:10>"},
    {"parentheses_take_over_positions", "(1 + 2) * 3",
     "(* (+ 1<2:7-2:7> 2<2:11-2:11>)<2:6-2:12> 3<2:16-2:16>)<2:6-2:16>"},
    {"parenthesised_constant", "(2)", "2<2:6-2:8>"},
    {"unary", "-a", "(- a<2:7-2:7>)<2:6-2:7>"},
    {"suffixes", "f(x).y[2]",
     "(index (. (call f<2:6-2:6> x<2:8-2:8>)<2:6-2:9> y)<2:6-2:11> 2<2:13-2:13>)<2:6-2:14>"},
    {"array_brackets", "[1, 2]", "[1<2:7-2:7>, 2<2:10-2:10>]<2:6-2:11>"},
    {"call_across_lines", "f(1,\n    2)", "(call f<2:6-2:6> 1<2:8-2:8> 2<3:5-3:5>)<2:6-3:6>"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Parser, ExpressionSpans, ::testing::ValuesIn(kSpans),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    const char* value;
    // Code@line:column. An operand missing at the end of a line is placed right after the last
    // token: in "1 +" the plus is at column 8, so the error is at 2:9. A token that does not fit
    // is reported where it starts, as the second value of "1 2" at 2:8.
    const char* errors;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ExpressionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExpressionErrors, CodeAndPosition) {
    const ErrorCase& c = GetParam();
    // The next line must survive every failed expression.
    auto parsed = parse(kPrefix + c.value + "\n  w: 1\n");
    // The whole error text is compared, so a second error caused by the same broken expression
    // would fail the case too.
    EXPECT_EQ(parsed.errors, c.errors) << c.name;
    // The assignment to `v` is expected to vanish completely, since it has no type that could be
    // kept without a value, while `w` on the following line is still parsed.
    EXPECT_EQ(parsed.tree, "model A\n  w: 1\n") << c.name;
}

// clang-format off
const ErrorCase kErrors[] = {
    {"plus_at_line_end", "1 +", "10016@2:9"},
    {"times_at_line_end", "2 *", "10016@2:9"},
    {"minus_alone", "-", "10016@2:7"},
    {"comma_starting_line_in_call", "f(1\n    , 2)", "10016@2:9"},
    {"comma_before_closing_bracket", "[1, ]", "10016@2:10"},
    {"comma_before_closing_paren", "f(1, )", "10016@2:11"},
    {"dot_then_paren", "a.(1)", "10016@2:8"},
    {"dot_at_line_end", "a.", "10016@2:8"},
    {"two_numbers_in_index", "a[1 2]", "10007@2:10"},
    {"index_closed_on_next_line", "a[1\n    ]", "10016@2:9"},
    {"index_opened_at_line_end", "a[\n    1]", "10016@2:8"},
    {"keyword_is_as_value", "is", "10016@2:6"},
    {"keyword_fn_as_value", "fn", "10016@2:6"},
    {"closing_paren_as_value", ")", "10016@2:6"},
    {"unclosed_paren", "(1 + 2", "10016@2:12"},
    {"unclosed_array", "[1, 2", "10016@2:11"},
    {"unclosed_call", "f(1", "10016@2:9"},
    {"two_values", "1 2", "10016@2:8"},
    {"comma_in_parentheses", "(1, 2)", "10016@2:8"},
    {"empty_parentheses", "()", "10016@2:7"},
    {"at_string_then_value", "@\"a\" b", "10016@2:11"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Parser, ExpressionErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, OpenExpressionAtEndOfText) {
    // The end token on the expression's line cannot start an operand.
    auto parsed = parse(kPrefix + "1 +");
    // "1" is at column 6 and "+" at column 8, so the end token is at column 9, the same place that
    // "1 +" reports when a line break follows.
    EXPECT_EQ(parsed.errors, "10016@2:9");
}

TEST(Parser, BracketOnNextLineReportsAtExpressionLine) {
    // A token that cannot start an operand is reported on the expression's line, at its own
    // column, even when it stands on a later line inside brackets.
    auto parsed = parse(kPrefix + "[1,\n    ]\n  w: 1\n");
    EXPECT_EQ(parsed.errors, "10016@2:5");
}

TEST(Parser, AtStringValueBecomesResolvedString) {
    // The directory of the source id, "/m/b", is put in front of the path in the at-string.
    auto parsed = parse(kPrefix + "@\"meshes/a.obj\"", "/m/b/model.mivra");
    EXPECT_EQ(parsed.errors, "");
    const auto& body = parsed.document->getMembers()[0]->asModelDeclaration()->getMembers();
    auto constant = body[0]->asVarAssignment()->getValue()->asConstant();
    // An assertion that stops the test, because the lines below dereference the constant.
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant->getToken().type, Mivra::TokenType::String);
    // The lexeme is rebuilt with its quotes around the resolved path, while asString() gives the
    // path without them. The token type is a plain String, so nothing in the tree tells it from an
    // ordinary string literal.
    EXPECT_EQ(constant->getToken().lexeme, "\"/m/b/meshes/a.obj\"");
    EXPECT_EQ(constant->asString(), "/m/b/meshes/a.obj");
}

TEST(Parser, BinaryOperatorTokensAreKept) {
    auto parsed = parse(kPrefix + "a - b");
    const auto& body = parsed.document->getMembers()[0]->asModelDeclaration()->getMembers();
    auto difference = body[0]->asVarAssignment()->getValue()->asBinaryOp();
    ASSERT_TRUE(difference);
    // Printed trees show an operator without its position, so its place is checked here: "a" at
    // column 6, a space, then "-" at column 8.
    EXPECT_EQ(difference->getOperatorToken(), Mivra::Token(Mivra::TokenType::Minus, "-", 2, 8));
}

}  // namespace
