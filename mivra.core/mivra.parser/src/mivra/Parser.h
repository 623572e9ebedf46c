#pragma once
// Parses one model text into a document. Malformed text is reported as numbered errors to the
// given reporter (the lexer's and the parser's in the order of their places) and parsing
// resumes on a later line: the parser never throws for bad input and always returns a
// document. Past kDocumentErrorCap errors of one text, nothing more is read (see Error.h).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mivra/Error.h"
#include "mivra/SyntaxTree.h"
#include "mivra/Token.h"

namespace Mivra {

class Parser {
public:
    // Exactly `length` bytes of `text` are read; it need not be NUL-terminated.
    static DocPtr parseDocument(const char* text, unsigned long length, std::string sourceId,
                                std::shared_ptr<ErrorReporter> reporter);
    static DocPtr parseDocument(const std::string& text, std::string sourceId,
                                std::shared_ptr<ErrorReporter> reporter);
    // Parses tokens made elsewhere. A sequence without a final EndOfFile token parses as if it
    // had one at line 0, column 0. The errors the reporter already holds stay as they are: the
    // parser's own follow them, and only they count against the cap.
    static DocPtr parseDocumentFromTokens(const std::vector<Token>& tokens, std::string sourceId,
                                          std::shared_ptr<ErrorReporter> reporter);
};

}  // namespace Mivra
