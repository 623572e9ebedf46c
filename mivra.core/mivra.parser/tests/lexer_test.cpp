/*
 * Checks the lexer by feeding it small texts and comparing the tokens and errors it gives back
 * with literal expectations. Most tests are tables of rows: runCases passes each text to lex,
 * which runs Lexer::tokenize and renders tokens as "Type 'lexeme' line:column" and errors as
 * "code@line:column", so one string comparison covers type, text and place. The later tests work
 * on the raw tokens instead, for rules that hold over many generated texts: one EndOfFile at the
 * end, positions that move forward, and a token count within LexerImpl::tokenCountBound. Each run
 * of lex has its own ErrorReporter, so errors of one text can't show up in another's list.
 */
#include "mivra/Lexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using Mivra::ErrorReporter;
using Mivra::Lexer;
using Mivra::Token;
using Mivra::TokenType;
namespace Code = Mivra::ErrorCode;

namespace {

// Turns the enum value into an index into the table, so the names must stand in the order of
// TokenType's enumerators: a member inserted there without its name here shifts the later names
// and makes unrelated rows fail.
const char* typeName(TokenType type) {
    static const char* const names[] = {
        "LeftParen", "RightParen", "LeftBrace", "RightBrace", "LeftBracket", "RightBracket",
        "Dot", "Minus", "Plus", "Colon", "Slash", "Star", "Comma", "Arrow", "Identifier",
        "String", "AtString", "TripleQuotedString", "Number", "Is", "Becomes", "Fn", "Static",
        "True", "False", "Operator", "Const", "External", "Import", "As", "EndOfFile",
        "Invalid", "Uninitialized", "None"};
    auto index = static_cast<size_t>(type);
    // The bound comes from the table's own size, so a value past the last name prints "?" instead
    // of reading outside the array.
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "?";
}

// This format is what the expected strings in the tables are written in; changing a space or a
// quote here means changing those rows too.
std::string show(const Token& t) {
    return std::string(typeName(t.type)) + " '" + t.lexeme + "' " + std::to_string(t.line) +
           ":" + std::to_string(t.column);
}

// The strings are built inside lex while the text buffer is alive, whereas raw outlives that
// buffer. Tests read only types, positions and lexeme lengths from raw; lexeme text is compared
// through tokens.
struct Lexed {
    std::vector<std::string> tokens;
    std::vector<std::string> errors;
    std::vector<Token> raw;
    ErrorReporter reporter;
};

// The text is copied into a buffer of exactly its length, with no terminator after it, so that
// a read past the end is caught by the address sanitizer.
std::unique_ptr<Lexed> lex(const std::string& text, const std::string& sourceId = "test.mivra") {
    auto out = std::make_unique<Lexed>();
    // For an empty text this is a zero-length array: a valid pointer with no readable byte, so
    // even a peek at the first character is an overrun.
    std::unique_ptr<char[]> buffer(new char[text.size()]);
    if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
    out->raw = Lexer::tokenize(buffer.get(), text.size(), sourceId, out->reporter);
    for (const auto& t : out->raw) out->tokens.push_back(show(t));
    for (const auto& e : out->reporter) {
        // Errors are listed in the order they were reported, and the comparison is by position in
        // the list, so a row with several errors also fixes their order.
        out->errors.push_back(std::to_string(e->getErrorCode()) + "@" +
                              std::to_string(e->getLine()) + ":" +
                              std::to_string(e->getColumn()));
    }
    return out;
}

// The text is a std::string rather than a C string so that its length travels with it and a row
// can hold a NUL byte.
struct LexCase {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
    std::vector<std::string> errors;
};

// Uses EXPECT rather than ASSERT, so a failing row doesn't hide the ones after it; the trace adds
// the row's name to the failure.
void runCases(const std::vector<LexCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = lex(c.text);
        EXPECT_EQ(result->tokens, c.tokens);
        EXPECT_EQ(result->errors, c.errors);
    }
}

// Lines and columns start at 1 and columns count bytes. A line feed moves to column 1 of the next
// line, and EndOfFile stands one past the last byte: "a # note" has eight bytes, so it ends at 1:9
// though the comment yields no token.
TEST(Lexer, PositionsAndWhitespace) {
    runCases({
        {"empty text", "", {"EndOfFile '' 1:1"}, {}},
        {"name then line feed", "a\n", {"Identifier 'a' 1:1", "EndOfFile '' 2:1"}, {}},
        {"leading spaces", "  x", {"Identifier 'x' 1:3", "EndOfFile '' 1:4"}, {}},
        {"tab and carriage return count one column each", "\t\r x",
         {"Identifier 'x' 1:4", "EndOfFile '' 1:5"}, {}},
        {"CRLF line ends", "a\r\nb\r\n",
         {"Identifier 'a' 1:1", "Identifier 'b' 2:1", "EndOfFile '' 3:1"}, {}},
        {"indentation is read from columns", "m:\n    x: 1\n",
         {"Identifier 'm' 1:1", "Colon ':' 1:2", "Identifier 'x' 2:5", "Colon ':' 2:6",
          "Number '1' 2:8", "EndOfFile '' 3:1"},
         {}},
        {"comment at the end without line feed", "a # note", {"Identifier 'a' 1:1",
                                                               "EndOfFile '' 1:9"}, {}},
        {"comment stops at the line feed", "# note\nb",
         {"Identifier 'b' 2:1", "EndOfFile '' 2:2"}, {}},
        {"hash alone", "#", {"EndOfFile '' 1:2"}, {}},
    });
}

// An arrow needs its two bytes side by side. In "a - >b" the minus stands alone, '>' at column 5
// is invalid and reported one column later at 1:6, and the 'b' there is skipped with it, which is
// why no Identifier follows.
TEST(Lexer, PunctuationAndOperators) {
    runCases({
        {"every single-character token", "(){}[].-+:/*,",
         {"LeftParen '(' 1:1", "RightParen ')' 1:2", "LeftBrace '{' 1:3", "RightBrace '}' 1:4",
          "LeftBracket '[' 1:5", "RightBracket ']' 1:6", "Dot '.' 1:7", "Minus '-' 1:8",
          "Plus '+' 1:9", "Colon ':' 1:10", "Slash '/' 1:11", "Star '*' 1:12",
          "Comma ',' 1:13", "EndOfFile '' 1:14"},
         {}},
        {"arrow", "a->b",
         {"Identifier 'a' 1:1", "Arrow '->' 1:2", "Identifier 'b' 1:4", "EndOfFile '' 1:5"},
         {}},
        {"minus at the end", "-", {"Minus '-' 1:1", "EndOfFile '' 1:2"}, {}},
        {"minus, space, greater-than", "a - >b",
         {"Identifier 'a' 1:1", "Minus '-' 1:3", "EndOfFile '' 1:7"}, {"10004@1:6"}},
        {"equals sign skips the byte after it", "x = 1",
         {"Identifier 'x' 1:1", "Number '1' 1:5", "EndOfFile '' 1:6"}, {"10004@1:4"}},
        {"dot before a letter", "a.b",
         {"Identifier 'a' 1:1", "Dot '.' 1:2", "Identifier 'b' 1:3", "EndOfFile '' 1:4"}, {}},
        {"dot at the end", "a.", {"Identifier 'a' 1:1", "Dot '.' 1:2", "EndOfFile '' 1:3"}, {}},
    });
}

// A backticked name loses its backticks in the lexeme but is placed at the opening one: `my name`
// fills columns 3 to 11, so 'y' after the space is at 13. Empty backticks still yield a token
// beside error 10021 at the opening backtick, while an unclosed name yields no token and 10017
// where the scan stopped.
TEST(Lexer, NamesAndKeywords) {
    runCases({
        {"all keywords", "is becomes fn static true false operator const external import as",
         {"Is 'is' 1:1", "Becomes 'becomes' 1:4", "Fn 'fn' 1:12", "Static 'static' 1:15",
          "True 'true' 1:22", "False 'false' 1:27", "Operator 'operator' 1:33",
          "Const 'const' 1:42", "External 'external' 1:48", "Import 'import' 1:57",
          "As 'as' 1:64", "EndOfFile '' 1:66"},
         {}},
        {"keywords are exact and case-sensitive", "trueish true True isx",
         {"Identifier 'trueish' 1:1", "True 'true' 1:9", "Identifier 'True' 1:14",
          "Identifier 'isx' 1:19", "EndOfFile '' 1:22"},
         {}},
        {"underscores and digits", "_a1 b_2_",
         {"Identifier '_a1' 1:1", "Identifier 'b_2_' 1:5", "EndOfFile '' 1:9"}, {}},
        {"backticked name keeps spaces", "x `my name` y",
         {"Identifier 'x' 1:1", "Identifier 'my name' 1:3", "Identifier 'y' 1:13",
          "EndOfFile '' 1:14"},
         {}},
        {"backticked keyword is a name", "`is`", {"Identifier 'is' 1:1", "EndOfFile '' 1:5"},
         {}},
        {"empty backticks", "``", {"Identifier '' 1:1", "EndOfFile '' 1:3"}, {"10021@1:1"}},
        {"empty backticks later on the line", "a ``",
         {"Identifier 'a' 1:1", "Identifier '' 1:3", "EndOfFile '' 1:5"}, {"10021@1:3"}},
        {"lone backtick", "`", {"EndOfFile '' 1:2"}, {"10017@1:2"}},
        {"backtick name broken by a line feed", "`ab\nc",
         {"Identifier 'c' 2:1", "EndOfFile '' 2:2"}, {"10017@1:4"}},
        {"backtick name cut by the end", "x `ab", {"Identifier 'x' 1:1", "EndOfFile '' 1:6"},
         {"10017@1:6"}},
    });
}

// Keywords are found by a probe that reads eight bytes at once, and byte by byte near the end
// of the text; long names and names that look like keywords stay names.
TEST(Lexer, LongNamesAndKeywordLookalikes) {
    // Sixteen and forty are multiples of the eight-byte read, so these names end exactly on a step
    // of that size, once with more text after them and once at the end of the buffer.
    const std::string name16 = "abcdefghijklmnop";
    const std::string name40 = "a123456789_123456789_123456789_123456789";
    // In the row far from the end, nine trailing spaces leave fifteen bytes from the start of
    // "import", enough for an eight-byte read even at the last keyword. The last row makes sure a
    // keyword is accepted only when no name byte follows: "externals" must not split into External
    // and 's'.
    runCases({
        {"name of sixteen bytes then more", name16 + " x",
         {"Identifier '" + name16 + "' 1:1", "Identifier 'x' 1:18", "EndOfFile '' 1:19"}, {}},
        {"name of forty bytes at the end", name40,
         {"Identifier '" + name40 + "' 1:1", "EndOfFile '' 1:41"}, {}},
        {"name of forty bytes then punctuation", name40 + "(",
         {"Identifier '" + name40 + "' 1:1", "LeftParen '(' 1:41", "EndOfFile '' 1:42"}, {}},
        {"keywords far from the end", "external operator becomes import         ",
         {"External 'external' 1:1", "Operator 'operator' 1:10", "Becomes 'becomes' 1:19",
          "Import 'import' 1:27", "EndOfFile '' 1:42"},
         {}},
        {"names that share a keyword's first byte and length", "field fals falsy cost ix iss",
         {"Identifier 'field' 1:1", "Identifier 'fals' 1:7", "Identifier 'falsy' 1:12",
          "Identifier 'cost' 1:18", "Identifier 'ix' 1:23", "Identifier 'iss' 1:26",
          "EndOfFile '' 1:29"},
         {}},
        {"keyword with a name byte after it", "externals operator_ static1 fn2",
         {"Identifier 'externals' 1:1", "Identifier 'operator_' 1:11",
          "Identifier 'static1' 1:21", "Identifier 'fn2' 1:29", "EndOfFile '' 1:32"},
         {}},
    });
}

// A lexeme of up to fifteen bytes is copied as a block of fifteen when that many bytes are left
// in the text, and byte by byte otherwise: each row holds the same token far from and near the
// end, and at the boundary lengths.
TEST(Lexer, LexemesNearTheEndOfTheText) {
    // This name is exactly one fifteen-byte block; with the 'p' added in the list below it becomes
    // the first length that no longer fits.
    const std::string name15 = "abcdefghijklmno";
    // Twenty spaces leave more than fifteen bytes from the start of the token, whatever its
    // length, so the padded run can copy the block where the short texts alone can't.
    const std::string padding(20, ' ');
    for (const std::string& text :
         {std::string("x"), std::string("is"), std::string("1.5e-3"), std::string("\"s t\""),
          std::string("`a b`"), std::string("@\"p\""), std::string("\"\"\"a\nb\"\"\""), name15,
          name15 + "p", std::string("->"), std::string("-")}) {
        SCOPED_TRACE(text);
        auto alone = lex(text);
        auto padded = lex(text + padding);
        // One token and EndOfFile. The check is fatal because the lines below index the first
        // entry of both lists.
        ASSERT_EQ(alone->raw.size(), 2u);
        ASSERT_EQ(padded->raw.size(), 2u);
        // Only the first token is compared, since EndOfFile moves with the padding: "x" alone ends
        // at 1:2, padded at 1:22.
        EXPECT_EQ(alone->tokens[0], padded->tokens[0]);
        EXPECT_EQ(alone->raw[0].lexeme.size(), padded->raw[0].lexeme.size());
        EXPECT_TRUE(alone->errors.empty());
    }
}

// A number that starts with a digit takes one fraction, so "1.2.3" splits into '1.2' and '.3', but
// one that starts with a dot takes a second, so ".5.3" stays whole. An exponent is read after a
// digit, not straight after a trailing dot.
TEST(Lexer, Numbers) {
    // A bad exponent keeps the number before the 'e', reports 10016 where a digit was due and
    // skips to the next whitespace. In "1e+5 y" that gives '1' at 1:1, the error at 1:3 on the
    // plus, then 'y' at 1:6. In "1e-" the minus is accepted first, so the error is at 1:4.
    runCases({
        {"integer", "42", {"Number '42' 1:1", "EndOfFile '' 1:3"}, {}},
        {"real", "3.25", {"Number '3.25' 1:1", "EndOfFile '' 1:5"}, {}},
        {"leading dot", ".5", {"Number '.5' 1:1", "EndOfFile '' 1:3"}, {}},
        {"trailing dot", "3.", {"Number '3.' 1:1", "EndOfFile '' 1:3"}, {}},
        {"trailing dot then a name", "3.x",
         {"Number '3.' 1:1", "Identifier 'x' 1:3", "EndOfFile '' 1:4"}, {}},
        {"no exponent after a trailing dot", "1.e5",
         {"Number '1.' 1:1", "Identifier 'e5' 1:3", "EndOfFile '' 1:5"}, {}},
        {"two dots split", "1.2.3", {"Number '1.2' 1:1", "Number '.3' 1:4", "EndOfFile '' 1:6"},
         {}},
        {"leading dot reads a second fraction", ".5.3", {"Number '.5.3' 1:1", "EndOfFile '' 1:5"},
         {}},
        {"exponent", "1e5", {"Number '1e5' 1:1", "EndOfFile '' 1:4"}, {}},
        {"negative exponent", "1e-5", {"Number '1e-5' 1:1", "EndOfFile '' 1:5"}, {}},
        {"capital exponent after a fraction", "2.5E10",
         {"Number '2.5E10' 1:1", "EndOfFile '' 1:7"}, {}},
        {"plus sign in exponent", "1e+5 y",
         {"Number '1' 1:1", "Identifier 'y' 1:6", "EndOfFile '' 1:7"}, {"10016@1:3"}},
        {"exponent skip stops at a line feed", "2.0e+x)\nz",
         {"Number '2.0' 1:1", "Identifier 'z' 2:1", "EndOfFile '' 2:2"}, {"10016@1:5"}},
        {"exponent skip stops at a tab", "1ex\tz",
         {"Number '1' 1:1", "Identifier 'z' 1:5", "EndOfFile '' 1:6"}, {"10016@1:3"}},
        {"trailing e", "1e", {"Number '1' 1:1", "EndOfFile '' 1:3"}, {"10016@1:3"}},
        {"trailing e-", "1e-", {"Number '1' 1:1", "EndOfFile '' 1:4"}, {"10016@1:4"}},
        {"number then minus", "5-3",
         {"Number '5' 1:1", "Minus '-' 1:2", "Number '3' 1:3", "EndOfFile '' 1:4"}, {}},
    });
}

// String lexemes keep their quotes and the leading '@', unlike backticked names. An unclosed
// string yields no token, just 10017 where the scan stopped: at the line feed for a one-line
// string, at the end of the text for a triple-quoted one. Line feeds inside triple quotes advance
// the line, so the 'x' after the three-line string is at 3:6.
TEST(Lexer, Strings) {
    // After '@' only a one-line string is read: in @""" the first two quotes close an empty one
    // and the third opens another that never ends, hence 10017 at 1:5. An '@' before other text
    // drops the rest of its line.
    runCases({
        {"plain string", "\"hi there\"", {"String '\"hi there\"' 1:1", "EndOfFile '' 1:11"},
         {}},
        {"empty string", "\"\"", {"String '\"\"' 1:1", "EndOfFile '' 1:3"}, {}},
        {"backslash is an ordinary byte", "\"a\\\"b",
         {"String '\"a\\\"' 1:1", "Identifier 'b' 1:5", "EndOfFile '' 1:6"}, {}},
        {"string broken by a line feed", "\"abc\nx",
         {"Identifier 'x' 2:1", "EndOfFile '' 2:2"}, {"10017@1:5"}},
        {"lone quote", "\"", {"EndOfFile '' 1:2"}, {"10017@1:2"}},
        {"at-string", "@\"p\" x",
         {"AtString '@\"p\"' 1:1", "Identifier 'x' 1:6", "EndOfFile '' 1:7"}, {}},
        {"at-string is never triple-quoted", "@\"\"\"",
         {"AtString '@\"\"' 1:1", "EndOfFile '' 1:5"}, {"10017@1:5"}},
        {"unterminated at-string", "@\"abc", {"EndOfFile '' 1:6"}, {"10017@1:6"}},
        {"lone at sign", "@", {"EndOfFile '' 1:2"}, {"10014@1:2"}},
        {"at sign before other text skips the line", "a @x y\nz",
         {"Identifier 'a' 1:1", "Identifier 'z' 2:1", "EndOfFile '' 2:2"}, {"10004@1:4"}},
        {"triple-quoted over three lines", "\"\"\"a\nb \"q\"\nc\"\"\" x",
         {"TripleQuotedString '\"\"\"a\nb \"q\"\nc\"\"\"' 1:1", "Identifier 'x' 3:6",
          "EndOfFile '' 3:7"},
         {}},
        {"empty triple-quoted", "\"\"\"\"\"\"",
         {"TripleQuotedString '\"\"\"\"\"\"' 1:1", "EndOfFile '' 1:7"}, {}},
        {"fourth quote starts a new string", "\"\"\"a\"\"\"\"b\"",
         {"TripleQuotedString '\"\"\"a\"\"\"' 1:1", "String '\"b\"' 1:8", "EndOfFile '' 1:11"},
         {}},
        {"seventh quote is unterminated", "\"\"\"\"\"\"\"",
         {"TripleQuotedString '\"\"\"\"\"\"' 1:1", "EndOfFile '' 1:8"}, {"10017@1:8"}},
        {"text ends after opening quotes", "\"\"\"", {"EndOfFile '' 1:4"}, {"10017@1:4"}},
        {"text ends inside", "\"\"\"ab\ncd", {"EndOfFile '' 2:3"}, {"10017@2:3"}},
        {"text ends before the closing triple", "\"\"\"a\"\"", {"EndOfFile '' 1:7"},
         {"10017@1:7"}},
    });
}

// An invalid byte is consumed together with the one after it, and the error is placed one column
// past the first. The three-byte character therefore reports twice: bytes 1 and 2 go with the
// error at 1:2, byte 3 alone gives 1:4.
TEST(Lexer, InvalidBytes) {
    // The NUL row passes its length of 5 explicitly, because building the string from the literal
    // alone would stop after 'a'.
    runCases({
        {"trailing invalid byte", "a\xff", {"Identifier 'a' 1:1", "EndOfFile '' 1:3"},
         {"10004@1:3"}},
        {"invalid byte alone", "=", {"EndOfFile '' 1:2"}, {"10004@1:2"}},
        {"the byte after an invalid one is skipped", "=ab c",
         {"Identifier 'b' 1:3", "Identifier 'c' 1:5", "EndOfFile '' 1:6"}, {"10004@1:2"}},
        {"two-byte character", "\xc3\xa9 b", {"Identifier 'b' 1:4", "EndOfFile '' 1:5"},
         {"10004@1:2"}},
        {"three-byte character", "\xe2\x82\xac", {"EndOfFile '' 1:4"},
         {"10004@1:2", "10004@1:4"}},
        {"line feed skipped after an invalid byte still counts",
         "=\nx", {"Identifier 'x' 2:1", "EndOfFile '' 2:2"}, {"10004@1:2"}},
        {"comparison and logical characters", "<>!&|",
         {"EndOfFile '' 1:6"}, {"10004@1:2", "10004@1:4", "10004@1:6"}},
        {"NUL byte", std::string("a\0b c", 5),
         {"Identifier 'a' 1:1", "Identifier 'c' 1:5", "EndOfFile '' 1:6"}, {"10004@1:3"}},
    });
}

TEST(Lexer, ErrorsCarryTheSourceId) {
    auto result = lex("x = \"open", "models/a.mivra");
    // The '=' and the unclosed string give one error each. Fixing the count first keeps the loop
    // below from passing on an empty reporter.
    ASSERT_EQ(result->reporter.getErrorCount(), 2u);
    for (const auto& e : result->reporter) EXPECT_EQ(e->getSourceId(), "models/a.mivra");
}

TEST(Lexer, ReadsOnlyTheGivenLength) {
    // A prefix of a longer buffer: the bytes after the given length must not be seen.
    const char text[] = "1e5 more";
    ErrorReporter reporter;
    // Length 2 covers just "1e". Reading on to the '5' would give Number '1e5' and no error, so
    // the lexeme, the end position and the error count would each show it.
    auto tokens = Lexer::tokenize(text, 2, "", reporter);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(show(tokens[0]), "Number '1' 1:1");
    EXPECT_EQ(show(tokens[1]), "EndOfFile '' 1:3");
    EXPECT_EQ(reporter.getErrorCount(), 1u);

    // With length 0 the pointer must not be dereferenced, and the result still holds EndOfFile.
    // The reporter is the one used above, so its count is checked before this call.
    auto none = Lexer::tokenize(nullptr, 0, "", reporter);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(show(none[0]), "EndOfFile '' 1:1");
}

// Every text of up to three bytes drawn from the bytes that steer the lexer: the run must end,
// stay inside the buffer (checked under the address sanitizer), and yield exactly one
// EndOfFile, last, with positions that never go backwards.
TEST(Lexer, ShortTextsOfAnyBytesEndWithOneEndOfFile) {
    std::string alphabet = "\"`@.-eE#\n\t =a1_>\xff\xc3";
    // Appended on its own because a string built from a literal ends at the first NUL. That makes
    // 19 bytes, hence 361 pairs and 6859 triples.
    alphabet += '\0';
    // A fatal assertion inside the lambda leaves only this call, so the remaining texts are still
    // checked.
    auto check = [](const std::string& text) {
        auto result = lex(text);
        const auto& tokens = result->raw;
        ASSERT_FALSE(tokens.empty());
        // The count includes EndOfFile, so the bound has to leave room for it too.
        EXPECT_GE(Mivra::LexerImpl::tokenCountBound(text.data(), text.size()), tokens.size());
        EXPECT_EQ(tokens.back().type, TokenType::EndOfFile);
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            EXPECT_NE(tokens[i].type, TokenType::EndOfFile);
            const auto& a = tokens[i];
            const auto& b = tokens[i + 1];
            // Strictly forward, EndOfFile included: two tokens at one place would mean that a
            // token was made without consuming a byte.
            EXPECT_TRUE(a.line < b.line || (a.line == b.line && a.column < b.column))
                << "text of " << text.size() << " bytes, token " << i;
        }
    };
    // The counter is an int because a char can't hold 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) check(std::string(1, static_cast<char>(b)));
    for (char a : alphabet) {
        for (char b : alphabet) {
            check(std::string{a, b});
            for (char c : alphabet) check(std::string{a, b, c});
        }
    }
}

// The token array is sized once from this bound: it must never fall short, whether the bytes
// are counted a block of 64 at a time or one by one (texts of every length up to a few blocks,
// with tokens straddling the block edges).
TEST(Lexer, TokenCountBoundNeverFallsShort) {
    // The pieces are joined without separators, so neighbours merge or swallow each other: "a" and
    // "1" become one name, and "1ex" drops what follows up to whitespace. The token count thus
    // can't be told from the number of pieces.
    const std::string pieces[] = {"a", "1", "_", "1a", "1.5", "1e-5", "1ex", ".5", "`a b`",
                                  "\"s t\"", "@\"p\"", "\"\"\"x\ny\"\"\"", "->", "#c d\n",
                                  " ", "\n", "\t", "\r", "=", "\xff", "is", "(", "]"};
    const size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
    // A fixed seed gives the same texts on each run, so a reported round can be reproduced. It
    // must not be zero, since the shifts and xors below would then yield zero forever.
    uint64_t state = 0x2545f4914f6cdd1dull;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Targets cycle through 0 to 199, twenty rounds each, which reaches past three blocks of
        // 64 bytes. The last piece may overshoot: the longest has nine bytes, so a text can have
        // up to 207.
        const size_t target = static_cast<size_t>(round % 200);
        while (text.size() < target) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            text += pieces[state % pieceCount];
        }
        auto result = lex(text);
        ASSERT_GE(Mivra::LexerImpl::tokenCountBound(text.data(), text.size()),
                  result->raw.size())
            << "text of " << text.size() << " bytes in round " << round;
    }
    // Plain names and punctuation: the bound is exact, also past the first block.
    const std::string exact =
        "alpha(beta, gamma)[0]: delta.epsilon + zeta * eta / theta, iota(kappa, lambda)[1]: mu";
    // Equality also catches a bound that is merely too generous. The text has 85 bytes, with
    // "kappa" starting the second block of 64, and its 31 tokens plus EndOfFile make 32.
    EXPECT_EQ(Mivra::LexerImpl::tokenCountBound(exact.data(), exact.size()),
              lex(exact)->raw.size());
}

}  // namespace
