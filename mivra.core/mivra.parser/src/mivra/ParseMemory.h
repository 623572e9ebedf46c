#pragma once
// Memory for lexing and parsing.
//
// The nodes of one parse come from one arena. A parse makes a node for every few tokens; taking each
// from the general heap costs more than reading the text, and so does handing the memory back
// one node at a time. The arena hands out memory from large blocks in order and frees the
// blocks together once the last of its nodes is gone, whoever holds it and on whatever thread.
//
// Nodes stay ordinary shared pointers: a node kept after its document is dropped keeps the
// whole arena (the text's tree) alive. The allocator that each node's control block keeps is
// empty: a node's memory finds its arena by its address. Blocks are aligned to granules, and
// each granule that holds anything begins with a pointer to its arena; nothing lies across two
// granules, and what does not fit one gets a block of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Mivra {

// A hint that the given memory is about to be written from end to end, so that the system
// may back it with huge pages (one fault per 2 MB instead of per 4 KB). Only whole huge pages
// inside the range are advised, and only for ranges of several of them; elsewhere a no-op.
void adviseHugePages(const void* data, size_t bytes);

class NodeArena {
public:
    // Made by a parse, which holds the arena until it calls finishParse.
    static NodeArena* create() { return new NodeArena(); }

    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    static constexpr size_t kGranule = size_t(16) << 10;
    // The arena pointer at the start of a granule, padded for the strictest alignment.
    static constexpr size_t kHeader = alignof(std::max_align_t);

    // Only the parse that made the arena allocates, and only before finishParse.
    void* allocate(size_t bytes, size_t alignment) {
        ++m_allocations;
        return allocateUncounted(bytes, alignment);
    }
    // Memory that is never released on its own: it goes with the arena.
    void* allocateUncounted(size_t bytes, size_t alignment) {
        const size_t offset = (m_used + alignment - 1) & ~(alignment - 1);
        if (offset + bytes > m_granuleEnd) return allocateInNextGranule(bytes);
        m_used = offset + bytes;
        return m_block + offset;
    }

    // The arena that memory from `allocate` or `allocateUncounted` belongs to.
    static NodeArena* of(const void* memory) {
        return *reinterpret_cast<NodeArena* const*>(reinterpret_cast<uintptr_t>(memory) &
                                                    ~uintptr_t(kGranule - 1));
    }

    // Once for every counted allocation, from any thread; the last one frees the arena.
    void release() {
        if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // The arena that ArenaAllocator takes memory from on this thread (see ParseArena::make).
    // Private to each module that carries the parser, so addressed relative to the module even
    // from unoptimised code (the extension modules' wrappers): otherwise the linker keeps the
    // variable's name in the module's dynamic symbol table.
    [[gnu::tls_model("local-dynamic")]] static inline thread_local NodeArena* t_making = nullptr;

    // Drops the parse's hold; the arena goes now if no node is left.
    void finishParse();

private:
    // Until finishParse the parse's hold stands for every allocation it may still make.
    static constexpr size_t kParseHold = size_t(1) << 62;

    NodeArena() = default;
    ~NodeArena();
    // Past the current granule: the next one, in this block or a new one, or a block of its
    // own for what is larger than a granule.
    void* allocateInNextGranule(size_t bytes);
    void newBlock();
    void releaseUnusedTail();
    void* ownBlock(size_t bytes);
    char* alignedBlock(size_t size);

    std::atomic<size_t> m_holds{kParseHold};
    size_t m_allocations = 0;
    std::vector<char*> m_blocks;
    char* m_block = nullptr;
    size_t m_blockSize = 0;
    size_t m_used = 0;
    // The end of the granule that m_used lies in.
    size_t m_granuleEnd = 0;
};

// The allocator that std::allocate_shared stores with each node. It holds nothing, so the
// control block carries no pointer: it allocates from the arena that ParseArena::make names
// for the call, and hands memory back to the arena the memory belongs to.
template <typename T>
class ArenaAllocator {
public:
    using value_type = T;

    ArenaAllocator() = default;
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>&) {}

    static_assert(alignof(T) <= alignof(std::max_align_t), "blocks are aligned for max_align_t");

    T* allocate(size_t count) {
        return static_cast<T*>(NodeArena::t_making->allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T* memory, size_t) { NodeArena::of(memory)->release(); }

    template <typename U>
    bool operator==(const ArenaAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const ArenaAllocator<U>&) const {
        return false;
    }
};

// Holds a fresh arena for the length of one parse.
class ParseArena {
public:
    ParseArena() : m_arena(NodeArena::create()) {}
    ~ParseArena() { m_arena->finishParse(); }
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    template <typename T, typename... Args>
    std::shared_ptr<T> make(Args&&... args) {
        // Names this arena for the allocation; a node's constructor may make nodes itself.
        struct Making {
            explicit Making(NodeArena* arena) : outer(NodeArena::t_making) {
                NodeArena::t_making = arena;
            }
            ~Making() { NodeArena::t_making = outer; }
            NodeArena* outer;
        } making(m_arena);
        return std::allocate_shared<T>(ArenaAllocator<T>(), std::forward<Args>(args)...);
    }

    // Memory for what the nodes of this parse point to; it lives as long as the arena.
    void* allocateUncounted(size_t bytes, size_t alignment) {
        return m_arena->allocateUncounted(bytes, alignment);
    }

    // The lexemes this parse has stored, so that each is stored once (see mivra/StoredToken.h):
    // an open-addressing table of entries in the arena with their hashes, null where empty.
    struct LexemeTable {
        struct Slot {
            uint64_t hash;
            const void* entry;
            // A short lexeme's bytes, zero-padded, so that a lookup need not read the entry.
            uint64_t key[2];
        };
        std::vector<Slot> slots;
        size_t count = 0;
    };
    LexemeTable& lexemes() { return m_lexemes; }

private:
    NodeArena* m_arena;
    LexemeTable m_lexemes;
};

}  // namespace Mivra
