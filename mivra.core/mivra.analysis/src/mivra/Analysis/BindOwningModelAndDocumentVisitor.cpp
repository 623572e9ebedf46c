/*
 * Walks a document from the top down and gives models, assignments and methods the links to what
 * surrounds them. The walk keeps its position in fields: a visit sets them before going to the
 * members and restores or clears them afterwards, so bindLinks only has to copy what is set at
 * that moment. Assignments in one scope share a single record of links where they can.
 */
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
    const VarAssignment* outerLinks = m_linksOfScope;
    // Members of this model must not take over a record from another scope: it would name the
    // wrong model.
    m_linksOfScope = nullptr;
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    m_linksOfScope = outerLinks;
    for (const auto& annotation : model->getAnnotations()) {
        annotation->setOwningModel(model);
    }
    m_model.reset();
}

void BindOwningModelAndDocumentVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
    // The members of one model or initializer get the same links: the first one bound from
    // nothing lends its record to the next ones that have none.
    const bool fresh = assignment->hasNoOwningLinks();
    if (fresh && m_linksOfScope) {
        assignment->shareOwningLinks(*m_linksOfScope);
    } else {
        bindLinks(*assignment);
        // An assignment that already had links lends nothing: bindLinks leaves unset fields alone,
        // so it may still hold a link its neighbours must not get.
        if (fresh) m_linksOfScope = assignment.get();
    }
    const ExprPtr& value = assignment->valueRef();
    if (value && value->isModelInitializer()) {
        // With an initializer of b inside an initializer of a, the members of b get b as enclosing
        // assignment, and those after b in a get a again.
        auto outer = m_enclosing;
        const VarAssignment* outerLinks = m_linksOfScope;
        m_enclosing = assignment;
        m_linksOfScope = nullptr;
        value->accept(*this);
        m_enclosing = outer;
        m_linksOfScope = outerLinks;
    }
}

void BindOwningModelAndDocumentVisitor::bindLinks(VarAssignment& assignment) const {
    // A field that is unset leaves the assignment's own link as it was instead of clearing it.
    if (m_document) {
        assignment.setOwningDocument(m_document);
    }
    if (m_model) {
        assignment.setOwningModel(m_model);
    }
    if (m_enclosing) {
        assignment.setOwningDeclaration(m_enclosing);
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
