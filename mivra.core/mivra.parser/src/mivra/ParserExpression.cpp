// Expressions. One normally ends with its line; it runs over several lines only inside
// parentheses, call arguments or an array literal (the bracket stack is then not empty).
// Nothing is skipped in here: an error returns empty through every level and the statement
// reader decides how many lines to skip.

#include <algorithm>
#include <utility>

#include "mivra/Internal/Log.h"
#include "mivra/ParserImpl.h"

namespace Mivra {
namespace ParserImpl {

// Frames on the recursion path (term, factor, unary, the suffix loop, brackets) are kept small:
// they hold pointers into the token sequence rather than token copies, and nodes are built in
// helpers outside that path. The nesting limit then fits the stack even in sanitizer builds.
#define MIVRA_PARSER_NOINLINE __attribute__((noinline))

namespace {

struct DepthGuard {
    explicit DepthGuard(ParserState& s) : state(s) { ++state.depth; }
    ~DepthGuard() { --state.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ParserState& state;
};

bool tooDeep(const ParserState& state, size_t height) {
    return state.depth + height > kMaxNestingDepth;
}


// A triple-quoted string may span lines: the expression goes on from the line where it ends.
line_t lastLineOf(const Token& token) {
    if (token.type != TokenType::TripleQuotedString) return token.line;
    return token.line +
           static_cast<line_t>(std::count(token.lexeme.begin(), token.lexeme.end(), '\n'));
}

// Consumes the current token and returns it in place; the sequence outlives the parse.
const Token* take(ParserState& state, line_t& exprLine) {
    if (atEnd(state)) {
        logEndOfTokens(state);
        return nullptr;
    }
    exprLine = lastLineOf(*state.current);
    return state.current++;
}

MIVRA_PARSER_NOINLINE void reportAfterPrevious(ParserState& state, uint64_t code) {
    reportErrorAfter(state, code, previousToken(state));
}

MIVRA_PARSER_NOINLINE void reportAt(ParserState& state, uint64_t code, const Token& token) {
    reportErrorAt(state, code, token.line, token.column);
}

MIVRA_PARSER_NOINLINE ExprPtr constant(ParserState& state, line_t& exprLine) {
    const Token* token = take(state, exprLine);
    state.lastHeight = 1;
    if (token->type != TokenType::AtString) return makeNode<Constant>(state, *token, state.arena);
    Token resolved = *token;
    resolve_at_string(state, resolved);
    return makeNode<Constant>(state, resolved, state.arena);
}

MIVRA_PARSER_NOINLINE ExprPtr binary(ParserState& state, ExprPtr left, ExprPtr right,
                                     const Token& op, size_t height) {
    if (tooDeep(state, height)) {
        reportAt(state, ErrorCode::UnexpectedToken, op);
        return {};
    }
    const Expression& lhs = *left;
    const Expression& rhs = *right;
    ExprPtr node = makeNode<BinaryOp>(state, std::move(left), std::move(right), op, state.arena);
    node->shareEnd(true, lhs.firstStoredToken());
    node->shareEnd(false, rhs.lastStoredToken());
    state.lastHeight = height;
    return node;
}

MIVRA_PARSER_NOINLINE ExprPtr call(ParserState& state, ExprPtr receiver,
                                   std::vector<ExprPtr>&& arguments, const Token& open,
                                   const Token& close, size_t height) {
    if (tooDeep(state, height)) {
        reportAt(state, ErrorCode::UnexpectedToken, open);
        return {};
    }
    const Expression& callee = *receiver;
    ExprPtr node = makeNode<Call>(state, std::move(receiver), std::move(arguments));
    node->shareEnd(true, callee.firstStoredToken());
    node->setParsedEnd(false, close, state.arena);
    state.lastHeight = height;
    return node;
}

MIVRA_PARSER_NOINLINE ExprPtr memberAccess(ParserState& state, ExprPtr receiver,
                                           const Token& dot, const Token& member, size_t height) {
    if (tooDeep(state, height)) {
        reportAt(state, ErrorCode::UnexpectedToken, dot);
        return {};
    }
    const Expression& owner = *receiver;
    ExprPtr node = makeNode<MemberAccess>(state, std::move(receiver), member, state.arena);
    node->shareEnd(true, owner.firstStoredToken());
    state.lastHeight = height;
    return node;
}

MIVRA_PARSER_NOINLINE ExprPtr indexing(ParserState& state, ExprPtr receiver, ExprPtr index,
                                       const Token& open, const Token& close, size_t height) {
    if (tooDeep(state, height)) {
        reportAt(state, ErrorCode::UnexpectedToken, open);
        return {};
    }
    const Expression& indexed = *receiver;
    ExprPtr node = makeNode<Indexing>(state, std::move(receiver), std::move(index));
    node->shareEnd(true, indexed.firstStoredToken());
    node->setParsedEnd(false, close, state.arena);
    state.lastHeight = height;
    return node;
}

MIVRA_PARSER_NOINLINE ExprPtr negation(ParserState& state, const Token& op, ExprPtr operand) {
    state.lastHeight += 1;
    return makeNode<Unary>(state, op, std::move(operand), state.arena);
}

MIVRA_PARSER_NOINLINE void enclose(ParserState& state, const ExprPtr& inner, const Token& open,
                                   const Token& close) {
    // Parentheses make no node: the inner expression takes over their positions.
    inner->setParsedEnd(true, open, state.arena);
    inner->setParsedEnd(false, close, state.arena);
}

// '(' term ')'
MIVRA_PARSER_NOINLINE ExprPtr parenthesised(ParserState& state, line_t& exprLine,
                                            BracketStack& brackets) {
    const Token* open = take(state, exprLine);
    brackets.push_back(TokenType::LeftParen);
    ExprPtr inner = term(state, exprLine, brackets);
    if (!inner) return {};
    if (peekType(state) != TokenType::RightParen) {
        reportAfterPrevious(state, ErrorCode::MalformedExpression);
        return {};
    }
    const Token* close = take(state, exprLine);
    brackets.pop_back();
    enclose(state, inner, *open, *close);
    return inner;
}

// '[' [term (',' term)*] ']'   -- commas and elements on any line inside the brackets
MIVRA_PARSER_NOINLINE ExprPtr arrayLiteral(ParserState& state, line_t& exprLine,
                                           BracketStack& brackets) {
    const Token* open = take(state, exprLine);
    brackets.push_back(TokenType::LeftBracket);
    ScratchList<ExprPtr> elements(state.expressionStack);
    size_t height = 0;
    if (peekType(state) != TokenType::RightBracket) {
        for (;;) {
            ExprPtr element = term(state, exprLine, brackets);
            if (!element) return {};
            height = std::max(height, state.lastHeight);
            elements.push_back(std::move(element));
            if (peekType(state) != TokenType::Comma) break;
            take(state, exprLine);
        }
    }
    if (peekType(state) != TokenType::RightBracket) {
        reportAfterPrevious(state, ErrorCode::MalformedExpression);
        return {};
    }
    const Token* close = take(state, exprLine);
    brackets.pop_back();
    state.lastHeight = height + 1;
    return makeNode<Array>(state, elements.take(), *open, *close, state.arena);
}

// primary := literal | identifier | '(' term ')' | array
ExprPtr primary(ParserState& state, line_t& exprLine, BracketStack& brackets) {
    switch (peekType(state)) {
        case TokenType::Identifier:
        case TokenType::String:
        case TokenType::AtString:
        case TokenType::Number:
        case TokenType::True:
        case TokenType::False:
        case TokenType::TripleQuotedString: return constant(state, exprLine);
        case TokenType::LeftParen: return parenthesised(state, exprLine, brackets);
        case TokenType::LeftBracket: return arrayLiteral(state, exprLine, brackets);
        default:
            reportErrorAt(state, ErrorCode::MalformedExpression, exprLine,
                          atEnd(state) ? 0 : state.current->column);
            return {};
    }
}

// '(' [term (',' term)*] ')' after a receiver
MIVRA_PARSER_NOINLINE ExprPtr callSuffix(ParserState& state, ExprPtr receiver, size_t height,
                                         line_t& exprLine, BracketStack& brackets) {
    const Token* open = take(state, exprLine);
    brackets.push_back(TokenType::LeftParen);
    ScratchList<ExprPtr> arguments(state.expressionStack);
    if (peekType(state) != TokenType::RightParen) {
        for (;;) {
            ExprPtr argument = term(state, exprLine, brackets);
            if (!argument) return {};
            height = std::max(height, state.lastHeight);
            arguments.push_back(std::move(argument));
            // Unlike array elements, a call's comma must stay on the line of the argument
            // before it.
            if (!check(state, TokenType::Comma, exprLine)) break;
            take(state, exprLine);
        }
    }
    if (peekType(state) != TokenType::RightParen) {
        reportAfterPrevious(state, ErrorCode::MalformedExpression);
        return {};
    }
    const Token* close = take(state, exprLine);
    brackets.pop_back();
    return call(state, std::move(receiver), arguments.take(), *open, *close, height + 1);
}

// '[' term ']' after a receiver; the brackets push nothing, so the index stays on its line
MIVRA_PARSER_NOINLINE ExprPtr indexSuffix(ParserState& state, ExprPtr receiver, size_t height,
                                          line_t& exprLine, BracketStack& brackets) {
    const Token* open = take(state, exprLine);
    ExprPtr index = term(state, exprLine, brackets);
    if (!index) return {};
    if (!continuesExpression(state, exprLine, brackets)) {
        reportAfterPrevious(state, ErrorCode::MalformedExpression);
        return {};
    }
    if (state.current->type != TokenType::RightBracket) {
        reportError(state, ErrorCode::UnexpectedToken);
        return {};
    }
    const Token* close = take(state, exprLine);
    height = std::max(height, state.lastHeight) + 1;
    return indexing(state, std::move(receiver), std::move(index), *open, *close, height);
}

// An operand that is a lone literal or name, read without the walk through every level of
// precedence: the token is one `constant` reads, and the token after it neither applies a
// suffix nor an operator to it. Null when that does not hold (nothing is read then); the
// caller goes the long way, which reads the same tree and reports the same errors.
ExprPtr loneOperand(ParserState& state, line_t& exprLine, const BracketStack& brackets) {
    if (state.depth + 1 > kMaxNestingDepth || atEnd(state)) return {};
    const Token& token = *state.current;
    switch (token.type) {
        case TokenType::Identifier:
        case TokenType::String:
        case TokenType::Number:
        case TokenType::True:
        case TokenType::False:
        case TokenType::TripleQuotedString: break;
        default: return {};
    }
    if (token.line != exprLine && brackets.empty()) return {};
    // The next token must be there, so that no reader after this one runs past the end.
    if (state.current + 1 == state.end && !refill(state)) return {};
    const Token& next = *(state.current + 1);
    switch (next.type) {
        case TokenType::LeftParen:
        case TokenType::Dot:
        case TokenType::LeftBracket:
        case TokenType::Star:
        case TokenType::Slash:
        case TokenType::Plus:
        case TokenType::Minus:
            if (next.line == lastLineOf(token) || !brackets.empty()) return {};
            break;
        default: break;
    }
    return constant(state, exprLine);
}

}  // namespace



bool match_expr(ParserState& state, TokenType type, line_t& exprLine,
                const BracketStack& brackets) {
    if (!check_expr(state, type, exprLine, brackets)) return false;
    take(state, exprLine);
    return true;
}


// term := factor (('+' | '-') factor)*
ExprPtr statementTerm(ParserState& state, line_t& exprLine) {
    // Borrowed for the statement and handed back, so that its storage is allocated once per
    // parse rather than once per statement.
    struct Borrowed {
        explicit Borrowed(ParserState& s) : state(s), brackets(std::move(s.spareBrackets)) {
            brackets.clear();
        }
        ~Borrowed() { state.spareBrackets = std::move(brackets); }
        ParserState& state;
        BracketStack brackets;
    } borrowed(state);
    return term(state, exprLine, borrowed.brackets);
}

ExprPtr term(ParserState& state, line_t& exprLine, BracketStack& brackets) {
    if (ExprPtr lone = loneOperand(state, exprLine, brackets)) return lone;
    ExprPtr left = factor(state, exprLine, brackets);
    if (!left) return {};
    size_t height = state.lastHeight;
    while (check2_expr(state, TokenType::Plus, TokenType::Minus, exprLine, brackets)) {
        const Token* op = take(state, exprLine);
        ExprPtr right = loneOperand(state, exprLine, brackets);
        if (!right) right = factor(state, exprLine, brackets);
        if (!right) return {};
        height = std::max(height, state.lastHeight) + 1;
        left = binary(state, std::move(left), std::move(right), *op, height);
        if (!left) return {};
    }
    state.lastHeight = height;
    return left;
}

// factor := unary (('*' | '/') unary)*
ExprPtr factor(ParserState& state, line_t& exprLine, BracketStack& brackets) {
    ExprPtr left = unary(state, exprLine, brackets);
    if (!left) return {};
    size_t height = state.lastHeight;
    while (check2_expr(state, TokenType::Star, TokenType::Slash, exprLine, brackets)) {
        const Token* op = take(state, exprLine);
        ExprPtr right = loneOperand(state, exprLine, brackets);
        if (!right) right = unary(state, exprLine, brackets);
        if (!right) return {};
        height = std::max(height, state.lastHeight) + 1;
        left = binary(state, std::move(left), std::move(right), *op, height);
        if (!left) return {};
    }
    state.lastHeight = height;
    return left;
}

// unary := '-' unary | callOrMemberAccessOrIndexing
ExprPtr unary(ParserState& state, line_t& exprLine, BracketStack& brackets) {
    // Every nested sub-expression passes through here, so this one guard bounds the recursion.
    DepthGuard guard(state);
    if (state.depth > kMaxNestingDepth) {
        reportError(state, ErrorCode::UnexpectedToken);
        return {};
    }
    if (check_expr(state, TokenType::Minus, exprLine, brackets)) {
        const Token* op = take(state, exprLine);
        ExprPtr operand = unary(state, exprLine, brackets);
        if (!operand) return {};
        return negation(state, *op, std::move(operand));
    }
    return callOrMemberAccessOrIndexing(state, exprLine, brackets);
}

// postfix := primary ('(' [term (',' term)*] ')' | '.' identifier | '[' term ']')*
ExprPtr callOrMemberAccessOrIndexing(ParserState& state, line_t& exprLine,
                                     BracketStack& brackets) {
    if (!atEnd(state) && !continuesExpression(state, exprLine, brackets)) {
        reportAfterPrevious(state, ErrorCode::MalformedExpression);
        return {};
    }
    ExprPtr receiver = primary(state, exprLine, brackets);
    while (receiver) {
        const size_t height = state.lastHeight;
        if (check_expr(state, TokenType::LeftParen, exprLine, brackets)) {
            receiver = callSuffix(state, std::move(receiver), height, exprLine, brackets);
        } else if (check_expr(state, TokenType::Dot, exprLine, brackets)) {
            const Token* dot = take(state, exprLine);
            if (!check(state, TokenType::Identifier, dot->line)) {
                reportErrorAfter(state, ErrorCode::MalformedExpression, *dot);
                return {};
            }
            const Token* member = take(state, exprLine);
            receiver = memberAccess(state, std::move(receiver), *dot, *member, height + 1);
        } else if (check_expr(state, TokenType::LeftBracket, exprLine, brackets)) {
            receiver = indexSuffix(state, std::move(receiver), height, exprLine, brackets);
        } else {
            break;
        }
    }
    return receiver;
}

}  // namespace ParserImpl
}  // namespace Mivra
