#include "mivra/Lexer.h"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mivra/ParseMemory.h"

namespace Mivra {
namespace LexerImpl {

namespace {

// Byte classes, looked up once per byte on the hot paths.
enum CharClass : unsigned char {
    Other = 0,  // punctuation, quotes and bytes that are no token at all
    Space = 1,  // ' ', '\t', '\r', '\n'
    Digit = 2,
    Letter = 3,  // letters and '_'
};

struct CharClasses {
    unsigned char table[256];
    constexpr CharClasses() : table() {
        for (int c = 0; c < 256; ++c) table[c] = Other;
        table[static_cast<unsigned char>(' ')] = Space;
        table[static_cast<unsigned char>('\t')] = Space;
        table[static_cast<unsigned char>('\r')] = Space;
        table[static_cast<unsigned char>('\n')] = Space;
        for (int c = '0'; c <= '9'; ++c) table[c] = Digit;
        for (int c = 'a'; c <= 'z'; ++c) table[c] = Letter;
        for (int c = 'A'; c <= 'Z'; ++c) table[c] = Letter;
        table[static_cast<unsigned char>('_')] = Letter;
    }
};

constexpr CharClasses kClasses;

inline unsigned char classOf(char c) { return kClasses.table[static_cast<unsigned char>(c)]; }

}  // namespace

namespace {

inline bool spaceByte(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool digitByte(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool letterByte(unsigned char c) {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26 || c == '_';
}

// Whether a token may start at `current`, the byte after `previous`.
inline unsigned startsToken(unsigned char previous, unsigned char current) {
    const bool currentName = digitByte(current) || letterByte(current);
    const bool previousName = digitByte(previous) || letterByte(previous);
    return (!spaceByte(current) && !currentName) | (currentName && !previousName) |
           (digitByte(previous) && letterByte(current));
}

#if defined(__SSE2__)
struct ByteKinds {
    __m128i digit;
    __m128i letter;
    __m128i name;
};

inline __m128i below(__m128i value, char limit) {
    return _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(limit)), value);
}

inline ByteKinds kindsOf(__m128i bytes) {
    ByteKinds kinds;
    kinds.digit = below(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), 9);
    kinds.letter = _mm_or_si128(
        below(_mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 25),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
    kinds.name = _mm_or_si128(kinds.digit, kinds.letter);
    return kinds;
}

// The same test as startsToken, sixteen bytes at a time.
inline unsigned startsTokenMask(const unsigned char* previousBytes,
                                const unsigned char* currentBytes) {
    const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(currentBytes));
    const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previousBytes));
    const ByteKinds now = kindsOf(current);
    const ByteKinds before = kindsOf(previous);
    const __m128i space = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(current, _mm_set1_epi8(' ')),
                     _mm_cmpeq_epi8(current, _mm_set1_epi8('\t'))),
        _mm_or_si128(_mm_cmpeq_epi8(current, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(current, _mm_set1_epi8('\n'))));
    const __m128i other = _mm_andnot_si128(_mm_or_si128(space, now.name), _mm_set1_epi8(-1));
    const __m128i nameStart = _mm_andnot_si128(before.name, now.name);
    const __m128i letterAfterDigit = _mm_and_si128(before.digit, now.letter);
    const __m128i start = _mm_or_si128(other, _mm_or_si128(nameStart, letterAfterDigit));
    return static_cast<unsigned>(_mm_movemask_epi8(start));
}
#endif

}  // namespace

size_t tokenCountBound(const char* text, size_t length) {
    // Every token starts at a byte of its own that is not a space. Such a byte is a name or
    // digit byte after one of another kind, a letter right after a digit (a number never
    // swallows a letter it keeps), or any other non-space byte. Counting those bytes never
    // undercounts, and overcounts only inside strings, comments and multi-byte tokens.
    if (length == 0) return 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t count = 1 + startsToken(' ', bytes[0]);  // the EndOfFile token, the first byte
    size_t i = 1;
#if defined(__SSE2__)
    for (; i + 16 <= length; i += 16) {
        count += static_cast<size_t>(__builtin_popcount(startsTokenMask(bytes + i - 1, bytes + i)));
    }
#endif
    for (; i < length; ++i) count += startsToken(bytes[i - 1], bytes[i]);
    return count;
}

struct State {
    ErrorReporter& reporter;
    const char* text;
    size_t length;
    size_t start;    // first byte of the token being read
    size_t current;  // next byte to read
    line_t line;
    col_t column;
    std::string sourceId;
    std::vector<Token>* tokens;
};

namespace {

// Every read goes through these two, so no path can step past the end of the text.
inline bool atEnd(const State& s) { return s.current >= s.length; }

inline char peek(const State& s) { return atEnd(s) ? '\0' : s.text[s.current]; }

inline char peekNext(const State& s) {
    return s.current + 1 >= s.length ? '\0' : s.text[s.current + 1];
}

inline char advance(State& s) {
    char c = s.text[s.current++];
    if (c == '\n') {
        ++s.line;
        s.column = 1;
    } else {
        ++s.column;
    }
    return c;
}

// Steps over bytes known to hold no line feed.
inline void advanceWithinLine(State& s, size_t count) {
    s.current += count;
    s.column += count;
}

inline bool isDigit(char c) { return classOf(c) == Digit; }

inline bool isNameChar(char c) { return classOf(c) >= Digit; }

// Tokens are built in place: short lexemes then fit the string's own buffer and no token is
// ever moved.
inline void pushToken(State& s, TokenType type, const char* lexeme, size_t size, line_t line,
                      col_t column) {
    Token& token = s.tokens->emplace_back();
    token.type = type;
    token.lexeme = std::string(lexeme, size);
    token.line = line;
    token.column = column;
}

inline void addToken(State& s, TokenType type, size_t dropAtEnd) {
    const size_t read = s.current - s.start;
    pushToken(s, type, s.text + s.start, read - dropAtEnd, s.line, s.column - read);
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

inline bool is(const char* word, const char* text, size_t size) {
    return std::memcmp(word, text, size) == 0;
}

TokenType keywordOrIdentifier(const char* text, size_t size) {
    switch (size) {
        case 2:
            if (is("is", text, 2)) return TokenType::Is;
            if (is("fn", text, 2)) return TokenType::Fn;
            if (is("as", text, 2)) return TokenType::As;
            break;
        case 4:
            if (is("true", text, 4)) return TokenType::True;
            break;
        case 5:
            if (is("false", text, 5)) return TokenType::False;
            if (is("const", text, 5)) return TokenType::Const;
            break;
        case 6:
            if (is("static", text, 6)) return TokenType::Static;
            if (is("import", text, 6)) return TokenType::Import;
            break;
        case 7:
            if (is("becomes", text, 7)) return TokenType::Becomes;
            break;
        case 8:
            if (is("operator", text, 8)) return TokenType::Operator;
            if (is("external", text, 8)) return TokenType::External;
            break;
        default: break;
    }
    return TokenType::Identifier;
}

// Called with the first byte read. A name never holds a line feed.
void identifier(State& s) {
    size_t end = s.current;
    while (end < s.length && isNameChar(s.text[end])) ++end;
    advanceWithinLine(s, end - s.current);
    const size_t size = s.current - s.start;
    addToken(s, keywordOrIdentifier(s.text + s.start, size), 0);
}

// A name between backticks may hold any byte but a backtick and a line feed.
void quotedIdentifier(State& s) {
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
    pushToken(s, TokenType::Identifier, s.text + s.start + 1, nameLength, line, column);
}

// Called with the opening quote read. There are no escapes: the first quote closes.
void plainString(State& s, TokenType type) {
    size_t end = s.current;
    while (end < s.length && s.text[end] != '"' && s.text[end] != '\n') ++end;
    advanceWithinLine(s, end - s.current);
    if (atEnd(s) || peek(s) == '\n') {
        reportError(s, ErrorCode::UnterminatedString);
        return;
    }
    advance(s);
    addToken(s, type, 0);
}

inline bool atTripleQuote(const State& s) {
    return s.current + 3 <= s.length && s.text[s.current] == '"' &&
           s.text[s.current + 1] == '"' && s.text[s.current + 2] == '"';
}

// Called with the first of the three opening quotes read; may span lines.
void tripleQuotedString(State& s) {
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
    pushToken(s, TokenType::TripleQuotedString, s.text + s.start, s.current - s.start, line,
              column);
}

void scanToken(State& s) {
    char c = advance(s);
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        case '#': {
            const void* lineFeed = std::memchr(s.text + s.current, '\n', s.length - s.current);
            const size_t end = lineFeed ? static_cast<size_t>(static_cast<const char*>(lineFeed) -
                                                              s.text)
                                        : s.length;
            advanceWithinLine(s, end - s.current);
            break;
        }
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
            switch (classOf(c)) {
                case Digit: number(s); break;
                case Letter: identifier(s); break;
                default:
                    reportError(s, ErrorCode::InvalidCharacter);
                    // The byte after an invalid one is dropped with it. A line feed dropped
                    // this way still starts a new line, or every later position would be one
                    // line off.
                    if (!atEnd(s)) advance(s);
                    break;
            }
            break;
    }
}

}  // namespace
}  // namespace LexerImpl

std::vector<Token> Lexer::tokenize(const char* text, size_t length, std::string sourceId,
                                   ErrorReporter& reporter) {
    if (text == nullptr) length = 0;
    std::vector<Token> tokens;
    // Sized once from a bound that never falls short, so no token is ever moved.
    tokens.reserve(LexerImpl::tokenCountBound(text, length));
    // A token array of many megabytes is written once from end to end.
    adviseHugePages(tokens.data(), tokens.capacity() * sizeof(Token));

    LexerImpl::State state{reporter, text, length, 0, 0, 1, 1, std::move(sourceId), &tokens};

    while (!LexerImpl::atEnd(state)) {
        // Blanks and line feeds are the most common bytes: they skip the dispatch.
        const char c = text[state.current];
        if (c == ' ') {
            ++state.current;
            ++state.column;
            continue;
        }
        if (c == '\n') {
            ++state.current;
            ++state.line;
            state.column = 1;
            continue;
        }
        state.start = state.current;
        LexerImpl::scanToken(state);
    }
    LexerImpl::pushToken(state, TokenType::EndOfFile, "", 0, state.line, state.column);
    return tokens;
}

}  // namespace Mivra
