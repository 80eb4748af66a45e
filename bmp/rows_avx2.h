#pragma once
// The 24- and 32-bit row movers for processors with AVX2: eight rows of
// eight pixels turned at a time between the file's rows and the picture's
// columns, where SSE2 turns four by four and plain code one pixel at a
// time. Each mover does the whole groups of eight columns from column 0 it
// can, every row of the band, and returns the first column it left; the
// caller's own loops do the rest. The band is count rows of stride bytes,
// its first row picture row y, as the reader and writer hold it.
//
// Only x86-64 builds other than Windows ones have them; elsewhere HaveAvx2
// is false and the movers do nothing.

#include <cstddef>
#include <cstdint>

#include "image/bitmap_image.h"

namespace pictavo {

// True when the processor and the system run AVX2 code.
bool HaveAvx2();

std::int32_t RowsToColumns24Avx2(BitmapImage& image, const std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count);
std::int32_t RowsToColumns32Avx2(BitmapImage& image, const std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count);
std::int32_t ColumnsToRows24Avx2(const BitmapImage& image, std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count);
std::int32_t ColumnsToRows32Avx2(const BitmapImage& image, std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count);

}  // namespace pictavo
