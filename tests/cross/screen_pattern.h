#pragma once
// The known picture that the capture tests put on the screen and expect back.
// Every channel differs along both axes and from the other channels, so a
// flipped, mirrored, shifted or red-blue-swapped capture cannot match.

#include <cstdint>

namespace cross {

// 0xRRGGBB of screen pixel (x, y).
inline std::uint32_t PatternPixel(int x, int y) {
    const auto r = static_cast<std::uint32_t>(x * 7 + y * 3) & 0xFFu;
    const auto g = static_cast<std::uint32_t>(x * 5 + y * 11 + 64) & 0xFFu;
    const auto b = static_cast<std::uint32_t>(x ^ (y * 2)) & 0xFFu;
    return (r << 16) | (g << 8) | b;
}

// On a 5-6-5 screen only the channel values 0 and 255 survive every way of
// widening back to 8 bits, so the pattern is cut to those there.
inline std::uint32_t PatternPixelForDepth(int x, int y, int depth) {
    const std::uint32_t rgb = PatternPixel(x, y);
    if (depth > 16) {
        return rgb;
    }
    std::uint32_t cut = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        if (((rgb >> shift) & 0xFFu) >= 0x80u) {
            cut |= 0xFFu << shift;
        }
    }
    return cut;
}

}  // namespace cross
