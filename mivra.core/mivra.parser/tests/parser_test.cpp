// Documents, model bodies and their errors: input text -> tree text and code@line:column.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "ParseHelpers.h"
#include "mivra/Lexer.h"
#include "mivra/Parser.h"

using MivraTest::parse;

namespace {

// One whole text with everything that parsing it should give. The tree and the errors are separate
// expectations, because a faulty text still yields a document: "A becomes B" gives one error and
// also the model A.
struct DocumentCase {
    const char* name;
    // The final line break is part of the case. "A\n" is a complete model, while "A" at the very
    // end of the text still gives the model but also reports 10014@1:2, the column after the name.
    const char* text;
    // One line per member, with annotations marked by "@" and initializer blocks in braces. A
    // typed name with a block prints as a model, as in "model x is T", but an array type keeps it
    // a variable: "x is T[]: {a: 1}".
    const char* tree;
    // Codes with their places, separated by spaces and in reading order; an empty text means that
    // no error is expected. Equal errors are not merged: an import whose path is on the next line
    // lists 10007@2:1 twice.
    const char* errors;
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class DocumentGolden : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentGolden, TreeAndErrors) {
    const DocumentCase& c = GetParam();
    auto parsed = parse(c.text);
    // Some codes point one column further than the end of the last token. In "  x is Real:" the
    // colon is at column 12 and 10011 is expected at 2:14, where a value would start after one
    // space. An annotation without a value gets 10016 directly behind its colon instead: "  .a:"
    // has the colon at column 5 and the error at 2:6.
    EXPECT_EQ(parsed.errors, c.errors) << c.name;
    // The tree shows how much a fault costs. A typed name whose value is broken stays without the
    // value, so "x is Real: 1 +" leaves "x is Real", while the untyped "x: 1 +" is dropped. More
    // deeply indented lines below a rejected line go with it: after "x: 1 2" the line "more" gives
    // no second error, and "y: 2" is read normally.
    EXPECT_EQ(parsed.tree, c.tree) << c.name;
}

// clang-format off
const DocumentCase kDocumentCases[] = {
    // Examples worked out for the issue.
    {"name_then_number_keeps_next_line", "A:\n  x 5\n  y is Real: 1",
     "model A\n  y is Real: 1\n", "10012@2:5"},
    {"colon_without_value_keeps_typed_line", "A:\n  x is Real:\n  y is Real: 1",
     "model A\n  x is Real\n  y is Real: 1\n", "10011@2:14"},
    {"header_without_body", "A:\n", "", "10003@2:1"},
    {"array_base_without_colon", "A is B[]", "", "10015@1:9"},
    {"becomes_at_document_level", "A becomes B", "model A\n", "10007@1:3"},
    {"const_document_variable", "const x is Real: 1\nA:\n  y is Real: 2",
     "model A\n  y is Real: 2\n", "10020@1:1"},
    {"overload_of_identifier", "operator x(a: Real) -> Real", "", "10018@1:10"},
    {"sum_open_at_line_end", "A:\n  x is Real: 1 +\n  y is Real: 2",
     "model A\n  x is Real\n  y is Real: 2\n", "10016@2:17"},

    // Documents and their members.
    {"empty_text", "", "", ""},
    {"name_alone", "A\n", "model A\n", ""},
    {"const_name_alone", "const A\n", "model const A\n", ""},
    {"name_alone_at_end_of_text", "A", "model A\n", "10014@1:2"},
    {"name_then_number", "A 5\nB\n", "model A\nmodel B\n", "10007@1:3"},
    {"base_without_body", "A is B\n", "model A is B\n", ""},
    {"base_then_identifier", "A is B C\n", "model A is B\nmodel C\n", "10006@1:8"},
    {"external_base_with_body", "A is external B.C:\n  x: 1\n",
     "model A is external B.C\n  x: 1\n", ""},
    {"const_model_with_base_and_body", "const A is B:\n  x: 1\n",
     "model const A is B\n  x: 1\n", ""},
    {"is_without_type", "A is\nB\n", "model A\nmodel B\n", "10010@1:6"},
    {"is_with_broken_path", "A is B.\n  x: 1\nC\n", "model A\nmodel C\n", "10005@1:8"},
    {"is_with_open_bracket", "A is B[x\nC\n", "model A\nmodel C\n", "10007@1:8"},
    {"const_alone_on_line", "const\nA\n", "model A\n", "10020@1:1"},
    {"const_then_number", "const 5\nA\n", "model A\n", "10007@1:7"},
    {"document_line_starting_with_number", "5 x\n  y\nA\n", "model A\n", "10007@1:1"},
    {"document_variable", "x is Real: 1 + 2\n", "x is Real: (+ 1 2)\n", ""},
    {"document_variable_two_values", "x is Real: 1 2\nA\n", "x is Real\nmodel A\n", "10016@1:14"},
    {"document_variable_broken_value", "x is Real: 1 +\nA\n", "x is Real\nmodel A\n",
     "10016@1:15"},
    {"document_variable_without_value", "x is Real[]:\nA\n", "x is Real[]\nmodel A\n",
     "10011@1:14"},
    {"document_variable_block", "x is T:\n  a: 1\n  b.c: 2\n", "model x is T\n  a: 1\n  b.c: 2\n", ""},
    {"document_array_variable_block", "x is T[]:\n  a: 1\n", "x is T[]: {a: 1}\n", ""},
    {"document_external_variable", "x is external Real: 2\n", "x is Real: 2\n", ""},
    {"const_array_variable_spares_next_member", "const x is T[]:\nA\n", "model A\n",
     "10020@1:1"},
    {"indented_member", "  A\n", "model A\n", "10006@1:3"},
    {"indented_model_body_deeper_than_name", "  A:\n    x: 1\n", "model A\n  x: 1\n",
     "10006@1:3"},
    {"header_then_column_one_line", "A:\nB:\n  x: 1\n", "model B\n  x: 1\n", "10003@2:1"},
    {"header_then_same_line_value", "A: 5\n  x: 1\nB\n", "model B\n", "10003@1:4"},
    {"header_then_indented_end", "A:\n  ", "model A\n", "10002@2:3"},

    // Imports.
    {"import_plain", "import \"a.obj\"\n", "import \"a.obj\"\n", ""},
    {"import_as", "import \"m.urdf\" as Robots.Arm\n", "import \"m.urdf\" as Robots.Arm\n", ""},
    {"import_annotations", "import \"m.urdf\" as Arm:\n  .fixed: true\n    .scale: -2\nA\n",
     "import \"m.urdf\" as Arm\n  @fixed: true\n  @scale: (- 2)\nmodel A\n", ""},
    {"import_bad_annotation_skipped",
     "import \"m\":\n  .a: x\n  .b: 1\n",
     "import \"m\"\n  @b: 1\n", "10019@2:7"},
    {"import_indented", "  import \"a\"\n", "import \"a\"\n", "10006@1:3"},
    {"import_without_path", "import a\n  b\nA\n", "model A\n", "10007@1:8"},
    {"import_path_on_next_line", "import\n\"a\"\n", "", "10007@2:1 10007@2:1"},
    {"import_as_at_line_end", "import \"x\" as\nA\n", "model A\n", "10005@1:15"},
    {"import_as_broken_path", "import \"x\" as a.\nA\n", "model A\n", "10005@1:17"},
    {"import_then_identifier", "import \"x\" B\n", "import \"x\"\nmodel B\n", "10006@1:12"},

    // Operator overloads.
    {"overload", "operator *(a: Vec3, b: Real) -> Vec3\n",
     "operator * (a: Vec3, b: Real) -> Vec3\n", ""},
    {"overload_without_arrow", "operator -(a: Vec3)\n", "operator - (a: Vec3)\n", ""},
    {"overload_trailing_comma", "operator /(a: A, b: B[],)\n", "operator / (a: A, b: B[])\n", ""},
    {"overload_arrow_on_next_line", "operator +(a: V, b: V)\n-> V\n",
     "operator + (a: V, b: V) -> V\n", ""},
    {"overload_keyword_alone", "operator\nA\n", "model A\n", "10018@1:10"},
    {"overload_without_paren", "operator + a\nA\n", "model A\n", "10007@1:11"},
    {"overload_line_ends_after_type", "operator +(a: Real\nA\n", "model A\n", "10008@1:19"},
    {"overload_text_ends_after_type", "operator +(a: Real", "", "10014@1:19"},
    {"overload_identifier_after_type", "operator +(a: Real b: Real)\n", "", "10007@1:20"},
    {"overload_arrow_without_type", "operator +(a: R) ->\nA\n", "model A\n", "10009@1:22"},
    {"overload_parameter_number", "operator +(5: R)\n", "", "10005@1:12"},
    {"overload_parameter_without_colon", "operator +(a R)\n", "", "10015@1:13"},
    {"overload_parameter_without_type", "operator +(a:)\n", "", "10013@1:14"},
    {"overload_parameters_continue_next_line", "operator +(a: R,\n  b: R)\n", "",
     "10008@1:17"},

    // Model bodies.
    {"body_members", "A:\n  .color: \"red\"\n  x is Real: 1\n  x becomes Int\n  a.b.c: 2\n",
     "model A\n  @color: \"red\"\n  x is Real: 1\n  x becomes Int\n  a.b.c: 2\n", ""},
    {"body_dotted_target_alone", "A:\n  a.b\n  y is Real: 1\n", "model A\n  y is Real: 1\n",
     "10008@2:6"},
    {"body_name_alone", "A:\n  x\n  y is Real: 1\n", "model A\n  y is Real: 1\n", "10012@2:5"},
    {"body_target_alone_last_line", "A:\n  a.b\n", "model A\n", "10014@2:6"},
    {"body_target_alone_at_end_of_text", "A:\n  a.b", "model A\n", "10014@2:6"},
    {"body_typed_target_at_end_of_text", "A:\n  x is Real", "model A\n  x is Real\n", ""},
    {"body_untyped_broken_value", "A:\n  x: 1 +\n  y: 2\n", "model A\n  y: 2\n", "10016@2:9"},
    {"body_block_starting_with_number", "A:\n  x:\n    5\n    q: 1\n  y: 1\n",
     "model A\n  y: 1\n", "10011@2:6"},
    {"body_is_without_type", "A:\n  x is\n  y: 1\n", "model A\n  y: 1\n", "10013@2:8"},
    {"body_becomes_without_type", "A:\n  x becomes: 1\n", "model A\n", "10013@2:13"},
    {"body_token_after_type", "A:\n  x is Real 5\n", "model A\n", "10007@2:13"},
    {"body_open_array_type", "A:\n  x is Real[\n", "model A\n", "10007@3:1"},
    {"body_broken_target", "A:\n  a.\n  b: 1\n", "model A\n  b: 1\n", "10005@2:5"},
    {"body_value_then_token", "A:\n  x: 1 2\n    more\n  y: 2\n", "model A\n  y: 2\n",
     "10016@2:8"},
    {"body_const_line", "A:\n  const x: 1\n    y\n  z: 2\n", "model A\n  z: 2\n", "10007@2:3"},
    {"body_import_line", "A:\n  import \"x\"\n  z: 2\n", "model A\n  z: 2\n", "10007@2:3"},
    {"body_ends_at_column_one", "A:\n  x: 1\nB:\n  y: 2\n", "model A\n  x: 1\nmodel B\n  y: 2\n",
     ""},
    {"body_deeper_lines_are_one_block", "A:\n  x: 1\n    y: 2\n", "model A\n  x: 1\n  y: 2\n",
     ""},

    // Annotations.
    {"annotation_literals",
     "A:\n  .a: -1\n  .b: \"s\"\n  .c: (2)\n  .d: true\n  .e: \"\"\"t\"\"\"\n  .f: 1.5e3\n",
     "model A\n  @a: (- 1)\n  @b: \"s\"\n  @c: 2\n  @d: true\n  @e: \"\"\"t\"\"\"\n  @f: 1.5e3\n", ""},
    {"annotation_non_literals",
     "A:\n  .e: x\n  .f: -x\n  .g: 1 + 2\n  .h: [1]\n  .i: f(1)\n  .j: --1\n",
     "model A\n", "10019@2:7 10019@3:7 10019@4:7 10019@5:7 10019@6:7 10019@7:7"},
    {"annotation_without_colon", "A:\n  .h 5\n  x: 1\n", "model A\n  x: 1\n", "10015@2:5"},
    {"annotation_spaced_dot", "A:\n  . x: 1\n", "model A\n  @x: 1\n", ""},
    {"annotation_dot_at_line_end", "A:\n  .\n  x: 1\n", "model A\n  x: 1\n", "10005@2:4"},
    {"annotation_dot_then_number", "A:\n  . 5\n", "model A\n", "10007@2:3"},
    {"annotation_two_values", "A:\n  .a: 1 2\n", "model A\n", "10016@2:9"},
    {"annotation_missing_value", "A:\n  .a:\n  x: 1\n", "model A\n  x: 1\n", "10016@2:6"},

    // Methods.
    {"methods",
     "A:\n  fn f()\n  static fn g(a: Real, b: Real[],) -> Vec3[]\n  fn h(p: M.N)\n    -> R\n",
     "model A\n  fn f()\n  fn static g(a: Real, b: Real[]) -> Vec3[]\n  fn h(p: M.N) -> R\n", ""},
    {"static_at_line_end", "A:\n  static\n  fn f()\n", "model A\n  fn f()\n", "10008@2:9"},
    {"static_fn_at_line_end", "A:\n  static fn\n", "model A\n", "10005@2:13"},
    {"static_then_identifier", "A:\n  static x\n", "model A\n", "10007@2:10"},
    {"fn_without_paren", "A:\n  fn f\n  fn g()\n", "model A\n  fn g()\n", "10007@2:7"},
    {"fn_line_ends_in_parameters", "A:\n  fn f(a: R\n", "model A\n", "10008@2:12"},
    {"fn_text_ends_in_parameters", "A:\n  fn f(a: R", "model A\n", "10014@2:12"},
    {"fn_token_after_parameters", "A:\n  fn f(a: R x)\n", "model A\n", "10007@2:13"},
    {"fn_arrow_without_type", "A:\n  fn f() -> 5\n", "model A\n", "10009@2:14"},

    // Initializer blocks.
    {"initializer_nested_three_levels",
     "A:\n  a:\n    b:\n      c:\n        d: 1\n      e: 2\n  f: 3\n",
     "model A\n  a: {b: {c: {d: 1}; e: 2}}\n  f: 3\n", ""},
    {"initializer_line_not_identifier", "A:\n  a:\n    b: 1\n    5\n      q\n    c: 2\n",
     "model A\n  a: {b: 1; c: 2}\n", "10005@4:5"},
    {"initializer_typed_lines_kept", "A:\n  a is T:\n    b is Real: 1\n",
     "model A\n  a is T: {b is Real: 1}\n", ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Parser, DocumentGolden, ::testing::ValuesIn(kDocumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, LexerAndParserErrorsComeInTheOrderOfTheirPlaces) {
    // Whichever stage finds an error, the errors are listed in reading order.
    EXPECT_EQ(parse("A:\n  x 5\n  y is Real: 1 $\n").errors, "10012@2:5 10004@3:17");
    // The same two faults with their lines swapped, so that neither order can come from one stage
    // simply running before the other. The code for "$" is expected one column behind the
    // character: the "$" is at column 16 and the error at 2:17.
    EXPECT_EQ(parse("A:\n  y is Real: 1 $\n  x 5\n").errors, "10004@2:17 10012@3:5");
    // On one line, and at one place: the lexer's first.
    EXPECT_EQ(parse("A:\n  x 5 $ 6\n").errors, "10012@2:5 10004@2:8");
    // Both errors are at 2:5, and 10021 comes before 10012, so a tie is settled by the stage and
    // not by the number of the code.
    EXPECT_EQ(parse("A:\n  x `` y\n").errors, "10021@2:5 10012@2:5");
    // The "@" is the last character, at column 14. Both stages report at column 15, the lexer for
    // the unfinished string and the parser for the value that is therefore missing.
    EXPECT_EQ(parse("A:\n  x is Real: @").errors, "10014@2:15 10016@2:15");
}

TEST(Parser, ErrorsCarryTheSourceId) {
    auto parsed = parse("A becomes B", "/models/a.mivra");
    // Stops the test on any other count, as the next line takes the first error without a check.
    ASSERT_EQ(parsed.reporter->getErrorCount(), 1u);
    EXPECT_EQ(parsed.reporter->getErrors()[0]->getSourceId(), "/models/a.mivra");
    // The document holds the id as well, so its origin is known even when there are no errors to
    // ask.
    EXPECT_EQ(parsed.document->getSourceId(), "/models/a.mivra");
}

TEST(Parser, ModelFieldsFromHeader) {
    auto parsed = parse("const A is external B.C:\n  x: 1\n");
    ASSERT_EQ(parsed.document->getMembers().size(), 1u);
    auto model = parsed.document->getMembers()[0]->asModelDeclaration();
    ASSERT_TRUE(model);
    // Token equality is checked against type, text, line and column, so these lines also fix the
    // places: "const" at 1:1 and, after its five letters and a space, the name at 1:7.
    EXPECT_EQ(model->getQualifierToken(), Mivra::Token(Mivra::TokenType::Const, "const", 1, 1));
    EXPECT_EQ(model->getNameToken(), Mivra::Token(Mivra::TokenType::Identifier, "A", 1, 7));
    // Only the type of the token is compared here; its text and place are left open.
    EXPECT_EQ(model->getExtendsQualifierToken().type, Mivra::TokenType::External);
    // The base path is stored as segments and joined with dots for this call.
    EXPECT_EQ(model->extendsSegmentsAsString(), "B.C");

    auto simple = parse("B\n").document->getMembers()[0]->asModelDeclaration();
    // A part that was not written is represented by the None token or by an empty list, so callers
    // compare with Token::None() to find out whether a qualifier was there.
    EXPECT_EQ(simple->getQualifierToken(), Mivra::Token::None());
    EXPECT_EQ(simple->getExtendsQualifierToken(), Mivra::Token::None());
    EXPECT_TRUE(simple->getExtendsSegments().empty());
    EXPECT_TRUE(simple->getMembers().empty());
}

// One body with an untyped assignment, a plain method and a static one, used to check how optional
// parts look when they are left out. The printed trees cannot show this fully, since they just
// omit such parts.
TEST(Parser, AssignmentAndMethodFields) {
    auto parsed = parse("A:\n  x: 1\n  fn f()\n  static fn g()\n");
    auto model = parsed.document->getMembers()[0]->asModelDeclaration();
    // The members are taken by index below, so a wrong count has to end the test here.
    ASSERT_EQ(model->getMembers().size(), 3u);
    auto assignment = model->getMembers()[0]->asVarAssignment();
    ASSERT_TRUE(assignment);
    // An assignment without a type has neither the "is" nor the "becomes" token; an empty type
    // path alone would not say which of them was meant.
    EXPECT_EQ(assignment->getTypeModifier(), Mivra::Token::None());
    EXPECT_TRUE(assignment->getTypeSegments().empty());
    auto plain = model->getMembers()[1]->asMethodDeclaration();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getQualifierToken(), Mivra::Token::None());
    // Agrees with the missing qualifier token checked just above; the method written with "static"
    // gives true below.
    EXPECT_FALSE(plain->isStatic());
    EXPECT_TRUE(plain->getParameters().empty());
    EXPECT_TRUE(plain->getReturnTypeSegments().empty());
    EXPECT_TRUE(model->getMembers()[2]->asMethodDeclaration()->isStatic());
}

TEST(Parser, ImportOfAtStringResolvesAgainstSourceDirectory) {
    // Source ids with "/" separators, without any directory, and with "\\" separators. Everything
    // up to and including the last separator is put in front of the path, so the third row keeps
    // the backslash after "m" and the forward slash inside "meshes/a.obj".
    struct Row {
        const char* sourceId;
        // Includes the quotes, because the resolved path replaces the text of a string token. The
        // second source id has no directory, so its path stays relative.
        const char* lexeme;
    } rows[] = {
        {"/m/b/model.mivra", "\"/m/b/meshes/a.obj\""},
        {"<no file>", "\"meshes/a.obj\""},
        {"C:\\m\\model.mivra", "\"C:\\m\\meshes/a.obj\""},
    };
    for (const auto& row : rows) {
        auto parsed = parse("import @\"meshes/a.obj\"\n", row.sourceId);
        // A lost import ends the whole test, including the remaining rows, because the next line
        // indexes the first member.
        ASSERT_EQ(parsed.document->getMembers().size(), 1u) << row.sourceId;
        auto path = parsed.document->getMembers()[0]->asImport()->getPathToken();
        // The at-string arrives as an ordinary String token, so code that reads an import needs no
        // separate case for it.
        EXPECT_EQ(path.type, Mivra::TokenType::String) << row.sourceId;
        EXPECT_EQ(path.lexeme, row.lexeme) << row.sourceId;
        EXPECT_EQ(parsed.errors, "") << row.sourceId;
    }
}

TEST(Parser, ParseDocumentFromTokens) {
    // One reporter serves all the steps below. It must still be empty after the first step, which
    // is why its count is checked before the lexer uses it.
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    {
        // The capture lives in its own block, so it covers the parse of the empty token list and
        // nothing that follows.
        MivraTest::LogCapture capture;
        // An empty sequence lacks even the end token. The call still has to return a document, one
        // without members.
        auto document = Mivra::Parser::parseDocumentFromTokens({}, "tokens.mivra", reporter);
        ASSERT_TRUE(document);
        EXPECT_TRUE(document->getMembers().empty());
        EXPECT_EQ(capture.count(spdlog::level::err, "Unexpected end of tokens in tokens.mivra"),
                  1u);
        // Together with the count above, this shows that the one error is the only line logged.
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    // A sequence that stops too early is a matter for the log; it does not become an error in the
    // source text.
    EXPECT_EQ(reporter->getErrorCount(), 0u);

    // Tokens from the lexer parse exactly as the text does.
    const std::string text = "A:\n  x is Real: 1 + 2\n";
    // The lexer takes the text as a pointer and a length, and the reporter by reference, while the
    // parser below is given the shared pointer.
    auto tokens = Mivra::Lexer::tokenize(text.data(), text.size(), "t", *reporter);
    auto fromTokens = Mivra::Parser::parseDocumentFromTokens(tokens, "t", reporter);
    // Compared with the tree of the normal text entry point, so the two ways into the parser
    // cannot drift apart unnoticed.
    EXPECT_EQ(MivraTest::TreePrinter().print(fromTokens), parse(text).tree);

    // Without the end token the sequence still parses; the end is logged.
    tokens.pop_back();
    // Created after the complete sequence was parsed, so the message looked for below can only
    // come from the truncated one.
    MivraTest::LogCapture capture;
    auto truncated = Mivra::Parser::parseDocumentFromTokens(tokens, "t", reporter);
    // The model and its value are complete before the missing end token matters, so the whole tree
    // is kept.
    EXPECT_EQ(MivraTest::TreePrinter().print(truncated), "model A\n  x is Real: (+ 1 2)\n");
    EXPECT_TRUE(capture.contains("Unexpected end of tokens in t"));
}

TEST(Parser, NullReporterStillYieldsDocument) {
    // This text has an error, 10007@1:3 when a reporter is given, so the parser really reaches the
    // point of reporting with a null one. The single member expected below is the model A.
    auto document = Mivra::Parser::parseDocument(std::string("A becomes B"), "x", nullptr);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->getMembers().size(), 1u);
}

TEST(Parser, RawTextIsReadOnlyUpToItsLength) {
    const char text[] = "A\nB is C\n";
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    // The length 2 covers "A" and its line break. The buffer goes on with "B is C", so reading up
    // to the terminating zero would add a second model to the printed tree.
    auto document = Mivra::Parser::parseDocument(text, 2, "x", reporter);
    EXPECT_EQ(MivraTest::TreePrinter().print(document), "model A\n");
    // The cut falls right after a line break, so the shortened text is complete and gives no error
    // about an early end.
    EXPECT_EQ(reporter->getErrorCount(), 0u);
}

}  // namespace
