#include "mivra/Analysis/BindOwningModelAndDocumentVisitor.h"

#include "mivra/Document.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"
#include "mivra/Directives.h"

namespace Mivra {

void BindOwningModelAndDocumentVisitor::bind(const DocPtr& document) { document->accept(*this); }

void BindOwningModelAndDocumentVisitor::visitDocument(const DocPtr& document) {
    m_document = document;
    for (const auto& member : document->getMembers()) {
        if (member->isModelDeclaration()) {
            auto model = member->asModelDeclaration();
            model->setOwningDocument(document);
            model->accept(*this);
        } else if (member->isVarAssignment()) {
            // Document-level: its initializer members stay unlinked.
            member->asVarAssignment()->setOwningDocument(document);
        } else if (member->isOperatorOverload()) {
            member->asOperatorOverload()->setOwningDocument(document);
        }
    }
    m_document.reset();
}

void BindOwningModelAndDocumentVisitor::visitModelDeclaration(const ModelDeclPtr& model) {
    m_model = model;
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    for (const auto& annotation : model->getAnnotations()) {
        annotation->setOwningModel(model);
    }
    m_model.reset();
}

void BindOwningModelAndDocumentVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
    if (m_document) {
        assignment->setOwningDocument(m_document);
    }
    if (m_model) {
        assignment->setOwningModel(m_model);
    }
    if (m_enclosing) {
        assignment->setOwningDeclaration(m_enclosing);
    }
    const ExprPtr& value = assignment->valueRef();
    if (value && value->isModelInitializer()) {
        auto outer = m_enclosing;
        m_enclosing = assignment;
        value->accept(*this);
        m_enclosing = outer;
    }
}

void BindOwningModelAndDocumentVisitor::visitMethodDeclaration(const MethodDeclPtr& method) {
    method->setOwningModel(m_model);
}

void BindOwningModelAndDocumentVisitor::visitModelInitializer(const ModelInitPtr& initializer) {
    for (const auto& member : initializer->getMembers()) {
        member->accept(*this);
    }
}

}  // namespace Mivra
