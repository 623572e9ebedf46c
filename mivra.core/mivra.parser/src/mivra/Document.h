#pragma once
// The root of the syntax tree of one model text: its top-level members, the source id it was
// read under, its namespace inside its bundle and the cache of names visible from it.

#include <string>
#include <unordered_map>
#include <vector>

#include "mivra/MemberNameIndex.h"
#include "mivra/Node.h"

namespace Mivra {

class Document : public Node, public std::enable_shared_from_this<Document> {
public:
    Document();
    ~Document() override;
    Document(const std::string& sourceId, std::vector<NodePtr> members);

    static DocPtr create(const std::string& sourceId, const std::vector<NodePtr>& members);

    DocPtr asDocument() override;
    void accept(NodeVisitor& visitor) override;
    // Clears the name cache, then unbinds every member in order.
    void unbind() override;

    std::string getSourceId() const { return m_sourceId; }
    void setSourceId(const std::string& sourceId) { m_sourceId = sourceId; }

    // Namespace: the bundle name, then the directories between the bundle and the file.
    void appendToNamespace(std::string segment);
    void copyNamespace(const Document& other);
    const std::vector<std::string>& getNamespace() const;
    // The same list, shared: what keeps it costs no copy (and so cannot run out of memory).
    std::shared_ptr<const std::vector<std::string>> sharedNamespace() const { return m_namespace; }
    std::string joinNamespace(const std::string& separator) const;
    std::string joinNamespaceSkipFirst(const std::string& separator) const;
    // The prefix and the separator come first even for an empty namespace.
    std::string joinNamespaceWithPrefix(const std::string& separator,
                                        const std::string& prefix) const;
    bool compareNamespace(const Document& other) const;

    // Members.
    void appendToMembers(NodePtr member);
    const std::vector<NodePtr>& getMembers() const { return m_members; }
    void removeMember(const NodePtr& member);
    void removeInvalidMembers();
    // Only assignments (by their "."-joined target) and model declarations (by name) match.
    std::vector<NodePtr> findMembers(const std::string& name) const;
    // The same members without copying the list: a walk that stops at its first hit then costs
    // no more than the hit, however many members share the name.
    const std::vector<NodePtr>& membersNamed(const std::string& name) const;
    NodePtr findFirstMember(const std::string& name) const;
    NodePtr findFirstMemberOfType(const std::string& name, NodeType type) const;
    NodePtr findLastMemberOfType(NodeType type) const;
    std::vector<ImportPtr> findImports() const;

    // Name cache, filled by the analysis context before the binding passes.
    void cacheNsLookup(const std::string& key, NodePtr node, const DocPtr& declaringDocument);
    NodePtr nsLookup(const std::string& key) const;
    // The cached node only when it is an assignment or a const model declaration.
    NodePtr nsLookupConstOrVar(const std::string& key) const;
    void copyNsCacheFrom(const Document& other);
    void clearNsCache() { m_nsCache.clear(); }

private:
    std::string m_sourceId;
    // Null while empty; never changed in place once shared, only replaced.
    std::shared_ptr<const std::vector<std::string>> m_namespace;
    std::vector<NodePtr> m_members;
    // The assignments by "."-joined target and the models by name, for the searches. Every
    // change of m_members keeps it in step.
    MemberNameIndex m_membersByName;
    std::unordered_map<std::string, NodePtr> m_nsCache;
};

}  // namespace Mivra
