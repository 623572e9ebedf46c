// Indented blocks below a header line: model bodies, initializer blocks and annotation lines.
// A block ends at the first line whose first token is not deeper than the column that opened it.
// Recovery never leaves a block: a failed line skips only the lines deeper than where it began.

#include <stdexcept>
#include <utility>

#include "mivra/ParserImpl.h"

namespace Mivra {
namespace ParserImpl {

namespace {

// A literal, possibly negated: what an annotation may hold.
bool isLiteral(const ExprPtr& value) {
    // A unary value passes only as a minus directly over a number, so -5 is accepted and a minus
    // before a name or a string is not. The value itself must not be null, which annotation()
    // ensures before it calls.
    if (value->isUnary()) {
        const auto& negation = static_cast<const Unary&>(*value);
        const Expression* operand = negation.getOperand().get();
        return negation.getOperatorType() == TokenType::Minus && operand &&
               operand->isConstant() &&
               static_cast<const Constant*>(operand)->getTokenType() == TokenType::Number;
    }
    // A name is also stored as a constant, so the token type must be tested to keep it from
    // passing as a literal.
    return value->isConstant() &&
           static_cast<const Constant&>(*value).getTokenType() != TokenType::Identifier;
}

// method := ['static'] 'fn' identifier '(' parameters ')' ['->' type]
MethodDeclPtr method(ParserState& state) {
    // Taken before 'static' is read, so that fail() measures from the start of the declaration.
    // With a method at column 5, a fault at column 12 skips the rest of that line and a following
    // line at column 9, then stops at one at column 5.
    const col_t methodColumn = state.current->column;
    const line_t line = state.current->line;
    auto fail = [&]() {
        skipLinesDeeperThan(state, methodColumn);
        return MethodDeclPtr();
    };

    const Token* qualifier = &noneToken();
    if (check(state, TokenType::Static, line)) qualifier = &consume(state);

    // Can only hold after 'static' was read, since without it the current token is the one that
    // set the line. The error is placed just behind 'static'.
    if (atEnd(state) || state.current->line != line) {
        reportErrorAfter(state, ErrorCode::UnexpectedEndOfLine, previousToken(state));
        return fail();
    }
    if (state.current->type != TokenType::Fn) {
        reportError(state, ErrorCode::UnexpectedToken);
        return fail();
    }
    const Token& fn = consume(state);

    if (!check(state, TokenType::Identifier, line)) {
        // Points where the name would begin: two letters of 'fn' and one blank, so 'fn' at column
        // 5 gives column 8.
        reportErrorAt(state, ErrorCode::MissingName, line, fn.column + 3);
        return fail();
    }
    const Token& name = consume(state);

    if (!check(state, TokenType::LeftParen, line)) {
        reportErrorAt(state, ErrorCode::UnexpectedToken, line, name.column + name.lexeme.size());
        return fail();
    }
    const Token& leftParen = consume(state);
    std::vector<ParamPtr> params;
    if (!parameters(state, leftParen, line, params)) return fail();

    // parameters() also returns true when the line ends before a ")", so an unclosed list is found
    // here and not there.
    if (atEnd(state) || state.current->line != leftParen.line) {
        reportErrorAfter(state, ErrorCode::UnexpectedEndOfLine, previousToken(state));
        return fail();
    }
    if (state.current->type != TokenType::RightParen) {
        reportError(state, atEndToken(state) ? ErrorCode::UnexpectedEndOfText
                                             : ErrorCode::UnexpectedToken);
        return fail();
    }
    consume(state);

    // Must stay alive until the node is made, because the segments passed below point into this
    // list. Without an arrow it stays empty and the method gets a return type of size zero.
    ScratchList<const Token*> returnType(state.segmentStack);
    if (!atEnd(state) && state.current->type == TokenType::Arrow) {
        const Token& arrow = consume(state);
        bool failed = false;
        typeSegments(state, arrow.line, failed, returnType);
        if (failed) return fail();
        if (returnType.empty()) {
            reportErrorAt(state, ErrorCode::MissingReturnType, line, arrow.column + 4);
            return fail();
        }
    }
    return makeNode<MethodDeclaration>(
        state, *qualifier, name, std::move(params),
        VarAssignment::ParsedSegments{returnType.data(), returnType.size()}, state.arena);
}

}  // namespace

// An initializer block as a value, unless blocks already nest too deeply; then the block is
// reported at its first token and skipped. `column` opened the block.
ExprPtr initializerValue(ParserState& state, col_t column) {
    // modelInitializer raises the depth, so this asks whether the block about to open would pass
    // the limit; a block exactly at the limit is still read. The test bounds the recursion from
    // varAssignment through here and back.
    if (state.depth + 1 > kMaxNestingDepth) {
        reportError(state, ErrorCode::UnexpectedToken);
        skipLinesDeeperThan(state, column);
        return {};
    }
    return modelInitializer(state, column);
}

// body := (annotation | assignment | method)+   -- every line deeper than the header
ModelDeclPtr modelDeclaration(ParserState& state, const Token& qualifierRead,
                              const Token& nameRead, const Token& externalQualifierRead,
                              const std::optional<std::vector<Token>>& baseSegments) {
    // The tokens read are dropped between members (a model may be most of its text), so the
    // header's tokens are kept as copies.
    const Token qualifier = qualifierRead;
    const Token name = nameRead;
    const Token externalQualifier = externalQualifierRead;
    // A const header starts at its qualifier. With 'const' at column 1 and the name at column 7, a
    // body at column 3 is deeper than the header, which measuring from the name would deny.
    const col_t declColumn = qualifier.type == TokenType::Const ? qualifier.column : name.column;

    if (atEnd(state) || !(state.current->line > name.line) ||
        state.current->column <= declColumn) {
        reportError(state, ErrorCode::MissingModelBody);
        // Skips whatever is indented, so reading resumes at a line that starts in column 1.
        skipLinesDeeperThan(state, 1);
        return {};
    }

    std::vector<AnnotationPtr> annotations;
    // Nested initializer blocks use the same node stack. Each takes its own members off before it
    // returns, so the push of the finished assignment lands directly on this list.
    ScratchList<NodePtr> members(state.nodeStack);
    // A failed member leaves nothing in either list, so this flag tells a body whose lines all
    // failed from an empty one.
    bool errorFlag = false;

    // keepReading must come first: once the error cap is reached it moves the cursor to the stop
    // token and ends the loop. Each branch has to read at least one token, or the loop would not
    // end.
    while (keepReading(state) && !atEndToken(state) && state.current->column > declColumn) {
        const TokenType currentType = state.current->type;
        // The peek ignores line breaks. A lone name followed by a line that starts with '.'
        // therefore goes to varAssignment, which checks the line itself and reports the early end.
        const TokenType nextType = peekNextType(state);
        if (currentType == TokenType::Dot && nextType == TokenType::Identifier) {
            if (AnnotationPtr note = annotation(state))
                annotations.push_back(std::move(note));
            else
                errorFlag = true;
        } else if (currentType == TokenType::Identifier &&
                   (nextType == TokenType::Is || nextType == TokenType::Becomes ||
                    nextType == TokenType::Colon || nextType == TokenType::Dot)) {
            if (VarAssignPtr assignment = varAssignment(state))
                members.push_back(std::move(assignment));
            else
                errorFlag = true;
        } else if (currentType == TokenType::Fn || currentType == TokenType::Static) {
            if (MethodDeclPtr declared = method(state))
                members.push_back(std::move(declared));
            else
                errorFlag = true;
        } else if (currentType == TokenType::Identifier) {
            // Reading the name guarantees progress. The error goes to the next token on the line,
            // or one blank past the name if nothing follows: a three-letter name at column 5 gives
            // column 9.
            const Token& identifier = consume(state);
            if (!atEnd(state) && state.current->line == identifier.line)
                reportErrorAt(state, ErrorCode::UnexpectedTokenAfterName, identifier.line,
                              state.current->column);
            else
                reportErrorAt(state, ErrorCode::UnexpectedTokenAfterName, identifier.line,
                              identifier.column + identifier.lexeme.size() + 1);
            skipLinesDeeperThan(state, identifier.column);
            errorFlag = true;
        } else {
            reportError(state, ErrorCode::UnexpectedToken);
            const col_t lineColumn = state.current->column;
            // The offending token is not deeper than its own column, so skipLinesDeeperThan alone
            // would not move. The column is saved first because this call changes the current
            // token.
            advance_to_next_line(state);
            skipLinesDeeperThan(state, lineColumn);
            errorFlag = true;
        }
        // No reference to a token read in this pass may be used after this call. The header
        // survives because it was copied.
        dropReadTokens(state);
    }

    // The check before the loop let only a deeper token through, so this means that token was the
    // end of the text, or that reading had stopped, in which case no error is added.
    if (members.empty() && annotations.empty() && !errorFlag)
        reportError(state, ErrorCode::EmptyModelBody);
    return makeNode<ModelDeclaration>(state, qualifier, name, externalQualifier,
                                      baseSegments ? *baseSegments : std::vector<Token>(),
                                      std::move(annotations), members.take(), state.arena);
}

// assignment := name [('is' | 'becomes') type] [':' (term | NEWLINE initializer-block)]
VarAssignPtr varAssignment(ParserState& state) {
    const line_t line = atEnd(state) ? 0 : state.current->line;
    const col_t column = atEnd(state) ? 0 : state.current->column;
    auto skip = [&]() { skipLinesDeeperThan(state, column); };

    bool failed = false;
    ScratchList<const Token*> target(state.segmentStack);
    symbolSegments(state, line, failed, target);
    if (failed) {
        skip();
        return {};
    }
    // Callers enter at an identifier, so an empty target without a failure is a mistake in the
    // calling code and not in the text being parsed.
    if (target.empty()) throw std::runtime_error("Missing symbolref - should never happen");
    const Token& lastSegment = *target.back();
    // The type's segments go on the same stack, above the target's.
    const size_t targetCount = target.size();

    if (atEnd(state) || state.current->line != line) {
        reportErrorAfter(state,
                         atEndToken(state) ? ErrorCode::UnexpectedEndOfText
                                           : ErrorCode::UnexpectedEndOfLine,
                         lastSegment);
        skip();
        return {};
    }

    const Token* modifierToken = &noneToken();
    ScratchList<const Token*> type(state.segmentStack);
    if (check2(state, TokenType::Is, TokenType::Becomes, line)) {
        modifierToken = &consume(state);
        const Token& modifier = *modifierToken;
        typeSegments(state, line, failed, type);
        if (failed) {
            skip();
            return {};
        }
        if (type.empty()) {
            // Points one blank past the modifier: 'is' at column 5 gives column 8.
            reportErrorAt(state, ErrorCode::MissingAssignmentType, modifier.line,
                          modifier.column + modifier.lexeme.size() + 1);
            skip();
            return {};
        }
    }
    const bool hasTypeClause = modifierToken->type != TokenType::None || !type.empty();

    ExprPtr value;
    if (!atEnd(state) && state.current->type == TokenType::Colon) {
        // A colon that starts a later line does not belong to this assignment. It stays unread for
        // the caller's loop, and the typed assignment is kept without a value.
        if (state.current->line == line) {
            const Token& colon = consume(state);
            // With the target at column 3, a name at column 5 on the next line opens a block. A
            // name at column 3 is the next sibling, so the value counts as missing.
            if (!atEnd(state) && state.current->type == TokenType::Identifier &&
                state.current->line > line && state.current->column > column) {
                value = initializerValue(state, column);
            } else if (!atEnd(state) && state.current->line == line) {
                line_t exprLine = line;
                value = statementTerm(state, exprLine);
                if (!value) {
                    skip();
                } else if (!atEndToken(state) && state.current->line == line) {
                    // The value must fill the rest of the line. For 'a: 1 2' the error is at the
                    // 2, and the value already read is discarded.
                    reportError(state, ErrorCode::MalformedExpression);
                    skip();
                    value.reset();
                }
            } else {
                reportErrorAt(state, ErrorCode::MissingValue, colon.line, colon.column + 2);
                skip();
            }
        }
        // A type clause is worth keeping even when its value failed, so only an assignment with
        // neither returns null.
        if (!value && !hasTypeClause) return {};
    } else if (!atEndToken(state) && state.current->line == line) {
        reportError(state, ErrorCode::UnexpectedToken);
        skip();
        return {};
    } else if (!hasTypeClause) {
        // A bare target that is the last text of the file: reported like the same line
        // followed by a line break, rather than kept as a line that says nothing.
        reportErrorAfter(state, ErrorCode::UnexpectedEndOfText, lastSegment);
        return {};
    }
    return makeNode<VarAssignment>(state, VarAssignment::ParsedSegments{target.data(), targetCount},
                                   *modifierToken,
                                   VarAssignment::ParsedSegments{type.data(), type.size()},
                                   std::move(value), state.arena);
}

// initializer-block := assignment+   -- every line deeper than `column`
ModelInitPtr modelInitializer(ParserState& state, col_t column) {
    // The destructor lowers the depth on every way out, including an exception from varAssignment,
    // so the count stays right for later blocks.
    struct Nesting {
        explicit Nesting(ParserState& s) : state(s) { ++state.depth; }
        ~Nesting() { --state.depth; }
        ParserState& state;
    } nesting(state);

    ScratchList<NodePtr> members(state.nodeStack);
    // Lines need only be deeper than the opening column, not aligned with each other: after column
    // 3, lines at 7 and 5 both belong. Read tokens are not dropped here, because the varAssignment
    // that opened the block still points to its target's tokens.
    while (keepReading(state) && !atEndToken(state) && state.current->column > column) {
        if (state.current->type == TokenType::Identifier) {
            if (VarAssignPtr assignment = varAssignment(state))
                members.push_back(std::move(assignment));
        } else {
            const col_t lineColumn = state.current->column;
            reportError(state, ErrorCode::MissingName);
            advance_to_next_line(state);
            skipLinesDeeperThan(state, lineColumn);
        }
    }
    // Made even when each line failed, so the assignment still gets a value, with no members in
    // it.
    return makeNode<ModelInitializer>(state, members.take());
}

// annotation := '.' identifier ':' literal
AnnotationPtr annotation(ParserState& state) {
    // Read without a check, so the caller must be at the dot. The name is checked again because
    // the caller's peek accepts one on the next line.
    const Token& dot = consume(state);
    auto skip = [&]() { skipLinesDeeperThan(state, dot.column); };

    if (!check(state, TokenType::Identifier, dot.line)) {
        reportErrorAt(state, ErrorCode::MissingName, dot.line, dot.column + 1);
        skip();
        return {};
    }
    const Token& name = consume(state);
    if (!check(state, TokenType::Colon, name.line)) {
        reportErrorAfter(state, ErrorCode::MissingColon, name);
        skip();
        return {};
    }
    consume(state);

    line_t exprLine = name.line;
    ExprPtr value = statementTerm(state, exprLine);
    if (!value) {
        skip();
        return {};
    }
    if (!atEndToken(state) && state.current->line == name.line) {
        reportError(state, ErrorCode::MalformedExpression);
        skip();
        return {};
    }
    if (!isLiteral(value)) {
        const Token first = value->getFirstToken();
        reportErrorAt(state, ErrorCode::NonLiteralAnnotation, first.line, first.column);
        // Nothing is skipped, as the check above has shown that the annotation's line is read to
        // its end.
        return {};
    }
    return makeNode<Annotation>(state, name, std::move(value));
}

}  // namespace ParserImpl
}  // namespace Mivra
