// Lex+parse of arbitrary bytes: must never crash, hang, throw or trip a sanitizer, and must
// always yield a document whose expression nodes are complete. Lexing while parsing, however
// small the pieces, must give the document and errors of parsing the whole token sequence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "../mivra.core/mivra.parser/tests/ParseHelpers.h"
#include "mivra/Lexer.h"
#include "mivra/Parser.h"
#include "mivra/ParserImpl.h"
#include "mivra/SyntaxTree.h"

namespace {

[[noreturn]] void broken() { std::abort(); }

void checkExpression(const Mivra::ExprPtr& value);

void checkMembers(const std::vector<Mivra::NodePtr>& members);

void checkAssignment(const Mivra::VarAssignPtr& line) {
    if (line->getTargetSegments().empty()) broken();
    if (auto value = line->getValue()) checkExpression(value);
}

void checkExpression(const Mivra::ExprPtr& value) {
    if (!value) broken();
    if (value->isModelInitializer()) {
        for (const auto& member : value->asModelInitializer()->getMembers()) {
            if (!member || !member->isVarAssignment()) broken();
            checkAssignment(member->asVarAssignment());
        }
        return;
    }
    // Every other expression carries the positions later stages report errors at.
    if (value->getFirstToken().type == Mivra::TokenType::Uninitialized ||
        value->getLastToken().type == Mivra::TokenType::Uninitialized)
        broken();
    switch (value->getNodeType()) {
        case Mivra::NodeType::BinaryOp:
            checkExpression(value->asBinaryOp()->getLhs());
            checkExpression(value->asBinaryOp()->getRhs());
            break;
        case Mivra::NodeType::Unary: checkExpression(value->asUnary()->getOperand()); break;
        case Mivra::NodeType::MemberAccess:
            checkExpression(value->asMemberAccess()->getReceiver());
            break;
        case Mivra::NodeType::Call:
            checkExpression(value->asCall()->getReceiver());
            for (const auto& argument : value->asCall()->getArguments()) checkExpression(argument);
            break;
        case Mivra::NodeType::Indexing:
            checkExpression(value->asIndexing()->getReceiver());
            checkExpression(value->asIndexing()->getIndex());
            break;
        case Mivra::NodeType::Array:
            for (const auto& element : value->asArray()->getElements()) checkExpression(element);
            break;
        case Mivra::NodeType::Constant: break;
        default: broken();
    }
}

void checkMembers(const std::vector<Mivra::NodePtr>& members) {
    for (const auto& member : members) {
        if (!member) broken();
        if (member->isModelDeclaration()) {
            auto model = member->asModelDeclaration();
            for (const auto& note : model->getAnnotations()) checkExpression(note->getValue());
            checkMembers(model->getMembers());
        } else if (member->isVarAssignment()) {
            checkAssignment(member->asVarAssignment());
        } else if (member->isImport()) {
            for (const auto& note : member->asImport()->getAnnotations())
                checkExpression(note->getValue());
        } else if (!member->isMethodDeclaration() && !member->isOperatorOverload()) {
            broken();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Token sequences without an end token are logged at every look past their end.
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    auto document = Mivra::Parser::parseDocument(text, size, "/fuzz/b/model.mivra", reporter);
    if (!document) broken();
    checkMembers(document->getMembers());

    // Lexed and parsed in one-token pieces, every token read dropped at once.
    auto streamedErrors = std::make_shared<Mivra::ErrorReporter>();
    auto streamed = Mivra::ParserImpl::parseText(text, size, "/fuzz/b/model.mivra",
                                                 streamedErrors, 1, 0);
    // And lexed whole before the first token is read, nothing dropped.
    auto wholeErrors = std::make_shared<Mivra::ErrorReporter>();
    auto whole = Mivra::ParserImpl::parseText(text, size, "/fuzz/b/model.mivra", wholeErrors,
                                              SIZE_MAX, SIZE_MAX);
    if (MivraTest::errorList(*streamedErrors) != MivraTest::errorList(*wholeErrors) ||
        MivraTest::errorList(*reporter) != MivraTest::errorList(*wholeErrors))
        broken();
    const std::string tree = MivraTest::TreePrinter(true).print(streamed);
    if (tree != MivraTest::TreePrinter(true).print(whole)) broken();

    // Tokens lexed apart parse to the same document, unless the error cap cut the text (the
    // tokens come without the lexer's errors, so only the parser's count there).
    auto tokenErrors = std::make_shared<Mivra::ErrorReporter>();
    auto fromTokens = Mivra::Parser::parseDocumentFromTokens(
        Mivra::Lexer::tokenize(text, size, "/fuzz/b/model.mivra", *tokenErrors),
        "/fuzz/b/model.mivra", tokenErrors);
    bool cut = false;
    for (const auto& error : *wholeErrors) cut = cut || error->getErrorCode() == 30004;
    if (!cut && MivraTest::TreePrinter(true).print(fromTokens) != tree) broken();

    // The same tokens without their end token parse as if it were there.
    auto tokens = Mivra::Lexer::tokenize(text, size, "/fuzz/b/model.mivra", *reporter);
    if (tokens.empty() || tokens.back().type != Mivra::TokenType::EndOfFile) broken();
    tokens.pop_back();
    auto truncated = Mivra::Parser::parseDocumentFromTokens(tokens, "/fuzz/b/model.mivra",
                                                            reporter);
    if (!truncated) broken();
    checkMembers(truncated->getMembers());
    return 0;
}
