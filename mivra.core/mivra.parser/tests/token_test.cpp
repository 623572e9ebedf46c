/*
 * Pins down the token value type: the numbers behind its type enumeration, default and full
 * construction, equality, and the factories that build tokens with no source position. The tests
 * share no state, so they can run in any order. Where a test walks a table or a range of values,
 * SCOPED_TRACE names the row, because the expectations inside the loop are the same for each one.
 */
#include "mivra/Token.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using Mivra::Token;
using Mivra::TokenType;

namespace {

// Spot checks spread over the range catch a shift anywhere before them: an enumerator slipped in
// between Identifier (14) and Number (18) would push Number to 19 if the values follow from their
// order.
TEST(Token, EnumeratorValuesAreFixed) {
    EXPECT_EQ(static_cast<int32_t>(TokenType::LeftParen), 0);
    EXPECT_EQ(static_cast<int32_t>(TokenType::Arrow), 13);
    EXPECT_EQ(static_cast<int32_t>(TokenType::Identifier), 14);
    EXPECT_EQ(static_cast<int32_t>(TokenType::Number), 18);
    EXPECT_EQ(static_cast<int32_t>(TokenType::As), 29);
    EXPECT_EQ(static_cast<int32_t>(TokenType::EndOfFile), 30);
    EXPECT_EQ(static_cast<int32_t>(TokenType::None), 33);
    // Four bytes match the int32_t used in the casts, so a value survives the trip both ways.
    EXPECT_EQ(sizeof(TokenType), 4u);
}

TEST(Token, DefaultAndConstructedTokens) {
    Token empty;
    EXPECT_EQ(empty.type, TokenType::Uninitialized);
    EXPECT_EQ(empty.lexeme, "");
    EXPECT_EQ(empty.line, 0u);
    EXPECT_EQ(empty.column, 0u);
    EXPECT_EQ(empty, Token::Uninitialized());

    Token t(TokenType::Identifier, "abc", 3, 7);
    EXPECT_EQ(t.type, TokenType::Identifier);
    EXPECT_EQ(t.lexeme, "abc");
    EXPECT_EQ(t.line, 3u);
    EXPECT_EQ(t.column, 7u);
}

// Each row differs from the base token in exactly one field, so a comparison that skipped a field
// would fail on the row of that name.
TEST(Token, EqualityComparesEveryField) {
    const Token base(TokenType::Identifier, "a", 1, 2);
    EXPECT_TRUE(base == Token(TokenType::Identifier, "a", 1, 2));
    struct Case {
        const char* name;
        Token other;
    } cases[] = {
        {"type", Token(TokenType::String, "a", 1, 2)},
        {"lexeme", Token(TokenType::Identifier, "b", 1, 2)},
        {"line", Token(TokenType::Identifier, "a", 2, 2)},
        {"column", Token(TokenType::Identifier, "a", 1, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(base == c.other);
    }
}

TEST(Token, Factories) {
    struct Case {
        const char* name;
        Token token;
        TokenType type;
        std::string lexeme;
    } cases[] = {
        {"Uninitialized", Token::Uninitialized(), TokenType::Uninitialized, ""},
        {"Invalid", Token::Invalid(), TokenType::Invalid, ""},
        {"None", Token::None(), TokenType::None, ""},
        {"Identifier", Token::Identifier("speed"), TokenType::Identifier, "speed"},
        {"Bool true", Token::Bool(true), TokenType::True, "true"},
        {"Bool false", Token::Bool(false), TokenType::False, "false"},
        {"Real 1.5", Token::Real(1.5), TokenType::Number, "1.500000"},
        {"Real negative", Token::Real(-0.25), TokenType::Number, "-0.250000"},
        {"Real rounds to six decimals", Token::Real(2.0000004), TokenType::Number, "2.000000"},
        {"Int", Token::Int(-42), TokenType::Number, "-42"},
        {"Int least", Token::Int(std::numeric_limits<int64_t>::min()), TokenType::Number,
         "-9223372036854775808"},
        {"String adds no quotes", Token::String("plain"), TokenType::String, "plain"},
        {"String keeps given quotes", Token::String("\"q\""), TokenType::String, "\"q\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.token.type, c.type);
        EXPECT_EQ(c.token.lexeme, c.lexeme);
        EXPECT_EQ(c.token.line, 0u);
        EXPECT_EQ(c.token.column, 0u);
    }
}

// Keyword accepts a type that is no keyword and keeps it, leaving the lexeme empty: value 18 gives
// a Number token with the text "". Callers therefore cannot take a non-empty lexeme for granted.
TEST(Token, KeywordFactoryNamesOnlySevenKeywords) {
    for (int32_t value = 0; value <= 33; ++value) {
        auto type = static_cast<TokenType>(value);
        std::string expected;
        switch (type) {
            case TokenType::Is: expected = "is"; break;
            case TokenType::Becomes: expected = "becomes"; break;
            case TokenType::Fn: expected = "fn"; break;
            case TokenType::Static: expected = "static"; break;
            case TokenType::Operator: expected = "operator"; break;
            case TokenType::Const: expected = "const"; break;
            case TokenType::As: expected = "as"; break;
            default: break;  // true, false, external and import included
        }
        SCOPED_TRACE(value);
        Token t = Token::Keyword(type);
        EXPECT_EQ(t.type, type);
        EXPECT_EQ(t.lexeme, expected);
        EXPECT_EQ(t.line, 0u);
        EXPECT_EQ(t.column, 0u);
    }
}

}  // namespace
