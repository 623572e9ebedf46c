#pragma once
// What keeps the solver fast on large assemblies, apart from what it computes: the containers
// that find and order its records, the queue of the mates waiting for their turn, and the hints
// that ask for model memory ahead of the sweeps that read it.
//
// The solver's maps and sets are walked in the order their entries were first entered, where a
// hash map or a pointer-ordered set would be walked in an order that follows addresses, and a run
// would give results that depend on where the model's objects lie in memory: the order of
// `frames` and `mates` decides which mate of a level is tried first and which pending choice is
// forced, and the order of a mate's rotational ranges which range sets its joint's angle when the
// model gives none. Hashes keyed by object identity serve lookups only. (The set of handled
// redirected connectors is only asked whether it holds one, so its order never shows.)

#include "mivra/Core/Object.h"
#include "mivra/Math/Vec3.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Mivra::Physics3D::Snap {

// A set that remembers the order in which its elements first arrived. Most sets of a run are
// empty or hold a few elements: those are searched in order, and only a larger one keeps a hash
// of its elements.
template <typename T>
class InsertionOrderSet {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    InsertionOrderSet() = default;
    InsertionOrderSet(const InsertionOrderSet& other)
        : order_(other.order_),
          members_(other.members_ ? std::make_unique<std::unordered_set<T>>(*other.members_)
                                  : nullptr) {}
    InsertionOrderSet& operator=(const InsertionOrderSet& other) {
        if (this != &other) *this = InsertionOrderSet(other);
        return *this;
    }
    InsertionOrderSet(InsertionOrderSet&&) noexcept = default;
    InsertionOrderSet& operator=(InsertionOrderSet&&) noexcept = default;

    bool insert(const T& value) {
        if (contains(value)) return false;
        order_.push_back(value);
        if (members_) {
            members_->insert(value);
        } else if (order_.size() > kSearched) {
            members_ = std::make_unique<std::unordered_set<T>>(order_.begin(), order_.end());
        }
        return true;
    }
    bool contains(const T& value) const {
        if (members_) return members_->count(value) != 0;
        return std::find(order_.begin(), order_.end(), value) != order_.end();
    }
    bool empty() const { return order_.empty(); }
    std::size_t size() const { return order_.size(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

private:
    static constexpr std::size_t kSearched = 8;
    std::vector<T> order_;
    std::unique_ptr<std::unordered_set<T>> members_;
};

// A map from object identity to a record, walked in the order the keys were first entered.
// Entering a key again replaces its record in place. The keys' positions are found in one flat
// table (open addressing, probed in a line), so entering a key allocates nothing of its own.
template <typename K, typename V>
class IdentityMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    // Returns the key's position in the order.
    std::size_t assign(K key, V value) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        Slot& slot = slots_[probe(key)];
        if (slot.position == 0) {
            entries_.emplace_back(key, std::move(value));
            slot = Slot{key, entries_.size()};
            return entries_.size() - 1;
        }
        entries_[slot.position - 1].second = std::move(value);
        return slot.position - 1;
    }
    // The record of `key`, or an empty one; valid until the map next changes.
    const V& find(K key) const {
        if (slots_.empty()) return none_;
        const Slot& slot = slots_[probe(key)];
        return slot.position == 0 ? none_ : entries_[slot.position - 1].second;
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    struct Slot {
        K key{};
        // The key's position in the order plus one; 0 for a free slot.
        std::size_t position = 0;
    };
    // The key's slot, or the free slot where it would go; the table is never more than half full.
    std::size_t probe(K key) const {
        const std::size_t mask = slots_.size() - 1;
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        std::size_t i = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (slots_[i].position != 0 && slots_[i].key != key) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.position != 0) slots_[probe(slot.key)] = slot;
    }
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    V none_{};
};

// The table positions waiting for their turn in the passes, one bit each, found in position
// order without walking the positions that do not wait.
class PassQueue {
public:
    void reset(std::size_t size) { bits_.assign((size + 63) / 64, 0); }
    void push(std::uint32_t position) { bits_[position / 64] |= bit(position); }
    void pop(std::uint32_t position) { bits_[position / 64] &= ~bit(position); }
    // The first waiting position in [from, end), or `end`.
    std::uint32_t next(std::uint32_t from, std::uint32_t end) const {
        for (std::uint32_t word = from / 64; word * 64 < end; ++word) {
            std::uint64_t bits = bits_[word];
            if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
            if (bits)
                return std::min(end, word * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits)));
        }
        return end;
    }

private:
    static std::uint64_t bit(std::uint32_t position) { return std::uint64_t{1} << (position % 64); }
    std::vector<std::uint64_t> bits_;
};

// The memory of a run's records, carved in order from large blocks: the records a step reads
// together lie together, and making one costs no search for a free place. A record is never given
// back alone: the memory goes at once when the solver and every record made in it have gone (each
// record's allocator holds it), so a record a caller keeps holds the memory of its whole run.
class RecordMemory {
public:
    RecordMemory() = default;
    RecordMemory(const RecordMemory&) = delete;
    RecordMemory& operator=(const RecordMemory&) = delete;

    void* allocate(std::size_t bytes, std::size_t alignment) {
        std::size_t offset = (used_ + alignment - 1) & ~(alignment - 1);
        if (blocks_.empty() || offset + bytes > kBlock) {
            if (bytes > kBlock || alignment > alignof(std::max_align_t)) throw std::bad_alloc();
            blocks_.emplace_back(new Block);  // left uninitialised: records are built in it
            offset = 0;
        }
        used_ = offset + bytes;
        return blocks_.back()->bytes + offset;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    struct Block {
        alignas(std::max_align_t) unsigned char bytes[kBlock];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t used_ = 0;
};

// The allocator of std::allocate_shared for records: each record and its counts are one
// allocation in the run's record memory.
template <typename T>
class RecordAllocator {
public:
    using value_type = T;

    explicit RecordAllocator(std::shared_ptr<RecordMemory> memory) : memory_(std::move(memory)) {}
    template <typename U>
    RecordAllocator(const RecordAllocator<U>& other) : memory_(other.memory()) {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(memory_->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T*, std::size_t) noexcept {}
    const std::shared_ptr<RecordMemory>& memory() const { return memory_; }

    template <typename U>
    bool operator==(const RecordAllocator<U>& other) const {
        return memory_ == other.memory();
    }
    template <typename U>
    bool operator!=(const RecordAllocator<U>& other) const {
        return memory_ != other.memory();
    }

private:
    std::shared_ptr<RecordMemory> memory_;
};

// At a few thousand links the model no longer fits the cache, and each object a sweep reads
// waits on memory. The sweeps over the model ask for what they read a few entries ahead, one
// link of each pointer chain per stage, so that those waits overlap.
inline void prefetch(const void* at) { __builtin_prefetch(at); }
// An object's first line (its class) and the lines of its owner and of the fields its class
// adds; a hint only, so an object of another class costs a wasted request at most.
inline void prefetchObject(const Core::Object* object) {
    if (!object) return;
    const char* at = reinterpret_cast<const char*>(object);
    prefetch(at);
    prefetch(at + sizeof(Core::Object) - 24);
    prefetch(at + sizeof(Core::Object) + 40);
}
inline void prefetchVec3(const Math::Vec3* v) {
    if (v) prefetch(&v->m_x);
}

}  // namespace Mivra::Physics3D::Snap
