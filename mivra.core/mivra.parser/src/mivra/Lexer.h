#pragma once
// Turns one model text into tokens in a single pass. Malformed text is reported as numbered
// errors and lexing carries on, up to kDocumentErrorCap errors (fewer when the parser reading
// the tokens has errors of its own, see State::errorBudget): where one more would be reported,
// lexing stops; the result always ends with one EndOfFile token.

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
// the text: the token array never grows past it.
size_t tokenCountBound(const char* text, size_t length);

struct KeywordTable;

// The lexer's place in one text. Lexing may stop after any number of tokens and go on later
// from here (see `lex`): the pieces together give exactly the tokens and errors of
// `Lexer::tokenize`. Appending never moves a token: the array only grows between pieces, by
// its owner. Its reader may drop the tokens it has read from the front of the array between
// pieces.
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
    // The array has room for every token the text can make (tokenCountBound, or one more than
    // its length): a piece may run to the end of the text.
    bool roomForAll = false;
    size_t errorCount = 0;
    // How many errors may be reported: the document's cap less the errors a reader of the tokens
    // has found before the place lexed. Where one more would be reported, lexing stops and the
    // EndOfFile token takes that place. The caller reports the cut.
    size_t errorBudget = kDocumentErrorCap;
    bool cut = false;
    line_t cutLine = 0;
    col_t cutColumn = 0;
};

// Appends up to `count` tokens, and the EndOfFile token once the text is read. Never appends
// past the array's capacity, whose last place is kept for the EndOfFile token: with a full
// array it appends nothing.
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
