#pragma once
// The lexical unit of the modelling language. Every syntax-tree node keeps the tokens it was
// read from, and every error takes its position from a token.

#include <cstdint>
#include <string>

namespace Mivra {

using line_t = uint64_t;
using col_t = uint64_t;

// The numbers are stored in tokens and compared everywhere: they never change.
enum class TokenType : int32_t {
    LeftParen = 0,
    RightParen = 1,
    LeftBrace = 2,
    RightBrace = 3,
    LeftBracket = 4,
    RightBracket = 5,
    Dot = 6,
    Minus = 7,
    Plus = 8,
    Colon = 9,
    Slash = 10,
    Star = 11,
    Comma = 12,
    Arrow = 13,
    Identifier = 14,
    String = 15,
    AtString = 16,
    TripleQuotedString = 17,
    Number = 18,
    Is = 19,
    Becomes = 20,
    Fn = 21,
    Static = 22,
    True = 23,
    False = 24,
    Operator = 25,
    Const = 26,
    External = 27,
    Import = 28,
    As = 29,
    EndOfFile = 30,
    Invalid = 31,
    Uninitialized = 32,
    None = 33,
};

struct Token {
    TokenType type = TokenType::Uninitialized;
    std::string lexeme;
    line_t line = 0;
    col_t column = 0;

    Token() = default;
    Token(TokenType _type, std::string&& _lexeme, line_t _line, col_t _column);

    bool operator==(const Token& other) const;
    bool operator!=(const Token& other) const { return !(*this == other); }

    // Factories; every token they make is at line 0, column 0.
    static Token Uninitialized();
    static Token Invalid();
    static Token None();
    static Token Identifier(std::string&& name);
    static Token Keyword(TokenType type);
    static Token Bool(bool value);
    static Token Real(double value);
    static Token Int(int64_t value);
    static Token String(std::string text);
};

}  // namespace Mivra
