#include "mivra/TopologicalPath.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <utility>

#include "mivra/Document.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"
#include "mivra/ParseMemory.h"

namespace Mivra {

// ---------------------------------------------------------------------------------------------
// PathNode

struct PathNode::FromNode {};

namespace {

const std::string kNoSymbol;

static_assert(alignof(std::string) >= 8, "three low bits of a name's address are free");
static_assert(sizeof(void*) == 8, "an element's word holds a position above its three bits");

uintptr_t borrowed(const std::string* text) { return reinterpret_cast<uintptr_t>(text); }

uintptr_t modelBit(const NodePtr& node, uintptr_t bit) {
    return node && node->isModelDeclaration() ? bit : 0;
}

const VarAssignment& assignmentOf(const NodePtr& node) {
    return static_cast<const VarAssignment&>(*node);
}

// What the reference readers hand out for an element without a value or a document.
const ExprPtr kNoValue;
const DocPtr kNoDocument;

}  // namespace

PathNode::PathNode(NodePtr node, std::string symbol, uint64_t index)
    : m_node(std::move(node)), m_symbol(0) {
    if (m_node && m_node->isVarAssignment()) {
        const auto& assignment = assignmentOf(m_node);
        if (index < assignment.getTargetSegmentCount() &&
            assignment.getTargetSegmentLexeme(index) == symbol) {
            m_symbol = (uintptr_t(index) << kIndexShift) | kSegmentBit;
            return;
        }
    } else if (symbol.empty() && index == 0) {
        m_symbol = borrowed(&kNoSymbol) | modelBit(m_node, kModelBit);
        return;
    }
    m_symbol = reinterpret_cast<uintptr_t>(new Owned{std::move(symbol), index}) | kOwnedBit |
               modelBit(m_node, kModelBit);
}

PathNode::PathNode(FromNode, NodePtr node, uintptr_t symbol)
    : m_node(std::move(node)), m_symbol(symbol) {
    m_symbol |= modelBit(m_node, kModelBit);
}

const std::string& PathNode::getSymbol() const {
    if (isSegment()) {
        // Asks the node for its token list: built once per node, also across threads.
        return assignmentOf(m_node).getTargetSegments()[getIndex()].lexeme;
    }
    return *symbolText();
}

std::string_view PathNode::getSymbolView() const {
    if (isSegment()) {
        return assignmentOf(m_node).getTargetSegmentLexeme(getIndex());
    }
    return *symbolText();
}

uintptr_t PathNode::copiedSymbol() const {
    if (!ownsSymbol()) return m_symbol;
    return reinterpret_cast<uintptr_t>(new Owned(*owned())) | (m_symbol & kBits);
}

PathNode::PathNode(const PathNode& other)
    : m_node(other.m_node), m_symbol(other.copiedSymbol()) {}

PathNode::PathNode(PathNode&& other) noexcept
    : m_node(std::move(other.m_node)), m_symbol(other.m_symbol) {
    other.m_symbol = borrowed(&kNoSymbol);
}

PathNode& PathNode::operator=(const PathNode& other) {
    if (this != &other) {
        const uintptr_t copied = other.copiedSymbol();
        release();
        m_node = other.m_node;
        m_symbol = copied;
    }
    return *this;
}

PathNode& PathNode::operator=(PathNode&& other) noexcept {
    if (this != &other) {
        release();
        m_node = std::move(other.m_node);
        m_symbol = other.m_symbol;
        other.m_symbol = borrowed(&kNoSymbol);
    }
    return *this;
}

PathNode::~PathNode() {
    if (ownsSymbol()) delete owned();
}

void PathNode::release() {
    if (ownsSymbol()) delete owned();
    m_symbol = borrowed(&kNoSymbol);
}

template <typename Emit>
uint64_t PathNode::emitElements(const NodePtr& node, Emit&& emit) {
    if (!node) {
        return 0;
    }
    if (node->isVarAssignment()) {
        const size_t count = assignmentOf(node).getTargetSegmentCount();
        for (size_t i = 0; i < count; ++i) {
            emit(FromNode{}, node, (uintptr_t(i) << kIndexShift) | kSegmentBit);
        }
        return count;
    }
    if (node->isModelDeclaration()) {
        emit(FromNode{}, node, borrowed(&kNoSymbol));
        return 0;
    }
    if (node->isVarDeclaration()) {
        emit(node, node->asVarDeclaration()->getName(), uint64_t(0));
        return 1;
    }
    return 0;
}

uint64_t PathNode::createInto(const NodePtr& node, std::vector<PathNode>& target) {
    return emitElements(node, [&](auto&&... args) {
        target.emplace_back(std::forward<decltype(args)>(args)...);
    });
}


bool PathNode::isConstModel() const {
    return isModel() && static_cast<const ModelDeclaration&>(*m_node).isConst();
}

bool PathNode::isValid() const { return m_node && m_node->isValid(); }

std::string PathNode::toString() const {
    if (isModel()) {
        return m_node->asModelDeclaration()->getNameWithNamespace(".");
    }
    return std::string(getSymbolView());
}

// The readers below are asked for every element of every walk: they read the node in place
// instead of taking a shared pointer to it first.

ExprPtr PathNode::getValue() const { return valueRef(); }

const ExprPtr& PathNode::valueRef() const {
    if (m_node && m_node->isVarAssignment()) {
        return assignmentOf(m_node).valueRef();
    }
    return kNoValue;
}

TypePtr PathNode::getType() const {
    if (!m_node) {
        return nullptr;
    }
    if (m_node->isModelDeclaration()) {
        return TypePtr(m_node, static_cast<ModelDeclaration*>(m_node.get()));
    }
    if (m_node->isVarAssignment()) {
        const VarAssignment& assignment = assignmentOf(m_node);
        if (auto type = assignment.getType()) {
            return type;
        }
        // A plain or dotted assignment has no type of its own: its segment's bound type serves.
        const auto& targetTypes = assignment.getTargetTypes();
        const uint64_t index = getIndex();
        if (index < targetTypes.size()) {
            return targetTypes[index];
        }
    }
    return nullptr;
}

DocPtr PathNode::getOwningDocument() const { return owningDocumentRef(); }

const DocPtr& PathNode::owningDocumentRef() const {
    if (!m_node) {
        return kNoDocument;
    }
    if (m_node->isModelDeclaration()) {
        return static_cast<const ModelDeclaration&>(*m_node).owningDocumentRef();
    }
    if (m_node->isVarAssignment()) {
        return assignmentOf(m_node).owningDocumentRef();
    }
    return kNoDocument;
}

std::string PathNode::getSourceId() const {
    auto document = getOwningDocument();
    return document ? document->getSourceId() : std::string("<null>");
}

Token PathNode::getNameToken() const {
    if (m_node) {
        if (m_node->isModelDeclaration()) {
            return m_node->asModelDeclaration()->getNameToken();
        }
        if (m_node->isVarDeclaration()) {
            return m_node->asVarDeclaration()->getNameToken();
        }
        if (m_node->isVarAssignment()) {
            const auto& segments = m_node->asVarAssignment()->getTargetSegments();
            const uint64_t index = getIndex();
            if (index < segments.size()) {
                return segments[index];
            }
        }
    }
    return Token(TokenType::None, std::string(), 0, 0);
}

bool PathNode::operator==(const PathNode& other) const {
    if (isModel() && other.isModel()) {
        return m_node.get() == other.m_node.get();
    }
    return getSymbolView() == other.getSymbolView();
}

// ---------------------------------------------------------------------------------------------
// TopologicalPath: factories

namespace {

// How many elements PathNode::createInto appends for the node.
size_t elementCount(const NodePtr& node) {
    if (!node) return 0;
    if (node->isVarAssignment()) {
        return static_cast<const VarAssignment&>(*node).getTargetSegmentCount();
    }
    return node->isModelDeclaration() || node->isVarDeclaration() ? 1 : 0;
}

}  // namespace

TopoPathPtr TopologicalPath::fromElements(Elements source, uint64_t count) {
    auto result = std::make_shared<TopologicalPath>();
    const size_t n = std::min<uint64_t>(count, source.size());
    result->m_path.assign(source.begin(), source.begin() + n);
    for (const auto& element : result->m_path) {
        if (element.isSymbol()) {
            ++result->m_symbolCount;
        }
    }
    return result;
}

TopoPathPtr TopologicalPath::fromEmpty() { return std::make_shared<TopologicalPath>(); }

TopoPathPtr TopologicalPath::fromNode(const NodePtr& node) {
    auto result = std::make_shared<TopologicalPath>();
    result->appendNode(node);
    return result;
}

TopoPathPtr TopologicalPath::fromNodes(const std::vector<NodePtr>& nodes) {
    auto result = std::make_shared<TopologicalPath>();
    for (const auto& node : nodes) {
        result->appendNode(node);
    }
    return result;
}

TopoPathPtr TopologicalPath::fromAppend(const TopoPathPtr& path, const NodePtr& node) {
    auto result = std::make_shared<TopologicalPath>();
    result->extend(*path, node);
    return result;
}

TopoPathPtr TopologicalPath::fromAppendIn(ParseArena& arena, const TopoPathPtr& path,
                                          const NodePtr& node) {
    auto result = arena.make<TopologicalPath>();
    const Elements source = path->elements();
    // A long working path lends the leading elements it kept since its last valued path as a
    // shared leading part; the rest, and every element of a short path, are copied.
    constexpr size_t kSharedFrom = 16;
    std::shared_ptr<Shared> block;
    size_t sharedLength = 0;
    if (source.size() >= kSharedFrom && !path->m_arenaElements) {
        block = path->shareElements(arena, sharedLength);
        if (sharedLength == 0) block.reset();
    }
    const bool shares = block != nullptr;
    const size_t copied = source.size() - sharedLength;
    const size_t own = copied + elementCount(node);
    result->m_symbolCount = path->m_symbolCount;
    if (!shares && own == 0) {
        return result;
    }
    // The elements go into the arena's memory beside the path: no block of their own.
    const size_t header = shares ? sizeof(PrefixHeader) : 0;
    auto* memory = static_cast<char*>(arena.allocateUncounted(
        header + own * sizeof(PathNode), std::max(alignof(PrefixHeader), alignof(PathNode))));
    auto* elements = reinterpret_cast<PathNode*>(memory + header);
    if (shares) {
        new (memory) PrefixHeader{std::move(block), static_cast<uint32_t>(sharedLength)};
        result->m_sharesPrefix = true;
    }
    std::uninitialized_copy(source.begin() + sharedLength, source.end(), elements);
    // Counted as made, so that the path destroys what it holds should an element throw.
    result->m_arenaElements = elements;
    result->m_arenaSize = static_cast<uint32_t>(copied);
    const uint64_t symbols = PathNode::emitElements(node, [&](auto&&... args) {
        new (elements + result->m_arenaSize) PathNode(std::forward<decltype(args)>(args)...);
        ++result->m_arenaSize;
    });
    result->m_symbolCount += static_cast<uint32_t>(symbols);
    return result;
}

TopologicalPath::Shared::~Shared() { std::destroy_n(data, size); }

size_t TopologicalPath::Elements::previousSymbol(size_t end) const {
    size_t i = std::min(end, m_size);
    for (; i > m_headSize; --i) {
        if (m_tail[i - 1 - m_headSize].isSymbol()) return i - 1;
    }
    if (m_headSymbols) {
        const auto after = std::lower_bound(m_headSymbols->begin(), m_headSymbols->end(), i);
        return after == m_headSymbols->begin() ? npos : *(after - 1);
    }
    for (; i > 0; --i) {
        if (m_head[i - 1].isSymbol()) return i - 1;
    }
    return npos;
}

size_t TopologicalPath::Elements::nextSymbol(size_t from) const {
    if (from < m_headSize) {
        if (m_headSymbols) {
            const auto at = std::lower_bound(m_headSymbols->begin(), m_headSymbols->end(), from);
            if (at != m_headSymbols->end() && *at < m_headSize) return *at;
            from = m_headSize;
        } else {
            for (; from < m_headSize; ++from) {
                if (m_head[from].isSymbol()) return from;
            }
        }
    }
    for (; from < m_size; ++from) {
        if (m_tail[from - m_headSize].isSymbol()) return from;
    }
    return npos;
}

namespace {

// Notes where the symbol elements among `elements` lie, counted from `first`.
void noteSymbols(const PathNode* elements, size_t first, size_t end,
                 std::vector<uint32_t>& symbols) {
    for (size_t i = first; i < end; ++i) {
        if (elements[i].isSymbol()) symbols.push_back(static_cast<uint32_t>(i));
    }
}

}  // namespace

std::shared_ptr<TopologicalPath::Shared> TopologicalPath::shareElements(ParseArena& arena,
                                                                        size_t& length) {
    const size_t size = m_path.size();
    if (!m_sharing) {
        // No valued path was made from this one before: nothing is known to stay, so the first
        // copies its elements and the block starts empty.
        m_sharing = std::make_unique<Sharing>();
        m_sharing->kept = static_cast<uint32_t>(size);
        m_sharing->last = static_cast<uint32_t>(size);
        m_sharing->high = static_cast<uint32_t>(size);
        length = 0;
        return nullptr;
    }
    Sharing& sharing = *m_sharing;
    // The leading elements this path and the one the last valued path was made from have in
    // common: what a walk keeps while it turns into the next body.
    const size_t kept = std::min<size_t>(sharing.kept, size);
    sharing.kept = static_cast<uint32_t>(size);
    if (kept < sharing.last) {
        // The walk went back since the last valued path: it left a body (an object member's,
        // with the members inside it) that reached this far below what it keeps now. Had the
        // block taken in the way into that body, the next body beside it would leave the block
        // behind, and each model of a long chain of bases would copy the whole way into a new
        // block. So the block is filled that far behind what the walk keeps, however deep such
        // bodies go; the paths copy those elements instead.
        const size_t needed = sharing.high - kept + 2;
        if (needed >= sharing.lag) {
            sharing.lag = static_cast<uint32_t>(needed);
            sharing.spent = 0;
            sharing.lesser = 0;
        } else {
            sharing.spent += sharing.pending;
            sharing.lesser = std::max(sharing.lesser, static_cast<uint32_t>(needed));
        }
        sharing.pending = 0;
        sharing.high = static_cast<uint32_t>(size);
        sharing.returnedTo = static_cast<uint32_t>(kept);
    } else {
        sharing.high = std::max(sharing.high, static_cast<uint32_t>(size));
    }
    sharing.last = static_cast<uint32_t>(size);
    // What the lag costs this path. Once the copies it cost since it was last needed whole come
    // to more than a new block would (one deep body beside a long chain of bases, say), the lag
    // falls back to what the bodies left since needed. Inside a body no deeper than the lag,
    // which the lag is for, it is kept several times longer.
    sharing.pending += std::min<size_t>(sharing.lag, kept);
    const bool inside = kept <= size_t(sharing.returnedTo) + sharing.lag;
    if (sharing.spent + sharing.pending > (inside ? 4 * kept : kept)) {
        sharing.lag = sharing.lesser;
        sharing.lesser = 0;
        sharing.spent = 0;
        sharing.pending = 0;
    }
    Shared* shared = sharing.block.get();
    const size_t committed = shared ? shared->size : 0;
    // The block's leading elements that are still this path's: those it shares.
    size_t valid = std::min<size_t>(sharing.valid, kept);
    const size_t wanted = kept > sharing.lag ? kept - sharing.lag : 0;
    if (wanted > valid) {
        if (shared && valid == committed && wanted <= shared->capacity) {
            // Only what no path that shares the block reads is written: past its size.
            std::uninitialized_copy(m_path.begin() + committed, m_path.begin() + wanted,
                                    shared->data + committed);
            noteSymbols(shared->data, committed, wanted, shared->symbols);
            shared->size = static_cast<uint32_t>(wanted);
        } else {
            // A way that keeps growing gets room to grow into; a block that holds other
            // elements past what is still the path's is left to the paths that share it.
            auto made = arena.make<Shared>();
            const size_t capacity = 2 * wanted + 8;
            made->data = static_cast<PathNode*>(
                arena.allocateUncounted(capacity * sizeof(PathNode), alignof(PathNode)));
            std::uninitialized_copy(m_path.begin(), m_path.begin() + wanted, made->data);
            noteSymbols(made->data, 0, wanted, made->symbols);
            made->size = static_cast<uint32_t>(wanted);
            made->capacity = static_cast<uint32_t>(capacity);
            sharing.block = std::move(made);
        }
        valid = wanted;
    }
    sharing.valid = static_cast<uint32_t>(valid);
    length = valid;
    return sharing.block;
}

void TopologicalPath::extend(const TopologicalPath& path, const NodePtr& node) {
    const Elements source = path.elements();
    // Room for the node's elements first, so that appending them copies the path no second time.
    m_path.reserve(source.size() + elementCount(node));
    m_path.assign(source.begin(), source.end());
    m_symbolCount = path.m_symbolCount;
    appendNode(node);
}

TopologicalPath::~TopologicalPath() {
    if (m_arenaElements) std::destroy_n(m_arenaElements, m_arenaSize);
    if (m_sharesPrefix) prefixHeader().~PrefixHeader();
}

const std::vector<PathNode>& TopologicalPath::materialised() const {
    if (!m_materialised.load(std::memory_order_acquire)) {
        // Callers on several threads may ask for the same path at once.
        static std::mutex making;
        std::lock_guard<std::mutex> lock(making);
        if (!m_materialised.load(std::memory_order_relaxed)) {
            const Elements all = elements();
            m_path.assign(all.begin(), all.end());
            m_materialised.store(true, std::memory_order_release);
        }
    }
    return m_path;
}

void TopologicalPath::ownElements() {
    if (!m_arenaElements) {
        return;
    }
    if (!m_materialised.load(std::memory_order_acquire)) {
        m_path.clear();
        m_path.reserve(size());
        // The shared part is copied, the path's own part moved.
        if (m_sharesPrefix) {
            const PrefixHeader& prefix = prefixHeader();
            m_path.assign(prefix.owner->data, prefix.owner->data + prefix.size);
        }
        m_path.insert(m_path.end(), std::make_move_iterator(m_arenaElements),
                      std::make_move_iterator(m_arenaElements + m_arenaSize));
    }
    std::destroy_n(m_arenaElements, m_arenaSize);
    if (m_sharesPrefix) prefixHeader().~PrefixHeader();
    m_sharesPrefix = false;
    m_arenaElements = nullptr;
    m_arenaSize = 0;
    m_materialised.store(false, std::memory_order_release);
}

TopoPathPtr TopologicalPath::copy(const TopoPathPtr& path, uint64_t count) {
    const Elements source = path->elements();
    return fromElements(source, count == 0 ? source.size() : count);
}

TopoPathPtr TopologicalPath::copyUntil(const TopoPathPtr& path, uint64_t count) {
    return fromElements(path->elements(), count);
}

namespace {

template <typename Paths>
TopoPathPtr commonPrefixOf(const Paths& paths) {
    // Callers never pass an empty set; an empty prefix beats reading through an end iterator.
    if (paths.empty()) {
        return TopologicalPath::fromEmpty();
    }
    const TopoPathPtr& first = *paths.begin();
    size_t shortest = first->size();
    for (const auto& path : paths) {
        shortest = std::min(shortest, path->size());
    }
    size_t length = 0;
    for (; length < shortest; ++length) {
        const PathNode& element = first->elements()[length];
        bool allEqual = std::all_of(paths.begin(), paths.end(), [&](const TopoPathPtr& path) {
            return path->elements()[length] == element;
        });
        if (!allEqual) {
            break;
        }
    }
    return TopologicalPath::copyUntil(first, length);
}

}  // namespace

TopoPathPtr TopologicalPath::commonPrefix(const std::unordered_set<TopoPathPtr>& paths) {
    return commonPrefixOf(paths);
}

TopoPathPtr TopologicalPath::commonPrefix(const std::vector<TopoPathPtr>& paths) {
    return commonPrefixOf(paths);
}

// ---------------------------------------------------------------------------------------------
// Edits

void TopologicalPath::appendNode(const NodePtr& node) {
    ownElements();
    m_symbolCount += static_cast<uint32_t>(PathNode::createInto(node, m_path));
}

void TopologicalPath::pop() {
    ownElements();
    if (m_path.empty()) {
        return;
    }
    const Node* last = m_path.back().nodeRef().get();
    while (!m_path.empty() && m_path.back().nodeRef().get() == last) {
        if (m_path.back().isSymbol()) {
            --m_symbolCount;
        }
        m_path.pop_back();
    }
    keptLeading(m_path.size());
}

void TopologicalPath::truncate(uint64_t length) {
    ownElements();
    while (m_path.size() > length) {
        if (m_path.back().isSymbol()) {
            --m_symbolCount;
        }
        m_path.pop_back();
    }
    keptLeading(m_path.size());
}

// ---------------------------------------------------------------------------------------------
// Queries

ExprPtr TopologicalPath::getValue() const { return valueRef(); }

const ExprPtr& TopologicalPath::valueRef() const {
    const Elements path = elements();
    return path.empty() ? kNoValue : path.back().valueRef();
}

TypePtr TopologicalPath::getType() const {
    const Elements path = elements();
    return path.empty() ? nullptr : path.back().getType();
}

std::string TopologicalPath::getRoot() const {
    const Elements path = elements();
    return path.empty() ? std::string() : path.front().toString();
}

std::vector<const PathNode*> TopologicalPath::symbolElements() const {
    const Elements path = elements();
    std::vector<const PathNode*> symbols;
    for (const auto& element : path) {
        if (element.isSymbol()) {
            symbols.push_back(&element);
        }
    }
    return symbols;
}

std::string TopologicalPath::symbolAt(uint64_t k) const {
    const Elements path = elements();
    uint64_t seen = 0;
    for (const auto& element : path) {
        if (element.isSymbol()) {
            if (seen == k) {
                return element.toString();
            }
            ++seen;
        }
    }
    return std::string();
}

bool TopologicalPath::isDefault() const {
    const Elements path = elements();
    if (path.empty()) {
        return false;
    }
    const auto& node = path.back().nodeRef();
    return node && node->isVarAssignment() && assignmentOf(node).hasType();
}

bool TopologicalPath::isEmpty() const {
    const Elements path = elements();
    if (path.empty() || path.back().getValue()) {
        return false;
    }
    auto type = path.back().getType();
    return type && type->isModelDeclaration() &&
           static_cast<const ModelDeclaration&>(*type).isEmpty();
}

bool TopologicalPath::detectLoop() const {
    const Elements path = elements();
    if (path.size() < 2) {
        return false;
    }
    const Node* last = path.back().nodeRef().get();
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i].nodeRef().get() == last) {
            return true;
        }
    }
    return false;
}

size_t TopologicalPath::thisPathLength() const {
    const Elements path = elements();
    const size_t n = path.size();
    if (n == 0) {
        return 0;
    }
    if (n == 1 && path[0].nodeRef() && path[0].nodeRef()->isVarAssignment()) {
        // A document-level assignment is written in no object's body.
        return 0;
    }
    // The last variable after the root: the value is written in the body of the model just
    // before its run of variables (the segments of one target, an initializer's members).
    const size_t last = path.previousSymbol(n);
    if (last == Elements::npos || last == 0) {
        return n;
    }
    size_t k = last;
    while (k >= 1 && path[k].isSymbol()) {
        --k;
    }
    if (k == 0) {
        return 1;
    }
    // Variables at 1..k: with none, the body is model k's, however long the line of bases
    // from the root before it. Otherwise it is the body of the model that the variable before
    // the run of models names (model k may be a base of it): the run is jumped, not walked.
    const uint64_t symbolsUpTo = m_symbolCount - (path[0].isSymbol() ? 1 : 0) - (last - k);
    if (symbolsUpTo == 0) {
        return k + 1;
    }
    const size_t variable = path.previousSymbol(k);
    return variable != Elements::npos && variable >= 1 ? variable + 1 : k + 1;
}

TopoPathPtr TopologicalPath::calculateThisPath() const {
    return fromElements(elements(), thisPathLength());
}

TypePtr TopologicalPath::calculateThisType() const {
    const Elements path = elements();
    const size_t length = thisPathLength();
    return length == 0 ? nullptr : path[length - 1].getType();
}

std::string TopologicalPath::toString() const {
    const Elements path = elements();
    std::string text;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        text += path[i].toString();
    }
    return text;
}

std::string TopologicalPath::toSymbolString() const {
    const Elements path = elements();
    std::string text;
    bool written = false;
    for (size_t i = 0; i < path.size(); ++i) {
        const PathNode& element = path[i];
        if (element.isModel() && i > 0) {
            continue;
        }
        if (written) {
            text += '.';
        }
        text += element.toString();
        written = true;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Dependency bookkeeping

// A header and the edges after it, in one allocation; a list with room for many readers also
// keeps a pointer to their index after its edges. Most paths have one or two readers, so the
// header is no larger than a count and a capacity.
struct TopologicalPath::EdgeList {
    using Index = std::unordered_map<const TopologicalPath*, size_t>;
    // From this many readers on they are found by the index rather than by a scan.
    static constexpr uint32_t kIndexed = 16;

    uint32_t size = 0;
    uint32_t capacity = 0;

    Edge* edges() { return reinterpret_cast<Edge*>(this + 1); }
    const Edge* edges() const { return reinterpret_cast<const Edge*>(this + 1); }
    // The index, made once the readers are many; only a list with room for that many has one.
    Index* index() const {
        return capacity < kIndexed ? nullptr : *indexSlot();
    }
    Index*& indexSlot() { return *reinterpret_cast<Index**>(edges() + capacity); }
    Index* const* indexSlot() const {
        return reinterpret_cast<Index* const*>(edges() + capacity);
    }

    static EdgeList* make(uint32_t capacity) {
        static_assert(sizeof(EdgeList) % alignof(Edge) == 0, "the edges follow the header");
        static_assert(sizeof(Edge) % alignof(Index*) == 0, "the index follows the edges");
        const size_t slot = capacity < kIndexed ? 0 : sizeof(Index*);
        void* memory = ::operator new(sizeof(EdgeList) + capacity * sizeof(Edge) + slot);
        auto* list = new (memory) EdgeList();
        list->capacity = capacity;
        if (slot != 0) list->indexSlot() = nullptr;
        return list;
    }
    // Room for one more, by moving into a block twice as large.
    static EdgeList* grown(EdgeList* list) {
        EdgeList* larger = make(list->capacity * 2);
        Edge* from = list->edges();
        Edge* to = larger->edges();
        for (uint32_t i = 0; i < list->size; ++i) {
            new (to + i) Edge(std::move(from[i]));
        }
        larger->size = list->size;
        if (list->capacity >= kIndexed) {
            larger->indexSlot() = list->indexSlot();
            list->indexSlot() = nullptr;
        }
        EdgeListDeleter()(list);
        return larger;
    }
};

void TopologicalPath::EdgeListDeleter::operator()(EdgeList* list) const {
    std::destroy_n(list->edges(), list->size);
    delete list->index();
    list->~EdgeList();
    ::operator delete(list);
}

TopologicalPath::EdgeRange TopologicalPath::edgeList() const {
    if (!m_edges) return EdgeRange{nullptr, nullptr};
    const Edge* first = m_edges->edges();
    return EdgeRange{first, first + m_edges->size};
}

void TopologicalPath::addEdge(const TopoPathPtr& path) {
    if (!path) {
        return;
    }
    // A value read at all is mostly read twice or more (a link is a joint's parent and the
    // next one's child): room for two saves the first regrowth.
    if (!m_edges) m_edges.reset(EdgeList::make(2));
    EdgeList& list = *m_edges;
    Edge* edges = list.edges();
    // Most paths have a few readers: those are found by a scan, more by an index built once.
    TopologicalPath* key = path.get();
    size_t found = list.size;
    if (list.size < EdgeList::kIndexed) {
        found = std::find_if(edges, edges + list.size,
                             [key](const Edge& edge) { return edge.key == key; }) -
                edges;
    } else {
        // As many readers as the list has room for: it has a slot for the index.
        EdgeList::Index*& index = list.indexSlot();
        if (!index) {
            index = new EdgeList::Index();
            for (size_t i = 0; i < list.size; ++i) index->emplace(edges[i].key, i);
        }
        auto indexed = index->find(key);
        if (indexed != index->end()) found = indexed->second;
    }
    if (found < list.size) {
        if (edges[found].path.expired()) {
            // The address was reused by a new path after the old reader went away.
            edges[found].path = path;
        }
        return;
    }
    if (EdgeList::Index* index = list.index()) index->emplace(key, list.size);
    if (list.size == list.capacity) {
        // Released by grown, which hands back the block that takes its place.
        m_edges.reset(EdgeList::grown(m_edges.release()));
    }
    EdgeList& room = *m_edges;
    new (room.edges() + room.size) Edge{key, path};
    ++room.size;
}

std::vector<TopoPathPtr> TopologicalPath::getEdges() const {
    std::vector<TopoPathPtr> edges;
    const EdgeRange list = edgeList();
    edges.reserve(list.end() - list.begin());
    for (const auto& edge : list) {
        if (auto path = edge.path.lock()) {
            edges.push_back(std::move(path));
        }
    }
    return edges;
}

// ---------------------------------------------------------------------------------------------
// Comparisons

bool TopologicalPath::compare(const TopoPathPtr& a, const TopoPathPtr& b) {
    return std::equal(a->elements().begin(), a->elements().end(), b->elements().begin(),
                      b->elements().end());
}

bool TopologicalPath::compareSymbols(const TopoPathPtr& a, const TopoPathPtr& b) {
    if (a->m_symbolCount != b->m_symbolCount) {
        return false;
    }
    if (a->elements().empty() || b->elements().empty()) {
        return a->elements().empty() && b->elements().empty();
    }
    if (a->elements().front().nodeRef().get() != b->elements().front().nodeRef().get()) {
        return false;
    }
    auto left = a->symbolElements();
    auto right = b->symbolElements();
    for (size_t i = 0; i < left.size(); ++i) {
        if (*left[i] != *right[i]) {
            return false;
        }
    }
    return true;
}

bool TopologicalPath::compareSymbols(const TopoPathPtr& other) const {
    if (elements().empty() || other->elements().empty()) {
        return false;
    }
    if (elements().front().nodeRef().get() != other->elements().front().nodeRef().get()) {
        return false;
    }
    if (other->m_symbolCount < m_symbolCount) {
        return false;
    }
    auto mine = symbolElements();
    auto theirs = other->symbolElements();
    for (size_t i = 0; i < mine.size(); ++i) {
        if (*mine[i] != *theirs[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace Mivra
