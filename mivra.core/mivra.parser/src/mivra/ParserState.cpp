// Parser state, cursor operations and the readers of dotted names, type paths and parameters.

#include <utility>

#include "mivra/Internal/Log.h"
#include "mivra/ParserImpl.h"

namespace Mivra {
namespace ParserImpl {

namespace {

// The position when the sequence has no token left; errors there carry line 0, column 0.
const Token& invalidToken() {
    static const Token token = Token::Invalid();
    return token;
}

}  // namespace

void logEndOfTokens(const ParserState& state) {
    MIVRA_LOG_ERROR("Unexpected end of tokens in {}", state.sourceId);
}

ParserState::ParserState(const Token* first, const Token* last, std::string id,
                         std::shared_ptr<ErrorReporter> errorReporter)
    : current(first), begin(first), end(last), sourceId(std::move(id)),
      reporter(std::move(errorReporter)) {}

const Token& noneToken() {
    static const Token token = Token::None();
    return token;
}

const Token& previousToken(const ParserState& state) {
    if (state.current == state.begin) return invalidToken();
    return *(state.current - 1);
}


TokenType peekNextType(ParserState& state) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return TokenType::EndOfFile;
    }
    if (state.current + 1 == state.end && !refill(state)) return TokenType::EndOfFile;
    return (state.current + 1)->type;
}

line_t peekLine(ParserState& state) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return 0;
    }
    return state.current->line;
}

col_t peekColumn(ParserState& state) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return 0;
    }
    return state.current->column;
}

const Token& consume(ParserState& state) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return invalidToken();
    }
    return *state.current++;
}

void advance(ParserState& state) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return;
    }
    ++state.current;
}

void advance_to_next_line(ParserState& state) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return;
    }
    const line_t line = state.current->line;
    while (!atEnd(state) && state.current->type != TokenType::EndOfFile &&
           state.current->line == line)
        ++state.current;
}




namespace {

// At or before the place: a lexer error at a token's own place comes before that token's
// errors in reading order.
bool notAfter(const Error& error, line_t line, col_t column) {
    return error.getLine() < line || (error.getLine() == line && error.getColumn() <= column);
}

}  // namespace

void reportErrorAt(ParserState& state, uint64_t code, line_t line, col_t column) {
    if (state.stopped) return;
    if (state.lexerErrors != nullptr) {
        // The token being read is lexed, so every lexer error up to its place is in. At the end
        // of the sequence every lexer error is in.
        const bool atTheEnd = state.current == state.end && !refill(state);
        const Errors& lexed = *state.lexerErrors;
        size_t& counted = state.lexerErrorsBefore;
        while (counted < lexed.size() &&
               (atTheEnd ||
                notAfter(*lexed[counted], state.current->line, state.current->column)))
            ++counted;
    }
    if (state.errorCount + state.lexerErrorsBefore >= kDocumentErrorCap) {
        state.stopped = true;
        state.stopLine = line;
        state.stopColumn = column;
        const bool atTheEnd = state.current == state.end;
        state.stopToken = Token(TokenType::EndOfFile, std::string(),
                                atTheEnd ? line : state.current->line,
                                atTheEnd ? column : state.current->column);
        return;
    }
    ++state.errorCount;
    state.reporter->reportError(Error::create(code, line, column, state.sourceId));
    if (state.feed != nullptr) narrowLexer(state);
}

bool keepReading(ParserState& state) {
    if (!state.stopped) return true;
    if (state.current != &state.stopToken) {
        state.feed = nullptr;
        state.begin = &state.stopToken;
        state.current = &state.stopToken;
        state.end = &state.stopToken + 1;
    }
    return false;
}

void reportDocumentErrors(ErrorReporter& out, const Errors& lexerErrors, bool lexerCut,
                          line_t lexerCutLine, col_t lexerCutColumn, const ParserState& state,
                          const Errors& parserErrors) {
    // Each stage's list ends with its own cut, when it has one: the place where it stopped.
    size_t lexerNext = 0;
    size_t parserNext = 0;
    size_t listed = 0;
    bool cut = false;
    line_t cutLine = 0;
    col_t cutColumn = 0;
    for (;;) {
        const bool lexerLeft = lexerNext < lexerErrors.size() || lexerCut;
        const bool parserLeft = parserNext < parserErrors.size() || state.stopped;
        if (!lexerLeft && !parserLeft) break;
        const bool lexerError = lexerNext < lexerErrors.size();
        const bool parserError = parserNext < parserErrors.size();
        const line_t lexerLine = lexerError ? lexerErrors[lexerNext]->getLine() : lexerCutLine;
        const col_t lexerColumn =
            lexerError ? lexerErrors[lexerNext]->getColumn() : lexerCutColumn;
        const line_t parserLine =
            parserError ? parserErrors[parserNext]->getLine() : state.stopLine;
        const col_t parserColumn =
            parserError ? parserErrors[parserNext]->getColumn() : state.stopColumn;
        const bool fromLexer =
            lexerLeft && (!parserLeft || parserLine > lexerLine ||
                          (parserLine == lexerLine && parserColumn >= lexerColumn));
        const bool isError = fromLexer ? lexerError : parserError;
        cutLine = fromLexer ? lexerLine : parserLine;
        cutColumn = fromLexer ? lexerColumn : parserColumn;
        if (!isError || listed == kDocumentErrorCap) {
            cut = true;
            break;
        }
        out.reportError(fromLexer ? lexerErrors[lexerNext++] : parserErrors[parserNext++]);
        ++listed;
    }
    if (cut) {
        out.reportError(
            Error::create(ErrorCode::CircularDependency, cutLine, cutColumn, state.sourceId));
    }
}

void reportError(ParserState& state, uint64_t code) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        reportErrorAt(state, code, 0, 0);
        return;
    }
    reportErrorAt(state, code, state.current->line, state.current->column);
}

void reportErrorAfter(ParserState& state, uint64_t code, const Token& token) {
    reportErrorAt(state, code, token.line, token.column + token.lexeme.size());
}

void skipLinesDeeperThan(ParserState& state, col_t column) {
    while (!atEndToken(state) && state.current->column > column) advance_to_next_line(state);
}

namespace {

// The token `ahead` places after the current one. Counted from the current token, as a refill
// may move the whole sequence to a larger array.
bool isAt(const ParserState& state, size_t ahead, TokenType type, line_t line) {
    if (state.current + ahead == state.end && !refill(state)) return false;
    const Token& token = state.current[ahead];
    return token.type == type && token.line == line;
}

// How many tokens the readers below keep: the identifiers of the dotted name ahead, and for a
// type the two brackets after it. Counted first so that each list is allocated once at its size.
size_t segmentsAhead(const ParserState& state, line_t line, bool withBrackets) {
    size_t ahead = 0;
    size_t count = 0;
    while (isAt(state, ahead, TokenType::Identifier, line)) {
        ++count;
        ++ahead;
        if (!isAt(state, ahead, TokenType::Dot, line)) break;
        ++ahead;
    }
    if (withBrackets && isAt(state, ahead, TokenType::LeftBracket, line)) count += 2;
    return count;
}

// A list of segments keeps copies of the tokens; a scratch list keeps their places in the
// sequence.
void keep(std::vector<Token>& segments, const Token& token) { segments.push_back(token); }
void keep(ScratchList<const Token*>& segments, const Token& token) { segments.push_back(&token); }

template <typename Segments>
void readSymbolSegments(ParserState& state, line_t line, bool& failed, Segments& segments) {
    while (check(state, TokenType::Identifier, line)) {
        keep(segments, *state.current++);
        if (!check(state, TokenType::Dot, line)) break;
        const Token& dot = consume(state);
        if (!check(state, TokenType::Identifier, line)) {
            reportErrorAt(state, ErrorCode::MissingName, dot.line, dot.column + 1);
            failed = true;
            break;
        }
    }
}

template <typename Segments>
void readTypeSegments(ParserState& state, line_t line, bool& failed, Segments& segments) {
    readSymbolSegments(state, line, failed, segments);
    if (failed) return;
    if (check(state, TokenType::LeftBracket, line)) {
        const Token& open = consume(state);
        if (check(state, TokenType::RightBracket, line)) {
            keep(segments, open);
            keep(segments, consume(state));
        } else {
            reportError(state, ErrorCode::UnexpectedToken);
            failed = true;
        }
    }
}

}  // namespace

// name := identifier ('.' identifier)*   -- all on `line`
std::vector<Token> symbolSegments(ParserState& state, line_t line, bool& failed) {
    std::vector<Token> segments;
    segments.reserve(segmentsAhead(state, line, false));
    readSymbolSegments(state, line, failed, segments);
    return segments;
}

// type := name ['[' ']']   -- all on `line`
std::vector<Token> typeSegments(ParserState& state, line_t line, bool& failed) {
    std::vector<Token> segments;
    segments.reserve(segmentsAhead(state, line, true));
    readTypeSegments(state, line, failed, segments);
    return segments;
}

void symbolSegments(ParserState& state, line_t line, bool& failed,
                    ScratchList<const Token*>& segments) {
    readSymbolSegments(state, line, failed, segments);
}

void typeSegments(ParserState& state, line_t line, bool& failed,
                  ScratchList<const Token*>& segments) {
    readTypeSegments(state, line, failed, segments);
}

// parameters := [param (',' param)* [',']]   param := identifier ':' type
// All on the line of "("; the closing ")" is left to the caller.
bool parameters(ParserState& state, const Token& leftParen, line_t line,
                std::vector<ParamPtr>& result) {
    for (;;) {
        if (atEndToken(state) || state.current->line != leftParen.line ||
            state.current->type == TokenType::RightParen)
            return true;
        const Token& name = consume(state);
        if (name.type != TokenType::Identifier) {
            reportErrorAt(state, ErrorCode::MissingName, line, name.column);
            return false;
        }
        if (!check(state, TokenType::Colon, name.line)) {
            reportErrorAt(state, ErrorCode::MissingColon, line,
                          name.column + name.lexeme.size());
            return false;
        }
        const Token& colon = consume(state);
        bool failed = false;
        ScratchList<const Token*> type(state.segmentStack);
        typeSegments(state, colon.line, failed, type);
        if (failed) return false;
        if (type.empty()) {
            reportErrorAt(state, ErrorCode::MissingAssignmentType, line, colon.column + 1);
            return false;
        }
        result.push_back(makeNode<Parameter>(
            state, name, VarAssignment::ParsedSegments{type.data(), type.size()}, state.arena));
        if (!match(state, TokenType::Comma, leftParen.line)) return true;
    }
}

// An at-string names a path relative to the directory of the document's own file.
void resolve_at_string(ParserState& state, Token& token) {
    const std::string& lexeme = token.lexeme;
    // The lexer always keeps the marker and both quotes; a hand-made token may not.
    std::string inner = lexeme.size() >= 3 ? lexeme.substr(2, lexeme.size() - 3) : std::string();
    const size_t slash = state.sourceId.find_last_of("/\\");
    std::string directory =
        slash == std::string::npos ? std::string() : state.sourceId.substr(0, slash + 1);
    std::string resolved;
    resolved.reserve(directory.size() + inner.size() + 2);
    resolved += '"';
    resolved += directory;
    resolved += inner;
    resolved += '"';
    token.type = TokenType::String;
    token.lexeme = std::move(resolved);
}

}  // namespace ParserImpl
}  // namespace Mivra
