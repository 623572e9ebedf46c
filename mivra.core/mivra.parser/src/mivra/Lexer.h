#pragma once
// Turns one model text into tokens in a single pass. Malformed text is reported as numbered
// errors and lexing carries on; the result always ends with one EndOfFile token.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mivra/Error.h"
#include "mivra/Token.h"

namespace Mivra {

class Lexer {
public:
    // `text` need not be NUL-terminated: exactly `length` bytes are read. Every error raised
    // carries `sourceId`.
    static std::vector<Token> tokenize(const char* text, size_t length, std::string sourceId,
                                       ErrorReporter& reporter);
};

namespace LexerImpl {
// At least the number of tokens, the EndOfFile token included, that `Lexer::tokenize` makes of
// the text; used to size the token array once.
size_t tokenCountBound(const char* text, size_t length);

// The lexer run a piece at a time, for a reader that takes the tokens as they come. Appending
// the pieces one after the other gives exactly the tokens and errors of `Lexer::tokenize`.
// The caller owns the token array and may drop tokens it has read from its front between
// pieces; it must have reserved room for tokenCountBound tokens, so that an append never moves
// a token.
class TokenStream {
public:
    TokenStream(const char* text, size_t length, std::string sourceId, ErrorReporter& reporter,
                std::vector<Token>& tokens);

    // Appends up to `count` tokens, and the EndOfFile token once the text is read. Never
    // appends past the array's capacity.
    void append(size_t count);
    // Whether the EndOfFile token has been appended.
    bool done() const { return m_done; }

private:
    const char* m_text;
    const char* m_position;
    const char* m_end;
    uintptr_t m_columnBase;
    line_t m_line = 1;
    std::string m_sourceId;
    ErrorReporter& m_reporter;
    std::vector<Token>& m_tokens;
    bool m_done = false;
};
}  // namespace LexerImpl

}  // namespace Mivra
