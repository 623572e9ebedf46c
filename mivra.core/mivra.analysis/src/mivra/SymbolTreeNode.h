#pragma once
// The analysis' picture of one picked model as an object tree: one node per variable that an
// instance will hold (directly or inside the objects its model-typed variables hold), keyed by
// name under its owner. Each node keeps the assignment that declares the variable and the one
// valued path that wins. The tree reports variables left without a value (30003) and models
// that contain themselves (30004), and answers which valued paths lie under an object or a
// member for the dependency order.
//
// Every walk over the tree uses an explicit stack: a model nested thousands of levels deep
// must not exhaust the call stack.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivra/Error.h"
#include "mivra/Node.h"
#include "mivra/TopologicalPath.h"

namespace Mivra {

class ParseArena;
class SymbolTree;
class SymbolTreeNode;

using SymbolTreeNodePtr = std::shared_ptr<SymbolTreeNode>;

// The paths of the models being grown further up, outermost first. A cycle is a model met
// again while it is on this stack; the order of the stack is the order of the 30004 text.
using GrowthStack = std::vector<TopoPathPtr>;

class SymbolTreeNode : public std::enable_shared_from_this<SymbolTreeNode> {
public:
    // A node reports to its tree's reporter (the one it is made with): tens of thousands of
    // nodes need not each hold a reference to it.
    SymbolTreeNode(std::weak_ptr<SymbolTree> tree, std::shared_ptr<ErrorReporter> reporter);
    ~SymbolTreeNode();
    SymbolTreeNode(const SymbolTreeNode&) = delete;
    SymbolTreeNode& operator=(const SymbolTreeNode&) = delete;
    static SymbolTreeNodePtr create(std::weak_ptr<SymbolTree> tree,
                                    std::shared_ptr<ErrorReporter> reporter);

    // Shapes the subtree below this node from the model the path ends with (first pass), or
    // records the values written in its bodies (second pass).
    void grow(const TopoPathPtr& path, const ModelDeclPtr& previousType, GrowthStack& growthStack,
              bool firstPass);
    // Records the values that the members of one body (a model's or an initializer's) give.
    // The nodes given a value by the body are marked with `bodyMark`, a number no other body
    // of the tree uses: a second value for a marked node is a duplicate.
    void grow_from_members(const TopoPathPtr& path, const std::vector<NodePtr>& members,
                           uint64_t bodyMark);
    // The first acceptable valued path offered wins; a value of the wrong type is never kept.
    void insertValuedPathAndReportDuplicates(const TopoPathPtr& path);

    // The node reached through the symbols of the path (all of them when count is 0 or not
    // smaller than the path, else the first count + 1 elements); empty when one is missing.
    SymbolTreeNodePtr followPath(const TopoPathPtr& path, uint64_t count) const;
    // The node reached through the symbols among the first `limit` elements; null when one is
    // missing. The models between them (a long line of bases) are jumped.
    const SymbolTreeNode* followElements(const TopologicalPath::Elements& elements,
                                         size_t limit) const;
    // The node reached through the names of a flat member-access chain from `startIndex` on.
    SymbolTreeNodePtr followMemberAccess(const MemberAccess& access, uint64_t startIndex) const;

    // This node's valued path, then those of its subtree, children in order.
    void collectMaximalValuedPaths(std::vector<TopoPathPtr>& out) const;
    // The same, with the node that holds each path beside it.
    void collectMaximalValuedPaths(std::vector<TopoPathPtr>& out,
                                   std::vector<const SymbolTreeNode*>& holders) const;
    // Hands each of those paths to `each` in the same order, copying none out; `pending` is
    // the caller's room for the walk, kept between calls so that it is allocated once.
    template <typename Each>
    void forEachMaximalValuedPath(std::vector<const SymbolTreeNode*>& pending, Each&& each) const;
    // The nodes reached from this one through names[begin], names[begin + 1], ... (a name
    // "this" is skipped: the node stays), one per name, appended to `reached` up to the first
    // name that is missing.
    void followNames(const std::vector<std::string>& names, size_t begin,
                     std::vector<const SymbolTreeNode*>& reached) const;
    // Like followMemberAccess ("this" is skipped), then every valued path below the node reached.
    void collectMaximalValuedPathsForMemberAccess(const MemberAccess& access,
                                                  std::vector<TopoPathPtr>& out,
                                                  uint64_t startIndex) const;

    // Both leave the working path as they found it.
    void invalidatePathsAndReportErrors(const TopoPathPtr& workingPath) const;
    void collectEmptyPaths(std::vector<TopoPathPtr>& out, const TopoPathPtr& workingPath) const;

    VarAssignPtr getAssignment() const { return m_assignment; }
    TopoPathPtr getPath() const { return m_path; }
    // The child shares the ownership of the nodes of its tree: it keeps them all alive.
    SymbolTreeNodePtr findChild(const std::string& name) const;
    // Children in the order they were first met. The list is made at the first call (once, also
    // when several threads ask at once); the walks of the tree read the children in place. Its
    // pointers lead to the children while this node lives, and own nothing: a child that must
    // outlive this node is taken with findChild.
    const std::vector<std::pair<std::string, SymbolTreeNodePtr>>& getChildren() const;
    bool hasChildren() const;
    size_t childCount() const;
    const SymbolTreeNode* childAt(size_t index) const;

private:
    friend class SymbolTree;
    // The nodes below a node made on its own (a root), held together and freed together: a
    // tree of tens of thousands of nodes is one object to free, not one per node.
    struct Store;
    struct Child {
        // The first target segment of the child's declaring assignment, which the child holds,
        // or a name its store keeps.
        std::string_view name;
        SymbolTreeNode* node;
    };
    // The children in the order they were met, in memory taken from the store: it goes with
    // the store, so a node frees nothing of its own.
    class Children {
    public:
        size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        const Child& operator[](size_t index) const { return m_items[index]; }
        const Child* begin() const { return m_items; }
        const Child* end() const { return m_items + m_count; }
        void reserve(size_t capacity, Store& store);
        void push_back(const Child& child, Store& store);
        // Takes `count` children already in place in the store, on an empty list.
        void adopt(Child* items, size_t count);

    private:
        Child* m_items = nullptr;
        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
    };
    using ChildList = std::vector<std::pair<std::string, SymbolTreeNodePtr>>;
    explicit SymbolTreeNode(Store* home);

    // One model body that the first pass grew, in the order the second pass would take it up.
    struct BodyVisit;
    // `grow`; the first pass also lists the bodies it grew when `visits` is given, and then
    // leaves the subtrees of members whose type can be grown apart for later (see Shaping).
    void growWalk(const TopoPathPtr& path, const ModelDeclPtr& previousType,
                  GrowthStack& growthStack, bool firstPass, std::vector<BodyVisit>* visits,
                  bool acyclic = false);
    // The second pass over the bodies the first one listed, without walking the tree again.
    void growValues(const TopoPathPtr& path, const std::vector<BodyVisit>& visits);
    // A new child declared by `declaring` (an assignment) holds it and is named by its text;
    // without one, the store keeps a copy of the name. `created` tells whether it is new.
    SymbolTreeNode* childOrCreate(std::string_view name, const NodePtr& declaring,
                                  bool* created = nullptr);
    // Adds a new child, made in this node's store, after the last one.
    void appendChild(std::string_view name, SymbolTreeNode* made);
    // A member's subtree whose growth waits until something asks for its shape. About half of
    // a robot's nodes lie below members given a whole object as value (a joint's parent and
    // child links): nothing but a lookup that passes them, or the empty-type listing, ever
    // reads those, so most are never grown.
    struct Shaping;
    // Grows this node's waiting subtree, if any, before its children are read.
    void ensureShaped() const {
        if (Rare* extra = m_rare.load(std::memory_order_acquire)) {
            if (extra->shaping.load(std::memory_order_acquire)) shapeNow();
        }
    }
    void shapeNow() const;
    // Shapes this waiting subtree as a copy of the first one grown from the same member type,
    // while the tree is built; false when there is none to copy.
    bool shapeFromTemplate(SymbolTree& tree, const ModelDeclPtr& type,
                           const ModelDeclaration* previous, std::vector<BodyVisit>& visits);
    // Keeps what the first growth of a member type made, for the next members of that type.
    void keepAsTemplate(SymbolTree& tree, const ModelDeclaration* type,
                        const ModelDeclaration* previous, const std::vector<BodyVisit>& visits);
    // Whether this node's subtree is still waiting to be grown.
    bool waitsForShape() const;
    // The bodies of the waiting subtree, in the order the second pass takes them up: shapes
    // the subtree first. Only while the tree is being built.
    const std::vector<BodyVisit>& shapedVisits();
    // Every valued path of the subtree, each node's own before its children's; a subtree still
    // waiting holds none and is not grown for it.
    template <typename Holders>
    static void collectValuedPathsBelow(const SymbolTreeNode* top, std::vector<TopoPathPtr>& out,
                                        Holders& holders);
    // grow_from_members on a working path of the caller's, which it leaves as it found it.
    // The valued paths come from the arena when one is given.
    void recordValues(const TopoPathPtr& path, const std::vector<NodePtr>& members,
                      uint64_t bodyMark, ParseArena* arena);
    // The path of a body, brought up to date when a value is kept or reported there.
    struct BodyPath;
    void recordValuesOn(BodyPath& body, const std::vector<NodePtr>& members, uint64_t bodyMark,
                        ParseArena* arena);
    // insertValuedPathAndReportDuplicates for a path made for this node, which it takes.
    void keepValuedPath(TopoPathPtr&& path);
    // Whether a value offered on the path may be kept: not one of the wrong type.
    bool acceptsValue(const TopologicalPath& path) const;
    // findChild without a shared pointer to pass on: walks inside the tree hold none.
    SymbolTreeNode* childNamed(std::string_view name) const;
    // The position of the named child among the children; their count when there is none.
    size_t indexOfChild(std::string_view name) const;
    // The shared pointer to a node of this node's tree.
    static SymbolTreeNodePtr handOut(const SymbolTreeNode* node);
    Store& store() const;
    struct Growth;
    // One step of `grow`; returns false when nothing is grown below the working path.
    bool enterModel(Growth& growth, const ModelDeclPtr& model, bool firstPass);

    // The tree; empty when it is gone.
    std::shared_ptr<SymbolTree> tree() const;
    // The tree's reporter; empty when the tree is gone.
    std::shared_ptr<ErrorReporter> reporter() const;

    // What few nodes need, made when first needed (once, also when several threads ask):
    // tens of thousands of nodes need not each carry room for it.
    struct Rare {
        // The store of the nodes below a node made on its own.
        std::shared_ptr<Store> ownStore;
        // Made only once there are enough children to make a scan slower than a lookup.
        std::unique_ptr<std::unordered_map<std::string_view, size_t>> childIndex;
        std::atomic<ChildList*> childList{nullptr};
        // Set while the node's subtree waits to be grown.
        std::atomic<Shaping*> shaping{nullptr};
        ~Rare();
    };
    Rare& rare() const;

    // The store this node lies in; null for a node made on its own, which holds the store of
    // the nodes below it.
    Store* m_home = nullptr;
    VarAssignPtr m_assignment;
    TopoPathPtr m_path;
    // Insertion order keeps every report and listing of the tree reproducible.
    Children m_children;
    mutable std::atomic<Rare*> m_rare{nullptr};
    // The mark of the last body that gave this node a value (0: none yet).
    uint64_t m_bodyMark = 0;
};

class SymbolTree : public std::enable_shared_from_this<SymbolTree> {
public:
    explicit SymbolTree(std::shared_ptr<ErrorReporter> reporter);
    ~SymbolTree();

    // Builds the tree of the given roots (the picked model, the const models and the
    // document-level assignments): both passes for every root before it returns.
    static std::shared_ptr<SymbolTree> fromRootNodes(const std::vector<NodePtr>& roots,
                                                     std::shared_ptr<ErrorReporter> reporter);

    // Every valued path of the tree: root by root, each node's own before its children's.
    std::vector<TopoPathPtr> lookupMaximalValuedPaths() const;
    // The same, with the node that holds each path beside it: the node that the path leads
    // to, found without following the path.
    std::vector<TopoPathPtr> lookupMaximalValuedPaths(
        std::vector<const SymbolTreeNode*>& holders) const;
    std::vector<TopoPathPtr> lookupMaximalValuedPathsFromPath(const TopoPathPtr& path) const;
    std::vector<TopoPathPtr> lookupMaximalValuedPathsFromFromIdentifier(
        const TopoPathPtr& path, const Token& identifier) const;
    // The node a name reaches from the node at `path` (where the lookup above collects from);
    // null when there is none. It lives as long as the tree.
    const SymbolTreeNode* findNamedFrom(const TopoPathPtr& path, std::string_view name) const;
    // The same from the node at the path's first `length` elements, without copying them.
    const SymbolTreeNode* findNamedFrom(const TopoPathPtr& path, size_t length,
                                        std::string_view name) const;
    std::vector<TopoPathPtr> lookupMaximalValuedPathsFromMemberAccess(
        const TopoPathPtr& path, const MemberAccess& access, uint64_t startIndex) const;

    TypePtr lookupTypeFromPath(const TopoPathPtr& path) const;
    TypePtr lookupTypeFromPathUntil(const TopoPathPtr& path, uint64_t count) const;
    TypePtr lookupTypeFromIdentifier(const TopoPathPtr& path, const Token& identifier) const;
    TypePtr lookupTypeFromMemberAccess(const TopoPathPtr& path, const MemberAccess& access,
                                       uint64_t startIndex) const;
    SymbolTreeNodePtr followPath(const TopoPathPtr& path) const;
    // The node reached through the path's first `length` elements; empty for none.
    SymbolTreeNodePtr followPath(const TopoPathPtr& path, size_t length) const;

    // Reports 30003 for every variable left without a value; marks nothing invalid.
    void invalidatePathsAndReportErrors() const;
    // The paths of the variables typed with an empty model.
    std::vector<TopoPathPtr> lookupEmptyTypes() const;

    const std::shared_ptr<ErrorReporter>& getReporter() const { return m_reporter; }
    // The node of a root's syntax node; empty for anything that is not a root.
    SymbolTreeNodePtr findRoot(const NodePtr& node) const;
    // The roots' syntax nodes in the order they were handed over.
    std::vector<NodePtr> getRootNodes() const;

private:
    friend class SymbolTreeNode;
    SymbolTreeNodePtr rootOf(const TopoPathPtr& path) const;

    // While the tree is built, its valued paths come from one arena: tens of thousands of
    // small paths would cost an allocation each from the heap, and as many frees.
    ParseArena* m_pathArena = nullptr;
    // The last mark handed to a body while the tree is grown.
    uint64_t m_lastBodyMark = 0;
    // While fromRootNodes runs: subtrees may wait to be grown, and those grown list their bodies
    // for the second pass.
    bool m_building = false;
    // The models a type reaches through member types and bases (itself included), when they
    // are few and none reaches itself again; otherwise none are kept and the type's subtrees
    // never wait.
    struct Reach {
        bool mayWait = false;
        // Set while the walk that decides it is under way.
        bool deciding = false;
        std::vector<const ModelDeclaration*> models;
        // About how many nodes a subtree of the type holds (bounded): a small one is grown at
        // once, since waiting costs more than growing it.
        size_t nodes = 0;
    };
    const Reach& reachOf(const ModelDeclaration& model) const;
    // Whether a member of this type may wait to be grown: growing it can meet no cycle (the
    // models its type reaches, through member types and bases, are few and reach none of
    // themselves again), so it reports nothing whenever it is grown; and its subtree is large
    // enough to pay for the wait.
    bool mayWait(const ModelDeclaration& type) const;
    // Whether a subtree of this type may hold a variable typed with an empty model.
    bool mayHoldEmpty(const ModelDeclaration& type,
                      std::unordered_map<const ModelDeclaration*, bool>& emptiness) const;
    mutable std::unordered_map<const ModelDeclaration*, Reach> m_reach;
    // What a waiting subtree of a member type grows into, taken from the first one grown while
    // the tree is built: a robot repeats a few link and joint types thousands of times, and
    // growing each member anew walks the same models every time.
    struct ShapeTemplate;
    std::unordered_map<const ModelDeclaration*, std::unique_ptr<ShapeTemplate>> m_shapeTemplates;
    // How many waiting subtrees are being grown at once, and whether one was grown inside the
    // outermost: that one no longer waits, so the outer subtree is not kept as its type's shape.
    unsigned m_shaping = 0;
    bool m_shapedInside = false;
    // The nodes whose subtrees were left to wait while the tree is built.
    std::vector<SymbolTreeNode*> m_waiting;
    // How many bodies the last waiting subtree of each member type listed: the next one of that
    // type mostly lists as many, and takes its room at once.
    std::unordered_map<const ModelDeclaration*, size_t> m_listedBodies;
    std::vector<std::pair<NodePtr, SymbolTreeNodePtr>> m_roots;
    std::unordered_map<const Node*, size_t> m_rootIndex;
    std::shared_ptr<ErrorReporter> m_reporter;
};

// Reads the children in place: a subtree that waits has none yet, and would hold no valued path
// once grown (it waits only below a value given to the object as a whole).
template <typename Each>
void SymbolTreeNode::forEachMaximalValuedPath(std::vector<const SymbolTreeNode*>& pending,
                                              Each&& each) const {
    if (m_children.empty()) {
        // Most lookups end at a leaf: no walk to set up.
        if (m_path) each(m_path, this);
        return;
    }
    pending.clear();
    pending.push_back(this);
    while (!pending.empty()) {
        const SymbolTreeNode* node = pending.back();
        pending.pop_back();
        if (node->m_path) each(node->m_path, node);
        for (size_t i = node->m_children.size(); i-- > 0;) {
            pending.push_back(node->m_children[i].node);
        }
    }
}

}  // namespace Mivra
