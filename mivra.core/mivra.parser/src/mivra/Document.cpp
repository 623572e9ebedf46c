/*
 * Holds the top-level nodes of one model text and answers two kinds of lookup: by name among its
 * own members, through an index kept beside the member list, and by key, through a cache that
 * callers fill with nodes that may belong to other documents. Additions and removals touch the
 * list and the index together. The namespace is a shared list that is replaced, not edited, so
 * documents can share it cheaply. Unbinding empties the cache and passes on to the members, but
 * leaves the list and the index in place.
 */
#include "mivra/Document.h"

#include <algorithm>

#include "mivra/Directives.h"
#include "mivra/Internal/Files.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

namespace {

// Only assignments (by their whole target path) and model declarations (by name) have a name
// at document level; both are fixed at creation.
bool memberName(const Node& member, std::string& name) {
    if (member.isVarAssignment()) {
        name = static_cast<const VarAssignment&>(member).targetSegmentsAsString();
        return true;
    }
    if (member.isModelDeclaration()) {
        name = static_cast<const ModelDeclaration&>(member).getName();
        return true;
    }
    // `name` is left untouched for nodes without a name, such as imports.
    return false;
}

// Counts equal segments from the front and stops at the first difference: {a, b, c} and {a, b, d}
// give 2, {a, b} and {b} give 0.
size_t commonPrefixLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t count = 0;
    while (count < a.size() && count < b.size() && a[count] == b[count]) ++count;
    return count;
}

}  // namespace

Document::~Document() { releaseInOrder(m_members); }

Document::Document() : Node(NodeType::Document), m_membersByName(memberName) {}

// The index gets only the naming function; the members passed in are not added to it here. Each
// search hands it m_members as well.
Document::Document(const std::string& sourceId, std::vector<NodePtr> members)
    : Node(NodeType::Document),
      m_sourceId(sourceId),
      m_members(std::move(members)),
      m_membersByName(memberName) {}

DocPtr Document::create(const std::string& sourceId, const std::vector<NodePtr>& members) {
    return std::make_shared<Document>(sourceId, members);
}

DocPtr Document::asDocument() { return shared_from_this(); }

void Document::accept(NodeVisitor& visitor) { visitor.visitDocument(shared_from_this()); }

void Document::unbind() {
    // The cache owns the nodes it lists, so left filled it could keep nodes of other documents
    // alive.
    m_nsCache.clear();
    for (const auto& member : m_members) member->unbind();
}

// The reference leads to the current list, which appendToNamespace and copyNamespace may replace;
// do not hold it across either call.
const std::vector<std::string>& Document::getNamespace() const {
    static const std::vector<std::string> none;
    return m_namespace ? *m_namespace : none;
}

void Document::appendToNamespace(std::string segment) {
    // Works on a copy, because other documents or holders of sharedNamespace may have the old
    // list. After b is appended to {a}, they still see {a} and only this document sees {a, b}.
    auto segments = std::make_shared<std::vector<std::string>>(getNamespace());
    segments->push_back(std::move(segment));
    m_namespace = std::move(segments);
}

void Document::copyNamespace(const Document& other) { m_namespace = other.m_namespace; }

std::string Document::joinNamespace(const std::string& separator) const {
    return Internal::join(getNamespace(), separator);
}

std::string Document::joinNamespaceSkipFirst(const std::string& separator) const {
    return Internal::join(getNamespace(), separator, 1);
}

std::string Document::joinNamespaceWithPrefix(const std::string& separator,
                                              const std::string& prefix) const {
    return prefix + separator + joinNamespace(separator);
}

bool Document::compareNamespace(const Document& other) const {
    return getNamespace() == other.getNamespace();
}

void Document::appendToMembers(NodePtr member) {
    // The index must come first: the next line moves the pointer out of `member`.
    m_membersByName.add(member);
    m_members.push_back(std::move(member));
}

// Compares by pointer and removes every occurrence. `member` is read again after the erase, so it
// must not be a reference to an element of m_members.
void Document::removeMember(const NodePtr& member) {
    m_members.erase(std::remove(m_members.begin(), m_members.end(), member), m_members.end());
    m_membersByName.remove(member);
}

void Document::removeInvalidMembers() {
    // The invalid members move to the end, the others keeping their order.
    auto invalid = std::stable_partition(m_members.begin(), m_members.end(),
                                         [](const NodePtr& member) { return member->isValid(); });
    // The index needs the invalid tail while its pointers are still there, so this has to precede
    // the erase.
    m_membersByName.removeInvalid(invalid, m_members.end());
    m_members.erase(invalid, m_members.end());
}

std::vector<NodePtr> Document::findMembers(const std::string& name) const {
    return membersNamed(name);
}

// The reference leads to a list of the index or to a shared empty one. Do not keep it across a
// change of the members.
const std::vector<NodePtr>& Document::membersNamed(const std::string& name) const {
    static const std::vector<NodePtr> none;
    const auto* named = m_membersByName.find(name, m_members);
    return named ? *named : none;
}

NodePtr Document::findFirstMember(const std::string& name) const {
    const auto* named = m_membersByName.find(name, m_members);
    // Relies on the index answering null, not an empty list, for an unknown name.
    return named ? named->front() : NodePtr();
}

// An assignment and a model may share a name, so the first hit by name need not be of the wanted
// type.
NodePtr Document::findFirstMemberOfType(const std::string& name, NodeType type) const {
    if (const auto* named = m_membersByName.find(name, m_members)) {
        for (const auto& member : *named) {
            if (member->getNodeType() == type) return member;
        }
    }
    return {};
}

NodePtr Document::findLastMemberOfType(NodeType type) const {
    for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
        if ((*it)->getNodeType() == type) return *it;
    }
    return {};
}

std::vector<ImportPtr> Document::findImports() const {
    std::vector<ImportPtr> imports;
    for (const auto& member : m_members) {
        if (member->isImport()) imports.push_back(member->asImport());
    }
    return imports;
}

// The first node under a key is stored unconditionally; for later ones the order of calls matters,
// since only the new node is measured, not the one already stored.
void Document::cacheNsLookup(const std::string& key, NodePtr node,
                             const DocPtr& declaringDocument) {
    auto it = m_nsCache.find(key);
    if (it == m_nsCache.end()) {
        m_nsCache.emplace(key, std::move(node));
        return;
    }
    // A node from a document closer to this one wins, unless the key already spells out at
    // least as much of this document's namespace as the two documents share.
    static const std::vector<std::string> noNamespace;
    const auto& ownerNamespace = declaringDocument ? declaringDocument->getNamespace() : noNamespace;
    const size_t ownerCount = commonPrefixLength(getNamespace(), ownerNamespace);
    const size_t keyCount = commonPrefixLength(getNamespace(), Internal::split(key, "."));
    // In a document of namespace a.b.c, the key "a.X" shares one segment, so a node from namespace
    // a.b, sharing two, replaces the entry. Under the key "a.b.X" both counts are 2 and the
    // earlier node stays.
    if (ownerCount > keyCount) it->second = std::move(node);
}

NodePtr Document::nsLookup(const std::string& key) const {
    auto it = m_nsCache.find(key);
    return it == m_nsCache.end() ? NodePtr() : it->second;
}

NodePtr Document::nsLookupConstOrVar(const std::string& key) const {
    NodePtr node = nsLookup(key);
    if (!node) return {};
    if (node->isVarAssignment()) return node;
    // A non-const model under the key gives an empty result; no other candidate is looked for.
    if (node->isModelDeclaration() && node->asModelDeclaration()->isConst()) return node;
    return {};
}

void Document::copyNsCacheFrom(const Document& other) {
    if (&other == this) return;
    // Replaces the whole cache: entries this document had before are lost, not merged.
    m_nsCache = other.m_nsCache;
}

}  // namespace Mivra
