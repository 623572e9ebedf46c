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

bool continuesExpression(const ParserState& state, line_t exprLine, const BracketStack& brackets) {
    return !atEnd(state) && (state.current->line == exprLine || !brackets.empty());
}

// A triple-quoted string may span lines: the expression goes on from the line where it ends.
line_t lastLineOf(const Token& token) {
    if (token.type != TokenType::TripleQuotedString) return token.line;
    return token.line +
           static_cast<line_t>(std::count(token.lexeme.begin(), token.lexeme.end(), '\n'));
}

Token consumeExpr(ParserState& state, line_t& exprLine) {
    if (atEnd(state)) return consume(state);
    exprLine = lastLineOf(*state.current);
    return *state.current++;
}

void logEnd(const ParserState& state) {
    MIVRA_LOG_ERROR("Unexpected end of tokens in {}", state.sourceId);
}

// primary := literal | identifier | '(' term ')' | '[' [term (',' term)*] ']'
ExprPtr primary(ParserState& state, line_t& exprLine, BracketStack& brackets) {
    switch (peekType(state)) {
        case TokenType::Identifier:
        case TokenType::String:
        case TokenType::Number:
        case TokenType::True:
        case TokenType::False:
        case TokenType::TripleQuotedString: {
            state.lastHeight = 1;
            return Constant::create(consumeExpr(state, exprLine));
        }
        case TokenType::AtString: {
            Token token = consumeExpr(state, exprLine);
            resolve_at_string(state, token);
            state.lastHeight = 1;
            return Constant::create(token);
        }
        case TokenType::LeftParen: {
            const Token open = consumeExpr(state, exprLine);
            brackets.push_back(TokenType::LeftParen);
            ExprPtr inner = term(state, exprLine, brackets);
            if (!inner) return {};
            if (peekType(state) != TokenType::RightParen) {
                reportErrorAfter(state, ErrorCode::MalformedExpression, previousToken(state));
                return {};
            }
            const Token close = consumeExpr(state, exprLine);
            brackets.pop_back();
            // Parentheses make no node: the inner expression takes over their positions.
            inner->setFirstToken(open);
            inner->setLastToken(close);
            return inner;
        }
        case TokenType::LeftBracket: {
            const Token open = consumeExpr(state, exprLine);
            brackets.push_back(TokenType::LeftBracket);
            std::vector<ExprPtr> elements;
            size_t height = 0;
            if (peekType(state) != TokenType::RightBracket) {
                for (;;) {
                    ExprPtr element = term(state, exprLine, brackets);
                    if (!element) return {};
                    height = std::max(height, state.lastHeight);
                    elements.push_back(std::move(element));
                    if (peekType(state) != TokenType::Comma) break;
                    consumeExpr(state, exprLine);
                }
            }
            if (peekType(state) != TokenType::RightBracket) {
                reportErrorAfter(state, ErrorCode::MalformedExpression, previousToken(state));
                return {};
            }
            const Token close = consumeExpr(state, exprLine);
            brackets.pop_back();
            state.lastHeight = height + 1;
            return Array::create(elements, open, close);
        }
        default:
            reportErrorAt(state, ErrorCode::MalformedExpression, exprLine,
                          atEnd(state) ? 0 : state.current->column);
            return {};
    }
}

}  // namespace

bool check_expr(ParserState& state, TokenType type, line_t exprLine, const BracketStack& brackets) {
    if (atEnd(state)) {
        logEnd(state);
        return false;
    }
    return state.current->type == type && continuesExpression(state, exprLine, brackets);
}

bool check2_expr(ParserState& state, TokenType type1, TokenType type2, line_t exprLine,
                 const BracketStack& brackets) {
    if (atEnd(state)) {
        logEnd(state);
        return false;
    }
    return (state.current->type == type1 || state.current->type == type2) &&
           continuesExpression(state, exprLine, brackets);
}

bool match_expr(ParserState& state, TokenType type, line_t& exprLine,
                const BracketStack& brackets) {
    if (!check_expr(state, type, exprLine, brackets)) return false;
    consumeExpr(state, exprLine);
    return true;
}

bool check_not_expr(ParserState& state, TokenType type, line_t exprLine,
                    const BracketStack& brackets) {
    if (atEnd(state)) {
        logEnd(state);
        return false;
    }
    return state.current->type != type && continuesExpression(state, exprLine, brackets);
}

// term := factor (('+' | '-') factor)*
ExprPtr term(ParserState& state, line_t& exprLine, BracketStack& brackets) {
    ExprPtr left = factor(state, exprLine, brackets);
    if (!left) return {};
    size_t height = state.lastHeight;
    while (check2_expr(state, TokenType::Plus, TokenType::Minus, exprLine, brackets)) {
        const Token op = consumeExpr(state, exprLine);
        ExprPtr right = factor(state, exprLine, brackets);
        if (!right) return {};
        height = std::max(height, state.lastHeight) + 1;
        if (tooDeep(state, height)) {
            reportErrorAt(state, ErrorCode::UnexpectedToken, op.line, op.column);
            return {};
        }
        Token first = left->getFirstToken();
        Token last = right->getLastToken();
        ExprPtr sum = BinaryOp::create(std::move(left), std::move(right), op);
        sum->setFirstToken(first);
        sum->setLastToken(last);
        left = std::move(sum);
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
        const Token op = consumeExpr(state, exprLine);
        ExprPtr right = unary(state, exprLine, brackets);
        if (!right) return {};
        height = std::max(height, state.lastHeight) + 1;
        if (tooDeep(state, height)) {
            reportErrorAt(state, ErrorCode::UnexpectedToken, op.line, op.column);
            return {};
        }
        Token first = left->getFirstToken();
        Token last = right->getLastToken();
        ExprPtr product = BinaryOp::create(std::move(left), std::move(right), op);
        product->setFirstToken(first);
        product->setLastToken(last);
        left = std::move(product);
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
        const Token op = consumeExpr(state, exprLine);
        ExprPtr operand = unary(state, exprLine, brackets);
        if (!operand) return {};
        state.lastHeight += 1;
        return Unary::create(op, std::move(operand));
    }
    return callOrMemberAccessOrIndexing(state, exprLine, brackets);
}

// postfix := primary ('(' [term (',' term)*] ')' | '.' identifier | '[' term ']')*
ExprPtr callOrMemberAccessOrIndexing(ParserState& state, line_t& exprLine,
                                     BracketStack& brackets) {
    if (!atEnd(state) && !continuesExpression(state, exprLine, brackets)) {
        reportErrorAfter(state, ErrorCode::MalformedExpression, previousToken(state));
        return {};
    }
    ExprPtr receiver = primary(state, exprLine, brackets);
    if (!receiver) return {};
    size_t height = state.lastHeight;

    for (;;) {
        if (check_expr(state, TokenType::LeftParen, exprLine, brackets)) {
            const Token open = consumeExpr(state, exprLine);
            brackets.push_back(TokenType::LeftParen);
            std::vector<ExprPtr> arguments;
            size_t callHeight = height;
            if (peekType(state) != TokenType::RightParen) {
                for (;;) {
                    ExprPtr argument = term(state, exprLine, brackets);
                    if (!argument) return {};
                    callHeight = std::max(callHeight, state.lastHeight);
                    arguments.push_back(std::move(argument));
                    // Unlike array elements, a call's comma must stay on the line of the
                    // argument before it.
                    if (!check(state, TokenType::Comma, exprLine)) break;
                    consumeExpr(state, exprLine);
                }
            }
            if (peekType(state) != TokenType::RightParen) {
                reportErrorAfter(state, ErrorCode::MalformedExpression, previousToken(state));
                return {};
            }
            const Token close = consumeExpr(state, exprLine);
            brackets.pop_back();
            height = callHeight + 1;
            if (tooDeep(state, height)) {
                reportErrorAt(state, ErrorCode::UnexpectedToken, open.line, open.column);
                return {};
            }
            Token first = receiver->getFirstToken();
            ExprPtr call = Call::create(std::move(receiver), arguments);
            call->setFirstToken(first);
            call->setLastToken(close);
            receiver = std::move(call);
        } else if (check_expr(state, TokenType::Dot, exprLine, brackets)) {
            const Token dot = consumeExpr(state, exprLine);
            if (!check(state, TokenType::Identifier, dot.line)) {
                reportErrorAfter(state, ErrorCode::MalformedExpression, dot);
                return {};
            }
            const Token member = consumeExpr(state, exprLine);
            height += 1;
            if (tooDeep(state, height)) {
                reportErrorAt(state, ErrorCode::UnexpectedToken, dot.line, dot.column);
                return {};
            }
            Token first = receiver->getFirstToken();
            ExprPtr access = MemberAccess::create(std::move(receiver), member);
            access->setFirstToken(first);
            access->setLastToken(member);
            receiver = std::move(access);
        } else if (check_expr(state, TokenType::LeftBracket, exprLine, brackets)) {
            // The index brackets push nothing: an index stays on its line outside other brackets.
            const Token open = consumeExpr(state, exprLine);
            ExprPtr index = term(state, exprLine, brackets);
            if (!index) return {};
            if (!continuesExpression(state, exprLine, brackets)) {
                reportErrorAfter(state, ErrorCode::MalformedExpression, previousToken(state));
                return {};
            }
            if (state.current->type != TokenType::RightBracket) {
                reportError(state, ErrorCode::UnexpectedToken);
                return {};
            }
            const Token close = consumeExpr(state, exprLine);
            height = std::max(height, state.lastHeight) + 1;
            if (tooDeep(state, height)) {
                reportErrorAt(state, ErrorCode::UnexpectedToken, open.line, open.column);
                return {};
            }
            Token first = receiver->getFirstToken();
            ExprPtr indexing = Indexing::create(std::move(receiver), std::move(index));
            indexing->setFirstToken(first);
            indexing->setLastToken(close);
            receiver = std::move(indexing);
        } else {
            break;
        }
    }
    state.lastHeight = height;
    return receiver;
}

}  // namespace ParserImpl
}  // namespace Mivra
