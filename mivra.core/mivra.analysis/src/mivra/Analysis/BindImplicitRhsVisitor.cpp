/*
 * Walks a document's members and those of its models, and fills an empty right-hand side with a
 * name chain when the variable's type is a const model. The type decides everything, so it must be
 * set on the assignment before the walk runs. A value already present is kept, so a second walk
 * adds nothing.
 */
#include "mivra/Analysis/BindImplicitRhsVisitor.h"

#include "mivra/Document.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

void BindImplicitRhsVisitor::bind(const DocPtr& document) { document->accept(*this); }

void BindImplicitRhsVisitor::visitDocument(const DocPtr& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void BindImplicitRhsVisitor::visitModelDeclaration(const ModelDeclPtr& model) {
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
}

ExprPtr BindImplicitRhsVisitor::qualifiedNameOf(const ModelDeclPtr& model) {
    std::vector<std::string> segments;
    if (auto document = model->getOwningDocument()) {
        segments = document->getNamespace();
    }
    // With no owning document or an empty namespace, the model's bare name is the whole
    // expression.
    if (segments.empty()) {
        return Constant::create(Token::Identifier(model->getName()));
    }
    const Token first = Token::Identifier(std::string(segments.front()));
    ExprPtr value = Constant::create(first);
    auto wrap = [&](const Token& member) {
        auto access = MemberAccess::create(value, member);
        // Positions of made nodes come from their tokens, like those the parser makes.
        access->setFirstToken(first);
        access->setLastToken(member);
        value = access;
    };
    // The first segment is already the innermost receiver, so wrapping starts at 1: namespace a.b
    // and model M give a, then a.b, then a.b.M.
    for (size_t i = 1; i < segments.size(); ++i) {
        wrap(Token::Identifier(std::string(segments[i])));
    }
    wrap(model->getNameToken());
    return value;
}

void BindImplicitRhsVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
    auto type = assignment->getType();
    if (!type || !type->isModelDeclaration() || assignment->getValue()) {
        return;
    }
    auto model = type->asModelDeclaration();
    if (model->isConst()) {
        assignment->setValue(qualifiedNameOf(model));
    }
}

}  // namespace Mivra
