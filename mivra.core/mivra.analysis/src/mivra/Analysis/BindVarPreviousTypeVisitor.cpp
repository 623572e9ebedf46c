/*
 * Resolves `becomes` declarations model by model: the name is looked up from the direct base, the
 * type found there is stored in the assignment, and the assignment's own type is then checked
 * against it. It reads base links and member types without resolving them, so both must be bound
 * before bind is called. A failed check is counted and marks the assignment invalid, but the walk
 * goes on.
 */
#include "mivra/Analysis/BindVarPreviousTypeVisitor.h"

#include "mivra/Document.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

BindVarPreviousTypeVisitor::BindVarPreviousTypeVisitor(std::shared_ptr<ErrorReporter> errorReporter)
    : m_errorReporter(std::move(errorReporter)) {}

void BindVarPreviousTypeVisitor::bind(const DocPtr& document) { document->accept(*this); }

void BindVarPreviousTypeVisitor::visitDocument(const DocPtr& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void BindVarPreviousTypeVisitor::visitModelDeclaration(const ModelDeclPtr& model) {
    m_model = model;
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    m_model.reset();
}

void BindVarPreviousTypeVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
    // m_model is null for assignments at document level, which have no base to search.
    if (!m_model || !assignment->isFormerVarDeclaration() ||
        assignment->getTypeModifierType() != TokenType::Becomes) {
        return;
    }
    // The nearest base that declares the variable gives the previous type; a `becomes` in an
    // intermediate base counts as a declaration.
    if (auto base = m_model->getExtends()) {
        // The search starts at the base, since the model itself holds this very assignment under
        // the same name.
        auto declaration =
            base->findFirstMemberWithType(std::string(assignment->getTargetSegmentLexeme(0)));
        if (declaration && declaration->getType()) {
            assignment->setPreviousType(declaration->getType());
        }
    }
    const std::string sourceId = m_model->getSourceIdOrDefault();
    if (auto previous = assignment->getPreviousType()) {
        auto type = assignment->getType();
        // A type that is still null is passed over here without a report.
        if (type && !type->isAssignableTo(previous)) {
            const Token at = assignment->getTypeSegments().front();
            m_errorReporter->reportCountedError(ErrorCode::TypeMismatch, at.line, at.column,
                                                sourceId);
            assignment->setValid(false);
        }
    } else {
        const Token target = assignment->getTargetSegments().front();
        m_errorReporter->reportCountedError(ErrorCode::UnknownName, target.line, target.column,
                                            sourceId);
        assignment->setValid(false);
    }
}

}  // namespace Mivra
