// A text is lexed while it is parsed, a piece at a time, and the tokens already read are
// dropped between document members; the token array grows only as the reader needs it. None
// of that may show: for every text and every piece size, the document and the errors must be
// those of lexing the whole text first and parsing the finished token sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ParseHelpers.h"
#include "mivra/Lexer.h"
#include "mivra/Parser.h"
#include "mivra/ParserImpl.h"

namespace {

struct Outcome {
    std::string errors;
    std::string tree;
};

Outcome streamed(const std::string& text, size_t piece, size_t keepRead) {
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    auto document = Mivra::ParserImpl::parseText(text.data(), text.size(), "/d/m.mivra", reporter,
                                                 piece, keepRead);
    return {MivraTest::errorList(*reporter, true), MivraTest::TreePrinter(true).print(document)};
}

// The whole text lexed before the first token is read, and nothing dropped.
Outcome wholeSequence(const std::string& text) { return streamed(text, SIZE_MAX, SIZE_MAX); }

void expectSameAsWholeSequence(const std::string& name, const std::string& text) {
    SCOPED_TRACE(name);
    const Outcome expected = wholeSequence(text);
    // (1, 0) appends one token at a time and drops everything read after each member.
    const std::pair<size_t, size_t> settings[] = {{1, 0}, {2, 1}, {3, 2}, {7, 5}, {64, 40},
                                                  {4096, 16384}};
    for (const auto& [piece, keepRead] : settings) {
        SCOPED_TRACE("piece " + std::to_string(piece) + ", keep " + std::to_string(keepRead));
        const Outcome actual = streamed(text, piece, keepRead);
        EXPECT_EQ(actual.errors, expected.errors);
        EXPECT_EQ(actual.tree, expected.tree);
    }
}

TEST(StreamedParse, SameDocumentAndErrorsAsTheWholeSequence) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"blanks only", "  \n\n   \n"},
        {"one model, no final line feed", "A:\n  x is Real: 1"},
        {"members across pieces",
         "A:\n  x is Real: 1 + 2 * 3\n  y is Real: x\nB is A:\n  .tag: \"b\"\n  x: 4\n"
         "g is Real: 2\nimport \"lib/x.urdf\" as R.X:\n  .fixed: true\n"
         "operator *(a: Vec3, b: Real) -> Vec3\n"},
        {"an expression over several lines inside brackets",
         "A:\n  v is Real[]: [1,\n2,\n    3]\n  w is Real: f(1,\n 2)\nB:\n  x is Real: 1\n"},
        {"triple-quoted string across lines",
         "A:\n  s is String: \"\"\"one\ntwo\n\"\"\"\n  t is Real: 1\n"},
        {"initializer blocks and methods",
         "A:\n  p is P:\n    x: 1\n    q:\n      y: 2\n  fn f(a: Real) -> Real\n"
         "  static fn g() -> A\n"},
        {"lexer errors after parser errors",
         "A:\n  x 5\nB:\n  y is Real: 1 $\n  z is Real: \"open\n@x\n1e-\n"},
        {"errors at the very end", "A:\n  x is Real: 1 +\n"},
        {"bytes after the last token", "A:\n  x is Real: 1\n  \t \x01 $ # note\n   "},
        {"indented and const members", "  A:\n    x is Real: 1\nconst x is Real: 1\nB\n"},
        {"a name read across a piece", "A:\n  a.b.c.d.e is X.Y.Z[]: [1]\n"},
        {"one model holding the whole text",
         "A:\n  .tag: \"a\"\n  p is P:\n    x: [1,\n      2]\n    q:\n      y: 2\n  b 5\n"
         "  c\n  ] x\n  v is Real: f(1,\n 2)\n  fn f(a: Real) -> Real\n  w: 1 +\n  z: 3\n"},
        {"deep brackets", "A:\n  x is Real: " + std::string(300, '(') + "1" +
                              std::string(300, ')') + "\n"},
    };
    for (const auto& [name, text] : cases) expectSameAsWholeSequence(name, text);
}

TEST(StreamedParse, FuzzCorpusAndALongGeneratedText) {
    const char* root = std::getenv("MIVRA_SOURCE_DIR");
    const std::filesystem::path source =
        root ? std::filesystem::path(root)
             : std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "..";
    const std::filesystem::path corpus = source / "fuzz" / "corpus" / "parse";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        expectSameAsWholeSequence(entry.path().filename().string(), content.str());
        ++files;
    }
    EXPECT_GT(files, 0u);

    // Enough members that tokens are dropped many times at every setting.
    std::string text;
    for (int model = 0; model < 300; ++model) {
        const std::string name = "M" + std::to_string(model);
        text += name + (model > 0 ? " is M" + std::to_string(model / 2) : "") + ":\n";
        text += "  .mass: " + std::to_string(model) + ".5\n";
        text += "  x is Real: (x + " + std::to_string(model) + ") * f(1, [2, 3])[0].y\n";
        if (model % 7 == 0) text += "  broken is : 1\n";
        if (model % 11 == 0) text += "  s is String: \"\"\"a\nb\"\"\"\n";
        text += "  fn area(scale: Real) -> Real\n";
    }
    expectSameAsWholeSequence("generated", text);
}

// Texts past the error cap: where the lexer and the parser stop must not depend on how far
// the lexer has read ahead, and the list ends with one 30004 at the place reached.
std::string randomBytes(size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (char& byte : text) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return text;
}

std::string capTexts(const std::string& which) {
    if (which == "nul bytes") return std::string(6000, '\0');
    if (which == "random bytes") return randomBytes(20000, 7);
    std::string text;
    if (which == "parser errors") {
        for (int line = 0; line < 1500; ++line) text += "A" + std::to_string(line) + " 5\n";
    } else if (which == "parser errors, then lexer errors") {
        for (int line = 0; line < 700; ++line) text += "A" + std::to_string(line) + " 5\n";
        text += std::string(1000, '$') + "\n";
    } else if (which == "lexer errors, then parser errors") {
        text += std::string(1200, '$') + "\n";
        for (int line = 0; line < 700; ++line) text += "A" + std::to_string(line) + " 5\n";
    } else if (which == "one model holding every error") {
        text += "M:\n";
        for (int line = 0; line < 1500; ++line) text += "  x" + std::to_string(line) + " 5 $\n";
    }
    return text;
}

TEST(StreamedParse, ErrorCapStopsAtTheSamePlaceForEveryPiece) {
    for (const char* which : {"nul bytes", "random bytes", "parser errors",
                              "parser errors, then lexer errors",
                              "lexer errors, then parser errors",
                              "one model holding every error"}) {
        SCOPED_TRACE(which);
        const std::string text = capTexts(which);
        expectSameAsWholeSequence(which, text);
        auto reporter = std::make_shared<Mivra::ErrorReporter>();
        Mivra::Parser::parseDocument(text, "/d/m.mivra", reporter);
        ASSERT_EQ(reporter->getErrorCount(), Mivra::kDocumentErrorCap + 1);
        EXPECT_EQ(reporter->getErrors().back()->getErrorCode(), 30004u);
    }
}

TEST(StreamedParse, ErrorCapPlacesTheLastErrorWhereReadingStopped) {
    // 1,000 invalid bytes are reported; the 1,001st (column 2001) is where lexing stops, and
    // the model after it is never read.
    const std::string text = std::string(2100, '$') + "\nA:\n  x is Real: 1\n";
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    auto document = Mivra::Parser::parseDocument(text, "/d/m.mivra", reporter);
    ASSERT_EQ(reporter->getErrorCount(), Mivra::kDocumentErrorCap + 1);
    EXPECT_EQ(reporter->getErrors()[999]->getColumn(), 2000u);
    const auto& last = *reporter->getErrors().back();
    EXPECT_EQ(std::to_string(last.getErrorCode()) + "@" + std::to_string(last.getLine()) + ":" +
                  std::to_string(last.getColumn()),
              "30004@1:2002");
    EXPECT_TRUE(document->getMembers().empty());

    // One error short of the cap: everything is read and no 30004 comes.
    const std::string under = std::string(1998, '$') + "\nA:\n  x is Real: 1\n";
    auto underErrors = std::make_shared<Mivra::ErrorReporter>();
    auto read = Mivra::Parser::parseDocument(under, "/d/m.mivra", underErrors);
    EXPECT_EQ(underErrors->getErrorCount(), 999u);
    EXPECT_EQ(read->getMembers().size(), 1u);

    // Parser errors stop the parse at the token where the cap is reached: the lines after it
    // are not read.
    std::string parse;
    for (int line = 1; line <= 1100; ++line) parse += "A" + std::to_string(line) + " 5\n";
    auto parseErrors = std::make_shared<Mivra::ErrorReporter>();
    Mivra::Parser::parseDocument(parse, "/d/m.mivra", parseErrors);
    ASSERT_EQ(parseErrors->getErrorCount(), Mivra::kDocumentErrorCap + 1);
    EXPECT_EQ(parseErrors->getErrors()[999]->getLine(), 1000u);
    EXPECT_EQ(parseErrors->getErrors().back()->getLine(), 1001u);
}

// One error per line: a "$" line is the lexer's (10004), an "x y" line the parser's (10007 at
// document level, 10012 in a model body). Whichever stage finds them and in whatever order,
// the document lists the errors of its first 1,000 error lines in line order; the 1,001st
// line gets the one 30004, and nothing after it is read.
struct ErrorLines {
    std::string text;
    std::string expected;  // the errors, as errorList writes them
    bool readToTheEnd;     // the model after the error lines is in the document
};

ErrorLines errorLines(const std::function<bool(size_t)>& lexerLine, size_t count, bool inModel) {
    const std::string indent = inModel ? "    " : "";
    ErrorLines out;
    size_t line = 1;
    if (inModel) {
        out.text += "M:\n";
        ++line;
    }
    size_t listed = 0;
    for (size_t i = 0; i < count; ++i, ++line) {
        const bool lexer = lexerLine(i);
        out.text += indent + (lexer ? "$" : "x y") + "\n";
        const size_t column = indent.size() + (lexer ? 2 : 3);
        std::string code = lexer ? "10004" : inModel ? "10012" : "10007";
        if (listed == Mivra::kDocumentErrorCap) {
            if (listed != i) continue;
            code = "30004";
        } else {
            ++listed;
        }
        if (!out.expected.empty()) out.expected += " ";
        out.expected += code + "@" + std::to_string(line) + ":" + std::to_string(column);
    }
    if (inModel) out.text += "    b is Int: 2\n";
    out.text += "R:\n    a is Int: 1\n";
    out.readToTheEnd = count <= Mivra::kDocumentErrorCap;
    return out;
}

TEST(StreamedParse, ErrorCapCountsBothStagesInReadingOrder) {
    const std::pair<const char*, std::function<bool(size_t)>> orders[] = {
        {"alternating, lexer first", [](size_t i) { return i % 2 == 0; }},
        {"alternating, parser first", [](size_t i) { return i % 2 == 1; }},
        {"600 parser lines, then lexer lines", [](size_t i) { return i >= 600; }},
        {"600 lexer lines, then parser lines", [](size_t i) { return i < 600; }},
        {"blocks of 7 lexer and 13 parser lines", [](size_t i) { return i % 20 < 7; }},
        {"lexer lines only", [](size_t) { return true; }},
        {"parser lines only", [](size_t) { return false; }},
    };
    for (const bool inModel : {false, true}) {
        for (const auto& [order, lexerLine] : orders) {
            for (const size_t count : {size_t{999}, size_t{1000}, size_t{1001}, size_t{1002},
                                       size_t{1200}}) {
                const std::string name = std::string(order) + ", " + std::to_string(count) +
                                         " lines" + (inModel ? ", in a model" : "");
                SCOPED_TRACE(name);
                const ErrorLines c = errorLines(lexerLine, count, inModel);
                const auto parsed = MivraTest::parse(c.text);
                EXPECT_EQ(parsed.errors, c.expected);
                EXPECT_EQ(parsed.tree.find("model R") != std::string::npos, c.readToTheEnd);
                if (inModel) {
                    EXPECT_EQ(parsed.tree.find("b is Int") != std::string::npos, c.readToTheEnd);
                }
                if (count == 1001) expectSameAsWholeSequence(name, c.text);
            }
        }
    }
}

TEST(StreamedParse, ErrorCapAtAPlaceBothStagesReport) {
    // "A @" ends the text: the lexer's 10014 after the "@" and the parser's 10014 at the end
    // token lie at one place, the lexer's first. Around the cap, the 30004 goes after whichever
    // of the two is one too many.
    std::string lines;
    for (int line = 1; line <= 999; ++line) lines += "x y\n";
    const std::pair<std::string, std::string> cases[] = {
        {lines.substr(4) + "A @", "10014@999:4 10014@999:4"},
        {lines + "A @", "10014@1000:4 30004@1000:4"},
        {lines + "x y\nA @", "30004@1001:4"},
    };
    for (const auto& [text, end] : cases) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes");
        const std::string errors = MivraTest::parse(text).errors;
        EXPECT_EQ(errors.substr(errors.size() - end.size()), end);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), ' ') + 1,
                  end.find("30004") == std::string::npos ? 1000 : 1001);
        expectSameAsWholeSequence("", text);
    }
}

// A reporter only grows: a document parsed after another of the same source keeps the first
// one's errors, however the two documents' errors are split between lexer and parser.
TEST(StreamedParse, ParsingNeverRemovesErrorsAlreadyReported) {
    std::string lexerText;
    std::string parserText;
    for (int line = 0; line < 600; ++line) {
        lexerText += "$\n";
        parserText += "x y\n";
    }
    auto viaTokens = [](const std::string& text, std::shared_ptr<Mivra::ErrorReporter> reporter) {
        const auto tokens = Mivra::Lexer::tokenize(text.data(), text.size(), "/d/m.mivra", *reporter);
        Mivra::Parser::parseDocumentFromTokens(tokens, "/d/m.mivra", reporter);
    };
    auto viaText = [](const std::string& text, std::shared_ptr<Mivra::ErrorReporter> reporter) {
        Mivra::Parser::parseDocument(text, "/d/m.mivra", reporter);
    };
    const std::pair<const char*, std::pair<std::string, std::string>> orders[] = {
        {"lexer errors first", {lexerText, parserText}},
        {"parser errors first", {parserText, lexerText}},
    };
    for (const auto& [order, texts] : orders) {
        for (const bool tokens : {true, false}) {
            SCOPED_TRACE(std::string(order) + (tokens ? ", from tokens" : ", from text"));
            const auto& parse = tokens ? std::function(viaTokens) : std::function(viaText);
            auto first = std::make_shared<Mivra::ErrorReporter>();
            parse(texts.first, first);
            auto second = std::make_shared<Mivra::ErrorReporter>();
            parse(texts.second, second);
            auto both = std::make_shared<Mivra::ErrorReporter>();
            parse(texts.first, both);
            parse(texts.second, both);
            ASSERT_EQ(first->getErrorCount(), 600u);
            ASSERT_EQ(second->getErrorCount(), 600u);
            EXPECT_EQ(MivraTest::errorList(*both),
                      MivraTest::errorList(*first) + " " + MivraTest::errorList(*second));
        }
    }

    // Tokens past the cap: the parser's 1,000 errors and its 30004 follow those already there.
    std::string over;
    for (int line = 0; line < 1100; ++line) over += "x y\n";
    const auto tokens = Mivra::Lexer::tokenize(over.data(), over.size(), "/d/m.mivra",
                                               *std::make_shared<Mivra::ErrorReporter>());
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    viaText(lexerText, reporter);
    Mivra::Parser::parseDocumentFromTokens(tokens, "/d/m.mivra", reporter);
    ASSERT_EQ(reporter->getErrorCount(), 600u + Mivra::kDocumentErrorCap + 1);
    EXPECT_EQ(reporter->getErrors()[599]->getLine(), 600u);
    EXPECT_EQ(reporter->getErrors()[600]->getLine(), 1u);
    const auto& last = *reporter->getErrors().back();
    EXPECT_EQ(std::to_string(last.getErrorCode()) + "@" + std::to_string(last.getLine()) + ":" +
                  std::to_string(last.getColumn()),
              "30004@1001:3");
}

}  // namespace
