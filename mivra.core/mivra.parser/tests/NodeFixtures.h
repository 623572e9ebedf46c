/*
 * Builds syntax tree nodes by hand, so a test can check tree behaviour without running the parser
 * or the passes that bind nodes. The token helpers feed the node builders, whose results nest in
 * the member lists of models and documents. Members built this way have no owner yet: a test that
 * needs those links calls linkDocument, or linkModel for one model, once the member lists are
 * complete, because members appended later are not visited.
 */
#pragma once
// Small builders for syntax trees in tests: what the parser and the linking pass would make.

#include <initializer_list>
#include <string>
#include <vector>

#include "mivra/SyntaxTree.h"

namespace NodeFixtures {

using namespace Mivra;

inline Token tok(TokenType type, const std::string& lexeme, line_t line = 0, col_t column = 0) {
    return Token(type, std::string(lexeme), line, column);
}

inline Token ident(const std::string& name, line_t line = 0, col_t column = 0) {
    return tok(TokenType::Identifier, name, line, column);
}

// Each segment becomes an identifier token, brackets included: {"Real", "[", "]"} gives three
// identifiers, not bracket tokens.
inline std::vector<Token> path(std::initializer_list<const char*> names) {
    std::vector<Token> segments;
    for (const char* name : names) segments.push_back(ident(name));
    return segments;
}

inline ConstantPtr identifier(const std::string& name) { return Constant::create(ident(name)); }
inline ConstantPtr number(const std::string& text) {
    return Constant::create(tok(TokenType::Number, text));
}
// Adds the quotes to the lexeme, so string("Fixed") holds seven characters. A quote inside `text`
// is not escaped.
inline ConstantPtr string(const std::string& text) {
    return Constant::create(tok(TokenType::String, "\"" + text + "\""));
}

// `name is Type: value` (a declaration when it sits directly in a model).
inline VarAssignPtr declare(const std::string& name, std::initializer_list<const char*> type,
                            ExprPtr value = nullptr) {
    return VarAssignment::create({ident(name)}, Token::Keyword(TokenType::Is), path(type),
                                 std::move(value));
}

// `a.b.c: value`, no type.
inline VarAssignPtr assign(std::initializer_list<const char*> target, ExprPtr value = nullptr) {
    // Token::None() as the modifier and an empty type list are what mark the line as untyped.
    return VarAssignment::create(path(target), Token::None(), {}, std::move(value));
}

inline MethodDeclPtr method(const std::string& name) {
    return MethodDeclaration::create(Token::None(), ident(name), {}, {});
}

inline ModelDeclPtr model(const std::string& name, std::vector<NodePtr> members = {},
                          bool isConst = false) {
    return ModelDeclaration::create(isConst ? Token::Keyword(TokenType::Const) : Token::None(),
                                    ident(name), Token::None(), {}, {}, members);
}

// A model whose base is bound to `base`, as the declaration pass would leave it.
inline ModelDeclPtr derived(const std::string& name, const ModelDeclPtr& base,
                            std::vector<NodePtr> members = {}) {
    // Sets the base twice: its name as written segments here, then the bound pointer below. `base`
    // must not be null, since its name is read.
    auto result = ModelDeclaration::create(Token::None(), ident(name), Token::None(),
                                           {ident(base->getName())}, {}, members);
    result->setExtends(base);
    return result;
}

inline DocPtr document(const std::string& sourceId, std::initializer_list<const char*> ns,
                       std::vector<NodePtr> members = {}) {
    auto doc = Document::create(sourceId, members);
    for (const char* segment : ns) doc->appendToNamespace(segment);
    return doc;
}

// Sets the owning links of a model's members the way the linking pass does.
inline void linkModel(const ModelDeclPtr& owner, const DocPtr& doc) {
    // `doc` may be null when a test needs only the member links.
    owner->setOwningDocument(doc);
    for (const auto& member : owner->getMembers()) {
        if (member->isVarAssignment()) member->asVarAssignment()->setOwningModel(owner);
        if (member->isMethodDeclaration()) member->asMethodDeclaration()->setOwningModel(owner);
    }
    for (const auto& annotation : owner->getAnnotations()) annotation->setOwningModel(owner);
}

inline void linkDocument(const DocPtr& doc) {
    for (const auto& member : doc->getMembers()) {
        // Goes one level into each model. Assignments nested in an initializer block are not
        // reached, so a test links those by hand.
        if (member->isModelDeclaration()) linkModel(member->asModelDeclaration(), doc);
        if (member->isVarAssignment()) member->asVarAssignment()->setOwningDocument(doc);
        if (member->isOperatorOverload()) member->asOperatorOverload()->setOwningDocument(doc);
        if (member->isImport()) member->asImport()->setOwningDocument(doc);
    }
}

}  // namespace NodeFixtures
