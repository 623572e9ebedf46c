#include "mivra/SymbolTreeNode.h"

#include <algorithm>
#include <cstdint>
#include <forward_list>
#include <mutex>
#include <new>
#include <type_traits>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Internal/Log.h"
#include "mivra/ParseMemory.h"
#include "mivra/SyntaxTree.h"

namespace Mivra {

namespace {

// The type as a model declaration, sharing the type's count: no second pointer is taken.
ModelDeclPtr asModel(TypePtr type) {
    if (!type || !type->isModelDeclaration()) return nullptr;
    auto* model = static_cast<ModelDeclaration*>(type.get());
    return ModelDeclPtr(std::move(type), model);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SymbolTreeNode: construction and children

struct SymbolTreeNode::Store : std::enable_shared_from_this<Store> {
    explicit Store(std::weak_ptr<SymbolTree> owner) : tree(std::move(owner)) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    ~Store() {
        size_t left = made;
        for (size_t b = 0; b < blocks.size(); ++b) {
            const size_t count = std::min(left, blockCapacity(b));
            for (size_t i = 0; i < count; ++i) blocks[b][i].~SymbolTreeNode();
            left -= count;
            ::operator delete(static_cast<void*>(blocks[b]));
        }
    }

    // Blocks grow from a few nodes to a bound, so a small tree (a const model of one field is a
    // tree of its own) stays small and a large one wastes at most part of one block.
    static size_t blockCapacity(size_t block) {
        return size_t(1) << std::min<size_t>(block, 10);
    }

    SymbolTreeNode* make() {
        if (blocks.empty() || usedInLast == blockCapacity(blocks.size() - 1)) {
            blocks.reserve(blocks.size() + 1);
            const size_t capacity = blockCapacity(blocks.size());
            blocks.push_back(
                static_cast<SymbolTreeNode*>(::operator new(capacity * sizeof(SymbolTreeNode))));
            usedInLast = 0;
        }
        SymbolTreeNode* node = new (blocks.back() + usedInLast) SymbolTreeNode(this);
        ++usedInLast;
        ++made;
        return node;
    }

    std::string_view keep(std::string_view name) {
        names.emplace_front(name);
        return names.front();
    }

    // Room for `count` children, freed with the store. Nothing is written to it here: every
    // list fills what it takes before it reads it.
    Child* children(size_t count) {
        const size_t bytes = count * sizeof(Child);
        if (bytes > kChildBlock / 4) {
            // A node with very many children (a large model) gets a block of its own.
            return reinterpret_cast<Child*>(newChildBlock(bytes));
        }
        if (!childBlock || childUsed + bytes > childCapacity) {
            // The first block holds the first list, and each next one twice as much up to
            // kChildBlock: a tree of one node takes one list's room, a large one full blocks.
            childCapacity = std::min(kChildBlock, std::max(bytes, 2 * childCapacity));
            childBlock = newChildBlock(childCapacity);
            childUsed = 0;
        }
        Child* items = reinterpret_cast<Child*>(childBlock + childUsed);
        childUsed += bytes;
        return items;
    }

    unsigned char* newChildBlock(size_t bytes) {
        childBlocks.emplace_back(new unsigned char[bytes]);
        return childBlocks.back().get();
    }

    std::weak_ptr<SymbolTree> tree;
    std::vector<SymbolTreeNode*> blocks;
    size_t usedInLast = 0;
    size_t made = 0;
    // Names that no declaring assignment of their node holds; a list, which takes nothing
    // while it is empty (as it mostly is) and never moves a name it holds.
    std::forward_list<std::string> names;
    static constexpr size_t kChildBlock = size_t(16) << 10;
    static_assert(std::is_trivially_destructible_v<Child>, "child lists are never destroyed");
    std::vector<std::unique_ptr<unsigned char[]>> childBlocks;
    unsigned char* childBlock = nullptr;
    size_t childUsed = 0;
    size_t childCapacity = 0;
    // Held while a waiting subtree of the store is grown; a lookup made by that growth itself
    // passes it again.
    std::recursive_mutex shapeLock;
};

void SymbolTreeNode::Children::reserve(size_t capacity, Store& store) {
    if (capacity <= m_capacity) return;
    Child* items = store.children(capacity);
    std::copy(m_items, m_items + m_count, items);
    m_items = items;
    m_capacity = static_cast<uint32_t>(capacity);
}

void SymbolTreeNode::Children::adopt(Child* items, size_t count) {
    m_items = items;
    m_count = static_cast<uint32_t>(count);
    m_capacity = static_cast<uint32_t>(count);
}

void SymbolTreeNode::Children::push_back(const Child& child, Store& store) {
    if (m_count == m_capacity) reserve(std::max<size_t>(4, size_t(m_capacity) * 2), store);
    m_items[m_count++] = child;
}

SymbolTreeNode::SymbolTreeNode(std::weak_ptr<SymbolTree> tree,
                               std::shared_ptr<ErrorReporter> /*reporter: the tree's*/) {
    rare().ownStore = std::make_shared<Store>(std::move(tree));
}

SymbolTreeNode::SymbolTreeNode(Store* home) : m_home(home) {}

SymbolTreeNode::~SymbolTreeNode() { delete m_rare.load(std::memory_order_acquire); }

SymbolTreeNode::Rare& SymbolTreeNode::rare() const {
    if (Rare* made = m_rare.load(std::memory_order_acquire)) {
        return *made;
    }
    auto made = std::make_unique<Rare>();
    Rare* expected = nullptr;
    if (m_rare.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
        return *made.release();
    }
    return *expected;
}

SymbolTreeNode::Store& SymbolTreeNode::store() const {
    return m_home ? *m_home : *rare().ownStore;
}

std::shared_ptr<SymbolTree> SymbolTreeNode::tree() const { return store().tree.lock(); }

std::shared_ptr<ErrorReporter> SymbolTreeNode::reporter() const {
    auto tree = this->tree();
    return tree ? tree->m_reporter : nullptr;
}

SymbolTreeNodePtr SymbolTreeNode::create(std::weak_ptr<SymbolTree> tree,
                                         std::shared_ptr<ErrorReporter> reporter) {
    return std::make_shared<SymbolTreeNode>(std::move(tree), std::move(reporter));
}

SymbolTreeNodePtr SymbolTreeNode::handOut(const SymbolTreeNode* node) {
    auto* mutableNode = const_cast<SymbolTreeNode*>(node);
    if (node->m_home) {
        // Shares the ownership of the whole store, which holds the node.
        return SymbolTreeNodePtr(node->m_home->shared_from_this(), mutableNode);
    }
    return mutableNode->shared_from_this();
}

namespace {

// Nodes with fewer children are searched by a scan; the index pays from about this many on.
constexpr size_t kScannedChildren = 16;

}  // namespace

size_t SymbolTreeNode::indexOfChild(std::string_view name) const {
    ensureShaped();
    if (m_children.size() < kScannedChildren) {
        // Names of siblings mostly differ in length or in their first or last letter
        // ("ixx", "ixy"): those are compared first.
        const size_t length = name.size();
        const char first = length == 0 ? '\0' : name[0];
        const char last = length == 0 ? '\0' : name[length - 1];
        for (size_t i = 0; i < m_children.size(); ++i) {
            const std::string_view key = m_children[i].name;
            // A parse stores each name once: the same text at the same place needs no compare.
            if (key.size() == length &&
                (key.data() == name.data() || length == 0 ||
                 (key[0] == first && key[length - 1] == last && key == name))) {
                return i;
            }
        }
        return m_children.size();
    }
    const auto& index = *rare().childIndex;
    auto found = index.find(name);
    return found == index.end() ? m_children.size() : found->second;
}

bool SymbolTreeNode::hasChildren() const {
    ensureShaped();
    return !m_children.empty();
}

size_t SymbolTreeNode::childCount() const {
    ensureShaped();
    return m_children.size();
}

const SymbolTreeNode* SymbolTreeNode::childAt(size_t index) const {
    ensureShaped();
    return m_children[index].node;
}

SymbolTreeNodePtr SymbolTreeNode::findChild(const std::string& name) const {
    const size_t index = indexOfChild(name);
    return index == m_children.size() ? nullptr : handOut(m_children[index].node);
}

SymbolTreeNode* SymbolTreeNode::childNamed(std::string_view name) const {
    const size_t index = indexOfChild(name);
    return index == m_children.size() ? nullptr : m_children[index].node;
}

const std::vector<std::pair<std::string, SymbolTreeNodePtr>>& SymbolTreeNode::getChildren()
    const {
    ensureShaped();
    std::atomic<ChildList*>& childList = rare().childList;
    if (ChildList* list = childList.load(std::memory_order_acquire)) {
        return *list;
    }
    auto made = std::make_unique<ChildList>();
    made->reserve(m_children.size());
    for (const Child& child : m_children) {
        // Owning nothing: a pointer into the store held by a node of that store would keep the
        // store alive for ever.
        made->emplace_back(std::string(child.name),
                           SymbolTreeNodePtr(SymbolTreeNodePtr(), child.node));
    }
    ChildList* expected = nullptr;
    if (childList.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
        return *made.release();
    }
    // Another thread made the list first: its list serves everyone.
    return *expected;
}

SymbolTreeNode* SymbolTreeNode::childOrCreate(std::string_view name, const NodePtr& declaring,
                                              bool* created) {
    const size_t index = indexOfChild(name);
    if (created) *created = index == m_children.size();
    if (index != m_children.size()) {
        return m_children[index].node;
    }
    Store& home = store();
    SymbolTreeNode* made = home.make();
    if (declaring) {
        made->m_assignment = std::static_pointer_cast<VarAssignment>(declaring);
    } else {
        name = home.keep(name);
    }
    appendChild(name, made);
    return made;
}

void SymbolTreeNode::appendChild(std::string_view name, SymbolTreeNode* made) {
    m_children.push_back(Child{name, made}, store());
    Rare* extra = m_rare.load(std::memory_order_acquire);
    if (ChildList* list = extra ? extra->childList.load(std::memory_order_acquire) : nullptr) {
        list->emplace_back(std::string(name), SymbolTreeNodePtr(SymbolTreeNodePtr(), made));
    }
    if (m_children.size() == kScannedChildren) {
        auto& index = rare().childIndex;
        index = std::make_unique<std::unordered_map<std::string_view, size_t>>();
        for (size_t i = 0; i < m_children.size(); ++i) {
            index->emplace(m_children[i].name, i);
        }
    } else if (m_children.size() > kScannedChildren) {
        rare().childIndex->emplace(name, m_children.size() - 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Growing

// The growth of one root: a single working path that every frame extends and cuts back, and
// the models being grown on it. Each model stands on the stack as the length of the working
// path that ends with it; a path of its own is spelled out only for a report. (A path per
// frame would copy the whole prefix for every model entered: quadratic in the nesting depth.)
struct SymbolTreeNode::Growth {
    SymbolTree* tree;
    TopoPathPtr working;
    // Models grown further up by the caller, outermost first, before those below.
    const GrowthStack& outer;
    std::vector<size_t> stacked;
    std::unordered_map<const Node*, size_t> onStack;
    // Marks the bodies when no tree hands them out.
    uint64_t lastMark = 0;
    // Set for a subtree that waited: it was left waiting because growing it meets no cycle.
    bool acyclic = false;
};

bool SymbolTreeNode::enterModel(Growth& growth, const ModelDeclPtr& model, bool firstPass) {
    const Node* modelNode = model.get();
    if (growth.acyclic) {
        growth.stacked.push_back(growth.working->getPath().size());
        return true;
    }
    auto onStack = growth.onStack.find(modelNode);
    const bool cycle =
        (onStack != growth.onStack.end() && onStack->second > 0) ||
        std::any_of(growth.outer.begin(), growth.outer.end(), [&](const TopoPathPtr& stacked) {
            return stacked->elements().back().nodeRef().get() == modelNode;
        });
    if (cycle) {
        // The second pass meets the same cycle again: it was reported by the first.
        if (firstPass) {
            GrowthStack growthStack = growth.outer;
            for (size_t length : growth.stacked) {
                growthStack.push_back(TopologicalPath::copyUntil(growth.working, length));
            }
            auto prefix = TopologicalPath::commonPrefix(growthStack);
            Token at = prefix->getPath().empty() ? Token::None()
                                                 : prefix->getPath().back().getNameToken();
            std::string text;
            for (const auto& stacked : growthStack) {
                if (!text.empty()) {
                    text += ", ";
                }
                text += stacked->toString();
            }
            if (auto reporter = this->reporter()) {
                reporter->reportCountedError(CircularDependency::create(
                    at.line, at.column, model->getSourceIdOrDefault(), text));
            }
            for (const auto& stacked : growthStack) {
                stacked->getPath().back().getNode()->setValid(false);
            }
        }
        return false;
    }
    growth.stacked.push_back(growth.working->getPath().size());
    ++growth.onStack[modelNode];
    if (!firstPass) {
        // A body's own values are recorded before its members are grown, so an assignment in
        // an outer body beats the default written inside the member's model.
        const uint64_t bodyMark = growth.tree ? ++growth.tree->m_lastBodyMark : ++growth.lastMark;
        recordValues(growth.working, model->getMembers(), bodyMark,
                     growth.tree ? growth.tree->m_pathArena : nullptr);
    }
    return true;
}

// The second pass takes up the same bodies in the same order as the first, on the same nodes
// and the same paths; it only leaves out an object given a value as a whole (what lies below
// it included). So the first pass lists what it grows, and the second follows the list.
struct SymbolTreeNode::BodyVisit {
    SymbolTreeNode* node;
    // Empty for a member whose subtree waits: its bodies are listed once it is grown, and the
    // second pass takes them up in its place.
    ModelDeclaration* model;
    // The elements that the body's path adds to that of the body it is reached from (the
    // member's assignment and type, or the base), and that path's length.
    size_t start;
    NodePtr added[2];
    // Whether the body is a member's type: left out when the member holds a value.
    bool member;
    // One past the last body grown below this one.
    size_t end;
};

// A subtree that waits: it is grown as the first pass would have grown it, from the member that
// declares the node (its assignment) and that member's type. Growing it meets no cycle (see
// mayWait), so it reports nothing and reads nothing that the passes change: it comes out the
// same whenever it is grown.
struct SymbolTreeNode::Shaping {
    enum State : uint8_t { Waiting, Growing, Grown };
    std::atomic<uint8_t> state{Waiting};
    // The bodies grown, listed while the tree is built, with their lengths counted from the
    // member's place on the path.
    std::vector<BodyVisit> visits;
};

SymbolTreeNode::Rare::~Rare() {
    delete childList.load(std::memory_order_acquire);
    delete shaping.load(std::memory_order_acquire);
}

bool SymbolTreeNode::waitsForShape() const {
    Rare* extra = m_rare.load(std::memory_order_acquire);
    Shaping* shaping = extra ? extra->shaping.load(std::memory_order_acquire) : nullptr;
    return shaping && shaping->state.load(std::memory_order_acquire) != Shaping::Grown;
}

void SymbolTreeNode::shapeNow() const {
    Rare* extra = m_rare.load(std::memory_order_acquire);
    Shaping* shaping = extra ? extra->shaping.load(std::memory_order_acquire) : nullptr;
    if (!shaping || shaping->state.load(std::memory_order_acquire) == Shaping::Grown) return;
    std::lock_guard<std::recursive_mutex> lock(store().shapeLock);
    // Grown meanwhile by another thread, or being grown by this one.
    if (shaping->state.load(std::memory_order_acquire) != Shaping::Waiting) return;
    shaping->state.store(Shaping::Growing, std::memory_order_relaxed);
    auto* self = const_cast<SymbolTreeNode*>(this);
    auto tree = this->tree();
    const bool listing = tree && tree->m_building;
    ModelDeclPtr type = asModel(m_assignment->getType());
    ModelDeclPtr previous = asModel(m_assignment->getPreviousType());
    std::vector<BodyVisit>* visits = listing ? &shaping->visits : nullptr;
    // Only a growth that no other encloses is kept as the shape of its type.
    const bool outermost = listing && tree->m_shaping == 0;
    if (listing) {
        tree->m_shapedInside = !outermost;
        ++tree->m_shaping;
    }
    const bool copied = listing && self->shapeFromTemplate(*tree, type, previous.get(), *visits);
    if (!copied) {
        auto path = TopologicalPath::fromEmpty();
        path->appendNode(m_assignment);
        path->appendNode(type);
        GrowthStack none;
        if (visits) {
            auto known = tree->m_listedBodies.find(type.get());
            if (known != tree->m_listedBodies.end()) visits->reserve(known->second);
        }
        self->growWalk(path, previous, none, true, visits, true);
        // Looked up again: growing a subtree may have listed other types meanwhile.
        if (visits) tree->m_listedBodies[type.get()] = visits->size();
    }
    if (listing) --tree->m_shaping;
    if (outermost && !copied && !tree->m_shapedInside) {
        self->keepAsTemplate(*tree, type.get(), previous.get(), *visits);
    }
    if (visits && !visits->empty() && visits->front().node == this) {
        // The member's own body, as the walk that left it waiting would have listed it.
        BodyVisit& own = visits->front();
        own.start = 0;
        own.added[0] = m_assignment;
        own.added[1] = type;
        own.member = true;
    }
    shaping->state.store(Shaping::Grown, std::memory_order_release);
}

// The nodes of a grown subtree in the order they are met level by level (the member's own node
// first), each with its declaring assignment and its children as places in that order, and the
// bodies listed with their nodes as places too.
struct SymbolTree::ShapeTemplate {
    const ModelDeclaration* previous = nullptr;
    struct Shape {
        VarAssignPtr assignment;
        uint32_t firstChild = 0;
        uint32_t childCount = 0;
        bool waits = false;
    };
    std::vector<Shape> nodes;
    std::vector<std::pair<std::string_view, uint32_t>> children;
    std::vector<SymbolTreeNode::BodyVisit> visits;
    std::vector<uint32_t> visitNodes;
    // How many children the copy places in one piece; SIZE_MAX until counted.
    size_t roomCount = SIZE_MAX;
    // The nodes of the copy being made; kept to be allocated once.
    std::vector<SymbolTreeNode*> made;
};

void SymbolTreeNode::keepAsTemplate(SymbolTree& tree, const ModelDeclaration* type,
                                    const ModelDeclaration* previous,
                                    const std::vector<BodyVisit>& visits) {
    if (!type || tree.m_shapeTemplates.count(type) != 0) return;
    auto shape = std::make_unique<SymbolTree::ShapeTemplate>();
    shape->previous = previous;
    std::vector<const SymbolTreeNode*> order{this};
    std::unordered_map<const SymbolTreeNode*, uint32_t> places{{this, 0}};
    for (size_t i = 0; i < order.size(); ++i) {
        const SymbolTreeNode* node = order[i];
        SymbolTree::ShapeTemplate::Shape nodeShape;
        if (i > 0) {
            // A node holding more than a waiting growth of its own is no plain copy.
            if (node->m_path || node->m_bodyMark != 0) return;
            if (Rare* extra = node->m_rare.load(std::memory_order_acquire)) {
                Shaping* waiting = extra->shaping.load(std::memory_order_acquire);
                if (extra->ownStore || extra->childList.load(std::memory_order_acquire) ||
                    (waiting && waiting->state.load(std::memory_order_acquire) != Shaping::Waiting)) {
                    return;
                }
                nodeShape.waits = waiting != nullptr;
            }
            nodeShape.assignment = node->m_assignment;
        }
        nodeShape.firstChild = static_cast<uint32_t>(shape->children.size());
        nodeShape.childCount = static_cast<uint32_t>(node->m_children.size());
        for (const Child& child : node->m_children) {
            const auto place = static_cast<uint32_t>(order.size());
            places.emplace(child.node, place);
            order.push_back(child.node);
            shape->children.emplace_back(child.name, place);
        }
        shape->nodes.push_back(std::move(nodeShape));
    }
    shape->visits = visits;
    shape->visitNodes.reserve(visits.size());
    for (const BodyVisit& visit : visits) {
        auto place = places.find(visit.node);
        if (place == places.end()) return;
        shape->visitNodes.push_back(place->second);
    }
    tree.m_shapeTemplates.emplace(type, std::move(shape));
}

bool SymbolTreeNode::shapeFromTemplate(SymbolTree& tree, const ModelDeclPtr& type,
                                       const ModelDeclaration* previous,
                                       std::vector<BodyVisit>& visits) {
    auto found = tree.m_shapeTemplates.find(type.get());
    if (found == tree.m_shapeTemplates.end() || found->second->previous != previous ||
        !m_children.empty()) {
        return false;
    }
    SymbolTree::ShapeTemplate& shape = *found->second;
    Store& home = store();
    std::vector<SymbolTreeNode*>& made = shape.made;
    made.resize(shape.nodes.size());
    made[0] = this;
    for (size_t i = 1; i < shape.nodes.size(); ++i) {
        SymbolTreeNode* node = home.make();
        node->m_assignment = shape.nodes[i].assignment;
        if (shape.nodes[i].waits) {
            // A node no other thread can see yet takes its extra part without the exchange.
            auto* extra = new Rare;
            extra->shaping.store(new Shaping, std::memory_order_relaxed);
            node->m_rare.store(extra, std::memory_order_release);
            tree.m_waiting.push_back(node);
        }
        made[i] = node;
    }
    // The children of the new nodes with few of them in one piece of the store, each node taking
    // its part; those need no index, and the list takes them as they are.
    auto takesRoom = [](size_t i, const SymbolTree::ShapeTemplate::Shape& nodeShape) {
        return i > 0 && nodeShape.childCount > 0 && nodeShape.childCount < kScannedChildren;
    };
    if (shape.roomCount == SIZE_MAX) {
        shape.roomCount = 0;
        for (size_t i = 0; i < shape.nodes.size(); ++i) {
            if (takesRoom(i, shape.nodes[i])) shape.roomCount += shape.nodes[i].childCount;
        }
    }
    Child* room = shape.roomCount == 0 ? nullptr : home.children(shape.roomCount);
    for (size_t i = 0; i < shape.nodes.size(); ++i) {
        const SymbolTree::ShapeTemplate::Shape& nodeShape = shape.nodes[i];
        if (nodeShape.childCount == 0) continue;
        SymbolTreeNode* node = made[i];
        if (!takesRoom(i, nodeShape)) {
            node->m_children.reserve(nodeShape.childCount, home);
            for (uint32_t c = 0; c < nodeShape.childCount; ++c) {
                const auto& child = shape.children[nodeShape.firstChild + c];
                node->appendChild(child.first, made[child.second]);
            }
            continue;
        }
        for (uint32_t c = 0; c < nodeShape.childCount; ++c) {
            const auto& child = shape.children[nodeShape.firstChild + c];
            room[c] = Child{child.first, made[child.second]};
        }
        node->m_children.adopt(room, nodeShape.childCount);
        room += nodeShape.childCount;
    }
    visits = shape.visits;
    for (size_t i = 0; i < visits.size(); ++i) visits[i].node = made[shape.visitNodes[i]];
    return true;
}

const std::vector<SymbolTreeNode::BodyVisit>& SymbolTreeNode::shapedVisits() {
    shapeNow();
    return m_rare.load(std::memory_order_acquire)->shaping.load(std::memory_order_acquire)->visits;
}

void SymbolTreeNode::grow(const TopoPathPtr& path, const ModelDeclPtr& previousType,
                          GrowthStack& growthStack, bool firstPass) {
    growWalk(path, previousType, growthStack, firstPass, nullptr);
}

// The second pass reads a body's path only where it keeps a value or reports: most bodies of a
// robot's types keep none, as the members' initializers gave every variable its value. So the
// working path follows the bodies taken up only when it is read. Each body's path is that of
// the body it is reached from, cut to the body's start and extended by what the body adds; the
// bodies it is reached from are held as a chain, and the path is brought from the chain it
// last followed to the current one by replaying those steps.
struct SymbolTreeNode::BodyPath {
    explicit BodyPath(const TopoPathPtr& working) : path(working) {}

    // Takes up the body of `visit`, whose path starts at `start`.
    void moveTo(size_t start, const BodyVisit& visit) {
        // A body's path keeps only what was appended before its start: the bodies that began
        // there or later are none of its chain.
        while (!chain.empty() && chain.back().start >= start) chain.pop_back();
        // The steps left are those the path followed, up to the first one taken away since. A
        // chain thousands of bodies deep (a long line of bases) is neither compared nor copied
        // whole for each body.
        followedSteps = std::min(followedSteps, chain.size());
        chain.push_back(Step{start, &visit, 0});
    }

    const TopoPathPtr& get() {
        if (chain.empty()) return path;
        if (followedSteps == chain.size() && followedLength == chain.size()) return path;
        if (followedSteps < chain.size()) {
            for (size_t i = followedSteps; i < chain.size(); ++i) {
                Step& step = chain[i];
                path->truncate(step.start);
                for (const NodePtr& added : step.visit->added) {
                    if (added) path->appendNode(added);
                }
                step.end = path->size();
            }
        } else {
            path->truncate(chain.back().end);
        }
        followedSteps = chain.size();
        followedLength = chain.size();
        return path;
    }

    struct Step {
        size_t start;
        const BodyVisit* visit;
        // The path's length once the step's elements are appended.
        size_t end;
    };
    const TopoPathPtr& path;
    std::vector<Step> chain;
    // How many leading steps of the chain the path holds now, and how long the chain was that
    // it last followed (longer when steps were taken away since).
    size_t followedSteps = 0;
    size_t followedLength = 0;
};

void SymbolTreeNode::growValues(const TopoPathPtr& path, const std::vector<BodyVisit>& visits) {
    auto tree = this->tree();
    uint64_t lastMark = 0;
    uint64_t& bodyMarks = tree ? tree->m_lastBodyMark : lastMark;
    auto working = TopologicalPath::copy(path);
    BodyPath body(working);
    // The list of a waiting subtree is taken up in its place, its lengths counted from there:
    // one level per subtree entered.
    struct Level {
        const std::vector<BodyVisit>* visits;
        size_t next;
        size_t offset;
    };
    std::vector<Level> levels{Level{&visits, 0, 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.visits->size()) {
            levels.pop_back();
            continue;
        }
        const BodyVisit& visit = (*level.visits)[level.next];
        if (visit.member && visit.node->m_path) {
            level.next = visit.end;
            continue;
        }
        ++level.next;
        const size_t start = level.offset + visit.start;
        if (!visit.model) {
            levels.push_back(Level{&visit.node->shapedVisits(), 0, start});  // `level` dangles
            continue;
        }
        body.moveTo(start, visit);
        visit.node->recordValuesOn(body, visit.model->getMembers(), ++bodyMarks,
                                   tree ? tree->m_pathArena : nullptr);
    }
}

void SymbolTreeNode::growWalk(const TopoPathPtr& path, const ModelDeclPtr& previousType,
                              GrowthStack& growthStack, bool firstPass,
                              std::vector<BodyVisit>* visits, bool acyclic) {
    // One frame per model being grown; the frames replace the recursion into member types
    // and bases. A frame's path is the working path up to its length.
    struct Frame {
        SymbolTreeNode* node;
        // The working path's length before the frame's own elements were appended.
        size_t start;
        ModelDeclPtr previous;
        ModelDeclPtr model;
        // What the frame appended to the working path (for the list of bodies).
        NodePtr added[2] = {};
        bool member = false;
        size_t visit = 0;
        size_t nextMember = 0;
        bool entered = false;
        bool baseDone = false;
    };
    auto tree = this->tree();
    Growth growth{tree.get(), TopologicalPath::copy(path), growthStack, {}, {}};
    growth.acyclic = acyclic;
    const TopoPathPtr& working = growth.working;
    std::vector<Frame> frames;
    frames.push_back(Frame{this, working->getPath().size(), previousType, nullptr});
    auto leave = [&](bool stacked) {
        if (stacked && visits) {
            (*visits)[frames.back().visit].end = visits->size();
        }
        if (stacked) {
            if (!growth.acyclic) --growth.onStack[frames.back().model.get()];
            growth.stacked.pop_back();
        }
        working->truncate(frames.back().start);
        frames.pop_back();
    };

    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (!frame.entered) {
            frame.entered = true;
            const auto& elements = working->getPath();
            if (elements.empty()) {
                leave(false);
                continue;
            }
            const NodePtr& last = elements.back().getNode();
            // Growing into a node whose subtree waits: that one is grown first, as it was met first.
            frame.node->ensureShaped();
            if (elements.size() == 1 && last && last->isVarAssignment()) {
                // A document-level assignment: a leaf of its own.
                if (firstPass) {
                    frame.node->m_assignment = last->asVarAssignment();
                } else {
                    frame.node->m_path = TopologicalPath::copy(working);
                }
                leave(false);
                continue;
            }
            ModelDeclPtr model = last ? last->asModelDeclaration() : nullptr;
            if (!model || !frame.node->enterModel(growth, model, firstPass)) {
                leave(false);
                continue;
            }
            frame.model = model;
            if (visits) {
                frame.visit = visits->size();
                visits->push_back(BodyVisit{frame.node, model.get(), frame.start,
                                            {frame.added[0], frame.added[1]}, frame.member, 0});
            }
            if (firstPass && frame.node->m_children.empty()) {
                frame.node->m_children.reserve(model->getMembers().size(), frame.node->store());
            }
        }

        const auto& members = frame.model->getMembers();
        bool descended = false;
        while (frame.nextMember < members.size()) {
            const NodePtr& member = members[frame.nextMember++];
            if (!member || !member->isValid() || !member->isVarAssignment()) {
                continue;
            }
            // Checked above: no shared pointer is taken for the cast.
            const auto* assignment = static_cast<const VarAssignment*>(member.get());
            if (!assignment->isFormerVarDeclaration()) {
                continue;
            }
            static const NodePtr kNoDeclaration;
            bool created = false;
            SymbolTreeNode* child =
                frame.node->childOrCreate(assignment->getTargetSegmentLexeme(0),
                                          firstPass ? member : kNoDeclaration, &created);
            if (firstPass && !child->m_assignment) {
                child->m_assignment = member->asVarAssignment();
            }
            ModelDeclPtr type = asModel(assignment->getType());
            if (!type) {
                continue;
            }
            // A value given to the object as a whole: nothing inside it is recorded.
            if (!firstPass && child->m_path) {
                continue;
            }
            const size_t start = working->getPath().size();
            if (created && visits && growth.tree && growth.tree->m_building &&
                growth.tree->mayWait(*type)) {
                // Listed in place of its bodies; grown when first read.
                child->rare().shaping.store(new Shaping, std::memory_order_release);
                growth.tree->m_waiting.push_back(child);
                visits->push_back(BodyVisit{child, nullptr, start, {member, type}, true,
                                            visits->size() + 1});
                continue;
            }
            working->appendNode(member);
            working->appendNode(type);
            Frame next{child, start, asModel(assignment->getPreviousType()), nullptr};
            next.added[0] = member;
            next.added[1] = type;
            next.member = true;
            frames.push_back(std::move(next));  // `frame` is not used after this
            descended = true;
            break;
        }
        if (descended) {
            continue;
        }

        if (!frame.baseDone) {
            frame.baseDone = true;
            ModelDeclPtr base = frame.model->getExtends();
            // A base that a becomes-redeclaration names as previous type was grown into this
            // node already, as the type of the member it redeclares.
            if (base && base != frame.previous) {
                const size_t start = working->getPath().size();
                working->appendNode(base);
                Frame next{frame.node, start, frame.previous, nullptr};
                next.added[0] = base;
                frames.push_back(std::move(next));
                continue;
            }
        }

        leave(true);
    }
}

void SymbolTreeNode::grow_from_members(const TopoPathPtr& path,
                                       const std::vector<NodePtr>& members, uint64_t bodyMark) {
    auto tree = this->tree();
    recordValues(TopologicalPath::copy(path), members, bodyMark,
                 tree ? tree->m_pathArena : nullptr);
}

void SymbolTreeNode::recordValues(const TopoPathPtr& path, const std::vector<NodePtr>& members,
                                  uint64_t bodyMark, ParseArena* arena) {
    BodyPath body(path);
    recordValuesOn(body, members, bodyMark, arena);
}

void SymbolTreeNode::recordValuesOn(BodyPath& body, const std::vector<NodePtr>& members,
                                    uint64_t bodyMark, ParseArena* arena) {
    auto valuedPath = [&](const NodePtr& assignment) {
        const TopoPathPtr& path = body.get();
        return arena ? TopologicalPath::fromAppendIn(*arena, path, assignment)
                     : TopologicalPath::fromAppend(path, assignment);
    };
    // An initializer's body is read on the same path, extended by its assignment for the time
    // being: a path of its own is made only for a value that is kept.
    auto recordInitializer = [&](SymbolTreeNode* node, const NodePtr& assignment,
                                 const ExprPtr& initializer) {
        const TopoPathPtr& path = body.get();
        const size_t length = path->size();
        path->appendNode(assignment);
        node->recordValues(path, static_cast<const ModelInitializer&>(*initializer).getMembers(),
                           bodyMark, arena);
        path->truncate(length);
    };
    auto reportDuplicate = [&](const Token& at) {
        if (auto reporter = this->reporter()) {
            const TopoPathPtr& path = body.get();
            const std::string bodySourceId = path->getPath().empty()
                                                 ? std::string("<null>")
                                                 : path->getPath().back().getSourceId();
            reporter->reportCountedError(ErrorCode::DuplicateAssignment, at.line, at.column,
                                         bodySourceId);
        }
    };

    for (const auto& member : members) {
        if (!member || !member->isValid() || !member->isVarAssignment()) {
            continue;
        }
        // Checked above: no shared pointer is taken for the cast.
        const auto* assignment = static_cast<const VarAssignment*>(member.get());
        const size_t segmentCount = assignment->getTargetSegmentCount();
        if (segmentCount == 0) {
            continue;
        }
        const ExprPtr& value = assignment->valueRef();

        if (assignment->isFormerVarDeclaration() || assignment->isRootVarDeclaration()) {
            SymbolTreeNode* child = childNamed(assignment->getTargetSegmentLexeme(0));
            if (!child) {
                MIVRA_LOG_ERROR("Missing branch for {}",
                                TopologicalPath::fromAppend(body.get(), member)->toString());
                continue;
            }
            if (!value) {
                continue;
            }
            if (value->isModelInitializer() && !child->m_path) {
                recordInitializer(child, member, value);
            } else if (child->m_bodyMark == bodyMark) {
                reportDuplicate(assignment->getTargetSegments().front());
            } else {
                child->m_bodyMark = bodyMark;
                if (!child->m_path) {
                    // A variable with a value already keeps it: no path is made for the offer.
                    child->keepValuedPath(valuedPath(member));
                }
            }
            continue;
        }

        // A plain assignment reaches through its target segments.
        if (!value) {
            continue;
        }
        SymbolTreeNode* reached = this;
        bool passesValue = false;
        for (size_t i = 0; i < segmentCount; ++i) {
            reached = reached->childNamed(assignment->getTargetSegmentLexeme(i));
            if (!reached) {
                MIVRA_LOG_ERROR("Missing branch for {}",
                                TopologicalPath::fromAppend(body.get(), member)->toString());
                return;
            }
            if (reached->m_path) {
                passesValue = true;
            }
        }
        if (value->isModelInitializer() && !passesValue) {
            recordInitializer(reached, member, value);
        } else if (reached->m_bodyMark == bodyMark) {
            reportDuplicate(assignment->getTargetSegments().back());
        } else {
            reached->m_bodyMark = bodyMark;
            if (!passesValue) {
                reached->keepValuedPath(valuedPath(member));
            }
        }
    }
}

void SymbolTreeNode::insertValuedPathAndReportDuplicates(const TopoPathPtr& path) {
    if (!m_path && acceptsValue(*path)) m_path = path;
}

void SymbolTreeNode::keepValuedPath(TopoPathPtr&& path) {
    if (!m_path && acceptsValue(*path)) m_path = std::move(path);
}

bool SymbolTreeNode::acceptsValue(const TopologicalPath& path) const {
    // Only whether the tree still lives counts here: no pointer to it is taken.
    if (store().tree.expired()) return true;
    const ExprPtr& value = path.valueRef();
    if (!value || !value->isValid()) return true;
    TypePtr valueType = value->getType();
    // The path leads from its root to this node: the tree's lookup of its type would walk
    // down to here again.
    TypePtr variableType = path.size() == 1 ? path.getType()
                           : m_assignment   ? m_assignment->getType()
                                            : nullptr;
    // Its mismatch was reported by expression typing; the variable stays without value.
    return !valueType || !variableType || valueType->isAssignableTo(variableType);
}

// ---------------------------------------------------------------------------------------------
// Following paths

SymbolTreeNodePtr SymbolTreeNode::followPath(const TopoPathPtr& path, uint64_t count) const {
    const TopologicalPath::Elements elements = path->elements();
    const size_t limit = (count == 0 || count >= elements.size()) ? elements.size() : count + 1;
    const SymbolTreeNode* node = followElements(elements, limit);
    return node ? handOut(node) : nullptr;
}

const SymbolTreeNode* SymbolTreeNode::followElements(const TopologicalPath::Elements& elements,
                                                     size_t limit) const {
    const SymbolTreeNode* node = this;
    for (size_t i = elements.nextSymbol(0); i < limit; i = elements.nextSymbol(i + 1)) {
        node = node->childNamed(elements[i].getSymbolView());
        if (!node) {
            return nullptr;
        }
    }
    return node;
}

SymbolTreeNodePtr SymbolTreeNode::followMemberAccess(const MemberAccess& access,
                                                     uint64_t startIndex) const {
    if (!access.isFlat()) {
        return nullptr;
    }
    std::vector<std::string> names;
    access.flattenInto(names);
    const SymbolTreeNode* node = this;
    for (size_t i = startIndex; i < names.size(); ++i) {
        node = node->childNamed(names[i]);
        if (!node) {
            return nullptr;
        }
    }
    return handOut(node);
}

namespace {

// Keeps nothing: for the walk that only collects paths.
struct NoHolders {
    void push_back(const SymbolTreeNode*) {}
};

}  // namespace

template <typename Holders>
void SymbolTreeNode::collectValuedPathsBelow(const SymbolTreeNode* top,
                                             std::vector<TopoPathPtr>& out, Holders& holders) {
    std::vector<const SymbolTreeNode*> pending;
    top->forEachMaximalValuedPath(pending,
                                  [&](const TopoPathPtr& path, const SymbolTreeNode* holder) {
                                      out.push_back(path);
                                      holders.push_back(holder);
                                  });
}

void SymbolTreeNode::collectMaximalValuedPaths(std::vector<TopoPathPtr>& out) const {
    NoHolders none;
    collectValuedPathsBelow(this, out, none);
}

void SymbolTreeNode::collectMaximalValuedPaths(std::vector<TopoPathPtr>& out,
                                               std::vector<const SymbolTreeNode*>& holders) const {
    collectValuedPathsBelow(this, out, holders);
}

void SymbolTreeNode::collectMaximalValuedPathsForMemberAccess(const MemberAccess& access,
                                                              std::vector<TopoPathPtr>& out,
                                                              uint64_t startIndex) const {
    if (!access.isFlat()) {
        return;
    }
    std::vector<std::string> names;
    access.flattenInto(names);
    std::vector<const SymbolTreeNode*> reached;
    followNames(names, startIndex, reached);
    if (startIndex < names.size() && reached.size() != names.size() - startIndex) {
        return;
    }
    (reached.empty() ? this : reached.back())->collectMaximalValuedPaths(out);
}

void SymbolTreeNode::followNames(const std::vector<std::string>& names, size_t begin,
                                 std::vector<const SymbolTreeNode*>& reached) const {
    const SymbolTreeNode* node = this;
    for (size_t i = begin; i < names.size(); ++i) {
        if (names[i] != "this") {
            node = node->childNamed(names[i]);
            if (!node) {
                return;
            }
        }
        reached.push_back(node);
    }
}

// ---------------------------------------------------------------------------------------------
// Missing values and empty types

namespace {

// One node of a walk over a subtree, children in order.
struct WalkFrame {
    const SymbolTreeNode* node;
    size_t nextChild = 0;
};

// What a walk over a subtree asks of each node's declared type: nodes of one member of a model
// share its declaring assignment (every link of a robot its `mass`), so the answers are kept
// for the assignments met last, in a fixed table that a walk over a large tree does not grow.
// The answers depend on the models alone.
class DeclaredTypes {
public:
    struct Facts {
        const VarAssignment* assignment = nullptr;
        const ModelDeclaration* model = nullptr;
        bool empty = false;
        // Whether a subtree of the model may hold a variable typed with an empty model; -1 until
        // asked.
        int8_t holdsEmpty = -1;
    };
    explicit DeclaredTypes(std::unordered_map<const ModelDeclaration*, bool>& emptiness)
        : m_emptiness(emptiness), m_facts(kSlots) {}

    Facts& of(const VarAssignment& assignment) {
        const auto where = uint64_t(reinterpret_cast<uintptr_t>(&assignment));
        Facts& facts = m_facts[(where * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
        if (facts.assignment != &assignment) {
            facts = Facts{};
            facts.assignment = &assignment;
            const TypePtr type = assignment.getType();
            if (type && type->isModelDeclaration()) {
                facts.model = static_cast<const ModelDeclaration*>(type.get());
                facts.empty = facts.model->isEmpty(m_emptiness);
            }
        }
        return facts;
    }

private:
    static constexpr unsigned kSlotBits = 8;
    static constexpr size_t kSlots = size_t(1) << kSlotBits;
    std::unordered_map<const ModelDeclaration*, bool>& m_emptiness;
    std::vector<Facts> m_facts;
};

// The working path extended by the declaring assignment of every node the walk stands in. Built
// only where a path is reported or kept: most nodes need none.
TopoPathPtr pathOfWalk(const TopoPathPtr& workingPath, const std::vector<WalkFrame>& frames) {
    auto path = TopologicalPath::copy(workingPath);
    for (const auto& frame : frames) {
        if (auto assignment = frame.node->getAssignment()) path->appendNode(assignment);
    }
    return path;
}

}  // namespace

void SymbolTreeNode::invalidatePathsAndReportErrors(const TopoPathPtr& workingPath) const {
    const auto reporter = this->reporter();
    std::vector<WalkFrame> frames{WalkFrame{this}};
    // Whether each model met is empty, decided once for the whole walk.
    std::unordered_map<const ModelDeclaration*, bool> emptiness;
    DeclaredTypes declared(emptiness);
    // A node with a value, or typed with an empty model, is left out with its subtree.
    auto entered = [&](const SymbolTreeNode* node) {
        if (!node->m_assignment) return true;
        if (node->m_path) return false;
        if (declared.of(*node->m_assignment).empty) return false;
        node->ensureShaped();
        return true;
    };
    if (!entered(this)) return;
    while (!frames.empty()) {
        WalkFrame& frame = frames.back();
        const SymbolTreeNode* node = frame.node;
        if (frame.nextChild == 0 && node->m_assignment && node->m_children.empty()) {
            auto path = pathOfWalk(workingPath, frames);
            const auto& elements = path->getPath();
            Token at = Token::None();
            if (elements.size() >= 2) {
                at = elements[1].getNameToken();
            } else {
                auto thisPath = path->calculateThisPath();
                if (!thisPath->getPath().empty()) {
                    at = thisPath->getPath().back().getNameToken();
                }
            }
            ModelDeclPtr owner = node->m_assignment->getOwningModel();
            const std::string sourceId = owner ? owner->getSourceIdOrDefault() : "";
            // The path's text is made only for an error that is listed.
            if (reporter && reporter->listsCountedErrorsOf(sourceId)) {
                reporter->reportCountedError(MissingAssignmentError::create(
                    at.line, at.column, sourceId, path->toSymbolString()));
            }
        }
        if (frame.nextChild < node->m_children.size()) {
            const SymbolTreeNode* child = node->m_children[frame.nextChild++].node;
            if (entered(child)) frames.push_back(WalkFrame{child});
            continue;
        }
        frames.pop_back();
    }
}

void SymbolTreeNode::collectEmptyPaths(std::vector<TopoPathPtr>& out,
                                       const TopoPathPtr& workingPath) const {
    std::vector<WalkFrame> frames{WalkFrame{this}};
    // Whether each model met is empty, decided once for the whole walk.
    std::unordered_map<const ModelDeclaration*, bool> emptiness;
    DeclaredTypes declared(emptiness);
    auto tree = this->tree();
    ensureShaped();
    while (!frames.empty()) {
        WalkFrame& frame = frames.back();
        const SymbolTreeNode* node = frame.node;
        if (frame.nextChild == 0 && node->m_assignment) {
            DeclaredTypes::Facts& type = declared.of(*node->m_assignment);
            if (type.empty) out.push_back(pathOfWalk(workingPath, frames));
            // A subtree that waits is grown only when it may hold what is listed here.
            if (node->waitsForShape()) {
                if (tree && type.model && type.holdsEmpty < 0) {
                    type.holdsEmpty = tree->mayHoldEmpty(*type.model, emptiness) ? 1 : 0;
                }
                if (!tree || !type.model || type.holdsEmpty == 1) node->ensureShaped();
            }
        }
        if (frame.nextChild < node->m_children.size()) {
            frames.push_back(WalkFrame{node->m_children[frame.nextChild++].node});
            continue;
        }
        frames.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------
// SymbolTree

SymbolTree::SymbolTree(std::shared_ptr<ErrorReporter> reporter) : m_reporter(std::move(reporter)) {}

SymbolTree::~SymbolTree() = default;

namespace {

// More models than this behind one type: its subtree is large, and a model tree thousands of
// levels deep must not cost a long list per level.
constexpr size_t kReachBound = 64;
// Subtrees of fewer nodes are grown at once.
constexpr size_t kWaitingNodes = 12;
constexpr size_t kCountedNodes = size_t(1) << 30;

const ModelDeclaration* memberModel(const Node* member) {
    if (!member || !member->isVarAssignment()) return nullptr;
    const TypePtr type = static_cast<const VarAssignment&>(*member).getType();
    return type && type->isModelDeclaration() ? static_cast<const ModelDeclaration*>(type.get())
                                              : nullptr;
}

}  // namespace

const SymbolTree::Reach& SymbolTree::reachOf(const ModelDeclaration& model) const {
    if (auto known = m_reach.find(&model); known != m_reach.end()) return known->second;
    // A depth-first walk over the models not decided yet, each decided when it is left: its
    // reach is itself and the reaches of the models it names. A model met again while it is
    // being decided closes a cycle, which every model on the walk's stack reaches.
    struct Frame {
        const ModelDeclaration* model;
        Reach* reach;
        size_t nextMember;
        bool baseDone;
        bool cyclic;
    };
    std::vector<Frame> frames;
    auto enter = [&](const ModelDeclaration* entered) {
        Reach& reach = m_reach[entered];
        reach.deciding = true;
        frames.push_back(Frame{entered, &reach, 0, false, false});
    };
    // The models a body names, each once per naming: member types, then the base.
    auto forNamed = [](const ModelDeclaration& named, auto&& visit) {
        for (const auto& member : named.getMembers()) {
            if (const ModelDeclaration* type = memberModel(member.get())) visit(type);
        }
        if (const ModelDeclaration* base = named.getExtends().get()) visit(base);
    };
    enter(&model);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const ModelDeclaration* next = nullptr;
        const auto& members = frame.model->getMembers();
        while (!next && frame.nextMember < members.size()) {
            next = memberModel(members[frame.nextMember++].get());
        }
        if (!next && !frame.baseDone) {
            frame.baseDone = true;
            next = frame.model->getExtends().get();
        }
        if (next) {
            auto known = m_reach.find(next);
            if (known == m_reach.end()) {
                enter(next);  // `frame` is not used after this
            } else if (known->second.deciding) {
                for (Frame& below : frames) below.cyclic = true;
            }
            continue;
        }
        Reach& reach = *frame.reach;
        reach.deciding = false;
        reach.mayWait = !frame.cyclic;
        // Most models that cannot wait name one that cannot: that is decided before any list.
        if (reach.mayWait) {
            forNamed(*frame.model, [&](const ModelDeclaration* named) {
                if (!m_reach.at(named).mayWait) reach.mayWait = false;
            });
        }
        if (!reach.mayWait) {
            frames.pop_back();
            continue;
        }
        reach.models.push_back(frame.model);
        size_t nodes = 0;
        forNamed(*frame.model, [&](const ModelDeclaration* named) {
            const Reach& below = m_reach.at(named);
            if (!reach.mayWait) return;
            nodes = std::min(nodes + below.nodes, kCountedNodes);
            for (const ModelDeclaration* reached : below.models) {
                if (std::find(reach.models.begin(), reach.models.end(), reached) ==
                    reach.models.end()) {
                    reach.models.push_back(reached);
                }
            }
            if (reach.models.size() > kReachBound) reach.mayWait = false;
        });
        if (reach.mayWait) {
            for (const auto& member : frame.model->getMembers()) {
                if (member && member->isVarAssignment() &&
                    static_cast<const VarAssignment&>(*member).isFormerVarDeclaration()) {
                    nodes = std::min(nodes + 1, kCountedNodes);
                }
            }
            reach.nodes = nodes;
        } else {
            reach.models = {};
        }
        frames.pop_back();
    }
    return m_reach.at(&model);
}

bool SymbolTree::mayWait(const ModelDeclaration& type) const {
    const Reach& reach = reachOf(type);
    return reach.mayWait && reach.nodes >= kWaitingNodes;
}

bool SymbolTree::mayHoldEmpty(const ModelDeclaration& type,
                              std::unordered_map<const ModelDeclaration*, bool>& emptiness) const {
    const Reach& reach = reachOf(type);
    if (!reach.mayWait) return true;
    return std::any_of(reach.models.begin(), reach.models.end(),
                       [&](const ModelDeclaration* model) { return model->isEmpty(emptiness); });
}

std::shared_ptr<SymbolTree> SymbolTree::fromRootNodes(const std::vector<NodePtr>& roots,
                                                      std::shared_ptr<ErrorReporter> reporter) {
    auto tree = std::make_shared<SymbolTree>(std::move(reporter));
    ParseArena paths;
    tree->m_pathArena = &paths;
    tree->m_building = true;
    for (const auto& root : roots) {
        if (!root) {
            continue;
        }
        auto node = SymbolTreeNode::create(tree, tree->m_reporter);
        // A root handed over twice keeps its first node; the second is grown (and reports
        // again) but dropped.
        if (tree->m_rootIndex.emplace(root.get(), tree->m_roots.size()).second) {
            tree->m_roots.emplace_back(root, node);
        }
        GrowthStack growthStack;
        auto rootPath = TopologicalPath::fromNode(root);
        if (rootPath->getPath().size() == 1 && root->isVarAssignment()) {
            // A document-level assignment: nothing to walk.
            node->grow(rootPath, nullptr, growthStack, true);
            node->grow(rootPath, nullptr, growthStack, false);
            continue;
        }
        std::vector<SymbolTreeNode::BodyVisit> visits;
        node->growWalk(rootPath, nullptr, growthStack, true, &visits);
        node->growValues(rootPath, visits);
    }
    tree->m_pathArena = nullptr;
    tree->m_building = false;
    // The lists of bodies served the second pass only. A subtree grown keeps nothing of its
    // waiting; one still waiting lies below a value given as a whole and is grown when read.
    for (SymbolTreeNode* node : tree->m_waiting) {
        SymbolTreeNode::Rare& extra = *node->m_rare.load(std::memory_order_acquire);
        SymbolTreeNode::Shaping* shaping = extra.shaping.load(std::memory_order_acquire);
        if (shaping->state.load(std::memory_order_acquire) == SymbolTreeNode::Shaping::Grown) {
            extra.shaping.store(nullptr, std::memory_order_release);
            delete shaping;
        }
    }
    tree->m_waiting = {};
    tree->m_shapeTemplates.clear();
    return tree;
}

SymbolTreeNodePtr SymbolTree::findRoot(const NodePtr& node) const {
    auto found = m_rootIndex.find(node.get());
    return found == m_rootIndex.end() ? nullptr : m_roots[found->second].second;
}

std::vector<NodePtr> SymbolTree::getRootNodes() const {
    std::vector<NodePtr> nodes;
    nodes.reserve(m_roots.size());
    for (const auto& root : m_roots) {
        nodes.push_back(root.first);
    }
    return nodes;
}

SymbolTreeNodePtr SymbolTree::rootOf(const TopoPathPtr& path) const {
    if (!path || path->size() == 0) {
        return nullptr;
    }
    return findRoot(path->elements().front().getNode());
}

std::vector<TopoPathPtr> SymbolTree::lookupMaximalValuedPaths() const {
    std::vector<TopoPathPtr> out;
    for (const auto& root : m_roots) {
        root.second->collectMaximalValuedPaths(out);
    }
    return out;
}

std::vector<TopoPathPtr> SymbolTree::lookupMaximalValuedPaths(
    std::vector<const SymbolTreeNode*>& holders) const {
    std::vector<TopoPathPtr> out;
    for (const auto& root : m_roots) {
        root.second->collectMaximalValuedPaths(out, holders);
    }
    return out;
}

std::vector<TopoPathPtr> SymbolTree::lookupMaximalValuedPathsFromPath(
    const TopoPathPtr& path) const {
    std::vector<TopoPathPtr> out;
    if (auto root = rootOf(path)) {
        if (auto node = root->followPath(path, 0)) {
            node->collectMaximalValuedPaths(out);
        }
    }
    return out;
}

std::vector<TopoPathPtr> SymbolTree::lookupMaximalValuedPathsFromFromIdentifier(
    const TopoPathPtr& path, const Token& identifier) const {
    std::vector<TopoPathPtr> out;
    if (const SymbolTreeNode* child = findNamedFrom(path, identifier.lexeme)) {
        child->collectMaximalValuedPaths(out);
    }
    return out;
}

const SymbolTreeNode* SymbolTree::findNamedFrom(const TopoPathPtr& path,
                                                std::string_view name) const {
    const SymbolTreeNodePtr node = followPath(path);
    return node ? node->childNamed(name) : nullptr;
}

std::vector<TopoPathPtr> SymbolTree::lookupMaximalValuedPathsFromMemberAccess(
    const TopoPathPtr& path, const MemberAccess& access, uint64_t startIndex) const {
    std::vector<TopoPathPtr> out;
    if (auto root = rootOf(path)) {
        if (auto node = root->followPath(path, 0)) {
            node->collectMaximalValuedPathsForMemberAccess(access, out, startIndex);
        }
    }
    return out;
}

TypePtr SymbolTree::lookupTypeFromPath(const TopoPathPtr& path) const {
    return lookupTypeFromPathUntil(path, 0);
}

TypePtr SymbolTree::lookupTypeFromPathUntil(const TopoPathPtr& path, uint64_t count) const {
    auto root = rootOf(path);
    if (!root) {
        return nullptr;
    }
    if (path->size() == 1) {
        return path->getType();
    }
    auto node = root->followPath(path, count);
    return node && node->getAssignment() ? node->getAssignment()->getType() : nullptr;
}

TypePtr SymbolTree::lookupTypeFromIdentifier(const TopoPathPtr& path,
                                             const Token& identifier) const {
    auto node = followPath(path);
    auto child = node ? node->childNamed(identifier.lexeme) : nullptr;
    return child && child->getAssignment() ? child->getAssignment()->getType() : nullptr;
}

TypePtr SymbolTree::lookupTypeFromMemberAccess(const TopoPathPtr& path, const MemberAccess& access,
                                               uint64_t startIndex) const {
    auto node = followPath(path);
    auto reached = node ? node->followMemberAccess(access, startIndex) : nullptr;
    return reached && reached->getAssignment() ? reached->getAssignment()->getType() : nullptr;
}

SymbolTreeNodePtr SymbolTree::followPath(const TopoPathPtr& path) const {
    auto root = rootOf(path);
    return root ? root->followPath(path, 0) : nullptr;
}

SymbolTreeNodePtr SymbolTree::followPath(const TopoPathPtr& path, size_t length) const {
    auto root = length == 0 ? nullptr : rootOf(path);
    const SymbolTreeNode* node = root ? root->followElements(path->elements(), length) : nullptr;
    return node ? SymbolTreeNode::handOut(node) : nullptr;
}

const SymbolTreeNode* SymbolTree::findNamedFrom(const TopoPathPtr& path, size_t length,
                                                std::string_view name) const {
    auto root = length == 0 ? nullptr : rootOf(path);
    const SymbolTreeNode* node = root ? root->followElements(path->elements(), length) : nullptr;
    return node ? node->childNamed(name) : nullptr;
}

void SymbolTree::invalidatePathsAndReportErrors() const {
    for (const auto& root : m_roots) {
        root.second->invalidatePathsAndReportErrors(TopologicalPath::fromNode(root.first));
    }
}

std::vector<TopoPathPtr> SymbolTree::lookupEmptyTypes() const {
    std::vector<TopoPathPtr> out;
    for (const auto& root : m_roots) {
        root.second->collectEmptyPaths(out, TopologicalPath::fromNode(root.first));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The analysis context keeps the tree of the picked model.

namespace Analysis {

void AnalysisContext::initSymbolTree(const std::vector<NodePtr>& roots) {
    m_symbolTree = SymbolTree::fromRootNodes(roots, m_errorReporter);
}

}  // namespace Analysis

}  // namespace Mivra
