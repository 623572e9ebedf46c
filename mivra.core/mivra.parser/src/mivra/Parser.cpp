// Entry points and the members of a document: imports, operator overloads, model declarations
// and document-level variables. A failed member is recovered by whole lines; the document
// always comes back with every member that could be built.

#include "mivra/Parser.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "mivra/Lexer.h"
#include "mivra/ParserImpl.h"

namespace Mivra {

namespace {

DocPtr parseTokens(const std::vector<Token>& tokens, std::string sourceId,
                   std::shared_ptr<ErrorReporter> reporter) {
    // A caller without a reporter still gets its document; the errors then go nowhere.
    if (!reporter) reporter = std::make_shared<ErrorReporter>();
    // The tokens come without the errors of lexing them: the reporter's errors, whatever
    // document left them, stay as they are, and the parser's own follow them.
    auto parserErrors = std::make_shared<ErrorReporter>();
    ParserImpl::ParserState state(tokens.data(), tokens.data() + tokens.size(), sourceId,
                                  parserErrors);
    DocPtr document = ParserImpl::document(state);
    ParserImpl::reportDocumentErrors(*reporter, Errors(), false, 0, 0, state,
                                     parserErrors->getErrors());
    return document;
}

}  // namespace

DocPtr Parser::parseDocument(const char* text, unsigned long length, std::string sourceId,
                             std::shared_ptr<ErrorReporter> reporter) {
    // The lexer runs a few thousand tokens ahead of the parser, and the tokens read are
    // dropped between document members: the token sequence of a long text is never held
    // whole, and the tokens are still in the cache when the parser reads them.
    constexpr size_t kPiece = 4096;
    constexpr size_t kKeepRead = 16384;
    return ParserImpl::parseText(text, length, std::move(sourceId), std::move(reporter), kPiece,
                                 kKeepRead);
}

DocPtr Parser::parseDocument(const std::string& text, std::string sourceId,
                             std::shared_ptr<ErrorReporter> reporter) {
    return parseDocument(text.data(), text.size(), std::move(sourceId), std::move(reporter));
}

DocPtr Parser::parseDocumentFromTokens(const std::vector<Token>& tokens, std::string sourceId,
                                       std::shared_ptr<ErrorReporter> reporter) {
    return parseTokens(tokens, std::move(sourceId), std::move(reporter));
}

namespace ParserImpl {

struct TokenFeed {
    LexerImpl::State& lexer;
    std::vector<Token>& tokens;
    // The lexer's errors, kept apart from the parser's until the document is read.
    ErrorReporter& lexerErrors;
    size_t piece;
    size_t keepRead;
    // Tokens the text can make at most: the array never grows past it.
    size_t bound;
    // Arrays the tokens were copied out of when the array grew. A reader may still hold tokens
    // of them; they go where no reader holds any (dropTokensRead) or with the parse.
    std::vector<std::vector<Token>> retired;
};

namespace {

size_t saturatingSum(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// Moves the sequence into an array with room for at least one more piece. The tokens are
// copied, not moved: readers may hold tokens of the old array, which is kept until none does.
void growTokens(const ParserState& state, TokenFeed& feed) {
    std::vector<Token>& tokens = feed.tokens;
    size_t capacity = std::max(saturatingSum(tokens.capacity(), tokens.capacity()),
                               saturatingSum(tokens.size(), saturatingSum(feed.piece, 1)));
    capacity = std::min(capacity, feed.bound);
    std::vector<Token> larger;
    larger.reserve(capacity);
    larger.insert(larger.end(), tokens.begin(), tokens.end());
    const Token* const old = tokens.data();
    auto moved = [&](const Token* at) { return larger.data() + (at - old); };
    state.begin = moved(state.begin);
    state.current = moved(state.current);
    state.end = moved(state.end);
    tokens.swap(larger);
    feed.retired.push_back(std::move(larger));
    feed.lexer.roomForAll = tokens.capacity() >= feed.bound;
}

}  // namespace

bool refill(const ParserState& state) {
    TokenFeed* feed = state.feed;
    if (feed == nullptr || feed->lexer.done) return false;
    // The array grows only as far as the reader holds tokens: a text cut short (by the error
    // cap) never takes the memory of the tokens it might have made.
    if (!feed->lexer.roomForAll && feed->tokens.capacity() - feed->tokens.size() <= feed->piece)
        growTokens(state, *feed);
    const size_t before = feed->tokens.size();
    LexerImpl::lex(feed->lexer, feed->piece);
    // Appending never moves the array: only growTokens does, and it moves the reader too.
    state.end = feed->tokens.data() + feed->tokens.size();
    return feed->tokens.size() > before;
}

void dropTokensRead(ParserState& state) {
    TokenFeed* feed = state.feed;
    if (feed == nullptr) return;
    feed->retired.clear();
    const size_t read = static_cast<size_t>(state.current - state.begin);
    std::vector<Token>& tokens = feed->tokens;
    const size_t dropped = read - 1;
    std::move(tokens.begin() + static_cast<std::ptrdiff_t>(dropped), tokens.end(), tokens.begin());
    tokens.erase(tokens.end() - static_cast<std::ptrdiff_t>(dropped), tokens.end());
    state.begin = tokens.data();
    state.current = state.begin + 1;
    state.end = state.begin + tokens.size();
}

void narrowLexer(ParserState& state) {
    TokenFeed& feed = *state.feed;
    LexerImpl::State& lexer = feed.lexer;
    const size_t budget = kDocumentErrorCap - std::min(state.errorCount, kDocumentErrorCap);
    lexer.errorBudget = budget;
    if (lexer.errorCount <= budget) return;
    // The lexer has read past the error that is now the document's one too many: the text ends
    // at that error. No reader holds a token after the current one, so those that lie at or
    // after it give way to the EndOfFile token there.
    const Error& last = *feed.lexerErrors.getErrors()[budget];
    const line_t line = last.getLine();
    const col_t column = last.getColumn();
    std::vector<Token>& tokens = feed.tokens;
    size_t keep = std::min(static_cast<size_t>(state.current - tokens.data()) + 1, tokens.size());
    while (keep < tokens.size() && (tokens[keep].line < line ||
                                    (tokens[keep].line == line && tokens[keep].column < column)))
        ++keep;
    // Unless the reader already stands on the EndOfFile token, there is room for one: the
    // lexer keeps the array's last place for it until it appends it.
    if (keep < tokens.size() || !lexer.done) {
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(keep), tokens.end());
        tokens.emplace_back(TokenType::EndOfFile, std::string(), line, column);
        state.end = tokens.data() + tokens.size();
    }
    feed.lexerErrors.takeErrorsFrom(budget);
    state.lexerErrorsBefore = std::min(state.lexerErrorsBefore, budget);
    lexer.errorCount = budget;
    lexer.done = true;
    lexer.cut = true;
    lexer.cutLine = line;
    lexer.cutColumn = column;
}

DocPtr parseText(const char* text, size_t length, std::string sourceId,
                 std::shared_ptr<ErrorReporter> reporter, size_t piece, size_t keepRead) {
    if (!reporter) reporter = std::make_shared<ErrorReporter>();
    if (!text) length = 0;
    if (piece == 0) piece = 1;
    std::vector<Token> tokens;
    // Room for the tokens the reader holds at a time (those read but not yet dropped, and a
    // few pieces ahead); the array grows when one member needs more. Every token but the end
    // token takes at least one byte: a bound that costs no pass over the text.
    const size_t bound = saturatingSum(length, 1);
    tokens.reserve(std::min(bound, saturatingSum(saturatingSum(piece, piece),
                                                 saturatingSum(keepRead, 1))));
    // The lexer's errors are kept apart: those past the place where the parse stops are
    // dropped, and the parser counts those before the token it reads.
    ErrorReporter lexerErrors;
    LexerImpl::State lexer(lexerErrors, text, length, sourceId, &tokens);
    lexer.roomForAll = tokens.capacity() >= bound;
    TokenFeed feed{lexer, tokens, lexerErrors, piece, keepRead, bound, {}};
    ParserState state(tokens.data(), tokens.data(), std::move(sourceId),
                      std::make_shared<ErrorReporter>());
    state.feed = &feed;
    state.keepRead = keepRead;
    state.lexerErrors = &lexerErrors.getErrors();
    refill(state);
    DocPtr document = ParserImpl::document(state);
    ParserImpl::reportDocumentErrors(*reporter, lexerErrors.takeErrorsFrom(0), lexer.cut,
                                     lexer.cutLine, lexer.cutColumn, state,
                                     state.reporter->getErrors());
    return document;
}

namespace {

// Recovery of a failed member: on to the next line that starts in column 1. The test comes
// first, so a failure that stopped on a column-1 token skips nothing.
NodePtr failMember(ParserState& state) {
    skipLinesDeeperThan(state, 1);
    return {};
}

// import := 'import' (string | at-string) ['as' name] [':' annotation-line*]
NodePtr importMember(ParserState& state) {
    const line_t line = state.current->line;
    consume(state);

    if (!check2(state, TokenType::String, TokenType::AtString, line)) {
        reportError(state, ErrorCode::UnexpectedToken);
        return failMember(state);
    }
    Token path = consume(state);
    if (path.type == TokenType::AtString) resolve_at_string(state, path);

    std::vector<Token> names;
    if (check(state, TokenType::As, line)) {
        const Token& as = consume(state);
        bool failed = false;
        names = symbolSegments(state, line, failed);
        if (failed) return failMember(state);
        if (names.empty()) {
            reportErrorAt(state, ErrorCode::MissingName, line, as.column + as.lexeme.size() + 1);
            return failMember(state);
        }
    }

    std::vector<AnnotationPtr> annotations;
    if (match(state, TokenType::Colon, line)) {
        // Annotation lines may have any indentation; each must start on a line of its own.
        line_t lastLine = line;
        while (!atEnd(state) && state.current->type == TokenType::Dot &&
               state.current->line > lastLine && peekNextType(state) == TokenType::Identifier) {
            if (AnnotationPtr note = annotation(state)) {
                lastLine = note->getIdentifier().line;
                annotations.push_back(std::move(note));
            }
        }
    }
    return makeNode<Import>(state, std::move(path), std::move(names), std::move(annotations));
}

// overload := 'operator' ('+' | '-' | '*' | '/') '(' parameters ')' ['->' type]
NodePtr operatorOverload(ParserState& state) {
    const line_t line = state.current->line;
    const Token& keyword = consume(state);

    if (atEnd(state) || state.current->line != line ||
        (state.current->type != TokenType::Minus && state.current->type != TokenType::Plus &&
         state.current->type != TokenType::Slash && state.current->type != TokenType::Star)) {
        reportErrorAt(state, ErrorCode::InvalidOperatorSymbol, line, keyword.column + 9);
        return failMember(state);
    }
    const Token& op = consume(state);

    if (!check(state, TokenType::LeftParen, line)) {
        reportErrorAfter(state, ErrorCode::UnexpectedToken, op);
        return failMember(state);
    }
    const Token& leftParen = consume(state);
    std::vector<ParamPtr> params;
    if (!parameters(state, leftParen, line, params)) return failMember(state);

    if (atEnd(state) || state.current->line != leftParen.line) {
        reportErrorAfter(state, ErrorCode::UnexpectedEndOfLine, previousToken(state));
        return failMember(state);
    }
    if (state.current->type != TokenType::RightParen) {
        reportError(state, atEndToken(state) ? ErrorCode::UnexpectedEndOfText
                                             : ErrorCode::UnexpectedToken);
        return failMember(state);
    }
    consume(state);

    std::vector<Token> returnType;
    if (!atEnd(state) && state.current->type == TokenType::Arrow) {
        const Token& arrow = consume(state);
        bool failed = false;
        returnType = typeSegments(state, arrow.line, failed);
        if (failed) return failMember(state);
        if (returnType.empty()) {
            reportErrorAt(state, ErrorCode::MissingReturnType, line, arrow.column + 4);
            return failMember(state);
        }
    }
    return makeNode<OperatorOverload>(state, op, std::move(params), std::move(returnType));
}

// variable := name 'is' ['external'] type ':' (term | NEWLINE initializer-block)
NodePtr documentVariable(ParserState& state, const Token& qualifier, const Token& name,
                         const Token& modifier, const std::vector<Token>& type,
                         const Token& colon) {
    if (qualifier.type == TokenType::Const) {
        reportErrorAt(state, ErrorCode::MisplacedConst, qualifier.line, qualifier.column);
        // Only the rest of this line goes: a value that would have opened on the next line
        // must not take a column-1 member down with it.
        if (!atEndToken(state) && state.current->line == name.line) advance_to_next_line(state);
        return failMember(state);
    }

    auto skip = [&]() { skipLinesDeeperThan(state, name.column); };
    ExprPtr value;
    if (!atEnd(state) && state.current->line > name.line &&
        state.current->column > name.column) {
        value = initializerValue(state, name.column);
    } else if (!atEnd(state) && state.current->line == name.line) {
        line_t exprLine = name.line;
        value = statementTerm(state, exprLine);
        if (!value) {
            skip();
        } else if (!atEndToken(state) && state.current->line == name.line) {
            reportError(state, ErrorCode::MalformedExpression);
            skip();
            value.reset();
        }
    } else {
        reportErrorAt(state, ErrorCode::MissingValue, colon.line, colon.column + 2);
        skip();
    }
    const Token* target = &name;
    std::vector<const Token*> typeTokens;
    typeTokens.reserve(type.size());
    for (const Token& segment : type) typeTokens.push_back(&segment);
    return makeNode<VarAssignment>(state, VarAssignment::ParsedSegments{&target, 1}, modifier,
                                   VarAssignment::ParsedSegments{typeTokens.data(), typeTokens.size()},
                                   std::move(value), state.arena);
}

// model := ['const'] name [NEWLINE | ':' body | 'is' ['external'] type [':' body]]
NodePtr modelOrVariable(ParserState& state) {
    const Token* qualifierToken = &noneToken();
    if (state.current->type == TokenType::Const) {
        qualifierToken = &consume(state);
        const Token& qualifier = *qualifierToken;
        if (atEnd(state) || state.current->line != qualifier.line) {
            reportErrorAt(state, ErrorCode::MisplacedConst, qualifier.line, qualifier.column);
            return failMember(state);
        }
    }

    if (atEnd(state) || state.current->type != TokenType::Identifier) {
        reportError(state, ErrorCode::UnexpectedToken);
        advance_to_next_line(state);
        return failMember(state);
    }
    const Token& qualifier = *qualifierToken;
    const Token& name = consume(state);
    const col_t declColumn = qualifier.type == TokenType::Const ? qualifier.column : name.column;

    if (!atEnd(state) && state.current->line > name.line)
        return createSimpleModelDeclaration(state, qualifier, name);
    if (check(state, TokenType::Colon, name.line)) {
        consume(state);
        return modelDeclaration(state, qualifier, name, noneToken(), std::nullopt);
    }
    if (atEnd(state) || state.current->type != TokenType::Is) {
        reportError(state, atEndToken(state) ? ErrorCode::UnexpectedEndOfText
                                             : ErrorCode::UnexpectedToken);
        advance_to_next_line(state);
        failMember(state);
        return createSimpleModelDeclaration(state, qualifier, name);
    }

    // The `is` clause.
    const Token& is = consume(state);
    const Token& externalQualifier =
        check(state, TokenType::External, is.line) ? consume(state) : noneToken();
    bool failed = false;
    std::vector<Token> base = typeSegments(state, is.line, failed);
    auto skipDeclaration = [&]() { skipLinesDeeperThan(state, declColumn); };
    if (failed) {
        skipDeclaration();
        return createSimpleModelDeclaration(state, qualifier, name);
    }
    if (base.empty()) {
        reportErrorAt(state, ErrorCode::MissingBaseType, is.line, is.column + 3);
        skipDeclaration();
        return createSimpleModelDeclaration(state, qualifier, name);
    }
    const bool arrayType = base.back().type == TokenType::RightBracket;
    if (!check(state, TokenType::Colon, is.line)) {
        if (arrayType) {
            const Token& bracket = base.back();
            reportErrorAt(state, ErrorCode::MissingColon, bracket.line, bracket.column + 1);
            skipDeclaration();
            return {};
        }
        return makeNode<ModelDeclaration>(state, qualifier, name, externalQualifier, base,
                                          std::vector<AnnotationPtr>(), std::vector<NodePtr>(),
                                          state.arena);
    }
    const Token& colon = consume(state);
    if (!atEnd(state) && state.current->line > name.line && !arrayType)
        return modelDeclaration(state, qualifier, name, externalQualifier, base);
    // The `external` keyword means nothing for a variable: it is read and dropped.
    return documentVariable(state, qualifier, name, is, base, colon);
}

}  // namespace

// document := member*
DocPtr document(ParserState& state) {
    std::vector<NodePtr> members;
    while (keepReading(state) && peekType(state) != TokenType::EndOfFile) {
        if (NodePtr member = documentMember(state)) members.push_back(std::move(member));
        dropReadTokens(state);
    }
    return makeNode<Document>(state, state.sourceId, std::move(members));
}

// member := import | overload | model | variable   -- each starting in column 1
NodePtr documentMember(ParserState& state) {
    // An indented member is still read; only its body must lie deeper than its own column.
    if (state.current->column >= 2) reportError(state, ErrorCode::UnexpectedIndentation);
    switch (state.current->type) {
        case TokenType::Import: return importMember(state);
        case TokenType::Operator: return operatorOverload(state);
        default: return modelOrVariable(state);
    }
}

ModelDeclPtr createSimpleModelDeclaration(ParserState& state, const Token& qualifier,
                                          const Token& name) {
    return makeNode<ModelDeclaration>(state, qualifier, name, noneToken(), std::vector<Token>(),
                                      std::vector<AnnotationPtr>(), std::vector<NodePtr>(),
                                      state.arena);
}

}  // namespace ParserImpl
}  // namespace Mivra
