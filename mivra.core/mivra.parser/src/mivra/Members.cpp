/*
 * Builds the members of models and documents from tokens, passes them to visitors, and strips what
 * the analysis bound to them. A constructor stores the parsed parts, setters later add types and
 * owners, and `unbind` removes those again while names, segments and modifiers stay. An assignment
 * packs its type modifier into a form byte and a column, and keeps its owners in a counted record
 * that several assignments may share, so writes to that record go through `writable`. A modifier
 * that can't be packed lives in the same record, which is why sharing and unbinding treat that
 * form apart. Nodes must be owned by a shared pointer before they are visited, since `accept`
 * calls `shared_from_this`.
 */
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
      m_typeSegments(std::move(typeSegments)),
      m_value(std::move(value)) {
    // Runs in the body, once the target segments are stored: the packed form depends on the line
    // of the first one.
    setTypeModifier(typeModifier);
}

VarAssignment::VarAssignment(ParsedSegments targetSegments, const Token& typeModifier,
                             ParsedSegments typeSegments, ExprPtr value, ParseArena& arena)
    : Node(NodeType::VarAssignment),
      m_targetSegments(targetSegments.tokens, targetSegments.count, arena),
      m_typeSegments(typeSegments.tokens, typeSegments.count, arena),
      m_value(std::move(value)) {
    setTypeModifier(typeModifier);
}

void VarAssignment::setTypeModifier(const Token& modifier) {
    auto form = ModifierForm::Whole;
    // A token at 0:0 with no text is packed only for these two types; any other type there remains
    // Whole.
    if (modifier.line == 0 && modifier.column == 0 && modifier.lexeme.empty()) {
        if (modifier.type == TokenType::None) form = ModifierForm::None;
        if (modifier.type == TokenType::Uninitialized) form = ModifierForm::Uninitialized;
    } else if (m_targetSegments.size() != 0 && modifier.line == m_targetSegments.line(0) &&
               modifier.column <= UINT32_MAX) {
        // The type alone is not enough: the getter writes a fixed lexeme, so a token with other
        // text would come back changed.
        if (modifier.type == TokenType::Is && modifier.lexeme == "is") form = ModifierForm::Is;
        if (modifier.type == TokenType::Becomes && modifier.lexeme == "becomes")
            form = ModifierForm::Becomes;
    }
    m_smallFields[0] = static_cast<uint8_t>(form);
    m_smallWord = 0;
    if (form == ModifierForm::Is || form == ModifierForm::Becomes) {
        // The column fits, because a larger one than UINT32_MAX never gets the form Is or Becomes.
        m_smallWord = static_cast<uint32_t>(modifier.column);
    } else if (form == ModifierForm::Whole) {
        m_links.writable().wholeModifier = std::make_shared<const Token>(modifier);
    }
}

// Rebuilds the token from the form, the column and the first target's line. Reading `line(0)`
// needs no check, as Is and Becomes are chosen only when there is a target segment.
Token VarAssignment::getTypeModifier() const {
    switch (modifierForm()) {
        case ModifierForm::Uninitialized: return Token();
        case ModifierForm::None: return Token(TokenType::None, std::string(), 0, 0);
        case ModifierForm::Is:
            return Token(TokenType::Is, "is", m_targetSegments.line(0), m_smallWord);
        case ModifierForm::Becomes:
            return Token(TokenType::Becomes, "becomes", m_targetSegments.line(0), m_smallWord);
        case ModifierForm::Whole: break;
    }
    // The form Whole implies a record holding the modifier; any code that replaces `m_links` must
    // keep that true.
    return *m_links->wholeModifier;
}

// Gives the same type as `getTypeModifier` without building a token and its string.
TokenType VarAssignment::getTypeModifierType() const {
    switch (modifierForm()) {
        case ModifierForm::Uninitialized: return TokenType::Uninitialized;
        case ModifierForm::None: return TokenType::None;
        case ModifierForm::Is: return TokenType::Is;
        case ModifierForm::Becomes: return TokenType::Becomes;
        case ModifierForm::Whole: break;
    }
    return m_links->wholeModifier->type;
}

VarAssignPtr VarAssignment::create(std::vector<Token> targetSegments, const Token& typeModifier,
                                   std::vector<Token> typeSegments, ExprPtr value) {
    return std::make_shared<VarAssignment>(std::move(targetSegments), typeModifier,
                                           std::move(typeSegments), std::move(value));
}

VarAssignPtr VarAssignment::asVarAssignment() { return shared_from_this(); }

void VarAssignment::accept(NodeVisitor& visitor) { visitor.visitVarAssignment(shared_from_this()); }

// Makes an empty record when there is none, and copies a shared one so that the other holders
// don't see the write. The acquire load pairs with the release in `drop`: once the count reads 1,
// the former holders are done with the record. A new field in Links must be copied here too, or it
// is lost at the first write after sharing.
VarAssignment::Links& VarAssignment::SharedLinks::writable() {
    if (m_links == nullptr) {
        m_links = new Links();
    } else if (m_links->holders.load(std::memory_order_acquire) != 1) {
        Links* own = new Links();
        own->document = m_links->document;
        own->model = m_links->model;
        own->declaration = m_links->declaration;
        own->previousType = m_links->previousType;
        own->wholeModifier = m_links->wholeModifier;
        // Let go only after the copy: if the other holders have left since the check, this deletes
        // the old record.
        drop();
        m_links = own;
    }
    return *m_links;
}

// Takes over the other's record with one count more. If that record carries a whole modifier, it
// is ignored here, since this assignment's own form decides what is read.
void VarAssignment::shareOwningLinks(const VarAssignment& other) {
    if (modifierForm() != ModifierForm::Whole) {
        m_links = other.m_links;
        return;
    }
    // The record keeps this assignment's own modifier: the links are copied into it.
    setOwningDocument(other.getOwningDocument());
    // A null from the other is written as well, because the record exists, so no old link
    // survives.
    setOwningModel(other.getOwningModel());
    setOwningDeclaration(other.getOwningDeclaration());
    setPreviousType(other.getPreviousType());
}

void VarAssignment::unbind() {
    if (modifierForm() == ModifierForm::Whole) {
        // The modifier is no bound link: it stays, alone.
        std::shared_ptr<const Token> modifier = m_links->wholeModifier;
        // The record is replaced rather than cleared, as other assignments may still read it.
        m_links.reset();
        m_links.writable().wholeModifier = std::move(modifier);
    } else {
        m_links.reset();
    }
    m_targetTypes.clear();
    m_type.reset();
    if (m_value) m_value->unbind();
}

// Climbs the owning declarations in a loop; at each step the document goes before the model. The
// first owner found settles the answer, even if its id is empty.
std::string VarAssignment::getSourceIdOrDefault() const {
    for (const VarAssignment* line = this; line && line->m_links;
         line = line->m_links->declaration.get()) {
        if (line->m_links->document) return line->m_links->document->getSourceId();
        if (line->m_links->model) return line->m_links->model->getSourceIdOrDefault();
    }
    return {};
}

// Looks at the type as written, not the bound one, so the answer is the same before and after
// `setType`. It never holds together with `isNestedDeclaration`, which needs an owning declaration
// or at least two targets.
bool VarAssignment::isFormerVarDeclaration() const {
    return m_links && m_links->model && !m_links->declaration && m_targetSegments.size() == 1 &&
           hasType();
}

bool VarAssignment::isNestedDeclaration() const {
    // A modifier other than None is enough, even without type segments.
    const bool namesType = getTypeModifierType() != TokenType::None || hasType();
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

// Throws `std::bad_weak_ptr` if no shared pointer owns the node; `create` makes one that is owned.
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

// The parameters are unbound too, without a null check, so the list must hold no null pointer.
// Afterwards `toKey` gives the bare name again.
void MethodDeclaration::unbind() {
    m_owningModel.reset();
    m_returnType.reset();
    for (const auto& parameter : m_parameters) parameter->unbind();
}

std::string MethodDeclaration::toString() const { return getName(); }

// With a model key of `Cart` and the name `total` this gives `Cart_total`. Parameters play no
// part, so methods of one name in one model get equal keys.
std::string MethodDeclaration::toKey() const {
    if (!m_owningModel) return getName();
    return m_owningModel->toKey() + "_" + getName();
}

// False even for the method itself, as it is no type of values.
bool MethodDeclaration::isAssignableTo(const TypePtr&) const { return false; }

// VarDeclaration

VarDeclaration::VarDeclaration() : Node(NodeType::VarDeclaration) {}

// Keeps the modifier as a full token, unlike an assignment, so no form or line rule applies to it.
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
