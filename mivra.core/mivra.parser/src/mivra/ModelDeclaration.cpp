#include "mivra/ModelDeclaration.h"

#include <algorithm>
#include <map>

#include "mivra/Directives.h"
#include "mivra/Document.h"
#include "mivra/Members.h"

namespace Mivra {

namespace {

// What the first-match searches accept: a method by name, any assignment by its last target
// segment.
bool matchesFirst(const Node& member, const std::string& name) {
    if (member.isMethodDeclaration()) {
        return static_cast<const MethodDeclaration&>(member).getName() == name;
    }
    if (member.isVarAssignment()) {
        const auto& segments = static_cast<const VarAssignment&>(member).getTargetSegments();
        return !segments.empty() && segments.back().lexeme == name;
    }
    return false;
}

// Whether the member declares something in its model: a method, or an assignment that
// declares a variable. Sets the declared name.
bool declaredName(const Node& member, std::string& name) {
    if (member.isMethodDeclaration()) {
        name = static_cast<const MethodDeclaration&>(member).getName();
        return true;
    }
    if (member.isVarAssignment()) {
        const auto& assignment = static_cast<const VarAssignment&>(member);
        if (assignment.isFormerVarDeclaration()) {
            name = assignment.getTargetSegments()[0].lexeme;
            return true;
        }
    }
    return false;
}

}  // namespace

ModelDeclaration::ModelDeclaration() : Type(NodeType::ModelDeclaration) {}

ModelDeclaration::ModelDeclaration(const Token& qualifier, const Token& name,
                                   const Token& extendsQualifier,
                                   const std::vector<Token>& parentSegments,
                                   const std::vector<AnnotationPtr>& annotations,
                                   const std::vector<NodePtr>& members)
    : Type(NodeType::ModelDeclaration),
      m_qualifier(qualifier),
      m_name(name),
      m_extendsQualifier(extendsQualifier),
      m_extendsSegments(parentSegments),
      m_annotations(annotations),
      m_members(members) {}

ModelDeclPtr ModelDeclaration::create(const Token& qualifier, const Token& name,
                                      const Token& extendsQualifier,
                                      const std::vector<Token>& parentSegments,
                                      const std::vector<AnnotationPtr>& annotations,
                                      const std::vector<NodePtr>& members) {
    return std::make_shared<ModelDeclaration>(qualifier, name, extendsQualifier, parentSegments,
                                              annotations, members);
}

ModelDeclPtr ModelDeclaration::asModelDeclaration() { return shared_from_this(); }
TypePtr ModelDeclaration::asType() { return shared_from_this(); }

void ModelDeclaration::accept(NodeVisitor& visitor) {
    visitor.visitModelDeclaration(shared_from_this());
}

void ModelDeclaration::unbind() {
    if (m_owningDocument) m_namespace = m_owningDocument->getNamespace();
    m_owningDocument.reset();
    m_extends.reset();
    // The sorted paths start at this model itself: kept, they would hold the model forever.
    m_topologicalSort.clear();
    // Annotations point back at their model.
    for (const auto& annotation : m_annotations) annotation->unbind();
    for (const auto& member : m_members) member->unbind();
}

const std::vector<std::string>& ModelDeclaration::effectiveNamespace() const {
    return m_owningDocument ? m_owningDocument->getNamespace() : m_namespace;
}

std::string ModelDeclaration::getNameWithNamespace(const std::string& separator) const {
    std::string text;
    for (const auto& segment : effectiveNamespace()) {
        text += segment;
        text += separator;
    }
    text += m_name.lexeme;
    return text;
}

std::string ModelDeclaration::getNameWithNamespaceWithPrefix(const std::string& separator,
                                                             const std::string& prefix) const {
    return prefix + separator + getNameWithNamespace(separator);
}

std::string ModelDeclaration::getNameWithNamespaceSkipFirst(const std::string& separator) const {
    const auto& ns = effectiveNamespace();
    std::string text;
    for (size_t i = 1; i < ns.size(); ++i) {
        text += ns[i];
        text += separator;
    }
    text += m_name.lexeme;
    return text;
}

std::string ModelDeclaration::toString() const { return getNameWithNamespace("."); }
std::string ModelDeclaration::toKey() const { return getNameWithNamespace("_"); }

bool ModelDeclaration::isAssignableTo(const TypePtr& other) const {
    if (!other || !other->isModelDeclaration()) return false;
    const Node* target = other.get();
    for (const ModelDeclaration* model : baseChain()) {
        if (static_cast<const Node*>(model) == target) return true;
    }
    return false;
}

void ModelDeclaration::replaceExternalExtendsSegments(const std::vector<Token>& segments) {
    m_extendsQualifier = Token::None();
    m_extendsSegments = segments;
}

void ModelDeclaration::extendMembers(const std::vector<NodePtr>& members) {
    m_members.insert(m_members.end(), members.begin(), members.end());
}

void ModelDeclaration::removeMember(const NodePtr& member) {
    m_members.erase(std::remove(m_members.begin(), m_members.end(), member), m_members.end());
}

void ModelDeclaration::removeInvalidMembers() {
    m_members.erase(std::remove_if(m_members.begin(), m_members.end(),
                                   [](const NodePtr& member) { return !member->isValid(); }),
                    m_members.end());
}

std::vector<AnnotationPtr> ModelDeclaration::findAnnotations(const std::string& name) const {
    std::vector<AnnotationPtr> found;
    for (const auto& annotation : m_annotations) {
        if (annotation->getIdentifier().lexeme == name) found.push_back(annotation);
    }
    return found;
}

std::string ModelDeclaration::getSourceIdOrDefault() const {
    return m_owningDocument ? m_owningDocument->getSourceId() : std::string();
}

std::vector<const ModelDeclaration*> ModelDeclaration::baseChain() const {
    std::vector<const ModelDeclaration*> chain;
    for (const ModelDeclaration* model = this; model; model = model->m_extends.get()) {
        if (std::find(chain.begin(), chain.end(), model) != chain.end()) break;
        chain.push_back(model);
    }
    return chain;
}

std::vector<NodePtr> ModelDeclaration::findMembers(const std::string& name) const {
    std::vector<NodePtr> found;
    std::string declared;
    const auto chain = baseChain();
    // The deepest base first, so a declaration comes before its redeclarations.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& member : (*it)->m_members) {
            if (declaredName(*member, declared) && declared == name) found.push_back(member);
        }
    }
    return found;
}

NodePtr ModelDeclaration::findFirstMember(const std::string& name) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->m_members) {
            if (matchesFirst(*member, name)) return member;
        }
    }
    return {};
}

NodePtr ModelDeclaration::findFirstMemberOfType(const std::string& name, NodeType type) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->m_members) {
            if (member->getNodeType() == type && matchesFirst(*member, name)) return member;
        }
    }
    return {};
}

NodePtr ModelDeclaration::findFirstMemberExcludeType(const std::string& name,
                                                     NodeType type) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->m_members) {
            if (member->getNodeType() != type && matchesFirst(*member, name)) return member;
        }
    }
    return {};
}

VarAssignPtr ModelDeclaration::findFirstMemberWithType(const std::string& name) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->m_members) {
            if (!member->isVarAssignment()) continue;
            auto assignment = member->asVarAssignment();
            const auto& segments = assignment->getTargetSegments();
            if (assignment->hasType() && segments.size() == 1 && segments[0].lexeme == name) {
                return assignment;
            }
        }
    }
    return {};
}

std::vector<NodePtr> ModelDeclaration::findMembersOfType(NodeType type) const {
    std::vector<NodePtr> found;
    collectMembersOfType(type, found);
    return found;
}

void ModelDeclaration::collectMembersOfType(NodeType type, std::vector<NodePtr>& out) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->m_members) {
            if (member->getNodeType() == type) out.push_back(member);
        }
    }
}

size_t ModelDeclaration::countMembers() const {
    size_t count = 0;
    for (const ModelDeclaration* model : baseChain()) count += model->m_members.size();
    return count;
}

std::vector<NodePtr> ModelDeclaration::getOuterMembers() const {
    std::map<std::string, NodePtr> byName;
    std::string declared;
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->m_members) {
            if (declaredName(*member, declared)) {
                byName.emplace(declared, member);  // keeps the entry already there
            }
        }
    }
    std::vector<NodePtr> members;
    members.reserve(byName.size());
    for (auto& entry : byName) members.push_back(std::move(entry.second));
    return members;
}

bool ModelDeclaration::isEmpty() const {
    std::vector<const ModelDeclaration*> inProgress;
    return isEmptyGuarded(inProgress);
}

bool ModelDeclaration::isEmptyGuarded(std::vector<const ModelDeclaration*>& inProgress) const {
    if (!isValid()) return false;
    // A model reached again while deciding its own emptiness (a variable of its own type, a
    // cycle of bases) holds a variable that can never be empty: count it as carrying a value.
    if (std::find(inProgress.begin(), inProgress.end(), this) != inProgress.end()) return false;
    inProgress.push_back(this);
    bool empty = true;
    if (m_extends && m_extends->isValid() && !m_extends->isEmptyGuarded(inProgress)) {
        empty = false;
    }
    for (size_t i = 0; empty && i < m_members.size(); ++i) {
        const auto& member = m_members[i];
        if (!member->isValid()) {
            empty = false;
        } else if (member->isVarAssignment()) {
            TypePtr type = static_cast<const VarAssignment&>(*member).getType();
            const bool emptyModelType =
                type && type->isModelDeclaration() &&
                static_cast<const ModelDeclaration&>(*type).isEmptyGuarded(inProgress);
            if (!emptyModelType) empty = false;
        }
    }
    inProgress.pop_back();
    return empty;
}

}  // namespace Mivra
