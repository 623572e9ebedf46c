#include "mivra/Expressions.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "mivra/Directives.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

namespace {

bool isIdentifierConstant(const ExprPtr& expr) {
    return expr && expr->isConstant() &&
           static_cast<const Constant&>(*expr).getTokenType() == TokenType::Identifier;
}

}  // namespace

namespace {

// The rare parts of all expressions, by number (0 is none). Numbers are handed out and taken
// back under a lock; a part is read without one, through chunks that never move once made. A
// node's number is read only by threads that may read the node, so they see its part complete.
// Made before any other static (all of it is constant) and never destroyed, so nodes released
// at any time, up to the process's end, find it.
class RarePartTable {
public:
    constexpr RarePartTable() = default;

    void* at(uint32_t number) const {
        return m_chunks[number >> kChunkBits].load(std::memory_order_acquire)[number & kMask];
    }

    uint32_t add(void* part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t number = m_freed;
        if (number != 0) {
            // A freed slot holds the number freed before it.
            m_freed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot(number)));
        } else {
            number = m_made + 1;
            if (number >> kChunkBits >= kChunks) throw std::bad_alloc();
            if (m_chunks[number >> kChunkBits].load(std::memory_order_relaxed) == nullptr) {
                // Zeroed by the allocator: a chunk's pages are touched only as they fill.
                auto** chunk = static_cast<void**>(std::calloc(kChunk, sizeof(void*)));
                if (chunk == nullptr) throw std::bad_alloc();
                m_chunks[number >> kChunkBits].store(chunk, std::memory_order_release);
            }
            ++m_made;
        }
        slot(number) = part;
        return number;
    }

    // Returns the part, for its owner to delete.
    void* remove(uint32_t number) {
        std::lock_guard<std::mutex> lock(m_mutex);
        void* part = slot(number);
        slot(number) = reinterpret_cast<void*>(static_cast<uintptr_t>(m_freed));
        m_freed = number;
        return part;
    }

private:
    static constexpr uint32_t kChunkBits = 12;
    static constexpr size_t kChunk = size_t(1) << kChunkBits;
    static constexpr uint32_t kMask = kChunk - 1;
    // Room for 2^28 parts.
    static constexpr size_t kChunks = size_t(1) << 16;

    void*& slot(uint32_t number) {
        return m_chunks[number >> kChunkBits].load(std::memory_order_relaxed)[number & kMask];
    }

    // All zero, so that the table takes no room in the program's file.
    std::mutex m_mutex;
    uint32_t m_made = 0;
    uint32_t m_freed = 0;
    std::atomic<void**> m_chunks[kChunks] = {};
};

RarePartTable g_rareParts;

}  // namespace

const Expression::Rare& Expression::rare() const {
    return *static_cast<const Rare*>(g_rareParts.at(rareNumber()));
}

Expression::Rare& Expression::rare() {
    if (rareNumber() == 0) {
        auto part = std::make_unique<Rare>();
        m_smallWord = g_rareParts.add(part.get());
        part.release();
    }
    return *static_cast<Rare*>(g_rareParts.at(rareNumber()));
}

void Expression::dropRare() {
    delete static_cast<Rare*>(g_rareParts.remove(rareNumber()));
    m_smallWord = 0;
}

// The node's first word came with the copy of the node: the rare part's number is the other's.
Expression::Expression(const Expression& other) : Node(other), m_type(other.m_type) {
    m_smallWord = 0;
    if (other.rareNumber() != 0) {
        auto part = std::make_unique<Rare>(other.rare());
        m_smallWord = g_rareParts.add(part.get());
        part.release();
    }
}

Expression& Expression::operator=(const Expression& other) {
    if (this != &other) {
        const uint32_t own = rareNumber();
        Node::operator=(other);
        m_smallWord = own;
        if (other.rareNumber() != 0) {
            rare() = other.rare();
        } else if (own != 0) {
            dropRare();
        }
        m_type = other.m_type;
    }
    return *this;
}

const StoredToken& Expression::end(bool first) const {
    static const StoredToken unset;
    switch (source(first)) {
        case EndSource::Own: return *ownEndToken();
        // The room is part of this very node; reading it changes nothing.
        case EndSource::Room: return *const_cast<Expression*>(this)->endRoom(first);
        case EndSource::Heap: return rare().ends[first ? 0 : 1];
        case EndSource::Unset: break;
    }
    return unset;
}

StoredToken& Expression::endSlot(bool first) {
    if (StoredToken* room = endRoom(first)) {
        setSource(first, EndSource::Room);
        return *room;
    }
    setSource(first, EndSource::Heap);
    return rare().ends[first ? 0 : 1];
}

const NodePtr& Expression::rareLink() const {
    static const NodePtr none;
    return rareNumber() != 0 ? rare().link : none;
}


void Expression::setEnd(bool first, const Token& token) {
    const StoredToken* own = ownEndToken();
    if (own != nullptr && own->equals(token)) {
        setSource(first, EndSource::Own);
        return;
    }
    endSlot(first).assign(token);
}

void Expression::setParsedEnd(bool first, const Token& token, ParseArena& arena) {
    const StoredToken* own = ownEndToken();
    if (own != nullptr && own->equals(token)) {
        setSource(first, EndSource::Own);
        return;
    }
    endSlot(first).assignParsed(token, arena);
}

void Expression::shareEnd(bool first, const StoredToken& token) {
    const StoredToken* own = ownEndToken();
    if (own != nullptr && own->equals(token)) {
        setSource(first, EndSource::Own);
        return;
    }
    // Copied before the slot is taken: the token may be this node's own heap end.
    StoredToken& slot = endSlot(first);
    if (&slot != &token) slot.share(token);
}

// Constant

Constant::Constant() : Expression(NodeType::Constant) {}

Constant::Constant(const Token& token) : Expression(NodeType::Constant), m_token(token) {
    setEndToOwnToken(true);
    setEndToOwnToken(false);
}

Constant::Constant(const Token& token, ParseArena& arena)
    : Expression(NodeType::Constant), m_token(token, arena) {
    setEndToOwnToken(true);
    setEndToOwnToken(false);
}

ConstantPtr Constant::create(const Token& token) { return std::make_shared<Constant>(token); }

ConstantPtr Constant::asConstant() { return shared_from_this(); }

void Constant::accept(NodeVisitor& visitor) { visitor.visitConstant(shared_from_this()); }

void Constant::unbind() {
    setRareLink(nullptr);
    Expression::unbind();
}

std::string Constant::asString() const {
    const std::string_view lexeme = m_token.lexeme();
    // A lexeme too short to hold its quotes (only a hand-made token can be) has no text.
    if (m_token.type() == TokenType::String) {
        return lexeme.size() >= 2 ? std::string(lexeme.substr(1, lexeme.size() - 2))
                                  : std::string();
    }
    if (m_token.type() == TokenType::TripleQuotedString) {
        return lexeme.size() >= 6 ? std::string(lexeme.substr(3, lexeme.size() - 6))
                                  : std::string();
    }
    return {};
}

// BinaryOp

BinaryOp::BinaryOp() : Expression(NodeType::BinaryOp) {}

BinaryOp::BinaryOp(ExprPtr lhs, ExprPtr rhs, const Token& op)
    : Expression(NodeType::BinaryOp), m_op(op), m_lhs(std::move(lhs)), m_rhs(std::move(rhs)) {}

BinaryOp::BinaryOp(ExprPtr lhs, ExprPtr rhs, const Token& op, ParseArena& arena)
    : Expression(NodeType::BinaryOp),
      m_op(op, arena),
      m_lhs(std::move(lhs)),
      m_rhs(std::move(rhs)) {}

BinaryOpPtr BinaryOp::create(ExprPtr lhs, ExprPtr rhs, const Token& op) {
    return std::make_shared<BinaryOp>(std::move(lhs), std::move(rhs), op);
}

BinaryOpPtr BinaryOp::asBinaryOp() { return shared_from_this(); }

void BinaryOp::accept(NodeVisitor& visitor) { visitor.visitBinaryOp(shared_from_this()); }

OpOverloadPtr BinaryOp::getOverloadedOperator() const {
    return std::static_pointer_cast<OperatorOverload>(rareLink());
}

void BinaryOp::setOverloadedOperator(OpOverloadPtr overload) { setRareLink(std::move(overload)); }

void BinaryOp::unbind() {
    setRareLink(nullptr);
    if (m_lhs) m_lhs->unbind();
    if (m_rhs) m_rhs->unbind();
    Expression::unbind();
}

// ModelInitializer

ModelInitializer::~ModelInitializer() { releaseInOrder(m_members); }

ModelInitializer::ModelInitializer() : Expression(NodeType::ModelInitializer) {}

ModelInitializer::ModelInitializer(std::vector<NodePtr> members)
    : Expression(NodeType::ModelInitializer), m_members(std::move(members)) {}

ModelInitPtr ModelInitializer::create(std::vector<NodePtr> members) {
    return std::make_shared<ModelInitializer>(std::move(members));
}

ModelInitPtr ModelInitializer::asModelInitializer() { return shared_from_this(); }

void ModelInitializer::accept(NodeVisitor& visitor) {
    visitor.visitModelInitializer(shared_from_this());
}

void ModelInitializer::unbind() {
    for (const auto& member : m_members) member->unbind();
    // A bound type may be the very model that holds this initializer.
    Expression::unbind();
}

// Unary

Unary::Unary() : Expression(NodeType::Unary) {}

Unary::Unary(const Token& op, ExprPtr operand)
    : Expression(NodeType::Unary), m_op(op), m_operand(std::move(operand)) {
    setEndToOwnToken(true);
    if (m_operand) setLastToken(m_operand->getLastToken());
}

Unary::Unary(const Token& op, ExprPtr operand, ParseArena& arena)
    : Expression(NodeType::Unary), m_op(op, arena), m_operand(std::move(operand)) {
    setEndToOwnToken(true);
    // The operand comes from the same parse.
    if (m_operand) shareEnd(false, m_operand->lastStoredToken());
}

UnaryPtr Unary::create(const Token& op, ExprPtr operand) {
    return std::make_shared<Unary>(op, std::move(operand));
}

UnaryPtr Unary::asUnary() { return shared_from_this(); }

void Unary::accept(NodeVisitor& visitor) { visitor.visitUnary(shared_from_this()); }

OpOverloadPtr Unary::getOverloadedOperator() const {
    return std::static_pointer_cast<OperatorOverload>(rareLink());
}

void Unary::setOverloadedOperator(OpOverloadPtr overload) { setRareLink(std::move(overload)); }

void Unary::unbind() {
    setRareLink(nullptr);
    if (m_operand) m_operand->unbind();
    Expression::unbind();
}

// Array

Array::~Array() { releaseInOrder(m_elements); }

Array::Array() : Expression(NodeType::Array) {}

Array::Array(std::vector<ExprPtr> elements, const Token& first, const Token& last)
    : Expression(NodeType::Array), m_elements(std::move(elements)) {
    setFirstToken(first);
    setLastToken(last);
}

Array::Array(std::vector<ExprPtr> elements, const Token& first, const Token& last,
             ParseArena& arena)
    : Expression(NodeType::Array), m_elements(std::move(elements)) {
    setParsedEnd(true, first, arena);
    setParsedEnd(false, last, arena);
}

ArrayPtr Array::create(std::vector<ExprPtr> elements, const Token& first, const Token& last) {
    return std::make_shared<Array>(std::move(elements), first, last);
}

ArrayPtr Array::asArray() { return shared_from_this(); }

void Array::accept(NodeVisitor& visitor) { visitor.visitArray(shared_from_this()); }

void Array::unbind() {
    for (const auto& element : m_elements) element->unbind();
    // The type of a literal refers back to the literal.
    Expression::unbind();
}

// MemberAccess

MemberAccess::MemberAccess() : Expression(NodeType::MemberAccess) {}

MemberAccess::MemberAccess(ExprPtr receiver, const Token& member)
    : Expression(NodeType::MemberAccess), m_memberToken(member), m_receiver(std::move(receiver)) {}

MemberAccess::MemberAccess(ExprPtr receiver, const Token& member, ParseArena& arena)
    : Expression(NodeType::MemberAccess),
      m_memberToken(member, arena),
      m_receiver(std::move(receiver)) {
    // A parsed access ends with its member's name.
    setEndToOwnToken(false);
}

MemberAccessPtr MemberAccess::create(ExprPtr receiver, const Token& member) {
    return std::make_shared<MemberAccess>(std::move(receiver), member);
}

MemberAccessPtr MemberAccess::asMemberAccess() { return shared_from_this(); }

void MemberAccess::accept(NodeVisitor& visitor) { visitor.visitMemberAccess(shared_from_this()); }

void MemberAccess::unbind() {
    m_member.reset();
    if (m_receiver) m_receiver->unbind();
    Expression::unbind();
}

bool MemberAccess::isConst() const {
    if (!m_member) return false;
    if (m_member->isModelDeclaration() &&
        static_cast<const ModelDeclaration&>(*m_member).isConst()) {
        return true;
    }
    if (!m_receiver) return false;
    if (m_receiver->isMemberAccess()) {
        return static_cast<const MemberAccess&>(*m_receiver).isConst();
    }
    if (m_receiver->isConstant()) {
        NodePtr bound = static_cast<const Constant&>(*m_receiver).getBoundNode();
        if (bound && bound->isModelDeclaration()) {
            return static_cast<const ModelDeclaration&>(*bound).isConst();
        }
    }
    return false;
}

// A chain a.b.c is walked once down its receivers, iteratively: every operation below costs
// one step per name however long the chain, and a deep chain cannot exhaust the stack.
// Returns the identifier that roots the chain, or null when the chain is not flat.
const Constant* MemberAccess::flatRoot(size_t* length) const {
    size_t names = 2;
    for (const MemberAccess* access = this;; ++names) {
        const ExprPtr& receiver = access->m_receiver;
        if (isIdentifierConstant(receiver)) {
            if (length) *length = names;
            return static_cast<const Constant*>(receiver.get());
        }
        if (!receiver || !receiver->isMemberAccess()) return nullptr;
        access = static_cast<const MemberAccess*>(receiver.get());
    }
}

bool MemberAccess::isFlat() const { return flatRoot(nullptr) != nullptr; }

void MemberAccess::flattenInto(std::vector<std::string>& names) const {
    size_t length = 0;
    const Constant* root = flatRoot(&length);
    if (!root) return;
    const size_t first = names.size();
    names.resize(first + length);
    // Filled from the last name back to the root's.
    size_t index = first + length - 1;
    for (const MemberAccess* access = this;;) {
        names[index--] = std::string(access->m_memberToken.lexeme());
        const Expression* receiver = access->m_receiver.get();
        if (receiver == root) break;
        access = static_cast<const MemberAccess*>(receiver);
    }
    names[index] = std::string(root->m_token.lexeme());
}

size_t MemberAccess::flatLength() const {
    size_t length = 0;
    return flatRoot(&length) ? length : 0;
}

std::string MemberAccess::toFlatString(bool dropLast) const {
    const Constant* root = flatRoot(nullptr);
    if (!root) return {};
    // The text is written from its end back to the root's name, into a string of its size.
    const MemberAccess* last = this;
    if (dropLast) {
        const Expression* receiver = m_receiver.get();
        if (receiver == root) return std::string(root->m_token.lexeme());
        last = static_cast<const MemberAccess*>(receiver);
    }
    size_t size = root->m_token.lexeme().size();
    for (const MemberAccess* access = last;;) {
        size += 1 + access->m_memberToken.lexeme().size();
        const Expression* receiver = access->m_receiver.get();
        if (receiver == root) break;
        access = static_cast<const MemberAccess*>(receiver);
    }
    std::string text(size, '.');
    size_t end = size;
    for (const MemberAccess* access = last;;) {
        const std::string_view name = access->m_memberToken.lexeme();
        end -= name.size();
        text.replace(end, name.size(), name.data(), name.size());
        --end;  // the dot before it
        const Expression* receiver = access->m_receiver.get();
        if (receiver == root) break;
        access = static_cast<const MemberAccess*>(receiver);
    }
    const std::string_view head = root->m_token.lexeme();
    text.replace(0, head.size(), head.data(), head.size());
    return text;
}

// Call

Call::~Call() { releaseInOrder(m_arguments); }

Call::Call() : Expression(NodeType::Call) {}

Call::Call(ExprPtr receiver, std::vector<ExprPtr> arguments)
    : Expression(NodeType::Call),
      m_receiver(std::move(receiver)),
      m_arguments(std::move(arguments)) {}

CallPtr Call::create(ExprPtr receiver, std::vector<ExprPtr> arguments) {
    return std::make_shared<Call>(std::move(receiver), std::move(arguments));
}

CallPtr Call::asCall() { return shared_from_this(); }

void Call::accept(NodeVisitor& visitor) { visitor.visitCall(shared_from_this()); }

void Call::unbind() {
    m_method.reset();
    if (m_receiver) m_receiver->unbind();
    for (const auto& argument : m_arguments) argument->unbind();
    Expression::unbind();
}

// Indexing

Indexing::Indexing() : Expression(NodeType::Indexing) {}

Indexing::Indexing(ExprPtr&& receiver, ExprPtr&& index)
    : Expression(NodeType::Indexing), m_receiver(std::move(receiver)), m_index(std::move(index)) {}

IndexingPtr Indexing::create(ExprPtr receiver, ExprPtr index) {
    return std::make_shared<Indexing>(std::move(receiver), std::move(index));
}

IndexingPtr Indexing::asIndexing() { return shared_from_this(); }

void Indexing::accept(NodeVisitor& visitor) { visitor.visitIndexing(shared_from_this()); }

void Indexing::unbind() {
    if (m_receiver) m_receiver->unbind();
    if (m_index) m_index->unbind();
    Expression::unbind();
}

}  // namespace Mivra
