#pragma once
// The in-order scan for the nearest palette entry: every other way of
// finding it in this library must give exactly its answers.

#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

// Squared distance over blue, green and red; alpha plays no part.
constexpr std::int32_t ColourDistance(const PixelQuad& a, const PixelQuad& b) {
    return (a.blue - b.blue) * (a.blue - b.blue) + (a.green - b.green) * (a.green - b.green) +
           (a.red - b.red) * (a.red - b.red);
}

// The position of the entry of entries[0 .. count) nearest to color, the
// lowest among equally near ones: only a strictly nearer entry replaces the
// best so far, and an exact match cannot be bettered. 0 when count is 0.
inline std::uint8_t NearestByScan(const PixelQuad* entries, std::int32_t count, const PixelQuad& color) {
    // Larger than any distance (3 x 255^2), so entry 0 is always the first best.
    std::int32_t bestDistance = 999999;
    std::uint8_t result = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t distance = ColourDistance(entries[i], color);
        if (distance < bestDistance) {
            bestDistance = distance;
            result = static_cast<std::uint8_t>(i);
            if (bestDistance == 0) {
                break;
            }
        }
    }
    return result;
}

}  // namespace pictavo
