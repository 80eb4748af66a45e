#pragma once
// A pixel or a palette entry: the byte layout of a BMP colour-table entry
// (RGBQUAD), with the alpha byte where RGBQUAD has its reserved byte.

#include <cstdint>

namespace pictavo {

struct PixelQuad {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t alpha;
};
static_assert(sizeof(PixelQuad) == 4, "PixelQuad must stay four packed bytes");

// White with alpha 0: what every new pixel starts as and what an unserved
// palette read answers.
constexpr PixelQuad kDefaultColor{255, 255, 255, 0};

constexpr bool operator==(const PixelQuad& a, const PixelQuad& b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}
constexpr bool operator!=(const PixelQuad& a, const PixelQuad& b) {
    return !(a == b);
}

// The same colour, whatever the alphas: alpha plays no part in nearness.
constexpr bool SameColor(const PixelQuad& a, const PixelQuad& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace pictavo
