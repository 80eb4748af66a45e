#pragma once
// Colours or palette indices packed into stored rows, one row at a time.
// Each writes only the row's pixel bytes (at 1 and 4 bits the unused low
// bits of a row's last pixel byte are zero); the padding after them is the
// caller's.

#include <cstddef>
#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

// 24 bits: blue, green, red a pixel; alpha is dropped. length is the stored
// row length, which bounds the wider stores of the vector code.
void PackRow24(const PixelQuad* colors, std::int32_t width, std::uint8_t* row, std::size_t length);

// 16 bits: 5-6-5 words, little-endian, each channel's top bits; alpha is
// dropped.
void PackRow16(const PixelQuad* colors, std::int32_t width, std::uint8_t* row);

// 1 and 4 bits: indices below 2 or 16, the leftmost pixel in bit 7 or the
// high nibble.
void PackIndices1(const std::uint8_t* indices, std::int32_t width, std::uint8_t* row);
void PackIndices4(const std::uint8_t* indices, std::int32_t width, std::uint8_t* row);

}  // namespace pictavo
