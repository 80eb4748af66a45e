#pragma once
// Heap blocks for the pixel storage and other large per-call tables.
//
// A large block is asked for on a 2 MiB boundary and, on Linux, marked as a
// candidate for transparent huge pages: filling a 48 MB picture otherwise
// takes one page fault per 4 KiB, and on virtual machines a fault costs tens
// of microseconds, more than all the pixel work. Small blocks come from the
// ordinary heap. Nothing throws; null means the memory is not there.

#include <cstddef>

namespace pictavo {

void* AllocateLargeBlock(std::size_t bytes);
// Releases a block from AllocateLargeBlock; null is ignored.
void ReleaseLargeBlock(void* block);

}  // namespace pictavo
