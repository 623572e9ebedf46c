#pragma once
// A value path: one place in the object tree of a model, named by the chain of syntax nodes
// that lead to it (the root declaration, the assignments whose target segments name the
// variables passed, the model declarations entered on the way). The symbol tree, the
// dependency sort, expression typing and the evaluator all speak in these paths.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivra/Node.h"

namespace Mivra {

class ParseArena;

// One step of a path: a syntax node, and for a variable its name and its position among the
// target segments of its assignment.
class PathNode {
public:
    PathNode(NodePtr node, std::string symbol, uint64_t index);
    PathNode(const PathNode& other);
    PathNode(PathNode&& other) noexcept;
    PathNode& operator=(const PathNode& other);
    PathNode& operator=(PathNode&& other) noexcept;
    ~PathNode();

    // An element whose symbol is the node's own text (the tagged word that m_symbol holds).
    // The tag is complete only where paths are made, so nothing else can call this.
    struct FromNode;
    PathNode(FromNode, NodePtr node, uintptr_t symbol);

    // Appends the elements a node stands for (one per target segment of an assignment, one for
    // a model or a variable declaration, none otherwise); returns how many are symbols.
    static uint64_t createInto(const NodePtr& node, std::vector<PathNode>& target);

    NodePtr getNode() const { return m_node; }
    // The readers below hand out what the element's node holds, without copying a shared
    // pointer: for walks over many paths. An element without one reads an empty pointer.
    const NodePtr& nodeRef() const { return m_node; }
    const std::string& getSymbol() const;
    // The same text without asking the node for its token list: for walks over many paths.
    std::string_view getSymbolView() const;
    uint64_t getIndex() const {
        if (isSegment()) return m_symbol >> kIndexShift;
        return ownsSymbol() ? owned()->index : 0;
    }
    bool isSymbol() const { return !isModel(); }
    bool isModel() const { return (m_symbol & kModelBit) != 0; }
    bool isConstModel() const;
    bool isValid() const;

    // A model's namespaced name, otherwise the variable name.
    std::string toString() const;
    ExprPtr getValue() const;
    const ExprPtr& valueRef() const;
    TypePtr getType() const;
    DocPtr getOwningDocument() const;
    const DocPtr& owningDocumentRef() const;
    // "<null>" when the node has no owning document.
    std::string getSourceId() const;
    Token getNameToken() const;

    // The very same element: the same node, and the same segment of it or the same name held.
    // Two such elements lead a walk the same way; a name owned twice compares unequal here.
    bool isSameElement(const PathNode& other) const {
        return m_node.get() == other.m_node.get() && m_symbol == other.m_symbol;
    }

    // Model elements are equal only for the very same declaration; others by their symbol.
    bool operator==(const PathNode& other) const;
    bool operator!=(const PathNode& other) const { return !(*this == other); }

private:
    friend class TopologicalPath;
    // Hands the elements a node stands for to `emit` as constructor arguments, as createInto
    // appends them; returns how many are symbols.
    template <typename Emit>
    static uint64_t emitElements(const NodePtr& node, Emit&& emit);

    // A name the node does not hold, with its position.
    struct Owned {
        std::string text;
        uint64_t index;
    };

    static constexpr uintptr_t kOwnedBit = 1;
    static constexpr uintptr_t kModelBit = 2;
    static constexpr uintptr_t kSegmentBit = 4;
    static constexpr uintptr_t kBits = kOwnedBit | kModelBit | kSegmentBit;
    static constexpr unsigned kIndexShift = 3;

    const Owned* owned() const { return reinterpret_cast<const Owned*>(m_symbol & ~kBits); }
    const std::string* symbolText() const {
        return ownsSymbol() ? &owned()->text
                            : reinterpret_cast<const std::string*>(m_symbol & ~kBits);
    }
    bool isSegment() const { return (m_symbol & kSegmentBit) != 0; }
    bool ownsSymbol() const { return (m_symbol & kOwnedBit) != 0; }
    uintptr_t copiedSymbol() const;
    void release();

    NodePtr m_node;
    // Every path repeats the names of the elements before it, so an element is two words.
    // It names a target segment of its assignment by its index (the third bit set, the index
    // above the three low bits) and reads the name from the node when asked. Any other name
    // is pointed at (position 0), or owned with its position when the node does not hold it
    // (the lowest bit). The second bit says that the node is a model declaration, asked for
    // every element of every walk over a path.
    uintptr_t m_symbol;
};

class TopologicalPath : public std::enable_shared_from_this<TopologicalPath> {
public:
    TopologicalPath() = default;
    ~TopologicalPath();
    TopologicalPath(const TopologicalPath&) = delete;
    TopologicalPath& operator=(const TopologicalPath&) = delete;

    // The elements in order, read where the path keeps them: a leading part that the path may
    // share with others, then the rest.
    class Elements {
    public:
        static constexpr size_t npos = static_cast<size_t>(-1);

        Elements(const PathNode* data, size_t size)
            : m_head(data), m_headSize(size), m_tail(nullptr), m_size(size) {}
        // `headSymbols`: where the symbol elements of the head's block lie, in order (they may
        // go on past the head).
        Elements(const PathNode* head, size_t headSize, const PathNode* tail, size_t tailSize,
                 const std::vector<uint32_t>* headSymbols)
            : m_head(head),
              m_headSize(headSize),
              m_tail(tail),
              m_size(headSize + tailSize),
              m_headSymbols(headSymbols) {}

        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = PathNode;
            using difference_type = std::ptrdiff_t;
            using pointer = const PathNode*;
            using reference = const PathNode&;
            iterator(const Elements* elements, size_t index)
                : m_head(elements->m_head),
                  m_headSize(elements->m_headSize),
                  m_tail(elements->m_tail),
                  m_index(index) {}
            reference operator*() const {
                return m_index < m_headSize ? m_head[m_index] : m_tail[m_index - m_headSize];
            }
            pointer operator->() const { return &**this; }
            iterator& operator++() {
                ++m_index;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++m_index;
                return before;
            }
            iterator operator+(size_t count) const {
                iterator moved = *this;
                moved.m_index += count;
                return moved;
            }
            bool operator==(const iterator& other) const { return m_index == other.m_index; }
            bool operator!=(const iterator& other) const { return m_index != other.m_index; }

        private:
            const PathNode* m_head;
            size_t m_headSize;
            const PathNode* m_tail;
            size_t m_index;
        };

        iterator begin() const { return iterator(this, 0); }
        iterator end() const { return iterator(this, m_size); }
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        const PathNode& operator[](size_t i) const {
            return i < m_headSize ? m_head[i] : m_tail[i - m_headSize];
        }
        const PathNode& front() const { return (*this)[0]; }
        const PathNode& back() const { return (*this)[m_size - 1]; }
        // How many leading elements this and `other` read from one shared block: those are the
        // very same elements, known without comparing them one by one.
        size_t sharedLeadingWith(const Elements& other) const {
            if (!m_tail || !other.m_tail || m_head != other.m_head) return 0;
            return m_headSize < other.m_headSize ? m_headSize : other.m_headSize;
        }
        // The place of the last symbol element before `end`; npos when there is none. A long
        // run of models (a line of bases) in a shared leading part is jumped, not walked.
        size_t previousSymbol(size_t end) const;
        // The place of the first symbol element at or after `from`; npos when there is none.
        size_t nextSymbol(size_t from) const;

    private:
        const PathNode* m_head;
        size_t m_headSize;
        const PathNode* m_tail;
        size_t m_size;
        const std::vector<uint32_t>* m_headSymbols = nullptr;
    };

    static TopoPathPtr fromEmpty();
    static TopoPathPtr fromNode(const NodePtr& node);
    static TopoPathPtr fromNodes(const std::vector<NodePtr>& nodes);
    static TopoPathPtr fromAppend(const TopoPathPtr& path, const NodePtr& node);
    // The first `count` elements; every element when count is 0.
    static TopoPathPtr copy(const TopoPathPtr& path, uint64_t count = 0);
    // The first `count` elements; none when count is 0.
    static TopoPathPtr copyUntil(const TopoPathPtr& path, uint64_t count);
    // The longest prefix shared by every path, taken from the first path iterated. The set
    // must not be empty and its paths must not be empty.
    static TopoPathPtr commonPrefix(const std::unordered_set<TopoPathPtr>& paths);
    static TopoPathPtr commonPrefix(const std::vector<TopoPathPtr>& paths);

    void appendNode(const NodePtr& node);
    // Removes the trailing elements of the last element's node: undoes one appendNode.
    void pop();
    // Keeps the first `length` elements.
    void truncate(uint64_t length);

    // A path made in the symbol tree's arena keeps its elements there; the vector is made for
    // the first caller that asks and kept. Walks over many paths read elements() instead.
    const std::vector<PathNode>& getPath() const {
        return m_arenaElements ? materialised() : m_path;
    }
    Elements elements() const {
        if (!m_arenaElements) return Elements(m_path.data(), m_path.size());
        if (!m_sharesPrefix) return Elements(m_arenaElements, m_arenaSize);
        const PrefixHeader& prefix = prefixHeader();
        return Elements(prefix.owner->data, prefix.size, m_arenaElements, m_arenaSize,
                        &prefix.owner->symbols);
    }
    size_t size() const {
        if (!m_arenaElements) return m_path.size();
        return m_arenaSize + (m_sharesPrefix ? prefixHeader().size : 0);
    }
    ExprPtr getValue() const;
    // The last element's value, without copying the pointer.
    const ExprPtr& valueRef() const;
    TypePtr getType() const;
    std::string getRoot() const;
    uint64_t symbolCount() const { return m_symbolCount; }
    uint64_t getSymbolCount() const { return m_symbolCount; }
    // The text of the k-th symbol element; empty when there are not that many.
    std::string symbolAt(uint64_t k) const;
    bool isDefault() const;
    bool isEmpty() const;
    // Whether the last element's node already occurs earlier on the path.
    bool detectLoop() const;
    // The path of the object in whose body the last element's assignment is written.
    TopoPathPtr calculateThisPath() const;
    // How many leading elements of this path make that path.
    size_t thisPathLength() const;
    // The type of that path (its last element's), without copying the path.
    TypePtr calculateThisType() const;
    std::string toString() const;
    // The root model's name and the variable names, leaving out models entered on the way.
    std::string toSymbolString() const;

    // Dependency bookkeeping for the sort: the paths that read this one. Held without
    // ownership, so that a dependency cycle is no cycle of ownership; the sorted list of the
    // model keeps every path alive.
    void addEdge(const TopoPathPtr& path);
    // The readers in the order they were added; readers that no longer exist are left out.
    std::vector<TopoPathPtr> getEdges() const;
    int64_t getDegree() const { return m_degree; }
    void updateDegree(int64_t delta) { m_degree += static_cast<int32_t>(delta); }
    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }

    static bool compare(const TopoPathPtr& a, const TopoPathPtr& b);
    static bool compareSymbols(const TopoPathPtr& a, const TopoPathPtr& b);
    // Whether this path's variables are a leading part of other's, from the same root.
    bool compareSymbols(const TopoPathPtr& other) const;

private:
    static TopoPathPtr fromElements(Elements source, uint64_t count);
    std::vector<const PathNode*> symbolElements() const;

    struct Edge {
        TopologicalPath* key;  // the reader's address as added
        std::weak_ptr<TopologicalPath> path;
    };
    // The readers in one block, made at the first: most paths have none.
    struct EdgeList;
    struct EdgeListDeleter {
        void operator()(EdgeList* list) const;
    };
    struct EdgeRange {
        const Edge* first;
        const Edge* last;
        const Edge* begin() const { return first; }
        const Edge* end() const { return last; }
    };
    EdgeRange edgeList() const;
    friend class TopologicalSort;
    friend class SymbolTreeNode;
    // fromAppend, the path itself taken from the arena: the valued paths of a symbol tree are
    // made by the ten thousand and go together.
    static TopoPathPtr fromAppendIn(ParseArena& arena, const TopoPathPtr& path,
                                    const NodePtr& node);
    // This empty path becomes `path` with the node's elements appended.
    void extend(const TopologicalPath& path, const NodePtr& node);
    const std::vector<PathNode>& materialised() const;

    // Elements in the arena that the valued paths made from one working path share as their
    // leading part: in a chain of thousands of bases, every inherited member's path repeats the
    // models passed on the way, and a copy for each would take room quadratic in the chain.
    // The block holds what consecutive valued paths had in common, and only grows while the
    // walk keeps that much: no path that shares it reads past its size. Short paths (most of a
    // robot's) are copied: sharing would save them nothing.
    struct Shared {
        Shared() = default;
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        ~Shared();
        PathNode* data = nullptr;
        uint32_t size = 0;
        uint32_t capacity = 0;
        // The places of the symbol elements in data, in order: the few variables along a long
        // line of bases are found without walking its models.
        std::vector<uint32_t> symbols;
    };
    // A path that shares its leading elements keeps this just before its own ones, in the
    // arena, so that the paths that copy theirs carry no room for it.
    struct PrefixHeader {
        std::shared_ptr<Shared> owner;
        uint32_t size;
    };
    static_assert(sizeof(PrefixHeader) % alignof(PathNode) == 0,
                  "a path's own elements follow the header directly");
    const PrefixHeader& prefixHeader() const {
        return *reinterpret_cast<const PrefixHeader*>(
            reinterpret_cast<const char*>(m_arenaElements) - sizeof(PrefixHeader));
    }
    // The block a working path's elements were last shared in, how many leading elements the
    // path has kept unchanged since its last valued path was made, how many of the block's
    // leading elements are still the path's own, and how far behind what it kept the block is
    // filled (see shareElements). To settle that lag: the path's length when its last valued
    // path was made, the most it had and what it kept when it last went back, what the lag has
    // cost since it was last needed whole (before and since the path last went back), and the
    // most that the bodies left since then needed.
    struct Sharing {
        std::shared_ptr<Shared> block;
        uint32_t kept = 0;
        uint32_t valid = 0;
        uint32_t lag = 0;
        uint32_t last = 0;
        uint32_t high = 0;
        uint32_t returnedTo = 0;
        uint64_t spent = 0;
        uint64_t pending = 0;
        uint32_t lesser = 0;
    };
    // The block holding this heap path's leading elements that a new valued path shares, and
    // in `length` how many; empty (length 0) when none are shared yet.
    std::shared_ptr<Shared> shareElements(ParseArena& arena, size_t& length);
    // After an edit that kept the first `length` elements.
    void keptLeading(size_t length) {
        if (m_sharing && m_sharing->kept > length) m_sharing->kept = static_cast<uint32_t>(length);
    }
    // Before an edit: the elements move from the arena into m_path.
    void ownElements();

    // The elements of a path made on the heap; for one made in the arena, the copy that
    // getPath() makes when first asked.
    mutable std::vector<PathNode> m_path;
    // The elements of a path made in the arena, which the arena's memory holds: the valued
    // paths of a symbol tree are made by the ten thousand and are rarely edited.
    PathNode* m_arenaElements = nullptr;
    // Made for a working path once valued paths share its elements.
    std::unique_ptr<Sharing> m_sharing;
    std::unique_ptr<EdgeList, EdgeListDeleter> m_edges;
    // Counts held in 32 bits: no path comes near that many elements, readers or places.
    uint32_t m_symbolCount = 0;
    int32_t m_degree = 0;
    // The path's place in the list being sorted; meaningful only while the sort runs.
    uint32_t m_sortSlot = 0;
    uint32_t m_arenaSize = 0;
    bool m_valid = true;
    // Whether a PrefixHeader stands before m_arenaElements.
    bool m_sharesPrefix = false;
    mutable std::atomic<bool> m_materialised{false};
};

}  // namespace Mivra
