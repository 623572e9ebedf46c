#include "mivra/ParseMemory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Mivra {

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// Ranges shorter than this are not advised.
constexpr size_t kShortestAdvised = 4 * kHugePage;

}  // namespace

void adviseHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kShortestAdvised) return;
    const auto first = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (first + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

namespace {

// Blocks grow from small, so that a short text costs little, to large, so that a long one
// costs few blocks.
constexpr size_t kFirstBlock = 2 * NodeArena::kGranule;
constexpr size_t kLargestBlock = size_t(16) << 20;
static_assert(kLargestBlock % NodeArena::kGranule == 0, "blocks are whole granules");

}  // namespace

void NodeArena::finishParse() {
    releaseUnusedTail();
    const size_t drop = kParseHold - m_allocations;
    if (m_holds.fetch_sub(drop, std::memory_order_acq_rel) == drop) delete this;
}

// Nothing is allocated after the parse, so the rest of the last block is never used. Where huge
// pages back that block, the one the parse ended in holds up to 2 MB that nothing uses: it is
// handed back, page by page.
void NodeArena::releaseUnusedTail() {
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (m_blockSize < kShortestAdvised) return;
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto used = reinterpret_cast<uintptr_t>(m_block) + m_used;
    const uintptr_t begin = (used + page - 1) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_block) + m_blockSize;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#endif
}

NodeArena::~NodeArena() {
    for (char* block : m_blocks) std::free(block);
}

// Taken with plain malloc and aligned inside: the allocator then keeps a freed block of the
// usual sizes for the next parse instead of handing it back to the system (it does so for
// aligned requests of the same size), so repeated parses do not fault their memory in again.
//
// A block large enough to be advised for huge pages (see newBlock) starts on a huge page, so
// that all of it may be backed by them: a long text's tree then faults in once per 2 MB rather
// than once per 4 kB. The memory skipped to get there is never touched.
char* NodeArena::alignedBlock(size_t size) {
    const size_t alignment = size >= kShortestAdvised ? kHugePage : kGranule;
    if (size > SIZE_MAX - alignment) throw std::bad_alloc();
    m_blocks.reserve(m_blocks.size() + 1);
    char* raw = static_cast<char*>(std::malloc(size + alignment));
    if (raw == nullptr) throw std::bad_alloc();
    m_blocks.push_back(raw);
    const auto address = reinterpret_cast<uintptr_t>(raw);
    return raw + (((address + alignment - 1) & ~uintptr_t(alignment - 1)) - address);
}

void* NodeArena::allocateInNextGranule(size_t bytes) {
    if (bytes > kGranule - kHeader) return ownBlock(bytes);
    if (m_granuleEnd >= m_blockSize) {
        newBlock();
    }
    const size_t start = m_granuleEnd;
    *reinterpret_cast<NodeArena**>(m_block + start) = this;
    m_granuleEnd = start + kGranule;
    // The header keeps the strictest alignment.
    m_used = start + kHeader + bytes;
    return m_block + start + kHeader;
}

void NodeArena::newBlock() {
    size_t size = m_blockSize == 0 ? kFirstBlock : m_blockSize * 2;
    if (size > kLargestBlock) size = kLargestBlock;
    char* block = alignedBlock(size);
    // Only blocks of several huge pages: advised memory stays so once the allocator hands it
    // out again for other data, and the system may then fill whole huge pages of it that are
    // barely used (loads of a 1,000-link chain peaked up to 8 MB higher in some runs with every
    // block of 2 MB and more advised).
    adviseHugePages(block, size);
    m_block = block;
    m_blockSize = size;
    m_used = 0;
    m_granuleEnd = 0;
}

void* NodeArena::ownBlock(size_t bytes) {
    const size_t size = (kHeader + bytes + kGranule - 1) & ~(kGranule - 1);
    if (size < bytes) throw std::bad_alloc();
    char* block = alignedBlock(size);
    *reinterpret_cast<NodeArena**>(block) = this;
    return block + kHeader;
}

}  // namespace Mivra
