#include "mivra/Analysis/ModelTreeBudget.h"

#include <algorithm>
#include <unordered_map>

#include "mivra/Internal/Log.h"
#include "mivra/SyntaxTree.h"

namespace Mivra::Analysis {

namespace {

ModelDeclPtr asModel(const TypePtr& type) {
    return type && type->isModelDeclaration() ? type->asModelDeclaration() : nullptr;
}

uint64_t add(uint64_t a, uint64_t b, uint64_t cap) { return std::min(a + b, cap + 1); }

// The tree below one model: its nodes, and their depths added up (a member of the model lies
// at depth 1, a member of that member at depth 2). Every path the tree stores is as long as
// its node is deep, so the depths measure the memory the tree and its evaluation take.
struct Extent {
    uint64_t nodes = 0;
    uint64_t depths = 0;
};

// Extents counted so far, shared by every root of one analysis: each model is counted once.
class TreeExtents {
public:
    explicit TreeExtents(uint64_t cap) : m_cap(cap) {}

    Extent of(const ModelDeclPtr& model);

private:
    // One frame per model being counted: the walk keeps no call depth, however long the chain
    // of member types and bases.
    struct Frame {
        ModelDeclPtr model;
        size_t nextMember = 0;
        bool baseDone = false;
        Extent extent;
        // Whether the frame above it is the type of a member (one level deeper) or the base.
        bool member = false;
    };

    // The extent of `model` if known; otherwise pushes it (a model on the walk counts nothing
    // further: the tree cuts that cycle itself) and yields nothing.
    bool known(const ModelDeclPtr& model, bool member, Extent& extent);
    void addMember(Extent& to, const Extent& type) const;
    void addBase(Extent& to, const Extent& base) const;

    uint64_t m_cap;
    std::unordered_map<const ModelDeclaration*, Extent> m_extents;
    std::unordered_map<const ModelDeclaration*, bool> m_onWalk;
    std::vector<Frame> m_frames;
};

bool TreeExtents::known(const ModelDeclPtr& model, bool member, Extent& extent) {
    auto found = m_extents.find(model.get());
    if (found != m_extents.end()) {
        extent = found->second;
        return true;
    }
    if (m_onWalk[model.get()]) {
        extent = Extent{};
        return true;
    }
    m_onWalk[model.get()] = true;
    Frame frame;
    frame.model = model;
    frame.member = member;
    m_frames.push_back(std::move(frame));
    return false;
}

// A member of model type: its own node at depth 1 and the type's nodes one level deeper.
void TreeExtents::addMember(Extent& to, const Extent& type) const {
    to.nodes = add(to.nodes, type.nodes, m_cap);
    to.depths = add(to.depths, add(type.depths, type.nodes, m_cap), m_cap);
}

// The base's members hang on the same node as the model's own.
void TreeExtents::addBase(Extent& to, const Extent& base) const {
    to.nodes = add(to.nodes, base.nodes, m_cap);
    to.depths = add(to.depths, base.depths, m_cap);
}

Extent TreeExtents::of(const ModelDeclPtr& root) {
    Extent extent;
    if (!root || known(root, false, extent)) return extent;
    Extent finished;
    bool finishedMember = false;
    bool pending = false;  // `finished` holds the extent of the frame just popped
    while (!m_frames.empty()) {
        Frame& frame = m_frames.back();
        if (pending) {
            pending = false;
            if (finishedMember) {
                addMember(frame.extent, finished);
            } else {
                addBase(frame.extent, finished);
            }
        }
        bool pushed = false;
        const auto& members = frame.model->getMembers();
        while (!pushed && frame.nextMember < members.size()) {
            const NodePtr& member = members[frame.nextMember++];
            if (!member || !member->isValid() || !member->isVarAssignment()) continue;
            const VarAssignPtr assignment = member->asVarAssignment();
            if (!assignment->isFormerVarDeclaration()) continue;
            // The member's own node, at depth 1.
            frame.extent.nodes = add(frame.extent.nodes, 1, m_cap);
            frame.extent.depths = add(frame.extent.depths, 1, m_cap);
            ModelDeclPtr type = asModel(assignment->getType());
            Extent typeExtent;
            if (!type) continue;
            if (known(type, true, typeExtent)) {
                addMember(frame.extent, typeExtent);
            } else {
                pushed = true;
            }
        }
        if (pushed) continue;
        if (!frame.baseDone) {
            frame.baseDone = true;
            Extent baseExtent;
            if (ModelDeclPtr base = frame.model->getExtends()) {
                if (known(base, false, baseExtent)) {
                    addBase(frame.extent, baseExtent);
                } else {
                    continue;
                }
            }
        }
        finished = frame.extent;
        finishedMember = frame.member;
        m_extents[frame.model.get()] = finished;
        m_onWalk[frame.model.get()] = false;
        m_frames.pop_back();
        pending = true;
    }
    return finished;
}

// A root's weight: its extent's depths; for a const model at least kConstNodeWeight for each
// node (the product stays within the cap's range: the extent stops at cap + 1).
uint64_t rootWeight(const ModelDeclaration& model, const Extent& extent) {
    if (!model.isConst()) return extent.depths;
    return std::max(extent.depths, extent.nodes * kConstNodeWeight);
}

}  // namespace

uint64_t modelTreeWeight(const ModelDeclPtr& model, uint64_t cap) {
    if (!model) return 0;
    return std::min(rootWeight(*model, TreeExtents(cap).of(model)), cap + 1);
}

void keepWithinModelTreeBudget(std::vector<NodePtr>& roots, ErrorReporter& reporter) {
    TreeExtents extents(kMaxModelTreeWeight);
    auto refuse = [&](const ModelDeclaration& model) {
        const Token at = model.getNameToken();
        reporter.reportError(CircularDependency::create(
            at.line, at.column, model.getSourceIdOrDefault(), model.getNameWithNamespace(".")));
    };
    // The weights of all roots, of the const models and of the document-level variables (one
    // node each: as many as the text has lines); no sum comes near the range of the type.
    uint64_t total = 0;
    uint64_t consts = 0;
    uint64_t variables = 0;
    const ModelDeclaration* heaviest = nullptr;
    uint64_t heaviestWeight = 0;
    for (const NodePtr& root : roots) {
        const ModelDeclPtr model =
            root && root->isModelDeclaration() ? root->asModelDeclaration() : nullptr;
        const uint64_t weight = model ? rootWeight(*model, extents.of(model)) : 1;
        total += weight;
        if (!model) {
            variables += weight;
        } else if (model->isConst()) {
            consts += weight;
            if (weight > heaviestWeight) {
                heaviest = model.get();
                heaviestWeight = weight;
            }
        }
    }
    if (total <= kMaxModelTreeWeight) return;
    if (heaviest && consts + variables > kMaxModelTreeWeight) {
        // Every load lays the const models out beside its model, and a const model left out
        // would fail every read of it: the load is refused as a whole, once, at the heaviest of
        // them, whatever the order they are declared in.
        MIVRA_LOG_ERROR("The const models would lay out more than {} objects and values "
                        "together, counted once for each level they lie deep and at least {} "
                        "each; the heaviest is {}",
                        kMaxModelTreeWeight, kConstNodeWeight,
                        heaviest->getNameWithNamespace("."));
        refuse(*heaviest);
        roots.clear();
        return;
    }
    // The model to evaluate takes the roots past the budget: it is left out.
    std::vector<NodePtr> kept;
    kept.reserve(roots.size());
    for (NodePtr& root : roots) {
        const ModelDeclPtr model =
            root && root->isModelDeclaration() ? root->asModelDeclaration() : nullptr;
        if (!model || model->isConst()) {
            kept.push_back(std::move(root));
            continue;
        }
        MIVRA_LOG_ERROR("Model {} would lay out more than {} objects and values, counted once "
                        "for each level they lie deep",
                        model->getNameWithNamespace("."), kMaxModelTreeWeight);
        refuse(*model);
    }
    roots = std::move(kept);
}

}  // namespace Mivra::Analysis
