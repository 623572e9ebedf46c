#include "mivra/Lexer.h"

#include <functional>
#include <map>
#include <string_view>
#include <utility>

namespace Mivra {
namespace LexerImpl {

using KeywordTable = std::map<std::string, TokenType, std::less<>>;

struct State {
    ErrorReporter& reporter;
    const char* text;
    size_t length;
    size_t start;    // first byte of the token being read
    size_t current;  // next byte to read
    line_t line;
    col_t column;
    KeywordTable keywords;
    std::string sourceId;
    std::vector<Token>* tokens;
};

// Every read goes through these two, so no path can step past the end of the text.
static bool atEnd(const State& s) { return s.current >= s.length; }

static char peek(const State& s) { return atEnd(s) ? '\0' : s.text[s.current]; }

static char peekNext(const State& s) {
    return s.current + 1 >= s.length ? '\0' : s.text[s.current + 1];
}

static char advance(State& s) {
    char c = s.text[s.current++];
    if (c == '\n') {
        ++s.line;
        s.column = 1;
    } else {
        ++s.column;
    }
    return c;
}

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

static bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

void addToken(State& s, TokenType type, size_t dropAtEnd) {
    size_t read = s.current - s.start;
    s.tokens->emplace_back(type, std::string(s.text + s.start, read - dropAtEnd), s.line,
                           s.column - read);
}

void reportError(State& s, uint64_t code) {
    s.reporter.reportError(Error::create(code, s.line, s.column, s.sourceId));
}

// Called with the first digit, or a leading dot, already read.
void number(State& s) {
    while (isDigit(peek(s))) advance(s);

    if (peek(s) == '.') {
        if (!isDigit(peekNext(s))) {
            // A number may end with a dot; no exponent is read after such a dot.
            advance(s);
            addToken(s, TokenType::Number, 0);
            return;
        }
        advance(s);
        while (isDigit(peek(s))) advance(s);
    }

    if (peek(s) == 'e' || peek(s) == 'E') {
        size_t markerStart = s.current;
        advance(s);
        if (peek(s) == '-') advance(s);
        if (!isDigit(peek(s))) {
            reportError(s, ErrorCode::MalformedExpression);
            addToken(s, TokenType::Number, s.current - markerStart);
            while (!atEnd(s) && peek(s) != ' ' && peek(s) != '\t' && peek(s) != '\n') advance(s);
            return;
        }
        while (isDigit(peek(s))) advance(s);
    }

    addToken(s, TokenType::Number, 0);
}

static void identifier(State& s) {
    while (isNameChar(peek(s))) advance(s);
    std::string_view text(s.text + s.start, s.current - s.start);
    auto keyword = s.keywords.find(text);
    addToken(s, keyword == s.keywords.end() ? TokenType::Identifier : keyword->second, 0);
}

// A name between backticks may hold any byte but a backtick and a line feed.
static void quotedIdentifier(State& s) {
    line_t line = s.line;
    col_t column = s.column - 1;
    while (!atEnd(s) && peek(s) != '`' && peek(s) != '\n') advance(s);
    if (atEnd(s) || peek(s) == '\n') {
        reportError(s, ErrorCode::UnterminatedString);
        return;
    }
    advance(s);
    size_t nameLength = s.current - s.start - 2;
    if (nameLength == 0) {
        s.reporter.reportError(
            Error::create(ErrorCode::EmptyQuotedName, line, column, s.sourceId));
    }
    s.tokens->emplace_back(TokenType::Identifier, std::string(s.text + s.start + 1, nameLength),
                           line, column);
}

// Called with the opening quote read. There are no escapes: the first quote closes.
static void plainString(State& s, TokenType type) {
    while (!atEnd(s) && peek(s) != '"' && peek(s) != '\n') advance(s);
    if (atEnd(s) || peek(s) == '\n') {
        reportError(s, ErrorCode::UnterminatedString);
        return;
    }
    advance(s);
    addToken(s, type, 0);
}

static bool atTripleQuote(const State& s) {
    return s.current + 3 <= s.length && s.text[s.current] == '"' &&
           s.text[s.current + 1] == '"' && s.text[s.current + 2] == '"';
}

// Called with the first of the three opening quotes read; may span lines.
static void tripleQuotedString(State& s) {
    line_t line = s.line;
    col_t column = s.column - 1;
    advance(s);
    advance(s);
    while (!atTripleQuote(s)) {
        if (atEnd(s)) {
            reportError(s, ErrorCode::UnterminatedString);
            return;
        }
        advance(s);
    }
    advance(s);
    advance(s);
    advance(s);
    s.tokens->emplace_back(TokenType::TripleQuotedString,
                           std::string(s.text + s.start, s.current - s.start), line, column);
}

static void scanToken(State& s) {
    char c = advance(s);
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        case '#':
            while (!atEnd(s) && peek(s) != '\n') advance(s);
            break;
        case '(': addToken(s, TokenType::LeftParen, 0); break;
        case ')': addToken(s, TokenType::RightParen, 0); break;
        case '{': addToken(s, TokenType::LeftBrace, 0); break;
        case '}': addToken(s, TokenType::RightBrace, 0); break;
        case '[': addToken(s, TokenType::LeftBracket, 0); break;
        case ']': addToken(s, TokenType::RightBracket, 0); break;
        case '+': addToken(s, TokenType::Plus, 0); break;
        case '*': addToken(s, TokenType::Star, 0); break;
        case '/': addToken(s, TokenType::Slash, 0); break;
        case ',': addToken(s, TokenType::Comma, 0); break;
        case ':': addToken(s, TokenType::Colon, 0); break;
        case '-':
            if (peek(s) == '>') {
                advance(s);
                addToken(s, TokenType::Arrow, 0);
            } else {
                addToken(s, TokenType::Minus, 0);
            }
            break;
        case '.':
            if (isDigit(peek(s))) {
                number(s);
            } else {
                addToken(s, TokenType::Dot, 0);
            }
            break;
        case '`':
            quotedIdentifier(s);
            break;
        case '@':
            if (atEnd(s)) {
                reportError(s, ErrorCode::UnexpectedEndOfText);
            } else if (peek(s) == '"') {
                advance(s);
                plainString(s, TokenType::AtString);
            } else {
                reportError(s, ErrorCode::InvalidCharacter);
                while (!atEnd(s) && peek(s) != '\n') advance(s);
            }
            break;
        case '"':
            if (peek(s) == '"' && peekNext(s) == '"') {
                tripleQuotedString(s);
            } else {
                plainString(s, TokenType::String);
            }
            break;
        default:
            if (isDigit(c)) {
                number(s);
            } else if (isLetter(c) || c == '_') {
                identifier(s);
            } else {
                reportError(s, ErrorCode::InvalidCharacter);
                // The byte after an invalid one is dropped with it. A line feed dropped this
                // way still starts a new line, or every later position would be one line off.
                if (!atEnd(s)) advance(s);
            }
            break;
    }
}

}  // namespace LexerImpl

std::vector<Token> Lexer::tokenize(const char* text, size_t length, std::string sourceId,
                                   ErrorReporter& reporter) {
    std::vector<Token> tokens;
    // Roughly one token per handful of bytes in ordinary model text.
    tokens.reserve(length / 4 + 1);

    LexerImpl::State state{reporter,
                           text,
                           text == nullptr ? 0 : length,
                           0,
                           0,
                           1,
                           1,
                           LexerImpl::KeywordTable{
                               {"is", TokenType::Is},
                               {"becomes", TokenType::Becomes},
                               {"fn", TokenType::Fn},
                               {"static", TokenType::Static},
                               {"true", TokenType::True},
                               {"false", TokenType::False},
                               {"operator", TokenType::Operator},
                               {"const", TokenType::Const},
                               {"external", TokenType::External},
                               {"import", TokenType::Import},
                               {"as", TokenType::As},
                           },
                           std::move(sourceId),
                           &tokens};

    while (!LexerImpl::atEnd(state)) {
        state.start = state.current;
        LexerImpl::scanToken(state);
    }
    tokens.emplace_back(TokenType::EndOfFile, std::string(), state.line, state.column);
    return tokens;
}

}  // namespace Mivra
