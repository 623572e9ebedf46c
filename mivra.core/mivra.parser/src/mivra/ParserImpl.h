#pragma once
// The pieces of the recursive-descent parser. Block structure comes from the tokens' lines and
// columns: the lexer makes no newline or indentation tokens. Every reader reports malformed text
// to the state's reporter and returns an empty result; the caller decides how many lines to skip.
//
// Kept in a header of its own so that tests can drive single readers; callers of the parser use
// mivra/Parser.h.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mivra/Error.h"
#include "mivra/ParseMemory.h"
#include "mivra/SyntaxTree.h"
#include "mivra/Token.h"

namespace Mivra {
namespace ParserImpl {

// How deep constructs may nest (brackets, unary minus chains, operator and suffix chains,
// initializer blocks) before the parser refuses to go deeper. It keeps both the parser's own
// recursion and every later recursive walk of the tree (and its destruction) off the end of
// the stack. Past it the construct is reported as ErrorCode::UnexpectedToken at the token where
// the limit was reached. The same in every build, so that a model that loads in one loads in
// all.
constexpr size_t kMaxNestingDepth = 2000;

struct TokenFeed;

struct ParserState {
    // All three move when a feed appends tokens or moves them to a larger array (see refill),
    // also from readers that only look.
    mutable const Token* current = nullptr;
    mutable const Token* begin = nullptr;
    mutable const Token* end = nullptr;
    // Where more tokens come from when the sequence is lexed while it is read; null when the
    // whole sequence is given.
    TokenFeed* feed = nullptr;
    // With a feed: how many tokens may lie behind the reader before they are dropped.
    size_t keepRead = SIZE_MAX;
    std::string sourceId;
    std::shared_ptr<ErrorReporter> reporter;

    // Nesting of the construct being read; see kMaxNestingDepth.
    size_t depth = 0;
    // Height of the expression tree that the last expression reader returned.
    size_t lastHeight = 0;

    // The error cap (kDocumentErrorCap) counts the lexer's errors that lie before the token
    // being read together with the parser's own: both are known whatever the lexer has read
    // ahead, so the place where the parser stops does not depend on it. `lexerErrors` grows
    // while the text is lexed; null when the tokens come without errors. With a feed, each
    // error of the parser also lowers what the lexer may report (see narrowLexer), so the
    // lexer's errors never take the count past the cap unseen.
    const Errors* lexerErrors = nullptr;
    size_t lexerErrorsBefore = 0;  // of lexerErrors, those up to the token being read
    size_t errorCount = 0;         // reported by the parser
    // Set once the cap is reached: nothing more is reported, and at the next place where no
    // reader holds a token (see keepReading) the sequence is replaced by stopToken, an end
    // token at the place reached. stopLine and stopColumn are the place of the error that was
    // one too many.
    bool stopped = false;
    Token stopToken;
    line_t stopLine = 0;
    col_t stopColumn = 0;

    // Every node the parse makes comes from here (see mivra/ParseMemory.h).
    ParseArena arena;
    // Shared by the lists being read, nested ones above outer ones; see ScratchList.
    std::vector<ExprPtr> expressionStack;
    std::vector<NodePtr> nodeStack;
    // The places in the sequence of the path segments being read.
    std::vector<const Token*> segmentStack;
    // The bracket stack's storage, kept from one statement to the next.
    std::vector<TokenType> spareBrackets;

    ParserState(const Token* first, const Token* last, std::string id,
                std::shared_ptr<ErrorReporter> errorReporter);
};

using BracketStack = std::vector<TokenType>;

// A list being read (array elements, call arguments, members) is gathered on top of a stack
// shared with the lists around it and handed out at its exact length, so that no list regrows
// element by element. Whatever is left is dropped when the reader returns.
template <typename T>
class ScratchList {
public:
    explicit ScratchList(std::vector<T>& stack) : m_stack(stack), m_base(stack.size()) {}
    ~ScratchList() { m_stack.erase(m_stack.begin() + m_base, m_stack.end()); }
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;

    void push_back(T value) { m_stack.push_back(std::move(value)); }
    bool empty() const { return m_stack.size() == m_base; }
    size_t size() const { return m_stack.size() - m_base; }
    // Valid until the shared stack grows.
    T* data() { return m_stack.data() + m_base; }
    T& back() { return m_stack.back(); }
    std::vector<T> take() {
        std::vector<T> list(std::make_move_iterator(m_stack.begin() + m_base),
                            std::make_move_iterator(m_stack.end()));
        m_stack.erase(m_stack.begin() + m_base, m_stack.end());
        return list;
    }

private:
    std::vector<T>& m_stack;
    size_t m_base;
};

// A node of the parse, made from its class's constructor.
template <typename T, typename... Args>
std::shared_ptr<T> makeNode(ParserState& state, Args&&... args) {
    return state.arena.make<T>(std::forward<Args>(args)...);
}

// Cursor operations. At the end of the sequence each logs "Unexpected end of tokens in {}".
TokenType peekNextType(ParserState& state);
line_t peekLine(ParserState& state);
col_t peekColumn(ParserState& state);
// The token lives as long as the sequence; at its end, a shared Invalid token.
const Token& consume(ParserState& state);
void advance(ParserState& state);
void advance_to_next_line(ParserState& state);
void reportError(ParserState& state, uint64_t code);

// Lexes more of the text into the sequence when it is read while lexed; false when nothing
// was added (the whole sequence was given, or the end token is in).
bool refill(const ParserState& state);

// After the parser's error count has grown: the lexer may report fewer errors, and where it
// has already read past the last one it may report, the sequence ends there.
void narrowLexer(ParserState& state);

// Between members of a document or of a model no reader holds a token of the sequence: the
// tokens read so far, but the one before the current (for errors placed after it), may go, and
// so may the arrays the sequence grew out of.
void dropTokensRead(ParserState& state);
inline void dropReadTokens(ParserState& state) {
    const size_t read = static_cast<size_t>(state.current - state.begin);
    if (read > state.keepRead && read >= 2) dropTokensRead(state);
}

// Lexes and parses a text in one pass: the lexer runs `piece` tokens ahead of the reader, and
// once more than `keepRead` tokens lie behind the reader between two document members, they
// are dropped from the front of the sequence. The array holds what the reader holds and grows
// only for that. The document and the errors are the same for every piece and keepRead.
DocPtr parseText(const char* text, size_t length, std::string sourceId,
                 std::shared_ptr<ErrorReporter> reporter, size_t piece, size_t keepRead);

// Called between members, where no reader holds a place in the sequence: false once the error
// cap stopped the parse, whose reader is then left on the stop token (an end token).
bool keepReading(ParserState& state);

// Appends the document's errors to `out`, the lexer's and the parser's merged in the order of
// their places (the lexer's first at the same place, each stage's in its own order), up to
// kDocumentErrorCap of them; then, when the text was cut, one 30004 at the place of the first
// error not listed, or where the lexer or the parser stopped, whichever comes first.
// `lexerErrors` are the lexer's own (its cut not among them).
void reportDocumentErrors(ErrorReporter& out, const Errors& lexerErrors, bool lexerCut,
                          line_t lexerCutLine, col_t lexerCutColumn, const ParserState& state,
                          const Errors& parserErrors);

// Helpers shared by the readers (no logging).
inline bool atEnd(const ParserState& state) {
    return state.current == state.end && !refill(state);
}
// The current token is the end token or the sequence has ended.
inline bool atEndToken(const ParserState& state) {
    return atEnd(state) || state.current->type == TokenType::EndOfFile;
}

// Logs "Unexpected end of tokens in {}" for a reader that ran past the last token.
void logEndOfTokens(const ParserState& state);

// The cursor tests below run for nearly every token, so they are inline.
inline TokenType peekType(ParserState& state) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return TokenType::EndOfFile;
    }
    return state.current->type;
}

inline bool check(ParserState& state, TokenType type, line_t line) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return false;
    }
    return state.current->type == type && state.current->line == line;
}

inline bool check2(ParserState& state, TokenType type1, TokenType type2, line_t line) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return false;
    }
    return (state.current->type == type1 || state.current->type == type2) &&
           state.current->line == line;
}

inline bool match(ParserState& state, TokenType type, line_t line) {
    if (!check(state, type, line)) return false;
    ++state.current;
    return true;
}

// Whether the current token still belongs to the expression: on its line, or anywhere while
// a bracket is open.
inline bool continuesExpression(const ParserState& state, line_t exprLine,
                                const BracketStack& brackets) {
    return !atEnd(state) && (state.current->line == exprLine || !brackets.empty());
}

inline bool check_expr(ParserState& state, TokenType type, line_t exprLine,
                       const BracketStack& brackets) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return false;
    }
    return state.current->type == type && continuesExpression(state, exprLine, brackets);
}

inline bool check2_expr(ParserState& state, TokenType type1, TokenType type2, line_t exprLine,
                        const BracketStack& brackets) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return false;
    }
    return (state.current->type == type1 || state.current->type == type2) &&
           continuesExpression(state, exprLine, brackets);
}

inline bool check_not_expr(ParserState& state, TokenType type, line_t exprLine,
                           const BracketStack& brackets) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return false;
    }
    return state.current->type != type && continuesExpression(state, exprLine, brackets);
}
const Token& previousToken(const ParserState& state);
// A shared None token, for the optional tokens a reader did not find.
const Token& noneToken();
void reportErrorAt(ParserState& state, uint64_t code, line_t line, col_t column);
// Reports at the position just after `token` (its column plus the byte length of its lexeme).
void reportErrorAfter(ParserState& state, uint64_t code, const Token& token);
// Skips whole lines while the current token lies deeper than `column` (and is not the end token).
void skipLinesDeeperThan(ParserState& state, col_t column);

// Path and parameter readers.
std::vector<Token> typeSegments(ParserState& state, line_t line, bool& failed);
std::vector<Token> symbolSegments(ParserState& state, line_t line, bool& failed);
// The same readers, keeping the places of the tokens in the sequence rather than copies.
void typeSegments(ParserState& state, line_t line, bool& failed,
                  ScratchList<const Token*>& segments);
void symbolSegments(ParserState& state, line_t line, bool& failed,
                    ScratchList<const Token*>& segments);
bool parameters(ParserState& state, const Token& leftParen, line_t line,
                std::vector<ParamPtr>& result);
void resolve_at_string(ParserState& state, Token& token);

// Expressions.
bool match_expr(ParserState& state, TokenType type, line_t& exprLine,
                const BracketStack& brackets);
ExprPtr term(ParserState& state, line_t& exprLine, BracketStack& brackets);
// The expression of a statement: a term read with a fresh, empty bracket stack.
ExprPtr statementTerm(ParserState& state, line_t& exprLine);
ExprPtr factor(ParserState& state, line_t& exprLine, BracketStack& brackets);
ExprPtr unary(ParserState& state, line_t& exprLine, BracketStack& brackets);
ExprPtr callOrMemberAccessOrIndexing(ParserState& state, line_t& exprLine,
                                     BracketStack& brackets);

// Model bodies.
ModelDeclPtr modelDeclaration(ParserState& state, const Token& qualifier, const Token& name,
                              const Token& externalQualifier,
                              const std::optional<std::vector<Token>>& baseSegments);
VarAssignPtr varAssignment(ParserState& state);
ModelInitPtr modelInitializer(ParserState& state, col_t column);
AnnotationPtr annotation(ParserState& state);
// The value of an assignment whose block opens below it, guarded against runaway nesting.
ExprPtr initializerValue(ParserState& state, col_t column);

// Documents.
DocPtr document(ParserState& state);
NodePtr documentMember(ParserState& state);
ModelDeclPtr createSimpleModelDeclaration(ParserState& state, const Token& qualifier,
                                          const Token& name);

}  // namespace ParserImpl
}  // namespace Mivra
