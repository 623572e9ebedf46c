/*
 * Builds tokens and compares them by kind, position and lexeme. The factories make tokens with no
 * place in a text, so two of them are equal when kind and lexeme match, but they differ from the
 * same word read at another position.
 */
#include "mivra/Token.h"

#include <utility>

namespace Mivra {

Token::Token(TokenType _type, std::string&& _lexeme, line_t _line, col_t _column)
    : type(_type), lexeme(std::move(_lexeme)), line(_line), column(_column) {}

bool Token::operator==(const Token& other) const {
    return type == other.type && line == other.line && column == other.column &&
           lexeme == other.lexeme;
}

Token Token::Uninitialized() { return Token(TokenType::Uninitialized, "", 0, 0); }
Token Token::Invalid() { return Token(TokenType::Invalid, "", 0, 0); }
Token Token::None() { return Token(TokenType::None, "", 0, 0); }
Token Token::Identifier(std::string&& name) {
    return Token(TokenType::Identifier, std::move(name), 0, 0);
}

// Supplies the spelling for the kinds listed; any other kind gets an empty lexeme. The words
// "true" and "false" come from Bool() instead.
Token Token::Keyword(TokenType type) {
    const char* text = "";
    switch (type) {
        case TokenType::Is: text = "is"; break;
        case TokenType::Becomes: text = "becomes"; break;
        case TokenType::Fn: text = "fn"; break;
        case TokenType::Static: text = "static"; break;
        case TokenType::Operator: text = "operator"; break;
        case TokenType::Const: text = "const"; break;
        case TokenType::As: text = "as"; break;
        default: break;
    }
    return Token(type, text, 0, 0);
}

Token Token::Bool(bool value) {
    return value ? Token(TokenType::True, "true", 0, 0) : Token(TokenType::False, "false", 0, 0);
}

// std::to_string writes six decimals, so 0.5 becomes "0.500000", while Int(5) gives "5".
Token Token::Real(double value) { return Token(TokenType::Number, std::to_string(value), 0, 0); }
Token Token::Int(int64_t value) { return Token(TokenType::Number, std::to_string(value), 0, 0); }
Token Token::String(std::string text) { return Token(TokenType::String, std::move(text), 0, 0); }

}  // namespace Mivra
