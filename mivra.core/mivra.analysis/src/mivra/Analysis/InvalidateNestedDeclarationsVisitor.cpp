/*
 * Goes through the members of documents, models and initializers, reports each nested declaration
 * at its first target segment and marks it invalid. visitVarAssignment and visitModelInitializer
 * reach each other through accept, so initializers are followed to whatever depth they are nested.
 * Nodes are only marked here, not removed.
 */
#include "mivra/Analysis/InvalidateNestedDeclarationsVisitor.h"

#include "mivra/Document.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

InvalidateNestedDeclarationsVisitor::InvalidateNestedDeclarationsVisitor(
    std::shared_ptr<ErrorReporter> errorReporter)
    : m_errorReporter(std::move(errorReporter)) {}

void InvalidateNestedDeclarationsVisitor::validate(const DocPtr& document) {
    document->accept(*this);
}

void InvalidateNestedDeclarationsVisitor::visitDocument(const DocPtr& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void InvalidateNestedDeclarationsVisitor::visitModelDeclaration(const ModelDeclPtr& model) {
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
}

void InvalidateNestedDeclarationsVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
    if (assignment->isNestedDeclaration()) {
        const auto& segments = assignment->getTargetSegments();
        // An empty target still gets its report, at the position of a default token.
        const Token first = segments.empty() ? Token() : segments.front();
        // The owning model must be linked beforehand; an assignment without one is reported with
        // an empty source id.
        auto model = assignment->getOwningModel();
        m_errorReporter->reportCountedError(ErrorCode::NestedDeclaration, first.line,
                                            first.column,
                                            model ? model->getSourceIdOrDefault() : "");
        assignment->setValid(false);
    }
    // Members of a rejected declaration's initializer are examined all the same.
    const ExprPtr& value = assignment->valueRef();
    if (value && value->isModelInitializer()) {
        value->accept(*this);
    }
}

void InvalidateNestedDeclarationsVisitor::visitModelInitializer(const ModelInitPtr& initializer) {
    for (const auto& member : initializer->getMembers()) {
        member->accept(*this);
    }
}

}  // namespace Mivra
