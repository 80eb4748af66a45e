#pragma once
// The band of the display that SaveDisplayQVGA and SaveDisplayWVGA save: 240
// pixels wide from the left edge, from display row 26, 268 or 348 rows high.
// The library captures it and the host tells its user what was captured, so
// both take its geometry from here.

#include <cstdint>

namespace pictavo {

constexpr std::int32_t kBandWidth = 240;
constexpr std::int32_t kBandTop = 26;
constexpr std::int32_t kQvgaBandHeight = 268;
constexpr std::int32_t kWvgaBandHeight = 348;
// 720, already a multiple of 4: the band's stored rows have no padding.
constexpr std::int32_t kBandRowBytes = 3 * kBandWidth;

}  // namespace pictavo
