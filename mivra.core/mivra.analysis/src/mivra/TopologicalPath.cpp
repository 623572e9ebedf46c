#include "mivra/TopologicalPath.h"

#include <algorithm>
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

uint64_t PathNode::createInto(const NodePtr& node, std::vector<PathNode>& target) {
    if (!node) {
        return 0;
    }
    if (node->isVarAssignment()) {
        const size_t count = assignmentOf(node).getTargetSegmentCount();
        for (size_t i = 0; i < count; ++i) {
            target.emplace_back(FromNode{}, node, (uintptr_t(i) << kIndexShift) | kSegmentBit);
        }
        return count;
    }
    if (node->isModelDeclaration()) {
        target.emplace_back(FromNode{}, node, borrowed(&kNoSymbol));
        return 0;
    }
    if (node->isVarDeclaration()) {
        target.emplace_back(node, node->asVarDeclaration()->getName(), 0);
        return 1;
    }
    return 0;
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

TopoPathPtr TopologicalPath::fromElements(const std::vector<PathNode>& source, uint64_t count) {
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
    result->extend(*path, node);
    return result;
}

void TopologicalPath::extend(const TopologicalPath& path, const NodePtr& node) {
    // Room for the node's elements first, so that appending them copies the path no second time.
    m_path.reserve(path.m_path.size() + elementCount(node));
    m_path = path.m_path;
    m_symbolCount = path.m_symbolCount;
    appendNode(node);
}

TopoPathPtr TopologicalPath::copy(const TopoPathPtr& path, uint64_t count) {
    const auto& source = path->m_path;
    return fromElements(source, count == 0 ? source.size() : count);
}

TopoPathPtr TopologicalPath::copyUntil(const TopoPathPtr& path, uint64_t count) {
    return fromElements(path->m_path, count);
}

namespace {

template <typename Paths>
TopoPathPtr commonPrefixOf(const Paths& paths) {
    // Callers never pass an empty set; an empty prefix beats reading through an end iterator.
    if (paths.empty()) {
        return TopologicalPath::fromEmpty();
    }
    const TopoPathPtr& first = *paths.begin();
    size_t shortest = first->getPath().size();
    for (const auto& path : paths) {
        shortest = std::min(shortest, path->getPath().size());
    }
    size_t length = 0;
    for (; length < shortest; ++length) {
        const PathNode& element = first->getPath()[length];
        bool allEqual = std::all_of(paths.begin(), paths.end(), [&](const TopoPathPtr& path) {
            return path->getPath()[length] == element;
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
    m_symbolCount += static_cast<uint32_t>(PathNode::createInto(node, m_path));
}

void TopologicalPath::pop() {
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
}

void TopologicalPath::truncate(uint64_t length) {
    while (m_path.size() > length) {
        if (m_path.back().isSymbol()) {
            --m_symbolCount;
        }
        m_path.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

ExprPtr TopologicalPath::getValue() const { return valueRef(); }

const ExprPtr& TopologicalPath::valueRef() const {
    return m_path.empty() ? kNoValue : m_path.back().valueRef();
}

TypePtr TopologicalPath::getType() const {
    return m_path.empty() ? nullptr : m_path.back().getType();
}

std::string TopologicalPath::getRoot() const {
    return m_path.empty() ? std::string() : m_path.front().toString();
}

std::vector<const PathNode*> TopologicalPath::symbolElements() const {
    std::vector<const PathNode*> symbols;
    for (const auto& element : m_path) {
        if (element.isSymbol()) {
            symbols.push_back(&element);
        }
    }
    return symbols;
}

std::string TopologicalPath::symbolAt(uint64_t k) const {
    uint64_t seen = 0;
    for (const auto& element : m_path) {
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
    if (m_path.empty()) {
        return false;
    }
    const auto& node = m_path.back().nodeRef();
    return node && node->isVarAssignment() && assignmentOf(node).hasType();
}

bool TopologicalPath::isEmpty() const {
    if (m_path.empty() || m_path.back().getValue()) {
        return false;
    }
    auto type = m_path.back().getType();
    return type && type->isModelDeclaration() &&
           static_cast<const ModelDeclaration&>(*type).isEmpty();
}

bool TopologicalPath::detectLoop() const {
    if (m_path.size() < 2) {
        return false;
    }
    const Node* last = m_path.back().nodeRef().get();
    for (size_t i = 0; i + 1 < m_path.size(); ++i) {
        if (m_path[i].nodeRef().get() == last) {
            return true;
        }
    }
    return false;
}

size_t TopologicalPath::thisPathLength() const {
    const size_t n = m_path.size();
    if (n == 0) {
        return 0;
    }
    if (n == 1 && m_path[0].nodeRef() && m_path[0].nodeRef()->isVarAssignment()) {
        // A document-level assignment is written in no object's body.
        return 0;
    }
    // A symbol after model k means we are inside the body of model k (or of a base of the
    // model that a variable before it names).
    bool symbolAfter = false;
    for (size_t k = n - 1; k >= 1; --k) {
        if (m_path[k].isModel() && symbolAfter) {
            size_t i = k;
            while (i >= 1 && m_path[i].isModel()) {
                --i;
            }
            return i >= 1 ? i + 1 : k + 1;
        }
        if (m_path[k].isSymbol()) {
            symbolAfter = true;
        }
    }
    return symbolAfter ? 1 : n;
}

TopoPathPtr TopologicalPath::calculateThisPath() const {
    return fromElements(m_path, thisPathLength());
}

TypePtr TopologicalPath::calculateThisType() const {
    const size_t length = thisPathLength();
    return length == 0 ? nullptr : m_path[length - 1].getType();
}

std::string TopologicalPath::toString() const {
    std::string text;
    for (size_t i = 0; i < m_path.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        text += m_path[i].toString();
    }
    return text;
}

std::string TopologicalPath::toSymbolString() const {
    std::string text;
    bool written = false;
    for (size_t i = 0; i < m_path.size(); ++i) {
        const PathNode& element = m_path[i];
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

void TopologicalPath::addEdge(const TopoPathPtr& path) {
    if (!path) {
        return;
    }
    // Most paths have a few readers: those are found by a scan, more by an index built once.
    constexpr size_t kScanned = 16;
    TopologicalPath* key = path.get();
    size_t found = m_edges.size();
    if (m_edges.size() < kScanned) {
        found = std::find_if(m_edges.begin(), m_edges.end(),
                             [key](const Edge& edge) { return edge.key == key; }) -
                m_edges.begin();
    } else {
        if (!m_edgeIndex) {
            m_edgeIndex = std::make_unique<std::unordered_map<const TopologicalPath*, size_t>>();
            for (size_t i = 0; i < m_edges.size(); ++i) m_edgeIndex->emplace(m_edges[i].key, i);
        }
        auto indexed = m_edgeIndex->find(key);
        if (indexed != m_edgeIndex->end()) found = indexed->second;
    }
    if (found < m_edges.size()) {
        if (m_edges[found].path.expired()) {
            // The address was reused by a new path after the old reader went away.
            m_edges[found].path = path;
        }
        return;
    }
    if (m_edgeIndex) m_edgeIndex->emplace(key, m_edges.size());
    // A value read at all is mostly read twice or more (a link is a joint's parent and the
    // next one's child): room for two saves the first regrowth.
    if (m_edges.empty()) m_edges.reserve(2);
    m_edges.push_back(Edge{key, path});
}

std::vector<TopoPathPtr> TopologicalPath::getEdges() const {
    std::vector<TopoPathPtr> edges;
    edges.reserve(m_edges.size());
    for (const auto& edge : m_edges) {
        if (auto path = edge.path.lock()) {
            edges.push_back(std::move(path));
        }
    }
    return edges;
}

// ---------------------------------------------------------------------------------------------
// Comparisons

bool TopologicalPath::compare(const TopoPathPtr& a, const TopoPathPtr& b) {
    return a->m_path == b->m_path;
}

bool TopologicalPath::compareSymbols(const TopoPathPtr& a, const TopoPathPtr& b) {
    if (a->m_symbolCount != b->m_symbolCount) {
        return false;
    }
    if (a->m_path.empty() || b->m_path.empty()) {
        return a->m_path.empty() && b->m_path.empty();
    }
    if (a->m_path.front().nodeRef().get() != b->m_path.front().nodeRef().get()) {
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
    if (m_path.empty() || other->m_path.empty()) {
        return false;
    }
    if (m_path.front().nodeRef().get() != other->m_path.front().nodeRef().get()) {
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
