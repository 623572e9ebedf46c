/*
 * Builds, visits, identifies and takes apart the syntax-tree nodes for operator overloads,
 * annotations and imports. Each node comes from its create function, so that a shared pointer owns
 * it before accept or a cast to its own type calls shared_from_this. The parsed tokens are given
 * at construction, while the links to owners and the return type arrive later through setters and
 * are dropped again by unbind. Those links own what they point to, so a node and its owner can
 * keep each other alive until unbind has run. The typed reads of an annotation rest mainly on two
 * helpers that find the constant behind its value.
 */
#include "mivra/Directives.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include "mivra/Document.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

// OperatorOverload

OperatorOverload::OperatorOverload() : Node(NodeType::OperatorOverload) {}

OperatorOverload::OperatorOverload(const Token& op, std::vector<ParamPtr> parameters,
                                   std::vector<Token> returnTypeSegments)
    : Node(NodeType::OperatorOverload),
      m_op(op),
      m_parameters(std::move(parameters)),
      m_returnTypeSegments(std::move(returnTypeSegments)) {}

OpOverloadPtr OperatorOverload::create(const Token& op, std::vector<ParamPtr> parameters,
                                       std::vector<Token> returnTypeSegments) {
    return std::make_shared<OperatorOverload>(op, std::move(parameters),
                                              std::move(returnTypeSegments));
}

OpOverloadPtr OperatorOverload::asOperatorOverload() { return shared_from_this(); }

void OperatorOverload::accept(NodeVisitor& visitor) {
    visitor.visitOperatorOverload(shared_from_this());
}

// The return type segments stay, so a type can be set again afterwards. Parameters are
// dereferenced without a check: the list must hold no null entry here.
void OperatorOverload::unbind() {
    m_owningDocument.reset();
    m_returnType.reset();
    for (const auto& parameter : m_parameters) parameter->unbind();
}

// In namespace a, b, the operator * over parameters whose types print as Quat and Real gives
// "a::b::operator_*::Quat::Real".
std::string OperatorOverload::toKey() const {
    if (!m_owningDocument) return {};
    std::string key = m_owningDocument->joinNamespace("::") + "::operator_" + m_op.lexeme;
    // Parameters after the second do not enter the key, so overloads that differ only there share
    // one.
    for (size_t i = 0; i < m_parameters.size() && i < 2; ++i) {
        // The separator goes in before the type is known, so an unbound first parameter still
        // keeps its place and the second cannot be read as the first.
        key += "::";
        // A parameter whose type was never bound contributes an empty text rather than a crash.
        TypePtr type = m_parameters[i] ? m_parameters[i]->getType() : TypePtr();
        if (type) key += type->toString();
    }
    return key;
}

// Annotation

namespace {

// The value as a constant of the given token kind, or nullptr.
const Constant* constantOfKind(const ExprPtr& value, TokenType kind) {
    // The kind check must precede the cast, which is unchecked. The result points into the node
    // that `value` owns and is valid only as long as that node.
    if (!value || !value->isConstant()) return nullptr;
    const auto& constant = static_cast<const Constant&>(*value);
    return constant.getToken().type == kind ? &constant : nullptr;
}

// The number constant under a unary minus, or nullptr.
const Constant* negatedNumber(const ExprPtr& value) {
    // Exactly one minus is accepted: for a minus before another minus the operand is itself a
    // unary, not a constant, and the result is nullptr.
    if (!value || !value->isUnary()) return nullptr;
    const auto& unary = static_cast<const Unary&>(*value);
    if (unary.getOperatorToken().type != TokenType::Minus) return nullptr;
    return constantOfKind(unary.getOperand(), TokenType::Number);
}

}  // namespace

Annotation::Annotation() : Node(NodeType::Annotation) {}

Annotation::Annotation(Token identifier, ExprPtr value)
    : Node(NodeType::Annotation), m_identifier(std::move(identifier)), m_value(std::move(value)) {}

AnnotationPtr Annotation::create(Token identifier, ExprPtr value) {
    return std::make_shared<Annotation>(std::move(identifier), std::move(value));
}

AnnotationPtr Annotation::asAnnotation() { return shared_from_this(); }

void Annotation::accept(NodeVisitor& visitor) { visitor.visitAnnotation(shared_from_this()); }

void Annotation::unbind() {
    // The model holds its annotations: the link back must go for either to be freed.
    m_owningModel.reset();
    if (m_value) m_value->unbind();
}

bool Annotation::isTrue() const { return constantOfKind(m_value, TokenType::True) != nullptr; }

bool Annotation::isFalse() const { return constantOfKind(m_value, TokenType::False) != nullptr; }

// Accepts both string kinds, while the two text comparisons below accept only the plain one. A
// triple-quoted value is therefore a string here and still matches no text there.
bool Annotation::isString() const {
    return constantOfKind(m_value, TokenType::String) ||
           constantOfKind(m_value, TokenType::TripleQuotedString);
}

bool Annotation::isString(const std::string& text) const {
    const Constant* constant = constantOfKind(m_value, TokenType::String);
    return constant && constant->asString() == text;
}

bool Annotation::isStringCaseInsensitive(const std::string& text) const {
    const Constant* constant = constantOfKind(m_value, TokenType::String);
    if (!constant) return false;
    const std::string own = constant->asString();
    // Equal lengths let the loop index both texts with one counter.
    if (own.size() != text.size()) return false;
    for (size_t i = 0; i < own.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, hence the casts. The
        // comparison goes byte by byte under the current C locale.
        if (std::tolower(static_cast<unsigned char>(own[i])) !=
            std::tolower(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

bool Annotation::isNumber() const {
    return constantOfKind(m_value, TokenType::Number) || negatedNumber(m_value);
}

// The sign is not part of the number's lexeme: for -2.5 the constant under the minus reads 2.5 and
// is negated here. std::stod throws its own std::out_of_range for a number too large for a double.
double Annotation::asReal() const {
    if (const Constant* number = constantOfKind(m_value, TokenType::Number)) {
        return std::stod(number->getToken().lexeme);
    }
    if (const Constant* number = negatedNumber(m_value)) {
        return -std::stod(number->getToken().lexeme);
    }
    throw std::runtime_error("token xxx was not a number");
}

// A negative number is a unary expression, not a constant, so it throws here although isNumber
// accepts it.
std::string Annotation::asString() const {
    if (m_value && m_value->isConstant()) return static_cast<const Constant&>(*m_value).asString();
    throw std::runtime_error("token xxx was not a string");
}

// Import

Import::Import() : Node(NodeType::Import) {}

Import::Import(Token path, std::vector<Token> typeSegments, std::vector<AnnotationPtr> annotations)
    : Node(NodeType::Import),
      m_path(std::move(path)),
      m_typeSegments(std::move(typeSegments)),
      m_annotations(std::move(annotations)) {}

ImportPtr Import::create(Token path, std::vector<Token> typeSegments,
                         std::vector<AnnotationPtr> annotations) {
    return std::make_shared<Import>(std::move(path), std::move(typeSegments),
                                    std::move(annotations));
}

ImportPtr Import::asImport() { return shared_from_this(); }

void Import::accept(NodeVisitor& visitor) { visitor.visitImport(shared_from_this()); }

// A document holds its imports, so this shared link back has to go for either to be freed.
void Import::unbind() { m_owningDocument.reset(); }

// The lexeme of a string token includes its quotes: seven characters for abc/d, of which the five
// from index 1 are kept. A lexeme shorter than two gives an empty path, as the subtraction would
// otherwise wrap around.
std::string Import::getPath() const {
    if (m_path.type == TokenType::String) {
        const std::string& lexeme = m_path.lexeme;
        return lexeme.size() >= 2 ? lexeme.substr(1, lexeme.size() - 2) : std::string();
    }
    return m_path.lexeme;
}

// An import not yet attached to a document, or already unbound, has an empty source id.
std::string Import::getSourceIdOrDefault() const {
    return m_owningDocument ? m_owningDocument->getSourceId() : std::string();
}

}  // namespace Mivra
