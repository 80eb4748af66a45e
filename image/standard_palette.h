#pragma once
// The standard palettes installed at 1, 4 and 8 bits, as plain constant
// data: the library installs them, and the table maker that runs during the
// build works out its answers from these very tables.

#include <array>
#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

namespace standard_palette_detail {

constexpr PixelQuad Rgb(int red, int green, int blue) {
    return PixelQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(red),
                     0};
}

// Sixteen colours: bits 0, 1 and 2 of the index switch red, green and blue
// on, at 128 in the lower half and 255 in the upper; entry 8, which that rule
// makes black, is light grey instead.
constexpr std::array<PixelQuad, 16> MakeStandard16() {
    std::array<PixelQuad, 16> table{};
    for (int i = 0; i < 16; ++i) {
        const int level = i < 8 ? 128 : 255;
        table[static_cast<std::size_t>(i)] = Rgb((i & 1) ? level : 0, (i & 2) ? level : 0, (i & 4) ? level : 0);
    }
    table[8] = Rgb(192, 192, 192);
    return table;
}

// 256 colours: 3-3-2 bits of red, green and blue, then the eight dark
// colours of the 16-entry table, then thirteen fixed colours, each step
// writing over the one before. Six colours end up twice in the table.
constexpr std::array<PixelQuad, 256> MakeStandard256() {
    std::array<PixelQuad, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] = Rgb(32 * (i % 8), 32 * ((i / 8) % 8), 64 * (i / 64));
    }
    for (int i = 0; i < 8; ++i) {
        table[static_cast<std::size_t>(i)] = Rgb(128 * (i & 1), 128 * ((i >> 1) & 1), 128 * ((i >> 2) & 1));
    }
    table[7] = Rgb(192, 192, 192);
    table[8] = Rgb(192, 220, 192);
    table[9] = Rgb(166, 202, 240);
    table[246] = Rgb(255, 251, 240);
    table[247] = Rgb(160, 160, 164);
    table[248] = Rgb(128, 128, 128);
    table[249] = Rgb(255, 0, 0);
    table[250] = Rgb(0, 255, 0);
    table[251] = Rgb(255, 255, 0);
    table[252] = Rgb(0, 0, 255);
    table[253] = Rgb(255, 0, 255);
    table[254] = Rgb(0, 255, 255);
    table[255] = Rgb(255, 255, 255);
    return table;
}

}  // namespace standard_palette_detail

inline constexpr std::array<PixelQuad, 2> kStandardPalette2{standard_palette_detail::Rgb(0, 0, 0),
                                                            standard_palette_detail::Rgb(255, 255, 255)};
inline constexpr std::array<PixelQuad, 16> kStandardPalette16 = standard_palette_detail::MakeStandard16();
inline constexpr std::array<PixelQuad, 256> kStandardPalette256 = standard_palette_detail::MakeStandard256();

// The standard palette with count entries (2, 16 or 256); null for any
// other count.
constexpr const PixelQuad* StandardPalette(std::int32_t count) {
    return count == 2     ? kStandardPalette2.data()
           : count == 16  ? kStandardPalette16.data()
           : count == 256 ? kStandardPalette256.data()
                          : nullptr;
}

// True when the count entries of palette have the colours of the standard
// palette of that size, in the same order. Alpha plays no part: it does not
// count in the distance, so such a palette has the standard answers.
inline bool IsStandardPalette(const PixelQuad* palette, std::int32_t count) {
    const PixelQuad* standard = StandardPalette(count);
    if (standard == nullptr) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (!SameColor(palette[i], standard[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace pictavo
