#include "image/large_block.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pictavo {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void* AllocateLargeBlock(std::size_t bytes, bool populate) {
    // Well below one huge page there is nothing to gain.
    if (bytes < kHugePage / 2) {
        return std::malloc(bytes == 0 ? 1 : bytes);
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
#if defined(MADV_POPULATE_WRITE)
        if (populate) {
            // Also a hint (older kernels refuse it): the pages then fault in
            // one by one as before.
            (void)madvise(block, rounded, MADV_POPULATE_WRITE);
        }
#endif
    }
    return block;
}

#else

void* AllocateLargeBlock(std::size_t bytes, bool /*populate*/) { return std::malloc(bytes == 0 ? 1 : bytes); }

#endif

void ReleaseLargeBlock(void* block) { std::free(block); }

}  // namespace pictavo
