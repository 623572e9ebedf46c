#pragma once
// Turns one model text into tokens in a single pass. Malformed text is reported as numbered
// errors and lexing carries on, up to kDocumentErrorCap errors: where one more would be
// reported, lexing stops; the result always ends with one EndOfFile token.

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
    // carries `sourceId`. A text cut short by the error cap gets a last error 30004 at the place
    // where lexing stopped, which is also the EndOfFile token's.
    static std::vector<Token> tokenize(const char* text, size_t length, std::string sourceId,
                                       ErrorReporter& reporter);
};

namespace LexerImpl {
// At least the number of tokens, the EndOfFile token included, that `Lexer::tokenize` makes of
// the text; used to size the token array once.
size_t tokenCountBound(const char* text, size_t length);

struct KeywordTable;

// The lexer's place in one text. Lexing may stop after any number of tokens and go on later
// from here (see `lex`): the pieces together give exactly the tokens and errors of
// `Lexer::tokenize`. The token array must have been reserved for tokenCountBound tokens, so
// that appending never moves a token; its reader may drop the tokens it has read from the front
// of the array between pieces.
struct State {
    State(ErrorReporter& reporter, const char* text, size_t length, std::string sourceId,
          std::vector<Token>* tokens);

    ErrorReporter& reporter;
    const char* text;
    size_t length;
    size_t start;    // first byte of the token being read
    size_t current;  // next byte to read
    line_t line;
    col_t column;
    const KeywordTable* keywords;
    std::string sourceId;
    std::vector<Token>* tokens;
    bool done = false;  // the EndOfFile token is appended
    size_t errorCount = 0;
    // Set where an error past kDocumentErrorCap would have been reported: lexing stops there
    // and the EndOfFile token takes that place. The caller reports the cut.
    bool cut = false;
    line_t cutLine = 0;
    col_t cutColumn = 0;
};

// Appends up to `count` tokens, and the EndOfFile token once the text is read. Never appends
// past the array's capacity.
void lex(State& s, size_t count);

// Appends a token of the type whose lexeme is the text from the token's start to the current
// byte, less `dropAtEnd` bytes at its end, at the token start's line and column.
void addToken(State& s, TokenType type, size_t dropAtEnd);
// Reads the rest of a numeric literal whose first digit (or leading dot) is read, and appends it.
void number(State& s);
// Reports the error at the current line and column, or marks the text cut there once the cap
// is reached.
void reportError(State& s, uint64_t code);
}  // namespace LexerImpl

}  // namespace Mivra
