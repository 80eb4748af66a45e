#include "image/large_block.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pictavo {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
// Below this a block's pages are left to fault in one by one.
constexpr std::size_t kPopulateFrom = std::size_t{256} << 10;
static_assert(kPopulateFrom >= 2 * kPage, "LastPageResident needs two whole pages");

// The whole pages inside [block, block + bytes), at once.
void PopulatePages(void* block, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) / kPage * kPage;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / kPage * kPage;
    if (first < end) {
        // A hint (older kernels refuse it): the pages then fault in one by
        // one as before.
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
#else
    (void)block;
    (void)bytes;
#endif
}

// Whether the last whole page of a block of at least two pages is in
// memory. The heap grows upwards, so a block whose end lies past what the
// heap held before has its end in fresh pages; so does one that the heap
// maps on its own.
bool LastPageResident(void* block, std::size_t bytes) {
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / kPage * kPage;
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(end - kPage), kPage, &resident) == 0 && (resident & 1) != 0;
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes, bool populate) {
    // Well below one huge page huge pages gain nothing. Populating pays
    // only where the pages are not there yet: a host converting again and
    // again gets pages back from the heap that are there already, and
    // populating those walks their page tables on every call; but a host
    // that does other work between calls (and frees memory, which the heap
    // may give back) hands out fresh pages, each faulting in on its own.
    // Below kPopulateFrom (the band's row buffers) pages are left to fault;
    // a larger block (the pixels of a picture the size of the band or
    // more, a wide picture's row buffers) is populated when it ends in a
    // page not in memory.
    if (bytes < kHugePage / 2) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block != nullptr && populate && bytes >= kPopulateFrom && !LastPageResident(block, bytes)) {
            PopulatePages(block, bytes);
        }
        return block;
    }
    if (bytes > static_cast<std::size_t>(-1) - kHugePage) {
        return nullptr;
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) {
        // Only a hint: where huge pages are off or used up the block works
        // as ordinary memory, so the result is deliberately ignored.
        (void)madvise(block, rounded, MADV_HUGEPAGE);
        if (populate) {
            PopulatePages(block, rounded);
        }
    }
    return block;
}

#else

void* AllocateLargeBlock(std::size_t bytes, bool /*populate*/) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

#endif

void ReleaseLargeBlock(void* block) {
    std::free(block);
}

}  // namespace pictavo
