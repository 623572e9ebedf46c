#include "mivra/Lexer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mivra/ParseMemory.h"

namespace Mivra {
namespace LexerImpl {

namespace {

// What the main loop does with a byte that may start a token; one table lookup per token.
enum ByteKind : unsigned char {
    Invalid = 0,  // starts no token: reported, and the byte after it is dropped with it
    Blank,        // ' ', '\t', '\r'
    LineFeed,
    Letter,       // letters and '_'
    Digit,
    Single,       // a one-byte token whose type is in ByteTables::single
    Minus,
    Dot,
    Hash,
    Backtick,
    At,
    Quote,
};

struct ByteTables {
    unsigned char kind[256];
    // Letters, digits and '_': the bytes a name is made of.
    bool name[256];
    TokenType single[256];
    constexpr ByteTables() : kind(), name(), single() {
        for (int c = 0; c < 256; ++c) {
            kind[c] = Invalid;
            name[c] = false;
            single[c] = TokenType::Invalid;
        }
        kind[static_cast<unsigned char>(' ')] = Blank;
        kind[static_cast<unsigned char>('\t')] = Blank;
        kind[static_cast<unsigned char>('\r')] = Blank;
        kind[static_cast<unsigned char>('\n')] = LineFeed;
        for (int c = '0'; c <= '9'; ++c) {
            kind[c] = Digit;
            name[c] = true;
        }
        for (int c = 'a'; c <= 'z'; ++c) {
            kind[c] = Letter;
            name[c] = true;
        }
        for (int c = 'A'; c <= 'Z'; ++c) {
            kind[c] = Letter;
            name[c] = true;
        }
        kind[static_cast<unsigned char>('_')] = Letter;
        name[static_cast<unsigned char>('_')] = true;
        const std::pair<char, TokenType> singles[] = {
            {'(', TokenType::LeftParen},   {')', TokenType::RightParen},
            {'{', TokenType::LeftBrace},   {'}', TokenType::RightBrace},
            {'[', TokenType::LeftBracket}, {']', TokenType::RightBracket},
            {'+', TokenType::Plus},        {'*', TokenType::Star},
            {'/', TokenType::Slash},       {',', TokenType::Comma},
            {':', TokenType::Colon},
        };
        for (const auto& entry : singles) {
            kind[static_cast<unsigned char>(entry.first)] = Single;
            single[static_cast<unsigned char>(entry.first)] = entry.second;
        }
        kind[static_cast<unsigned char>('-')] = Minus;
        kind[static_cast<unsigned char>('.')] = Dot;
        kind[static_cast<unsigned char>('#')] = Hash;
        kind[static_cast<unsigned char>('`')] = Backtick;
        kind[static_cast<unsigned char>('@')] = At;
        kind[static_cast<unsigned char>('"')] = Quote;
    }
};

constexpr ByteTables kBytes;

inline unsigned char byteAt(const char* p) { return static_cast<unsigned char>(*p); }

inline bool digitByte(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool letterByte(unsigned char c) {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26 || c == '_';
}
// ASCII above the space: every byte that can start a token that is no name is one of these.
inline bool visibleByte(unsigned char c) { return c > 0x20 && c < 0x80; }

inline unsigned bitCount(uint64_t bits) {
#if defined(__POPCNT__)
    return static_cast<unsigned>(__builtin_popcountll(bits));
#else
    // Without the instruction the builtin is a library call per word.
    bits = bits - ((bits >> 1) & 0x5555555555555555ull);
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<unsigned>((bits * 0x0101010101010101ull) >> 56);
#endif
}

#if defined(__SSE2__)
inline __m128i below(__m128i value, char limit) {
    return _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(limit)), value);
}

inline __m128i digitBytes(__m128i bytes) {
    return below(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), 9);
}

inline __m128i letterBytes(__m128i bytes) {
    return _mm_or_si128(
        below(_mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 25),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
}

inline uint64_t maskBits(__m128i mask, int block) {
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(mask))) << (16 * block);
}
#endif

}  // namespace

size_t tokenCountBound(const char* text, size_t length) {
    // Every token starts at a byte of its own: an ASCII byte above the space that is no name
    // byte, the first of a run of name bytes, or a letter right after a digit (a number never
    // swallows a letter it keeps). Counting those bytes never undercounts; it overcounts inside
    // strings, comments and multi-byte tokens, and at bytes that start no token.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t count = 1;  // the EndOfFile token
    // Whether the byte before the next one to count is a name byte, a digit.
    uint64_t nameBefore = 0;
    uint64_t digitBefore = 0;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= length; i += 64) {
        uint64_t digit = 0;
        uint64_t letter = 0;
        uint64_t visible = 0;
        for (int block = 0; block < 4; ++block) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * block));
            digit |= maskBits(digitBytes(chunk), block);
            letter |= maskBits(letterBytes(chunk), block);
            // Signed: bytes from 0x80 up are negative and drop out with the blanks.
            visible |= maskBits(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(0x20)), block);
        }
        const uint64_t name = digit | letter;
        const uint64_t previousName = (name << 1) | nameBefore;
        const uint64_t previousDigit = (digit << 1) | digitBefore;
        const uint64_t starts =
            (visible & ~name) | (name & ~previousName) | (letter & previousDigit);
        count += bitCount(starts);
        nameBefore = name >> 63;
        digitBefore = digit >> 63;
    }
#endif
    for (; i < length; ++i) {
        const unsigned char c = bytes[i];
        const bool digit = digitByte(c);
        const bool letter = letterByte(c);
        const bool name = digit || letter;
        count += (visibleByte(c) && !name) | (name && !nameBefore) | (letter && digitBefore);
        nameBefore = name;
        digitBefore = digit;
    }
    return count;
}

// Keywords are found by one probe into a table hashed on the first byte and the length,
// then one compare of up to eight bytes: a name that is no keyword costs no search.
struct KeywordSlot {
    uint64_t word;  // the keyword's bytes as an eight-byte load of them reads them
    size_t size;    // 0 for an empty slot
    TokenType type;
};

constexpr size_t keywordSlot(unsigned char first, size_t size) {
    return (first + (size << 2)) & 31;  // collision-free over the keywords below
}

struct KeywordTable {
    KeywordSlot slots[32];
    constexpr KeywordTable() : slots() {
        const std::pair<const char*, TokenType> keywords[] = {
            {"is", TokenType::Is},           {"fn", TokenType::Fn},
            {"as", TokenType::As},           {"true", TokenType::True},
            {"false", TokenType::False},     {"const", TokenType::Const},
            {"static", TokenType::Static},   {"import", TokenType::Import},
            {"becomes", TokenType::Becomes}, {"operator", TokenType::Operator},
            {"external", TokenType::External},
        };
        for (auto& slot : slots) slot = KeywordSlot{0, 0, TokenType::Identifier};
        for (const auto& keyword : keywords) {
            size_t size = 0;
            uint64_t word = 0;
            for (; keyword.first[size] != '\0'; ++size) {
                word |= uint64_t(static_cast<unsigned char>(keyword.first[size])) << (8 * size);
            }
            slots[keywordSlot(static_cast<unsigned char>(keyword.first[0]), size)] =
                KeywordSlot{word, size, keyword.second};
        }
    }
};

namespace {

inline void fill(Token& token, TokenType type, line_t line, col_t column) {
    token.type = type;
    token.line = line;
    token.column = column;
}

// `token` is a default one: its lexeme is empty and holds no memory.
inline void setLexeme(Token& token, const char* lexeme, size_t size, const char* textEnd) {
    constexpr size_t kShort = 15;  // what a string holds without allocating
    if (size <= kShort && static_cast<size_t>(textEnd - lexeme) >= kShort) {
        // A copy of fixed length compiles to a few moves instead of a call; the string is
        // then cut to its size. Neither step can allocate, so the new string cannot fail
        // halfway. The empty string it replaces holds nothing to release: its storage is
        // simply reused.
        new (&token.lexeme) std::string(lexeme, kShort);
        token.lexeme.erase(token.lexeme.begin() + static_cast<std::ptrdiff_t>(size),
                           token.lexeme.end());
    } else {
        token.lexeme.assign(lexeme, size);
    }
}

// Punctuation: the size is known, so the copy never reads past the token.
template <size_t size>
inline void setFixedLexeme(Token& token, const char* lexeme) {
    new (&token.lexeme) std::string(lexeme, size);
}

inline bool is(const char* word, const char* text, size_t size) {
    return std::memcmp(word, text, size) == 0;
}

inline TokenType keywordOrIdentifier(const char* text, size_t size) {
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

constexpr KeywordTable kKeywords;

// `text` holds a whole name; `textEnd` is the end of the text it lies in.
inline TokenType nameType(const KeywordTable& keywords, const char* text, size_t size,
                          const char* textEnd) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (static_cast<size_t>(textEnd - text) >= 8) {
        if (size > 8) return TokenType::Identifier;
        const KeywordSlot& slot = keywords.slots[keywordSlot(byteAt(text), size)];
        if (slot.size != size) return TokenType::Identifier;
        uint64_t word;
        std::memcpy(&word, text, 8);
        word &= ~uint64_t(0) >> (64 - 8 * size);
        return word == slot.word ? slot.type : TokenType::Identifier;
    }
#else
    (void)keywords;
    (void)textEnd;
#endif
    return keywordOrIdentifier(text, size);
}

// Returns the end of the run of name bytes that starts at `p`. Names are short: a byte-wise
// loop beats a sixteen-byte scan here; unrolled, it checks the end of the text once per four.
inline const char* skipName(const char* p, const char* end) {
    for (; end - p >= 4; p += 4) {
        if (!kBytes.name[byteAt(p)]) return p;
        if (!kBytes.name[byteAt(p + 1)]) return p + 1;
        if (!kBytes.name[byteAt(p + 2)]) return p + 2;
        if (!kBytes.name[byteAt(p + 3)]) return p + 3;
    }
    while (p != end && kBytes.name[byteAt(p)]) ++p;
    return p;
}

inline const char* skipDigits(const char* p, const char* end) {
    while (p != end && digitByte(byteAt(p))) ++p;
    return p;
}

}  // namespace
}  // namespace LexerImpl

std::vector<Token> Lexer::tokenize(const char* text, size_t length, std::string sourceId,
                                   ErrorReporter& reporter) {
    if (text == nullptr) length = 0;
    // The array grows by doubling up to a bound that never falls short, so a text that stops
    // early (a junk file cut by the error cap) never takes memory for tokens it does not make.
    constexpr size_t kFirstCapacity = size_t(1) << 16;
    const size_t bound = LexerImpl::tokenCountBound(text, length);
    std::vector<Token> tokens;
    LexerImpl::State state(reporter, text, length, std::move(sourceId), &tokens);
    for (size_t capacity = std::min(bound, kFirstCapacity);; capacity = std::min(bound, 2 * capacity)) {
        tokens.reserve(capacity);
        // A token array of many megabytes is written once from end to end.
        adviseHugePages(tokens.data(), tokens.capacity() * sizeof(Token));
        state.roomForAll = tokens.capacity() >= bound;
        LexerImpl::lex(state, tokens.capacity());
        if (state.done) break;
    }
    if (state.cut) {
        reporter.reportError(Error::create(ErrorCode::CircularDependency, state.cutLine,
                                           state.cutColumn, state.sourceId));
    }
    return tokens;
}

namespace LexerImpl {

State::State(ErrorReporter& errorReporter, const char* bytes, size_t size, std::string id,
             std::vector<Token>* output)
    : reporter(errorReporter),
      text(bytes == nullptr ? "" : bytes),
      length(bytes == nullptr ? 0 : size),
      start(0),
      current(0),
      line(1),
      column(1),
      keywords(&kKeywords),
      sourceId(std::move(id)),
      tokens(output) {}

// Errors are rare: kept out of line so the main loop's position stays in registers.
__attribute__((noinline)) void reportError(State& s, uint64_t code) {
    if (s.cut) return;
    if (s.errorCount >= s.errorBudget) {
        s.cut = true;
        s.cutLine = s.line;
        s.cutColumn = s.column;
        return;
    }
    ++s.errorCount;
    s.reporter.reportError(Error::create(code, s.line, s.column, s.sourceId));
}

void addToken(State& s, TokenType type, size_t dropAtEnd) {
    const size_t read = s.current - s.start;
    Token& token = s.tokens->emplace_back();
    fill(token, type, s.line, s.column - read);
    setLexeme(token, s.text + s.start, read - dropAtEnd, s.text + s.length);
}

void number(State& s) {
    const char* const end = s.text + s.length;
    // A number holds no line feed: moving on is a matter of the index and the column.
    auto moveTo = [&s](const char* at) {
        const size_t index = static_cast<size_t>(at - s.text);
        s.column += index - s.current;
        s.current = index;
    };
    const char* p = skipDigits(s.text + s.current, end);
    if (p != end && *p == '.') {
        if (p + 1 == end || !digitByte(byteAt(p + 1))) {
            // A number may end with a dot; no exponent is read after such a dot.
            moveTo(p + 1);
            addToken(s, TokenType::Number, 0);
            return;
        }
        p = skipDigits(p + 2, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* const marker = p;
        ++p;
        if (p != end && *p == '-') ++p;
        if (p == end || !digitByte(byteAt(p))) {
            moveTo(p);
            reportError(s, ErrorCode::MalformedExpression);
            addToken(s, TokenType::Number, static_cast<size_t>(p - marker));
            while (p != end && *p != ' ' && *p != '\t' && *p != '\n') ++p;
            moveTo(p);
            return;
        }
        p = skipDigits(p + 1, end);
    }
    moveTo(p);
    addToken(s, TokenType::Number, 0);
}

void lex(State& s, size_t count) {
    if (s.done) return;
    std::vector<Token>& tokens = *s.tokens;
    // The last place of the array is the EndOfFile token's. When the array was reserved for the
    // bound, it leaves room for every token of the text up to that place, so a piece that may
    // reach it runs to the end of the text (the bytes after the last token still have their
    // errors to raise). Otherwise the piece stops there, and the owner grows the array.
    if (tokens.size() >= tokens.capacity()) return;
    const size_t lastPlace = tokens.capacity() - 1;
    const size_t room = lastPlace - tokens.size();
    const bool toTheEnd = s.roomForAll && count >= room;
    const size_t limit = toTheEnd ? lastPlace : tokens.size() + std::min(count, room);

    const char* const text = s.text;
    const char* const end = text + s.length;
    const KeywordTable& keywords = *s.keywords;
    // The position is kept in locals, not in the state, so that it lives in registers, and
    // written back when the piece ends or a step needs the state. columnBase is the address
    // just before the current line's first byte: a column is then one subtraction.
    const char* p = text + s.current;
    line_t line = s.line;
    uintptr_t columnBase = reinterpret_cast<uintptr_t>(p) - s.column;
    auto columnOf = [&columnBase](const char* at) {
        return static_cast<col_t>(reinterpret_cast<uintptr_t>(at) - columnBase);
    };
    auto store = [&](const char* at) {
        s.current = static_cast<size_t>(at - text);
        s.line = line;
        s.column = columnOf(at);
    };
    auto fail = [&](uint64_t code, const char* at) {
        store(at);
        reportError(s, code);
    };
    // Each token is built in place at the end of the reserved array and never moved.
    auto add = [&](TokenType type, const char* start, const char* stop) {
        Token& token = tokens.emplace_back();
        fill(token, type, line, columnOf(start));
        setLexeme(token, start, static_cast<size_t>(stop - start), end);
    };

    // Each round appends at most one token. Only an error can cut the text, and errors are
    // rare: the flag is read once per round, from the cache.
    const bool& cut = s.cut;
    while (p != end && !cut && (toTheEnd || tokens.size() < limit)) {
        const char* const start = p;
        const unsigned char c = byteAt(p);
        switch (kBytes.kind[c]) {
            case Blank:
                // Blanks come in runs (indentation, alignment): they skip the dispatch.
                do ++p;
                while (p != end && *p == ' ');
                break;
            case LineFeed:
                ++p;
                ++line;
                columnBase = reinterpret_cast<uintptr_t>(p) - 1;
                while (p != end && *p == ' ') ++p;
                break;
            case Letter:
                p = skipName(p + 1, end);
                add(nameType(keywords, start, static_cast<size_t>(p - start), end), start, p);
                // Most names and separators are followed by one blank: step over it here
                // rather than through another dispatch.
                if (p != end && *p == ' ') ++p;
                break;
            case Single: {
                ++p;
                Token& token = tokens.emplace_back();
                fill(token, kBytes.single[c], line, columnOf(start));
                setFixedLexeme<1>(token, start);
                if (p != end && *p == ' ') ++p;
                break;
            }
            case Minus: {
                ++p;
                Token& token = tokens.emplace_back();
                if (p != end && *p == '>') {
                    ++p;
                    fill(token, TokenType::Arrow, line, columnOf(start));
                    setFixedLexeme<2>(token, start);
                } else {
                    fill(token, TokenType::Minus, line, columnOf(start));
                    setFixedLexeme<1>(token, start);
                }
                break;
            }
            case Dot:
                ++p;
                if (p == end || !digitByte(byteAt(p))) {
                    Token& token = tokens.emplace_back();
                    fill(token, TokenType::Dot, line, columnOf(start));
                    setFixedLexeme<1>(token, start);
                    break;
                }
                // A number with a leading dot may still read a fraction of its own.
                // fallthrough
            case Digit:
                // The first digit (or the leading dot) is read.
                s.start = static_cast<size_t>(start - text);
                store(p + 1);
                number(s);
                p = text + s.current;
                break;
            case Hash: {
                const void* lineFeed = std::memchr(p, '\n', static_cast<size_t>(end - p));
                p = lineFeed ? static_cast<const char*>(lineFeed) : end;
                break;
            }
            case Backtick: {
                // A name between backticks may hold any byte but a backtick and a line feed.
                ++p;
                while (p != end && *p != '`' && *p != '\n') ++p;
                if (p == end || *p == '\n') {
                    fail(ErrorCode::UnterminatedString, p);
                    break;
                }
                ++p;
                if (p - start == 2) {
                    fail(ErrorCode::EmptyQuotedName, start);
                }
                Token& token = tokens.emplace_back();
                fill(token, TokenType::Identifier, line, columnOf(start));
                setLexeme(token, start + 1, static_cast<size_t>(p - start) - 2, end);
                break;
            }
            case At:
                ++p;
                if (p == end) {
                    fail(ErrorCode::UnexpectedEndOfText, p);
                    break;
                }
                if (*p != '"') {
                    fail(ErrorCode::InvalidCharacter, p);
                    while (p != end && *p != '\n') ++p;
                    break;
                }
                // An at-string is never triple-quoted: the quote after '@' opens a plain one.
                // fallthrough
            case Quote: {
                const bool atString = *start == '@';
                ++p;
                if (!atString && end - p >= 2 && p[0] == '"' && p[1] == '"') {
                    // Triple-quoted: may span lines; the first three quotes in a row close it.
                    const line_t firstLine = line;
                    const col_t column = columnOf(start);
                    p += 2;
                    bool closed = false;
                    while (p != end) {
                        if (*p == '"' && end - p >= 3 && p[1] == '"' && p[2] == '"') {
                            closed = true;
                            break;
                        }
                        if (*p == '\n') {
                            ++line;
                            columnBase = reinterpret_cast<uintptr_t>(p);
                        }
                        ++p;
                    }
                    if (!closed) {
                        fail(ErrorCode::UnterminatedString, p);
                        break;
                    }
                    p += 3;
                    Token& token = tokens.emplace_back();
                    fill(token, TokenType::TripleQuotedString, firstLine, column);
                    setLexeme(token, start, static_cast<size_t>(p - start), end);
                    break;
                }
                // There are no escapes: the first quote closes.
                while (p != end && *p != '"' && *p != '\n') ++p;
                if (p == end || *p == '\n') {
                    fail(ErrorCode::UnterminatedString, p);
                    break;
                }
                ++p;
                add(atString ? TokenType::AtString : TokenType::String, start, p);
                break;
            }
            case Invalid:
                ++p;
                fail(ErrorCode::InvalidCharacter, p);
                // The byte after an invalid one is dropped with it. A line feed dropped this
                // way still starts a new line, or every later position would be one line off.
                if (p != end) {
                    if (*p == '\n') {
                        ++line;
                        columnBase = reinterpret_cast<uintptr_t>(p);
                    }
                    ++p;
                }
                break;
            default:
                // Every byte has one of the kinds above: no range check on the dispatch.
                __builtin_unreachable();
        }
    }
    if (cut) {
        // Nothing after the place of the cut is read: the text ends there.
        Token& endOfFile = tokens.emplace_back();
        fill(endOfFile, TokenType::EndOfFile, s.cutLine, s.cutColumn);
        s.done = true;
        return;
    }
    if (p == end) {
        Token& endOfFile = tokens.emplace_back();
        fill(endOfFile, TokenType::EndOfFile, line, columnOf(p));
        s.done = true;
    }
    store(p);
}

}  // namespace LexerImpl
}  // namespace Mivra
