#pragma once
// Heap blocks for the pixel storage and other large per-call tables.
//
// A large block is asked for on a 2 MiB boundary and, on Linux, marked as a
// candidate for transparent huge pages: filling a 48 MB picture otherwise
// takes one page fault per 4 KiB, and on virtual machines a fault costs tens
// of microseconds, more than all the pixel work. Such a block, when it will
// be written whole anyway, can be populated at once, in one system call
// rather than a fault per page. Blocks below 1 MiB come from the ordinary
// heap; of those, one of 256 KiB or more that is to be populated is, when
// its last page is not in memory yet. Nothing throws; null means the
// memory is not there.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pictavo {

void* AllocateLargeBlock(std::size_t bytes, bool populate = false);
// Releases a block from AllocateLargeBlock; null is ignored.
void ReleaseLargeBlock(void* block);

struct LargeBlockRelease {
    void operator()(std::uint8_t* block) const { ReleaseLargeBlock(block); }
};
// A byte buffer from AllocateLargeBlock, populated, released at scope end.
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeBlockRelease>;
inline LargeBuffer AllocateLargeBuffer(std::size_t bytes) {
    return LargeBuffer(static_cast<std::uint8_t*>(AllocateLargeBlock(bytes, /*populate=*/true)));
}

}  // namespace pictavo
