#pragma once
// Stored rows of a source file turned into colours or palette indices, one
// row at a time. Each reads only the row's pixel bytes; what follows them up
// to the stored row length is never looked at.

#include <cstddef>
#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

// 24 bits: blue, green, red a pixel; alpha becomes 0. length is the stored
// row length, which bounds the wider reads of the vector code.
void UnpackRow24(const std::uint8_t* row, std::size_t length, PixelQuad* colors, std::int32_t width);

// 16 bits: each channel the bits its mask selects, brought down to five bits
// by its shift and scaled by 8; alpha 0.
void UnpackRow16(const std::uint8_t* row, std::size_t length, const std::uint16_t (&masks)[3], const int (&shifts)[3],
                 PixelQuad* colors, std::int32_t width);

// 1 and 4 bits: a byte a pixel, the index the row packs for it (bit 7 or the
// high nibble holds the leftmost pixel).
void UnpackIndices1(const std::uint8_t* row, std::uint8_t* indices, std::int32_t width);
void UnpackIndices4(const std::uint8_t* row, std::uint8_t* indices, std::int32_t width);

}  // namespace pictavo
