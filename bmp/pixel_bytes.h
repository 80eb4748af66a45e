#pragma once
// A pixel as a 24- or 32-bit row holds it, blue first: at 3 bytes the
// picture's alpha is its default one on the way in and is dropped on the
// way out.

#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

template <int kBytes>
PixelQuad PixelFromBytes(const std::uint8_t* bytes) {
    static_assert(kBytes == 3 || kBytes == 4, "24- and 32-bit pixels only");
    return PixelQuad{bytes[0], bytes[1], bytes[2], kBytes == 4 ? bytes[3] : kDefaultColor.alpha};
}

template <int kBytes>
void PutPixelBytes(std::uint8_t* bytes, const PixelQuad& pixel) {
    static_assert(kBytes == 3 || kBytes == 4, "24- and 32-bit pixels only");
    bytes[0] = pixel.blue;
    bytes[1] = pixel.green;
    bytes[2] = pixel.red;
    if (kBytes == 4) {
        bytes[3] = pixel.alpha;
    }
}

}  // namespace pictavo
