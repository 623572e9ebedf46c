#include "mivra/ModelDeclaration.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "mivra/Directives.h"
#include "mivra/Document.h"
#include "mivra/Members.h"

namespace Mivra {

namespace {

// The one name under which any search can find the member: a method's name, an assignment's
// last target segment. Every search matches a subset of the members filed under its name, so
// the searches test only those. Both names are fixed at creation.
bool searchName(const Node& member, std::string& name) {
    if (member.isMethodDeclaration()) {
        name = static_cast<const MethodDeclaration&>(member).getName();
        return true;
    }
    if (member.isVarAssignment()) {
        const auto& assignment = static_cast<const VarAssignment&>(member);
        const size_t count = assignment.getTargetSegmentCount();
        if (count == 0) return false;
        name = assignment.getTargetSegmentLexeme(count - 1);
        return true;
    }
    return false;
}

// For a member filed under the searched name: what the first-match searches accept (a method,
// any assignment).
bool matchesFirst(const Node& member) {
    return member.isMethodDeclaration() || member.isVarAssignment();
}

// For a member filed under the searched name: whether it declares that name in its model (a
// method, or an assignment that declares a variable).
bool declaresName(const Node& member) {
    if (member.isMethodDeclaration()) return true;
    return member.isVarAssignment() &&
           static_cast<const VarAssignment&>(member).isFormerVarDeclaration();
}

// Whether the member declares something in its model; sets the declared name.
bool declaredName(const Node& member, std::string& name) {
    return declaresName(member) && searchName(member, name);
}

// For a member filed under the searched name: a typed assignment to exactly that one name.
bool isTypedSingleTarget(const Node& member) {
    if (!member.isVarAssignment()) return false;
    const auto& assignment = static_cast<const VarAssignment&>(member);
    return assignment.hasType() && assignment.getTargetSegmentCount() == 1;
}

// Changes with every edit of a model's members or base, in any tree: the remembered holders of
// inherited declarations are only trusted while it stands where it stood when they were found.
std::atomic<uint64_t> g_chainGeneration{1};

void chainsChanged() { g_chainGeneration.fetch_add(1, std::memory_order_relaxed); }

// A base path read by a parse, its tokens kept in the parse's arena.
StoredTokenList parsedSegments(const std::vector<Token>& segments, ParseArena& arena) {
    if (segments.empty()) return StoredTokenList();
    std::vector<const Token*> tokens;
    tokens.reserve(segments.size());
    for (const Token& segment : segments) tokens.push_back(&segment);
    return StoredTokenList(tokens.data(), tokens.size(), arena);
}

}  // namespace

ModelDeclaration::~ModelDeclaration() { releaseInOrder(m_members); }

ModelDeclaration::ModelDeclaration()
    : Type(NodeType::ModelDeclaration), m_membersByName(searchName) {}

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
      m_members(members),
      m_membersByName(searchName) {
    if (!annotations.empty()) rare().annotations = annotations;
}

ModelDeclaration::ModelDeclaration(const Token& qualifier, const Token& name,
                                   const Token& extendsQualifier,
                                   const std::vector<Token>& parentSegments,
                                   std::vector<AnnotationPtr> annotations,
                                   std::vector<NodePtr> members, ParseArena& arena)
    : Type(NodeType::ModelDeclaration),
      m_qualifier(qualifier, arena),
      m_name(name, arena),
      m_extendsQualifier(extendsQualifier, arena),
      m_extendsSegments(parsedSegments(parentSegments, arena)),
      m_members(std::move(members)),
      m_membersByName(searchName) {
    if (!annotations.empty()) rare().annotations = std::move(annotations);
}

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

const std::vector<AnnotationPtr>& ModelDeclaration::getAnnotations() const {
    static const std::vector<AnnotationPtr> none;
    return m_rare ? m_rare->annotations : none;
}

std::vector<TopoPathPtr> ModelDeclaration::getTopologicalSort() const {
    return m_rare ? m_rare->topologicalSort : std::vector<TopoPathPtr>();
}

void ModelDeclaration::setTopologicalSort(const std::vector<TopoPathPtr>& sort) {
    if (sort.empty() && !m_rare) return;
    rare().topologicalSort = sort;
}

void ModelDeclaration::unbind() {
    // Nothing here allocates: a context that goes when memory has run out unbinds its trees.
    if (m_owningDocument) m_namespace = m_owningDocument->sharedNamespace();
    m_owningDocument.reset();
    m_extends.reset();
    m_holderMemo.reset();
    chainsChanged();
    // The sorted paths start at this model itself: kept, they would hold the model forever.
    if (m_rare) m_rare->topologicalSort.clear();
    // Annotations point back at their model.
    for (const auto& annotation : getAnnotations()) annotation->unbind();
    for (const auto& member : m_members) member->unbind();
}

const std::vector<std::string>& ModelDeclaration::effectiveNamespace() const {
    static const std::vector<std::string> none;
    if (m_owningDocument) return m_owningDocument->getNamespace();
    return m_namespace ? *m_namespace : none;
}

std::string ModelDeclaration::getNameWithNamespace(const std::string& separator) const {
    std::string text;
    for (const auto& segment : effectiveNamespace()) {
        text += segment;
        text += separator;
    }
    text += m_name.lexeme();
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
    text += m_name.lexeme();
    return text;
}

std::string ModelDeclaration::toString() const { return getNameWithNamespace("."); }
std::string ModelDeclaration::toKey() const { return getNameWithNamespace("_"); }

bool ModelDeclaration::isAssignableTo(const TypePtr& other) const {
    if (!other || !other->isModelDeclaration()) return false;
    const Node* target = other.get();
    return walkChain([target](const ModelDeclaration& model) {
        return static_cast<const Node*>(&model) == target;
    });
}

void ModelDeclaration::replaceExternalExtendsSegments(const std::vector<Token>& segments) {
    m_extendsQualifier.assign(Token::None());
    m_extendsSegments = StoredTokenList(segments);
}

void ModelDeclaration::setExtends(ModelDeclPtr base) {
    if (base != m_extends) chainsChanged();
    m_extends = std::move(base);
}

void ModelDeclaration::appendToMembers(NodePtr member) {
    chainsChanged();
    m_membersByName.add(member);
    m_members.push_back(std::move(member));
}

void ModelDeclaration::extendMembers(const std::vector<NodePtr>& members) {
    chainsChanged();
    m_members.insert(m_members.end(), members.begin(), members.end());
    for (const auto& member : members) m_membersByName.add(member);
}

void ModelDeclaration::removeMember(const NodePtr& member) {
    chainsChanged();
    m_members.erase(std::remove(m_members.begin(), m_members.end(), member), m_members.end());
    m_membersByName.remove(member);
}

void ModelDeclaration::removeInvalidMembers() {
    // The invalid members move to the end, the others keeping their order.
    auto invalid = std::stable_partition(m_members.begin(), m_members.end(),
                                         [](const NodePtr& member) { return member->isValid(); });
    if (invalid != m_members.end()) chainsChanged();
    m_membersByName.removeInvalid(invalid, m_members.end());
    m_members.erase(invalid, m_members.end());
}

std::vector<AnnotationPtr> ModelDeclaration::findAnnotations(const std::string& name) const {
    std::vector<AnnotationPtr> found;
    for (const auto& annotation : getAnnotations()) {
        if (annotation->getIdentifier().lexeme == name) found.push_back(annotation);
    }
    return found;
}

std::string ModelDeclaration::getSourceIdOrDefault() const {
    return m_owningDocument ? m_owningDocument->getSourceId() : std::string();
}

template <typename Visit>
bool ModelDeclaration::walkChain(Visit visit) const {
    // Short chains are checked for a repeat by a scan; long ones through a set, so the walk
    // stays linear in the chain's length.
    constexpr size_t scanLimit = 16;
    const ModelDeclaration* recent[scanLimit];
    size_t count = 0;
    std::unordered_set<const ModelDeclaration*> seen;
    for (const ModelDeclaration* model = this; model; model = model->m_extends.get()) {
        if (count < scanLimit) {
            if (std::find(recent, recent + count, model) != recent + count) break;
            recent[count++] = model;
        } else {
            if (seen.empty()) seen.insert(recent, recent + count);
            if (!seen.insert(model).second) break;
        }
        if (visit(*model)) return true;
    }
    return false;
}

std::vector<const ModelDeclaration*> ModelDeclaration::baseChain() const {
    std::vector<const ModelDeclaration*> chain;
    walkChain([&chain](const ModelDeclaration& model) {
        chain.push_back(&model);
        return false;
    });
    return chain;
}

std::vector<NodePtr> ModelDeclaration::findMembers(const std::string& name) const {
    std::vector<NodePtr> found;
    const auto chain = baseChain();
    // The deepest base first, so a declaration comes before its redeclarations.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (const auto* named = (*it)->m_membersByName.find(name, (*it)->m_members)) {
            for (const auto& member : *named) {
                if (declaresName(*member)) found.push_back(member);
            }
        }
    }
    return found;
}

std::vector<NodePtr> ModelDeclaration::findOwnMembers(const std::string& name) const {
    std::vector<NodePtr> found;
    for (const auto& member : ownMembersNamed(name)) {
        if (declaresName(*member)) found.push_back(member);
    }
    return found;
}

const std::vector<NodePtr>& ModelDeclaration::ownMembersNamed(const std::string& name) const {
    static const std::vector<NodePtr> none;
    const auto* named = m_membersByName.find(name, m_members);
    return named ? *named : none;
}

std::vector<std::string> ModelDeclaration::ownDeclaredNames() const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    std::string declared;
    for (const auto& member : m_members) {
        if (declaredName(*member, declared) && seen.insert(declared).second) {
            names.push_back(declared);
        }
    }
    return names;
}

template <typename Accept>
NodePtr ModelDeclaration::findFirstInChain(const std::string& name, Accept accept) const {
    // Own members first; the walk ends at the first model holding a match, so most lookups
    // never go past the model itself.
    NodePtr found;
    walkChain([&](const ModelDeclaration& model) {
        if (const auto* named = model.m_membersByName.find(name, model.m_members)) {
            for (const auto& member : *named) {
                if (accept(*member)) {
                    found = member;
                    return true;
                }
            }
        }
        return false;
    });
    return found;
}

NodePtr ModelDeclaration::findFirstMember(const std::string& name) const {
    return findFirstInChain(name, [](const Node& member) { return matchesFirst(member); });
}

NodePtr ModelDeclaration::findFirstMemberOfType(const std::string& name, NodeType type) const {
    return findFirstInChain(name, [type](const Node& member) {
        return member.getNodeType() == type && matchesFirst(member);
    });
}

NodePtr ModelDeclaration::findFirstMemberExcludeType(const std::string& name,
                                                     NodeType type) const {
    return findFirstInChain(name, [type](const Node& member) {
        return member.getNodeType() != type && matchesFirst(member);
    });
}

NodePtr ModelDeclaration::findOwnMemberWithType(const std::string& name) const {
    if (const auto* named = m_membersByName.find(name, m_members)) {
        for (const auto& member : *named) {
            if (isTypedSingleTarget(*member)) return member;
        }
    }
    return nullptr;
}

const ModelDeclaration* ModelDeclaration::holderOfTypedMember(const ModelDeclaration* start,
                                                              const std::string& name,
                                                              const ModelDeclaration* const* seen,
                                                              size_t seenCount) {
    const uint64_t generation = g_chainGeneration.load(std::memory_order_relaxed);
    std::unordered_set<const ModelDeclaration*> met(seen, seen + seenCount);
    std::vector<const ModelDeclaration*> walked;
    const ModelDeclaration* holder = nullptr;
    for (const ModelDeclaration* model = start; model; model = model->m_extends.get()) {
        // A cycle of bases that slipped past the analysis ends the walk, as the first-match
        // searches end it: nothing on it declares the name.
        if (!met.insert(model).second) break;
        if (const HolderMemo* memo = model->m_holderMemo.get();
            memo && memo->generation == generation) {
            auto known = memo->holders.find(name);
            if (known != memo->holders.end()) {
                holder = known->second;
                break;
            }
        }
        walked.push_back(model);
        if (model->findOwnMemberWithType(name)) {
            holder = model;
            break;
        }
    }
    // Every model walked reaches the same holder first: the walk from each is the rest of this one.
    for (const ModelDeclaration* model : walked) {
        auto& memo = model->m_holderMemo;
        if (!memo) memo = std::make_unique<HolderMemo>();
        if (memo->generation != generation) {
            memo->holders.clear();
            memo->generation = generation;
        }
        memo->holders.emplace(name, holder);
    }
    return holder;
}

VarAssignPtr ModelDeclaration::findFirstMemberWithType(const std::string& name) const {
    // Most declarations lie in the model or a near base: those are looked up in place. Past
    // that, the holders found along the chain are remembered.
    constexpr size_t kNear = 8;
    const ModelDeclaration* near[kNear];
    size_t count = 0;
    const ModelDeclaration* model = this;
    for (; model && count < kNear; model = model->m_extends.get()) {
        if (std::find(near, near + count, model) != near + count) return nullptr;
        near[count++] = model;
        if (NodePtr found = model->findOwnMemberWithType(name)) return found->asVarAssignment();
    }
    if (!model) return nullptr;
    const ModelDeclaration* holder = holderOfTypedMember(model, name, near, count);
    if (!holder) return nullptr;
    NodePtr found = holder->findOwnMemberWithType(name);
    return found ? found->asVarAssignment() : VarAssignPtr();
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
    std::unordered_map<const ModelDeclaration*, bool> known;
    return isEmpty(known);
}

bool ModelDeclaration::isEmpty(std::unordered_map<const ModelDeclaration*, bool>& known) const {
    // A model is empty when its valid base and the models of its variables are, recursively; a
    // model reached again while deciding its own emptiness (a variable of its own type, a cycle
    // of bases) holds a variable that can never be empty and counts as carrying a value. So the
    // answer is "empty" exactly when every model reachable that way is valid, holds only valid
    // members and variables typed with models, and none reaches itself again. One depth-first
    // walk decides it, each model once, on an explicit stack so that deeply nested models cannot
    // exhaust the call stack.
    //
    // The answer depends on the model alone, so a model already decided is not walked again:
    // one found empty has an empty reach without cycles (nothing in it leads back to a model
    // on the stack), and one found not empty makes every model that reaches it not empty.
    struct Frame {
        const ModelDeclaration* model;
        bool baseVisited;
        size_t nextMember;
    };
    // Most models hold a value of their own: a member that is invalid or not typed with a model
    // decides the answer whatever the walk would meet first, without the walk's bookkeeping.
    if (!isValid()) return false;
    for (const auto& member : m_members) {
        if (!member->isValid()) return false;
        if (!member->isVarAssignment()) continue;
        const TypePtr type = static_cast<const VarAssignment&>(*member).getType();
        if (!type || !type->isModelDeclaration()) return false;
    }
    if (auto decided = known.find(this); decided != known.end()) return decided->second;

    std::vector<Frame> stack;
    std::unordered_set<const ModelDeclaration*> onStack;
    // Every model on the stack reaches what made the walk fail.
    auto fail = [&]() {
        for (const Frame& frame : stack) known[frame.model] = false;
        return false;
    };
    // False when entering the model shows that it is not empty.
    auto enter = [&](const ModelDeclaration* model) {
        if (!model->isValid()) return false;
        if (auto decided = known.find(model); decided != known.end()) return decided->second;
        if (!onStack.insert(model).second) return false;
        stack.push_back({model, false, 0});
        return true;
    };
    if (!enter(this)) return fail();
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const ModelDeclaration* model = frame.model;
        const ModelDeclaration* next = nullptr;
        if (!frame.baseVisited) {
            frame.baseVisited = true;
            // A base whose flag is false is not consulted.
            if (model->m_extends && model->m_extends->isValid()) next = model->m_extends.get();
        } else if (frame.nextMember < model->m_members.size()) {
            const auto& member = model->m_members[frame.nextMember++];
            if (!member->isValid()) return fail();
            if (!member->isVarAssignment()) continue;  // methods do not matter
            TypePtr type = static_cast<const VarAssignment&>(*member).getType();
            if (!type || !type->isModelDeclaration()) return fail();
            next = static_cast<const ModelDeclaration*>(type.get());
        } else {
            known[model] = true;
            onStack.erase(model);
            stack.pop_back();
            continue;
        }
        if (next && !enter(next)) return fail();
    }
    return true;
}

}  // namespace Mivra
