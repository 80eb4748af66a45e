#pragma once
// How a source file's stored rows hold their pixels, as the reader found
// out from its headers: what the row converter needs to turn them into
// colours.

#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

struct SourceFormat {
    std::int32_t depth = 24;
    std::int32_t width = 1;
    std::int32_t height = 1;
    // Depths 1, 4 and 8: the colour of each index, as the file's colour
    // table gave it (alpha from its reserved byte), completed as the
    // reader completes it.
    PixelQuad palette[256] = {};
    // Depth 16: the red, green and blue masks, and the right shifts that
    // bring each down to five bits.
    std::uint16_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    int shifts[3] = {10, 5, 0};
};

}  // namespace pictavo
