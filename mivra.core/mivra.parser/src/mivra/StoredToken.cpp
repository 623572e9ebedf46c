/*
 * Packs a token into one tagged word plus a position: m_data points to a length, kind and bytes
 * block, or, with its low bit set, to a heap Token the object owns. Parsed tokens go through
 * assignParsed(), which tries the fixed table and then the arena, where names are looked up in a
 * hash table first. Tokens assigned without an arena can use the fixed table and otherwise go to
 * the heap. Token lists lay their tokens out in the arena and build a std::vector<Token> on
 * demand, published by one atomic compare-and-swap.
 */
#include "mivra/StoredToken.h"

#include <cstring>
#include <new>
#include <utility>
#include <limits>

#include "mivra/ParseMemory.h"

namespace Mivra {

namespace {

using Text = StoredToken::Text;

// The lexeme every token of a kind has when the lexer makes it, for the kinds that have one.
struct FixedText {
    // The head must come first with the bytes right behind it, because bytesOf() steps over the
    // eight-byte head to find the text.
    StoredToken::Text head;
    char bytes[12];
};

// None is the last kind, 33, so the table has 34 entries; a kind numbered above it would fail the
// range test in fixedText().
constexpr int kKinds = static_cast<int>(TokenType::None) + 1;

constexpr FixedText fixed(TokenType type, const char* text, uint32_t length) {
    FixedText entry{{length, type}, {}};
    for (uint32_t i = 0; i < length; ++i) entry.bytes[i] = text[i];
    return entry;
}

// Indexed by kind; the kinds whose lexemes vary (names, strings, numbers) have none.
const FixedText kFixed[kKinds] = {
    fixed(TokenType::LeftParen, "(", 1),
    fixed(TokenType::RightParen, ")", 1),
    fixed(TokenType::LeftBrace, "{", 1),
    fixed(TokenType::RightBrace, "}", 1),
    fixed(TokenType::LeftBracket, "[", 1),
    fixed(TokenType::RightBracket, "]", 1),
    fixed(TokenType::Dot, ".", 1),
    fixed(TokenType::Minus, "-", 1),
    fixed(TokenType::Plus, "+", 1),
    fixed(TokenType::Colon, ":", 1),
    fixed(TokenType::Slash, "/", 1),
    fixed(TokenType::Star, "*", 1),
    fixed(TokenType::Comma, ",", 1),
    fixed(TokenType::Arrow, "->", 2),
    fixed(TokenType::Identifier, "", 0),
    fixed(TokenType::String, "", 0),
    fixed(TokenType::AtString, "", 0),
    fixed(TokenType::TripleQuotedString, "", 0),
    fixed(TokenType::Number, "", 0),
    fixed(TokenType::Is, "is", 2),
    fixed(TokenType::Becomes, "becomes", 7),
    fixed(TokenType::Fn, "fn", 2),
    fixed(TokenType::Static, "static", 6),
    fixed(TokenType::True, "true", 4),
    fixed(TokenType::False, "false", 5),
    fixed(TokenType::Operator, "operator", 8),
    fixed(TokenType::Const, "const", 5),
    fixed(TokenType::External, "external", 8),
    fixed(TokenType::Import, "import", 6),
    fixed(TokenType::As, "as", 2),
    fixed(TokenType::EndOfFile, "", 0),
    fixed(TokenType::Invalid, "", 0),
    fixed(TokenType::Uninitialized, "", 0),
    fixed(TokenType::None, "", 0),
};

// For kUninitialized nothing follows the head, so callers read no further than the length, which
// is 0 there.
const char* bytesOf(const StoredToken::Text* text) {
    return reinterpret_cast<const char*>(text) + sizeof(StoredToken::Text);
}

// The shared entry for the token's kind when the lexeme is that entry's; else null.
const StoredToken::Text* fixedText(const Token& token) {
    const auto kind = static_cast<int32_t>(token.type);
    if (kind < 0 || kind >= kKinds) return nullptr;
    const FixedText& entry = kFixed[kind];
    // An empty name, string or number matches its empty entry here, while the name "x" fails,
    // since its size 1 differs from 0.
    if (token.lexeme.size() != entry.head.length) return nullptr;
    // At most eight bytes, mostly one: a loop, not a call.
    const char* lexeme = token.lexeme.data();
    for (uint32_t i = 0; i < entry.head.length; ++i) {
        if (lexeme[i] != entry.bytes[i]) return nullptr;
    }
    return &entry.head;
}

// Tells by address, not content, whether a text lasts as long as the program and may be pointed to
// by any token.
bool isShared(const StoredToken::Text* text) {
    const auto address = reinterpret_cast<uintptr_t>(text);
    return address >= reinterpret_cast<uintptr_t>(&kFixed[0]) &&
           address < reinterpret_cast<uintptr_t>(&kFixed[kKinds]);
}

Text* newText(const Token& token, ParseArena& arena) {
    const size_t length = token.lexeme.size();
    // The alignment keeps the low bit of the address clear, which m_data needs as its mark for a
    // heap token.
    void* memory = arena.allocateUncounted(sizeof(Text) + length, alignof(Text));
    auto* head = static_cast<Text*>(memory);
    // Nothing is cut off, because assignParsed() sends lexemes whose size exceeds 32 bits to the
    // heap instead.
    head->length = static_cast<uint32_t>(length);
    head->type = token.type;
    if (length != 0) {
        std::memcpy(static_cast<char*>(memory) + sizeof(Text), token.lexeme.data(), length);
    }
    return head;
}

constexpr size_t kLongestShared = 64;

uint64_t hashOf(TokenType type, std::string_view lexeme) {
    constexpr uint64_t kMix = 0xff51afd7ed558ccdull;
    // Kind and length seed the hash, so lexemes that differ only in trailing zero bytes start from
    // different values despite the padding below.
    uint64_t hash = (static_cast<uint64_t>(type) << 32) ^ lexeme.size() ^ 0x9e3779b97f4a7c15ull;
    const char* bytes = lexeme.data();
    size_t left = lexeme.size();
    // A 19-byte lexeme takes two rounds here and leaves 3 bytes for the zero-padded word; memcpy
    // allows reads at any alignment.
    for (; left >= 8; bytes += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * kMix;
        hash ^= hash >> 32;
    }
    if (left != 0) {
        uint64_t word = 0;
        for (size_t i = 0; i < left; ++i) word |= uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
        hash = (hash ^ word) * kMix;
        hash ^= hash >> 32;
    }
    // Every byte reaches the low bits that pick the slot.
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

// The lengths must be compared before memcmp, which reads text->length bytes from both sides.
bool holds(const Text* text, const Token& token) {
    return text->type == token.type && text->length == token.lexeme.size() &&
           std::memcmp(bytesOf(text), token.lexeme.data(), text->length) == 0;
}

// Out of line: rare, and it would cost every lookup registers.
__attribute__((noinline)) void grow(ParseArena::LexemeTable& table) {
    using Slot = ParseArena::LexemeTable::Slot;
    // Starting at 1024 and doubling keeps the size a power of two, so size - 1 works as a mask.
    std::vector<Slot> slots(table.slots.empty() ? 1024 : table.slots.size() * 2,
                            Slot{0, nullptr, {0, 0}});
    const size_t mask = slots.size() - 1;
    for (const Slot& old : table.slots) {
        if (old.entry == nullptr) continue;
        // The kept hash is enough to place an entry again, and the entries are already distinct,
        // so no lexeme is read.
        size_t slot = old.hash & mask;
        while (slots[slot].entry != nullptr) slot = (slot + 1) & mask;
        slots[slot] = old;
    }
    // Only slots move; the texts stay where they are, so tokens that point to them remain valid.
    table.slots.swap(slots);
}

uint64_t load64(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// Returned as 64 bits so that shortKey() can shift the value left by up to 24 bits without losing
// its top bytes.
uint64_t load32(const char* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// A name shorter than 16 bytes as two words: its bytes, zero-padded, with the length in the
// last byte. Read in words (overlapping where the length is odd) rather than copied through
// memory, so that the words are not read back from a store that only partly covers them.
void shortKey(const char* bytes, size_t length, uint64_t key[2]) {
    uint64_t low = 0;
    uint64_t high = 0;
    if (length >= 8) {
        low = load64(bytes);
        // For 9 bytes the shift is 56 and leaves just the last byte; for 15 it is 8 and leaves
        // seven, so the top byte stays free for the length.
        if (length > 8) high = load64(bytes + length - 8) >> (8 * (16 - length));
    } else if (length >= 4) {
        // "abcde" gives "abcd" in bytes 0 to 3 and "bcde" in bytes 1 to 4; where they overlap the
        // bytes are equal, so the OR changes nothing.
        low = load32(bytes) | (load32(bytes + length - 4) << (8 * (length - 4)));
    } else if (length != 0) {
        // For 3 bytes these are all of them; for 2 the middle is also the last, and for 1 all
        // three coincide.
        low = uint64_t(static_cast<unsigned char>(bytes[0])) |
              uint64_t(static_cast<unsigned char>(bytes[length / 2])) << (8 * (length / 2)) |
              uint64_t(static_cast<unsigned char>(bytes[length - 1])) << (8 * (length - 1));
    }
    key[0] = low;
    key[1] = high | (uint64_t(length) << 56);
}

// Every bit of the key reaches the low bits that pick the slot.
uint64_t hashOfKey(const uint64_t key[2]) {
    uint64_t hash = key[0] * 0x9e3779b97f4a7c15ull;
    hash ^= (key[1] ^ (hash >> 29)) * 0xff51afd7ed558ccdull;
    hash ^= hash >> 32;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 29;
    return hash;
}

// Names repeat all through a text (members, types, paths): each distinct name is stored once
// per parse. Other lexemes (numbers, strings) are stored as they come: where they are mostly
// distinct, looking each up would cost more time than sharing the few that repeat saves room.
// Names of up to 15 bytes are compared in the table itself.
const Text* storedText(const Token& token, ParseArena& arena) {
    const size_t length = token.lexeme.size();
    if (token.type != TokenType::Identifier || length > kLongestShared)
        return newText(token, arena);
    ParseArena::LexemeTable& table = arena.lexemes();
    // Growth moves entries, so it comes before the mask and slot are computed. With 1024 slots a
    // count of 511 still fits (2 * 512 = 1024) and 512 grows the table; the half left empty
    // guarantees that probing ends.
    if (2 * (table.count + 1) > table.slots.size()) grow(table);
    const size_t mask = table.slots.size() - 1;
    uint64_t key[2] = {0, 0};
    const bool short_ = length < sizeof(key);
    uint64_t hash;
    if (short_) {
        shortKey(token.lexeme.data(), length, key);
        hash = hashOfKey(key);
    } else {
        hash = hashOf(token.type, token.lexeme);
    }
    size_t slot = hash & mask;
    for (;; slot = (slot + 1) & mask) {
        const ParseArena::LexemeTable::Slot& probe = table.slots[slot];
        // Insertion takes the first empty slot of the same probe path, so reaching one proves that
        // the name is not stored yet.
        if (probe.entry == nullptr) break;
        if (probe.hash != hash) continue;
        const auto* text = static_cast<const Text*>(probe.entry);
        // Equal hashes do not prove equal names: a short name is settled by its key, which holds
        // all its bytes, a long one by reading the stored text.
        if (short_ ? probe.key[0] == key[0] && probe.key[1] == key[1] : holds(text, token))
            return text;
    }
    const Text* text = newText(token, arena);
    table.slots[slot] = {hash, text, {key[0], key[1]}};
    ++table.count;
    return text;
}

}  // namespace

// This object lies outside kFixed, so isShared() does not recognise it and assign() tests for it
// separately.
const StoredToken::Text StoredToken::kUninitialized = {0, TokenType::Uninitialized};

// Leaves m_data dangling, so the caller must overwrite it at once, as release() does, or be the
// destructor.
void StoredToken::deleteWide() { delete wide(); }

void StoredToken::setWide(const Token& token) {
    // Copied before release(), because the token passed in may be the very one this object holds
    // and is about to free.
    auto* copy = new Token(token);
    release();
    m_data = reinterpret_cast<uintptr_t>(copy) | 1u;
    // While the low bit is set, line() and column() read the heap token, so these fields carry no
    // position.
    m_line = 0;
    m_column = 0;
}

void StoredToken::assign(const Token& token) {
    const Text* shared = fixedText(token);
    // With no arena at hand, a lexeme outside the table, such as a name, goes to the heap, and so
    // does a position past 32 bits. The position is written only once a shared text is found.
    if (shared == nullptr || !setPosition(token.line, token.column)) {
        setWide(token);
        return;
    }
    release();
    m_data = reinterpret_cast<uintptr_t>(shared);
}

void StoredToken::assign(const StoredToken& other) {
    if (other.isWide()) {
        setWide(*other.wide());
        return;
    }
    if (isShared(other.text()) || other.text() == &kUninitialized) {
        release();
        m_data = other.m_data;
        m_line = other.m_line;
        m_column = other.m_column;
        return;
    }
    // The text lies in an arena that this copy may outlive, so get() rebuilds a full Token for the
    // heap.
    setWide(other.get());
}

void StoredToken::assignParsed(const Token& token, ParseArena& arena) {
    if (!setPosition(token.line, token.column) ||
        token.lexeme.size() > std::numeric_limits<uint32_t>::max()) {
        setWide(token);
        return;
    }
    // Names and numbers could match the table only when empty, so the lookup is skipped for them.
    const Text* stored = token.type == TokenType::Identifier || token.type == TokenType::Number
                             ? nullptr
                             : fixedText(token);
    if (stored == nullptr) stored = storedText(token, arena);
    release();
    m_data = reinterpret_cast<uintptr_t>(stored);
}

void StoredToken::share(const StoredToken& other) {
    // Without this test release() would reset the pointer that is read from other just below.
    if (this == &other) return;
    if (other.isWide()) {
        // A heap token has exactly one owner, so it is copied; two objects with the same pointer
        // would both delete it.
        setWide(*other.wide());
        return;
    }
    release();
    m_data = other.m_data;
    m_line = other.m_line;
    m_column = other.m_column;
}

// The view points into the arena, the shared table or the heap token, so it must not be used after
// this token is reassigned or its storage is gone.
std::string_view StoredToken::lexeme() const {
    if (isWide()) return wide()->lexeme;
    return std::string_view(bytesOf(text()), text()->length);
}

Token StoredToken::get() const {
    if (isWide()) return *wide();
    return Token(text()->type, std::string(bytesOf(text()), text()->length), m_line, m_column);
}

// Positions first: they lie in the token itself, the kind and lexeme elsewhere.
bool StoredToken::equals(const Token& token) const {
    return line() == token.line && column() == token.column && type() == token.type &&
           lexeme() == token.lexeme;
}

bool StoredToken::equals(const StoredToken& other) const {
    if (line() != other.line() || column() != other.column()) return false;
    // The same text pointer means the same kind and lexeme. Different pointers prove nothing, as a
    // repeated number is stored anew each time, so the contents are compared next.
    if (!isWide() && !other.isWide() && m_data == other.m_data) return true;
    return type() == other.type() && lexeme() == other.lexeme();
}

// StoredTokenList

StoredTokenList::StoredTokenList(std::vector<Token> tokens)
    : m_vector(tokens.empty() ? nullptr : new std::vector<Token>(std::move(tokens))) {}

StoredTokenList::StoredTokenList(const Token* const* tokens, size_t count, ParseArena& arena) {
    // Leaves m_stored at 0, the mark of a list without parsed tokens, so storedCount() is not
    // asked for a length that was never written.
    if (count == 0) return;
    static_assert(alignof(StoredToken) >= alignof(size_t), "the length precedes the tokens");
    static_assert(alignof(StoredToken) > kFlags, "the flags lie in the pointer's low bits");
    const size_t lengthRoom = count == 1 ? 0 : sizeof(size_t);
    // With 8-byte words, three tokens take 8 + 3 * 16 = 56 bytes and a single one takes 16.
    char* memory = static_cast<char*>(arena.allocateUncounted(
        lengthRoom + count * sizeof(StoredToken), alignof(StoredToken)));
    if (count != 1) *reinterpret_cast<size_t*>(memory) = count;
    auto* stored = reinterpret_cast<StoredToken*>(memory + lengthRoom);
    bool whole = false;
    for (size_t i = 0; i < count; ++i) {
        new (&stored[i]) StoredToken(*tokens[i], arena);
        whole = whole || stored[i].isWhole();
    }
    m_stored = reinterpret_cast<uintptr_t>(stored) | (whole ? kHoldsWhole : 0) |
               (count == 1 ? kSingle : 0);
}

// The copy holds full tokens and no arena pointers, so it may outlive the parse; asking other for
// its vector also makes other build and keep one.
StoredTokenList::StoredTokenList(const StoredTokenList& other)
    : m_vector(other.empty() ? nullptr : new std::vector<Token>(other.vector())) {}

StoredTokenList& StoredTokenList::operator=(const StoredTokenList& other) {
    if (this != &other) {
        // Built before clear(), so a failed allocation leaves this list as it was.
        auto* copy = other.empty() ? nullptr : new std::vector<Token>(other.vector());
        clear();
        m_vector.store(copy, std::memory_order_release);
    }
    return *this;
}

void StoredTokenList::clear() {
    // The arena's memory goes with the arena; only what the tokens hold themselves is freed.
    if (m_stored & kHoldsWhole) {
        // The count is found through m_stored, so the tokens must be destroyed before that is set
        // to 0.
        const size_t count = storedCount();
        for (size_t i = 0; i < count; ++i) stored()[i].~StoredToken();
    }
    m_stored = 0;
    delete m_vector.exchange(nullptr, std::memory_order_acq_rel);
}

std::string StoredTokenList::joined() const {
    std::string text;
    const size_t count = size();
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += '.';
        // Read through lexeme(), which does not build the vector; "a" and "b" give "a.b", a single
        // name has no dot, and an empty list gives an empty string.
        text += lexeme(i);
    }
    return text;
}

// The reference stays valid until the list is assigned to or destroyed. The parsed tokens are kept
// beside the vector and still serve lexeme(), type() and line().
const std::vector<Token>& StoredTokenList::vector() const {
    if (std::vector<Token>* made = m_vector.load(std::memory_order_acquire)) return *made;
    static const std::vector<Token> none;
    if (!m_stored) return none;
    const size_t count = storedCount();
    auto* built = new std::vector<Token>();
    built->reserve(count);
    for (size_t i = 0; i < count; ++i) built->push_back(stored()[i].get());
    std::vector<Token>* expected = nullptr;
    // Threads may build at the same time, but only one pointer is installed; on failure the
    // exchange puts the winner's pointer into expected.
    if (m_vector.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) return *built;
    // Another thread made it first.
    delete built;
    return *expected;
}

}  // namespace Mivra
