// Runaway nesting is refused at a fixed depth with one error, and arbitrary token soup never
// makes the parser throw or lose its document.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ParseHelpers.h"
#include "mivra/ParserImpl.h"

using MivraTest::parse;

namespace {

// A count of zero gives an empty string. The final size is known beforehand, so the text is
// reserved once and does not have to grow while thousands of pieces are appended.
std::string repeat(const std::string& piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

struct NestingCase {
    const char* name;
    // Owned strings, unlike the literals in the other test tables, because the inputs and expected
    // errors are built at run time from the limit.
    std::string value;
    std::string errors;
};

// The code is fixed, as each refusal for depth in these tests is expected with the same one: at(2,
// 6) gives "10007@2:6".
std::string at(size_t line, size_t column) {
    return "10007@" + std::to_string(line) + ":" + std::to_string(column);
}

// Taken from the parser itself, so the expected positions follow when the limit is changed.
constexpr size_t kLimit = Mivra::ParserImpl::kMaxNestingDepth;

TEST(ParserNesting, PastTheLimitOneErrorAndParsingGoesOn) {
    ASSERT_GE(kLimit, 1000u);
    const size_t deeper = kLimit * 2 + 500;
    // Each value starts at line 2, column 6; the first level past the limit is refused at its
    // own token.
    const NestingCase cases[] = {
        {"parentheses", repeat("(", deeper) + "1" + repeat(")", deeper), at(2, 6 + kLimit)},
        {"unary_minus", repeat("-", deeper) + "1", at(2, 6 + kLimit)},
        {"arrays", repeat("[", deeper) + repeat("]", deeper), at(2, 6 + kLimit)},
        {"call_arguments", repeat("f(", deeper) + "1" + repeat(")", deeper),
         at(2, 6 + 2 * kLimit)},
        // Chains deepen the tree one level per operator or suffix.
        {"sum_chain", "1" + repeat("+1", deeper), at(2, 5 + 2 * kLimit)},
        {"member_chain", "a" + repeat(".a", deeper), at(2, 5 + 2 * (kLimit - 1))},
    };
    // With a limit of 1000, the 1001st "(" is refused at column 1006, and the 1001st "f" at column
    // 2006, because each "f(" takes two columns. In the sum the n-th plus is at column 5 + 2n and
    // the 1000th is refused, at 2005. The member chain stops one step sooner, at its 999th dot,
    // column 2003.
    for (const auto& c : cases) {
        auto parsed = parse("A:\n  v: " + c.value + "\n  w: 1\nB\n");
        EXPECT_EQ(parsed.errors, c.errors) << c.name;
        // The refused value takes its whole assignment with it, but the next body line and the
        // next model must still be there.
        EXPECT_EQ(parsed.tree, "model A\n  w: 1\nmodel B\n") << c.name;
    }
}

TEST(ParserNesting, JustBelowTheLimitParses) {
    // Ten levels are left free because other parts of the text nest as well, such as the unary
    // minus inside the parentheses.
    const size_t levels = kLimit - 10;
    auto parsed = parse("A:\n  v: " + repeat("(", levels) + "-1" + repeat(")", levels) + "\n");
    EXPECT_EQ(parsed.errors, "");
    EXPECT_EQ(parsed.tree, "model A\n  v: (- 1)\n");

    auto chain = parse("A:\n  v: 1" + repeat(" + 1", levels) + "\n");
    EXPECT_EQ(chain.errors, "");
}

TEST(ParserNesting, InitializerBlocks) {
    std::string text = "A:\n";
    const size_t levels = kLimit + 1000;
    // Line i is indented by i spaces, one more than the line before, so each "a:" gets the
    // following line as its block. The loop stops before `levels`, as the deepest line carries a
    // value instead.
    for (size_t i = 1; i < levels; ++i) text += std::string(i, ' ') + "a:\n";
    text += std::string(levels, ' ') + "a: 1\nB\n";
    auto parsed = parse(text);
    // Body line i opens the i-th block; the first block past the limit is refused at its
    // first token.
    EXPECT_EQ(parsed.errors, at(kLimit + 3, kLimit + 3));
    const auto& members = parsed.document->getMembers();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[1]->asModelDeclaration()->getName(), "B");

    size_t depth = 0;
    Mivra::NodePtr node = members[0]->asModelDeclaration()->getMembers().at(0);
    // Follows the first member of each block downwards in a loop. The walk can end at an empty
    // block or at an assignment left without a value, and both are handled, so the count does not
    // depend on how the refused block is represented.
    while (node && node->isVarAssignment()) {
        auto value = node->asVarAssignment()->getValue();
        if (!value) break;
        ASSERT_TRUE(value->isModelInitializer());
        ++depth;
        const auto& inner = value->asModelInitializer()->getMembers();
        node = inner.empty() ? nullptr : inner[0];
    }
    // Exactly as many blocks as the limit allows are kept; the refusal does not throw away the
    // levels above it.
    EXPECT_EQ(depth, kLimit);
}

TEST(ParserRobustness, TokenSoupNeverThrows) {
    const char* pieces[] = {"A",  "x",     "is",    "becomes", "fn",  "static", "operator",
                            "(",  ")",     "[",     "]",       ".",   ",",      ":",
                            "-",  "+",     "*",     "/",       "->",  "1",      "2.5",
                            "\"s\"", "@\"p\"", "\"\"\"t\"\"\"", "const", "external", "import",
                            "as", "true",  "\n",    "\n  ",    "\n    ", "\n      ", " "};
    // A fixed seed repeats the same texts on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 random(12345);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
    std::uniform_int_distribution<size_t> length(0, 60);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t count = length(random);
        for (size_t i = 0; i < count; ++i) {
            text += pieces[pick(random)];
            // The space keeps neighbouring pieces from joining into another token, such as "-" and
            // "->". It also follows the line breaks, so "\n  " indents the next piece by three
            // columns.
            text += ' ';
        }
        // Declared outside the macro, which runs its statement in a block of its own; the check of
        // the document below needs the result.
        MivraTest::Parsed parsed;
        ASSERT_NO_THROW(parsed = parse(text)) << text;
        ASSERT_TRUE(parsed.document) << text;
    }
}

}  // namespace
