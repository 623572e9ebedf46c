/*
 * Builds an index of the nearest declaring base per name and answers lookups from it. The
 * constructor gathers the models with their bases, turns the base links round into lists of
 * derived models, and walks down from each root, so that the declarations above a model are known
 * when it is entered. nearestBase follows the stored notes and rewrites them as it goes, so a
 * lookup changes the index.
 */
#include "mivra/Analysis/InheritedDeclarations.h"

#include <unordered_set>

#include "mivra/ModelDeclaration.h"

namespace Mivra::Analysis {

InheritedDeclarations::InheritedDeclarations(const std::vector<const ModelDeclaration*>& models,
                                             const AskedNames& askedNames) {
    // The models and every base they reach, each once.
    std::unordered_set<const ModelDeclaration*> known;
    std::vector<const ModelDeclaration*> all;
    for (const ModelDeclaration* model : models) {
        // The walk up stops at the first known model, as its bases were added with it: with C
        // extending B extending A, starting at C adds all three and starting at B later adds none.
        for (; model && known.insert(model).second; model = model->getExtends().get()) {
            all.push_back(model);
        }
    }
    std::unordered_map<const ModelDeclaration*, std::vector<const ModelDeclaration*>> derived;
    std::vector<const ModelDeclaration*> roots;
    for (const ModelDeclaration* model : all) {
        if (const ModelDeclaration* base = model->getExtends().get()) {
            derived[base].push_back(model);
        } else {
            roots.push_back(model);
        }
    }

    // The walk runs on an explicit stack: a chain of bases may be thousands of models long.
    struct Frame {
        const ModelDeclaration* model;
        std::vector<std::string> declared;
        size_t nextDerived;
    };
    std::unordered_map<std::string, std::vector<const ModelDeclaration*>> declaring;
    std::vector<Frame> stack;
    auto enter = [&](const ModelDeclaration* model) {
        Frame frame{model, model->ownDeclaredNames(), 0};
        auto note = [&](const std::string& name) {
            const auto& onBranch = declaring[name];
            m_nearest[name].emplace(model, onBranch.empty() ? nullptr : onBranch.back());
        };
        for (const auto& name : frame.declared) note(name);
        for (const auto& name : askedNames(*model)) note(name);
        // Pushed only after the notes are taken, or a model would be its own nearest base. If A
        // and B declare x and B extends A, B notes A and A notes null.
        for (const auto& name : frame.declared) declaring[name].push_back(model);
        stack.push_back(std::move(frame));
    };
    for (const ModelDeclaration* root : roots) {
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const auto below = derived.find(top.model);
            if (below != derived.end() && top.nextDerived < below->second.size()) {
                // Entering a model may move the stack's frames, so top is advanced before the call
                // and not touched after it.
                enter(below->second[top.nextDerived++]);
                continue;
            }
            for (const auto& name : top.declared) declaring[name].pop_back();
            stack.pop_back();
        }
    }
}

bool InheritedDeclarations::nearestBase(const ModelDeclaration& model, const std::string& name,
                                        const Counts& counts, const ModelDeclaration*& found) {
    const auto byName = m_nearest.find(name);
    if (byName == m_nearest.end()) return false;
    auto& nearest = byName->second;
    const auto entry = nearest.find(&model);
    if (entry == nearest.end()) return false;
    const ModelDeclaration* base = entry->second;
    std::vector<const ModelDeclaration*> passed;
    while (base && !counts(*base)) {
        passed.push_back(base);
        // A base declaring the name was indexed with it.
        base = nearest.at(base);
    }
    // These keys all exist, so no insertion can invalidate entry. If D notes C, C notes B, B notes
    // A and only A counts, then C, B and D all note A afterwards.
    for (const ModelDeclaration* skipped : passed) nearest[skipped] = base;
    entry->second = base;
    found = base;
    return true;
}

}  // namespace Mivra::Analysis
