#pragma once
// Turns one model text into tokens in a single pass. Malformed text is reported as numbered
// errors and lexing carries on; the result always ends with one EndOfFile token.

#include <cstddef>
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
}  // namespace LexerImpl

}  // namespace Mivra
