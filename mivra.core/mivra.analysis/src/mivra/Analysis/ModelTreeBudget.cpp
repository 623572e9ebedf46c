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

// Sizes counted so far, shared by every root of one analysis: each model is counted once.
class TreeSizes {
public:
    explicit TreeSizes(uint64_t cap) : m_cap(cap) {}

    uint64_t of(const ModelDeclPtr& model);

private:
    // One frame per model being counted: the walk keeps no call depth, however long the chain
    // of member types and bases.
    struct Frame {
        ModelDeclPtr model;
        size_t nextMember = 0;
        bool baseDone = false;
        uint64_t size = 0;
    };

    // The size of `model` if known; otherwise pushes it (a model on the walk counts nothing
    // further: the tree cuts that cycle itself) and yields nothing.
    bool known(const ModelDeclPtr& model, uint64_t& size);

    uint64_t m_cap;
    std::unordered_map<const ModelDeclaration*, uint64_t> m_sizes;
    std::unordered_map<const ModelDeclaration*, bool> m_onWalk;
    std::vector<Frame> m_frames;
};

bool TreeSizes::known(const ModelDeclPtr& model, uint64_t& size) {
    auto found = m_sizes.find(model.get());
    if (found != m_sizes.end()) {
        size = found->second;
        return true;
    }
    if (m_onWalk[model.get()]) {
        size = 0;
        return true;
    }
    m_onWalk[model.get()] = true;
    m_frames.push_back(Frame{model});
    return false;
}

uint64_t TreeSizes::of(const ModelDeclPtr& root) {
    uint64_t size = 0;
    if (!root || known(root, size)) return size;
    uint64_t finished = 0;
    bool pending = false;  // `finished` holds the size of the frame just popped
    while (!m_frames.empty()) {
        Frame& frame = m_frames.back();
        if (pending) {
            pending = false;
            frame.size = add(frame.size, finished, m_cap);
        }
        bool pushed = false;
        const auto& members = frame.model->getMembers();
        while (!pushed && frame.nextMember < members.size()) {
            const NodePtr& member = members[frame.nextMember++];
            if (!member || !member->isValid() || !member->isVarAssignment()) continue;
            const VarAssignPtr assignment = member->asVarAssignment();
            if (!assignment->isFormerVarDeclaration()) continue;
            frame.size = add(frame.size, 1, m_cap);
            ModelDeclPtr type = asModel(assignment->getType());
            uint64_t typeSize = 0;
            if (!type) continue;
            if (known(type, typeSize)) {
                frame.size = add(frame.size, typeSize, m_cap);
            } else {
                pushed = true;
            }
        }
        if (pushed) continue;
        if (!frame.baseDone) {
            frame.baseDone = true;
            uint64_t baseSize = 0;
            if (ModelDeclPtr base = frame.model->getExtends()) {
                if (known(base, baseSize)) {
                    frame.size = add(frame.size, baseSize, m_cap);
                } else {
                    continue;
                }
            }
        }
        finished = frame.size;
        m_sizes[frame.model.get()] = finished;
        m_onWalk[frame.model.get()] = false;
        m_frames.pop_back();
        pending = true;
    }
    return finished;
}

}  // namespace

uint64_t modelTreeSize(const ModelDeclPtr& model, uint64_t cap) {
    return TreeSizes(cap).of(model);
}

void keepWithinModelTreeBudget(std::vector<NodePtr>& roots, ErrorReporter& reporter) {
    TreeSizes sizes(kMaxModelTreeSize);
    uint64_t total = 0;
    std::vector<NodePtr> kept;
    kept.reserve(roots.size());
    for (NodePtr& root : roots) {
        const ModelDeclPtr model =
            root && root->isModelDeclaration() ? root->asModelDeclaration() : nullptr;
        // A document-level variable is one node: as many as the text has lines.
        const uint64_t size = model ? add(1, sizes.of(model), kMaxModelTreeSize) : 1;
        if (!model || total + size <= kMaxModelTreeSize) {
            total += size;
            kept.push_back(std::move(root));
            continue;
        }
        const std::string name = model->getNameWithNamespace(".");
        MIVRA_LOG_ERROR("Model {} would be made of more than {} objects and values", name,
                        kMaxModelTreeSize);
        const Token at = model->getNameToken();
        reporter.reportError(CircularDependency::create(at.line, at.column,
                                                        model->getSourceIdOrDefault(), name));
    }
    roots = std::move(kept);
}

}  // namespace Mivra::Analysis
