#pragma once
// A token as a syntax-tree node keeps it. Trees hold about one token per token of the text, so
// a node does not keep a whole Token (56 bytes with its string) but 16 bytes: the line, the
// column and a pointer to the token's kind and lexeme. Tokens of a parse point into the parse's
// arena (see mivra/ParseMemory.h), which lives as long as any node of the parse; punctuation,
// keywords and empty tokens point to one shared table. A token that fits neither (one made
// outside a parse, a position past 32 bits) is kept whole on the heap.
//
// Nodes hand out Token values made from it; their accessors keep their signatures.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mivra/Token.h"

namespace Mivra {

class ParseArena;

class StoredToken {
public:
    // A lexeme with its kind, as it lies in an arena or the shared table: the bytes follow.
    struct Text {
        uint32_t length;
        TokenType type;
    };

    // The default token: Uninitialized, empty lexeme, line 0, column 0.
    StoredToken() : m_data(reinterpret_cast<uintptr_t>(&kUninitialized)) {}
    explicit StoredToken(const Token& token) : StoredToken() { assign(token); }
    // A token read by a parse, its lexeme kept in the parse's arena.
    StoredToken(const Token& token, ParseArena& arena) : StoredToken() {
        assignParsed(token, arena);
    }
    // A copy never points into another node's arena: a copied node may outlive the tree.
    StoredToken(const StoredToken& other) : StoredToken() { assign(other); }
    StoredToken& operator=(const StoredToken& other) {
        if (this != &other) assign(other);
        return *this;
    }
    ~StoredToken() {
        if (isWide()) deleteWide();
    }

    void assign(const Token& token);
    void assign(const StoredToken& other);
    void assignParsed(const Token& token, ParseArena& arena);
    // The same token as `other`, which belongs to a node of the same parse (or is whole): no
    // lexeme is copied.
    void share(const StoredToken& other);

    Token get() const;
    TokenType type() const { return isWide() ? wide()->type : text()->type; }
    std::string_view lexeme() const;
    line_t line() const { return isWide() ? wide()->line : m_line; }
    col_t column() const { return isWide() ? wide()->column : m_column; }
    bool equals(const Token& token) const;
    bool equals(const StoredToken& other) const;
    // Kept whole on the heap (see above): its destructor frees it.
    bool isWhole() const { return isWide(); }

private:
    static const Text kUninitialized;

    bool isWide() const { return (m_data & 1u) != 0; }
    const Token* wide() const { return reinterpret_cast<const Token*>(m_data & ~uintptr_t(1)); }
    const Text* text() const { return reinterpret_cast<const Text*>(m_data); }
    void release() {
        if (isWide()) deleteWide();
        m_data = reinterpret_cast<uintptr_t>(&kUninitialized);
    }
    void deleteWide();
    void setWide(const Token& token);
    // False when the position does not fit.
    bool setPosition(line_t line, col_t column) {
        constexpr uint64_t kMax = UINT32_MAX;
        if (line > kMax || column > kMax) return false;
        m_line = static_cast<uint32_t>(line);
        m_column = static_cast<uint32_t>(column);
        return true;
    }

    uintptr_t m_data;
    uint32_t m_line = 0;
    uint32_t m_column = 0;
};

// A node's list of tokens (a dotted path). A list read by a parse lies in the parse's arena as
// stored tokens; the std::vector<Token> that the node's accessor hands out by reference is made
// at the first call and kept. A list given as a vector is kept as that vector.
class StoredTokenList {
public:
    StoredTokenList() = default;
    explicit StoredTokenList(std::vector<Token> tokens);
    // The tokens at `tokens[0]` ... `tokens[count - 1]`, read by the parse that owns `arena`.
    StoredTokenList(const Token* const* tokens, size_t count, ParseArena& arena);
    StoredTokenList(const StoredTokenList& other);
    StoredTokenList& operator=(const StoredTokenList& other);
    // Most parsed lists hold nothing of their own (their tokens lie in the arena and go with
    // it), so dropping one costs a test; no other thread can still be reading a list that dies.
    ~StoredTokenList() {
        if ((m_stored & kHoldsWhole) || m_vector.load(std::memory_order_acquire)) clear();
    }

    size_t size() const {
        if (m_stored) return storedCount();
        const std::vector<Token>* made = m_vector.load(std::memory_order_acquire);
        return made ? made->size() : 0;
    }
    // A parsed list is never empty; a list given as a vector keeps none when it is.
    bool empty() const {
        return m_stored == 0 && m_vector.load(std::memory_order_acquire) == nullptr;
    }
    std::string_view lexeme(size_t index) const {
        return m_stored ? stored()[index].lexeme() : std::string_view(cached()[index].lexeme);
    }
    TokenType type(size_t index) const {
        return m_stored ? stored()[index].type() : cached()[index].type;
    }
    line_t line(size_t index) const {
        return m_stored ? stored()[index].line() : cached()[index].line;
    }
    // The lexemes joined with ".".
    std::string joined() const;

    const std::vector<Token>& vector() const;

private:
    const std::vector<Token>& cached() const { return *m_vector.load(std::memory_order_acquire); }
    // A parsed list's length lies in the arena just before its tokens, unless it is one.
    size_t storedCount() const {
        return (m_stored & kSingle) ? 1 : reinterpret_cast<const size_t*>(stored())[-1];
    }
    StoredToken* stored() const { return reinterpret_cast<StoredToken*>(m_stored & ~kFlags); }
    void clear();

    // The parsed tokens; the low bit is set when one of them is kept whole on the heap, so that
    // a list without one is dropped without reading its tokens. Most lists are a single name:
    // the next bit says so, and no length is stored for them.
    static constexpr uintptr_t kHoldsWhole = 1;
    static constexpr uintptr_t kSingle = 2;
    static constexpr uintptr_t kFlags = kHoldsWhole | kSingle;
    uintptr_t m_stored = 0;
    // Set once; read by any thread.
    mutable std::atomic<std::vector<Token>*> m_vector{nullptr};
};

}  // namespace Mivra
