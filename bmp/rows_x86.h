#pragma once
// Row code for x86 processors with SSSE3 or AVX2 (image/cpu_features.h
// says which), for the unpackers and packers of row_unpacking.h and
// row_packing.h. Each does the whole groups of pixels it can from column
// 0, while its wide loads and stores stay inside the row (length bytes),
// and returns the first column it left; the caller's own loop does the
// rest. Elsewhere they do nothing and return 0.

#include <cstddef>
#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

// 24-bit pixels to PixelQuads, alpha 0.
std::int32_t UnpackRow24Ssse3(const std::uint8_t* row, std::size_t length, PixelQuad* colors, std::int32_t width);
std::int32_t UnpackRow24Avx2(const std::uint8_t* row, std::size_t length, PixelQuad* colors, std::int32_t width);

// PixelQuads to 24-bit pixels, alpha dropped.
std::int32_t PackRow24Ssse3(const PixelQuad* colors, std::int32_t width, std::uint8_t* row, std::size_t length);

// 24-bit pixels straight to a 1-bit row against the standard black and
// white palette: white where red + green + blue exceeds 382. Groups of
// eight pixels, each a whole byte of the row.
std::int32_t PackBlackWhite24Ssse3(const std::uint8_t* in, std::size_t length, std::int32_t width, std::uint8_t* row);
std::int32_t PackBlackWhite24Avx2(const std::uint8_t* in, std::size_t length, std::int32_t width, std::uint8_t* row);

}  // namespace pictavo
