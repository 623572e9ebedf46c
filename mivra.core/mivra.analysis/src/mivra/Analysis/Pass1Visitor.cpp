#include "mivra/Analysis/Pass1Visitor.h"

#include <unordered_set>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Document.h"
#include "mivra/Error.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"
#include "mivra/Directives.h"

namespace Mivra {

Pass1Visitor::Pass1Visitor(Analysis::AnalysisContext* context) : m_context(context) {}

void Pass1Visitor::reportError(uint64_t code, const Token& token) {
    m_context->getErrorReporter()->reportCountedError(
        code, token.line, token.column, m_document ? m_document->getSourceId() : std::string());
}

void Pass1Visitor::reportError(uint64_t code, const Token& token, const Token& /*other*/) {
    reportError(code, token);
}

void Pass1Visitor::reportError(uint64_t code, const std::vector<Token>& tokens) {
    reportError(code, tokens.empty() ? Token() : tokens.front());
}

TypePtr Pass1Visitor::findType(const std::vector<Token>& segments) const {
    if (!m_document || segments.empty()) {
        return nullptr;
    }
    return m_context->findType(*m_document, segments);
}

ModelDeclPtr Pass1Visitor::findBase(const ModelDeclPtr& model) {
    if (!m_document) {
        return nullptr;
    }
    auto base = m_context->findModelDeclaration(*m_document, model->getExtendsSegments());
    if (!base) {
        return nullptr;
    }
    // A base whose chain leads back to this model would close a cycle: every walk up the
    // chain would loop. Such a base is treated as not found. A model without a base yet can
    // lie on a chain only at its end, so one look at the end of the base's chain decides.
    if (!model->getExtends()) {
        return chainEnd(base.get()) == model.get() ? nullptr : base;
    }
    // A model bound before is bound again: chains change in the middle, and the jumps kept
    // so far no longer hold. The chains bound so far are free of cycles, so this walk ends;
    // a cycle bound elsewhere is caught by a second cursor that stays behind (a model met on
    // such a cycle before it closes is met there, as with a set of the models seen, and none
    // after it is this model, which the cycle does not hold).
    m_furtherDown.clear();
    const ModelDeclaration* step = base.get();
    const ModelDeclaration* behind = step;
    for (size_t taken = 0; step; ++taken) {
        if (step == model.get()) {
            return nullptr;
        }
        step = step->getExtends().get();
        if (taken % 2 == 1) {
            behind = behind->getExtends().get();
        }
        if (step && step == behind) {
            break;
        }
    }
    return base;
}

const ModelDeclaration* Pass1Visitor::chainEnd(const ModelDeclaration* model) {
    std::vector<const ModelDeclaration*> walked;
    std::unordered_set<const ModelDeclaration*> seen;
    const ModelDeclaration* step = model;
    while (true) {
        if (!seen.insert(step).second) {
            return nullptr;  // a cycle bound elsewhere: no end, and no model found on it
        }
        walked.push_back(step);
        auto jump = m_furtherDown.find(step);
        const ModelDeclaration* next =
            jump != m_furtherDown.end() ? jump->second : step->getExtends().get();
        if (next == step || !next) {
            next = step->getExtends().get();
            if (!next) break;
        }
        step = next;
    }
    for (const ModelDeclaration* m : walked) {
        if (m != step) m_furtherDown[m] = step;
    }
    return step;
}

void Pass1Visitor::visitDocument(const DocPtr& document) {
    m_document = document;
    // Members are visited from a copy: a visit never changes the list, but removal follows.
    const auto members = document->getMembers();
    for (const auto& member : members) {
        member->accept(*this);
    }
    document->removeInvalidMembers();
}

void Pass1Visitor::visitModelDeclaration(const ModelDeclPtr& model) {
    if (!model->getExtendsSegments().empty()) {
        if (auto base = findBase(model)) {
            model->setExtends(base);
        } else {
            reportError(ErrorCode::TypeNotFound, model->getExtendsSegments());
        }
    }
    auto base = model->getExtends();
    if (base && base->isConst() && !model->isConst()) {
        reportError(ErrorCode::NonConstExtendsConst, model->getNameToken());
    }
    m_model = model;
    const auto members = model->getMembers();
    for (const auto& member : members) {
        member->accept(*this);
    }
    m_model.reset();
    Analysis::dropInvalidMembers(*model);
}

void Pass1Visitor::visitVarAssignment(const VarAssignPtr& assignment) {
    // Assignments rejected by the nested-declaration pass are bound like the others.
    if (assignment->hasType()) {
        auto type = m_document ? m_context->findType(*m_document, *assignment) : nullptr;
        // A variable typed with the model being declared would make that model contain
        // itself; an array of it is a new type node and passes.
        if (!type || (m_model && type.get() == static_cast<Type*>(m_model.get()))) {
            reportError(ErrorCode::TypeNotFound, assignment->getTypeSegments());
            assignment->setValid(false);
            return;
        }
        assignment->setType(type);
    }
    const ExprPtr& value = assignment->valueRef();
    if (value && value->isModelInitializer()) {
        value->accept(*this);
    }
}

void Pass1Visitor::visitModelInitializer(const ModelInitPtr& initializer) {
    for (const auto& member : initializer->getMembers()) {
        member->accept(*this);
    }
}

bool Pass1Visitor::bindSignature(const std::vector<ParamPtr>& parameters,
                                 const std::vector<Token>& returnTypeSegments,
                                 TypePtr& returnType) {
    std::vector<std::string> seen;
    for (const auto& parameter : parameters) {
        parameter->accept(*this);
        const std::string name = parameter->getName();
        // One report per earlier parameter of that name.
        for (const auto& earlier : seen) {
            if (earlier == name) {
                reportError(ErrorCode::DuplicateName, parameter->getNameToken());
                parameter->setValid(false);
            }
        }
        seen.push_back(name);
    }
    if (returnTypeSegments.empty()) {
        return true;
    }
    returnType = findType(returnTypeSegments);
    if (!returnType) {
        reportError(ErrorCode::TypeNotFound, returnTypeSegments);
        return false;
    }
    return true;
}

void Pass1Visitor::visitMethodDeclaration(const MethodDeclPtr& method) {
    TypePtr returnType;
    if (!bindSignature(method->getParameters(), method->getReturnTypeSegments(), returnType)) {
        method->setValid(false);
        return;
    }
    if (returnType) {
        method->setReturnType(returnType);
    }
}

void Pass1Visitor::visitParameter(const ParamPtr& parameter) {
    // The parser makes no parameter without a type; one without type stays unbound, unreported.
    const auto& segments = parameter->getTypeSegments();
    if (segments.empty()) {
        return;
    }
    if (auto type = findType(segments)) {
        parameter->setType(type);
    } else {
        reportError(ErrorCode::TypeNotFound, segments);
    }
}

void Pass1Visitor::visitOperatorOverload(const OpOverloadPtr& overload) {
    const auto parameterCount = overload->getParameters().size();
    const bool unaryMinus = overload->getOpToken().type == TokenType::Minus && parameterCount <= 2;
    if (parameterCount != 2 && !unaryMinus) {
        reportError(ErrorCode::OperatorParameterCount, overload->getOpToken());
        overload->setValid(false);
    }
    TypePtr returnType;
    if (!bindSignature(overload->getParameters(), overload->getReturnTypeSegments(), returnType)) {
        overload->setValid(false);
        return;
    }
    if (returnType) {
        overload->setReturnType(returnType);
    }
}

}  // namespace Mivra
