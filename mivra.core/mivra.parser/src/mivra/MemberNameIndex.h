#pragma once
// The members of a document or a model filed under the name its searches find them by, so that
// a lookup by name costs one hash lookup instead of a walk over the whole member list.
//
// The index is built from the owner's member list at the first lookup: most models of a text
// that is only parsed are never searched, and filing their members would cost a good part of
// the parse. Once built, every change of the list must be passed on to it.

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivra/Node.h"

namespace Mivra {

class MemberNameIndex {
public:
    // Sets the name a member is filed under; false for a member that no search finds by name.
    // The name must not change while the member is filed.
    using NameOf = bool (*)(const Node& member, std::string& name);

    explicit MemberNameIndex(NameOf nameOf) : m_nameOf(nameOf) {}

    // Members are added in member order, and the owner's list only ever grows at its end, so
    // each name's list stays in member order.
    void add(const NodePtr& member) {
        if (m_byName) file(member);
    }
    // Drops every entry that is this very node.
    void remove(const NodePtr& member);
    // Drops the invalid entries of the names of the given members, each name's list once.
    template <typename Iterator>
    void removeInvalid(Iterator first, Iterator last) {
        if (!m_byName) return;
        std::unordered_set<std::string> names;
        std::string name;
        for (; first != last; ++first) {
            if (*first && m_nameOf(**first, name)) names.insert(name);
        }
        removeInvalidNamed(names);
    }

    // The members filed under the name, in member order; null when there are none. `members`
    // is the owner's whole member list, read when the index is not built yet.
    const std::vector<NodePtr>* find(const std::string& name,
                                     const std::vector<NodePtr>& members) const;

private:
    void file(const NodePtr& member) const;
    void removeInvalidNamed(const std::unordered_set<std::string>& names);

    NameOf m_nameOf;
    // Null until built; an owner that is never searched keeps no table.
    mutable std::unique_ptr<std::unordered_map<std::string, std::vector<NodePtr>>> m_byName;
};

}  // namespace Mivra
