#pragma once
// Asks the memory system for a column's run of pixels ahead of its use. The
// codec walks a band of rows column by column, so every column's run starts
// in a new stretch of memory, 4 x height bytes after the last: hardware
// prefetchers do not guess that far, and without a hint each run starts
// with a wait for main memory.
//
// GCC counts a prefetch as no effect at all: a loop that only prefetches is
// removed, and so is a call of a function that only prefetches unless it is
// inlined before that judgement. Hence no loops, and forced inlining.

#include <cstddef>
#include <cstdint>

#include "image/bitmap_image.h"
#include "image/pixel_quad.h"

#if defined(__GNUC__) || defined(__clang__)
#define PICTAVO_PREFETCH_INLINE inline __attribute__((always_inline))
#else
#define PICTAVO_PREFETCH_INLINE inline
#endif

namespace pictavo {

// Columns ahead of the one being worked on whose runs are asked for.
constexpr std::int32_t kPrefetchColumns = 8;
// Longest run asked for, in pixels. A taller band's runs are asked for
// only this far: by then the run is a stream the processor follows.
constexpr std::int32_t kPrefetchRunPixels = 64;

PICTAVO_PREFETCH_INLINE void PrefetchLine(const void* address, bool forWriting) {
#if defined(__GNUC__) || defined(__clang__)
    if (forWriting) {
        __builtin_prefetch(address, 1);
    } else {
        __builtin_prefetch(address, 0);
    }
#else
    (void)address;
    (void)forWriting;
#endif
}

// For a band of count rows whose lowest row is picture row y: asks for the
// run of column ahead (its first kPrefetchRunPixels), if there is such a
// column.
PICTAVO_PREFETCH_INLINE void PrefetchColumn(const BitmapImage& image, std::int32_t ahead, std::int32_t y,
                                            std::int32_t count, bool forWriting) {
    if (ahead >= image.Width()) {
        return;
    }
    const char* start = reinterpret_cast<const char*>(image.Column(ahead) + (y - count + 1));
    // Every cache line from the run's first byte to its last, and at most
    // one more: a prefetch never faults.
    const std::size_t end = sizeof(PixelQuad) * static_cast<std::size_t>(count) + 63;
    PrefetchLine(start, forWriting);
    if (64 < end)
        PrefetchLine(start + 64, forWriting);
    if (128 < end)
        PrefetchLine(start + 128, forWriting);
    if (192 < end)
        PrefetchLine(start + 192, forWriting);
    if (256 < end)
        PrefetchLine(start + 256, forWriting);
}

// PrefetchColumn for the eight columns from first: written out, since a
// loop of prefetches alone would be dropped.
PICTAVO_PREFETCH_INLINE void PrefetchEightColumns(const BitmapImage& image, std::int32_t first, std::int32_t y,
                                                  std::int32_t count, bool forWriting) {
    PrefetchColumn(image, first, y, count, forWriting);
    PrefetchColumn(image, first + 1, y, count, forWriting);
    PrefetchColumn(image, first + 2, y, count, forWriting);
    PrefetchColumn(image, first + 3, y, count, forWriting);
    PrefetchColumn(image, first + 4, y, count, forWriting);
    PrefetchColumn(image, first + 5, y, count, forWriting);
    PrefetchColumn(image, first + 6, y, count, forWriting);
    PrefetchColumn(image, first + 7, y, count, forWriting);
}

}  // namespace pictavo
