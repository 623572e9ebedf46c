#include "mivra/MemberNameIndex.h"

#include <algorithm>

namespace Mivra {

void MemberNameIndex::file(const NodePtr& member) const {
    std::string name;
    if (member && m_nameOf(*member, name)) (*m_byName)[name].push_back(member);
}

void MemberNameIndex::remove(const NodePtr& member) {
    if (!m_byName) return;
    std::string name;
    if (!member || !m_nameOf(*member, name)) return;
    auto it = m_byName->find(name);
    if (it == m_byName->end()) return;
    auto& named = it->second;
    named.erase(std::remove(named.begin(), named.end(), member), named.end());
    if (named.empty()) m_byName->erase(it);
}

void MemberNameIndex::removeInvalidNamed(const std::unordered_set<std::string>& names) {
    for (const auto& name : names) {
        auto it = m_byName->find(name);
        if (it == m_byName->end()) continue;
        auto& named = it->second;
        named.erase(std::remove_if(named.begin(), named.end(),
                                   [](const NodePtr& member) { return !member->isValid(); }),
                    named.end());
        if (named.empty()) m_byName->erase(it);
    }
}

const std::vector<NodePtr>* MemberNameIndex::find(const std::string& name,
                                                  const std::vector<NodePtr>& members) const {
    if (!m_byName) {
        // Nothing to file: the table is made once there is (adds before it is made are
        // skipped, as the owner's list holds them).
        if (members.empty()) return nullptr;
        // Filed in full before it is kept: memory running out part way leaves no half table.
        auto table = std::make_unique<std::unordered_map<std::string, std::vector<NodePtr>>>();
        std::string name;
        for (const auto& member : members) {
            if (member && m_nameOf(*member, name)) (*table)[name].push_back(member);
        }
        m_byName = std::move(table);
    }
    auto it = m_byName->find(name);
    return it == m_byName->end() ? nullptr : &it->second;
}

}  // namespace Mivra
