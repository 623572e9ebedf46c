#include "mivra/Members.h"

#include <utility>

#include "mivra/Document.h"
#include "mivra/Expressions.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

// VarAssignment

VarAssignment::VarAssignment() : Node(NodeType::VarAssignment) {}

VarAssignment::VarAssignment(std::vector<Token> targetSegments, const Token& typeModifier,
                             std::vector<Token> typeSegments, ExprPtr value)
    : Node(NodeType::VarAssignment),
      m_targetSegments(std::move(targetSegments)),
      m_typeModifier(typeModifier),
      m_typeSegments(std::move(typeSegments)),
      m_value(std::move(value)) {}

VarAssignment::VarAssignment(ParsedSegments targetSegments, const Token& typeModifier,
                             ParsedSegments typeSegments, ExprPtr value, ParseArena& arena)
    : Node(NodeType::VarAssignment),
      m_targetSegments(targetSegments.tokens, targetSegments.count, arena),
      m_typeModifier(typeModifier, arena),
      m_typeSegments(typeSegments.tokens, typeSegments.count, arena),
      m_value(std::move(value)) {}

VarAssignPtr VarAssignment::create(std::vector<Token> targetSegments, const Token& typeModifier,
                                   std::vector<Token> typeSegments, ExprPtr value) {
    return std::make_shared<VarAssignment>(std::move(targetSegments), typeModifier,
                                           std::move(typeSegments), std::move(value));
}

VarAssignPtr VarAssignment::asVarAssignment() { return shared_from_this(); }

void VarAssignment::accept(NodeVisitor& visitor) { visitor.visitVarAssignment(shared_from_this()); }

VarAssignment::Links& VarAssignment::SharedLinks::writable() {
    if (m_links == nullptr) {
        m_links = new Links();
    } else if (m_links->holders.load(std::memory_order_acquire) != 1) {
        Links* own = new Links();
        own->document = m_links->document;
        own->model = m_links->model;
        own->declaration = m_links->declaration;
        own->previousType = m_links->previousType;
        drop();
        m_links = own;
    }
    return *m_links;
}

void VarAssignment::unbind() {
    m_links.reset();
    m_targetTypes.clear();
    m_type.reset();
    if (m_value) m_value->unbind();
}

std::string VarAssignment::getSourceIdOrDefault() const {
    for (const VarAssignment* line = this; line && line->m_links;
         line = line->m_links->declaration.get()) {
        if (line->m_links->document) return line->m_links->document->getSourceId();
        if (line->m_links->model) return line->m_links->model->getSourceIdOrDefault();
    }
    return {};
}

bool VarAssignment::isFormerVarDeclaration() const {
    return m_links && m_links->model && !m_links->declaration && m_targetSegments.size() == 1 &&
           hasType();
}

bool VarAssignment::isNestedDeclaration() const {
    const bool namesType = m_typeModifier.type() != TokenType::None || hasType();
    return namesType &&
           ((m_links && m_links->declaration) || m_targetSegments.size() >= 2);
}

// Parameter

Parameter::Parameter() : Node(NodeType::Parameter) {}

Parameter::Parameter(const Token& name, std::vector<Token> typeSegments)
    : Node(NodeType::Parameter), m_name(name), m_typeSegments(std::move(typeSegments)) {}

Parameter::Parameter(const Token& name, VarAssignment::ParsedSegments typeSegments,
                     ParseArena& arena)
    : Node(NodeType::Parameter),
      m_name(name, arena),
      m_typeSegments(typeSegments.tokens, typeSegments.count, arena) {}

ParamPtr Parameter::create(const Token& name, std::vector<Token> typeSegments) {
    return std::make_shared<Parameter>(name, std::move(typeSegments));
}

ParamPtr Parameter::asParameter() { return shared_from_this(); }

void Parameter::accept(NodeVisitor& visitor) { visitor.visitParameter(shared_from_this()); }

void Parameter::unbind() { m_type.reset(); }

// MethodDeclaration

MethodDeclaration::MethodDeclaration() : Type(NodeType::MethodDeclaration) {}

MethodDeclaration::MethodDeclaration(const Token& qualifier, const Token& name,
                                     std::vector<ParamPtr> parameters,
                                     std::vector<Token> returnTypeSegments)
    : Type(NodeType::MethodDeclaration),
      m_qualifier(qualifier),
      m_name(name),
      m_parameters(std::move(parameters)),
      m_returnTypeSegments(std::move(returnTypeSegments)) {}

MethodDeclaration::MethodDeclaration(const Token& qualifier, const Token& name,
                                     std::vector<ParamPtr> parameters,
                                     VarAssignment::ParsedSegments returnTypeSegments,
                                     ParseArena& arena)
    : Type(NodeType::MethodDeclaration),
      m_qualifier(qualifier, arena),
      m_name(name, arena),
      m_parameters(std::move(parameters)),
      m_returnTypeSegments(returnTypeSegments.tokens, returnTypeSegments.count, arena) {}

MethodDeclPtr MethodDeclaration::create(const Token& qualifier, const Token& name,
                                        std::vector<ParamPtr> parameters,
                                        std::vector<Token> returnTypeSegments) {
    return std::make_shared<MethodDeclaration>(qualifier, name, std::move(parameters),
                                               std::move(returnTypeSegments));
}

MethodDeclPtr MethodDeclaration::asMethodDeclaration() { return shared_from_this(); }

void MethodDeclaration::accept(NodeVisitor& visitor) {
    visitor.visitMethodDeclaration(shared_from_this());
}

void MethodDeclaration::unbind() {
    m_owningModel.reset();
    m_returnType.reset();
    for (const auto& parameter : m_parameters) parameter->unbind();
}

std::string MethodDeclaration::toString() const { return getName(); }

std::string MethodDeclaration::toKey() const {
    if (!m_owningModel) return getName();
    return m_owningModel->toKey() + "_" + getName();
}

bool MethodDeclaration::isAssignableTo(const TypePtr&) const { return false; }

// VarDeclaration

VarDeclaration::VarDeclaration() : Node(NodeType::VarDeclaration) {}

VarDeclaration::VarDeclaration(const Token& name, const Token& typeModifier,
                               const Token& typeQualifier, std::vector<Token> typeSegments,
                               ExprPtr value)
    : Node(NodeType::VarDeclaration),
      m_name(name),
      m_typeModifier(typeModifier),
      m_typeQualifier(typeQualifier),
      m_typeSegments(std::move(typeSegments)),
      m_value(std::move(value)) {}

VarDeclPtr VarDeclaration::create(const Token& name, const Token& typeModifier,
                                  const Token& typeQualifier, std::vector<Token> typeSegments,
                                  ExprPtr value) {
    return std::make_shared<VarDeclaration>(name, typeModifier, typeQualifier,
                                            std::move(typeSegments), std::move(value));
}

VarDeclPtr VarDeclaration::asVarDeclaration() { return shared_from_this(); }

void VarDeclaration::accept(NodeVisitor& visitor) { visitor.visitVarDeclaration(shared_from_this()); }

void VarDeclaration::unbind() {
    m_owningDocument.reset();
    m_owningModel.reset();
    m_type.reset();
    // The previous type is bound like the type and would otherwise keep its model alive.
    m_previousType.reset();
    if (m_value) m_value->unbind();
}

}  // namespace Mivra
