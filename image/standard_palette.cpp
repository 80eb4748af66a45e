// The standard palettes installed at 1, 4 and 8 bits, and the search for the
// palette entry nearest to a colour.

#include <array>

#include "image/bitmap_image.h"

namespace pictavo {

namespace {

constexpr PixelQuad Rgb(int red, int green, int blue) {
    return PixelQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                     static_cast<std::uint8_t>(red), 0};
}

// Sixteen colours: bits 0, 1 and 2 of the index switch red, green and blue
// on, at 128 in the lower half and 255 in the upper; entry 8, which that rule
// makes black, is light grey instead.
constexpr std::array<PixelQuad, 16> MakeStandard16() {
    std::array<PixelQuad, 16> table{};
    for (int i = 0; i < 16; ++i) {
        const int level = i < 8 ? 128 : 255;
        table[static_cast<std::size_t>(i)] =
            Rgb((i & 1) ? level : 0, (i & 2) ? level : 0, (i & 4) ? level : 0);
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

constexpr std::array<PixelQuad, 2> kStandard2{Rgb(0, 0, 0), Rgb(255, 255, 255)};
constexpr std::array<PixelQuad, 16> kStandard16 = MakeStandard16();
constexpr std::array<PixelQuad, 256> kStandard256 = MakeStandard256();

template <std::size_t N>
void CopyTable(const std::array<PixelQuad, N>& table, PixelQuad* destination) {
    for (std::size_t i = 0; i < N; ++i) {
        destination[i] = table[i];
    }
}

}  // namespace

bool BitmapImage::FillStandardPalette() {
    switch (colorDepth) {
        case 1:
            CopyTable(kStandard2, palette);
            return true;
        case 4:
            CopyTable(kStandard16, palette);
            return true;
        case 8:
            CopyTable(kStandard256, palette);
            return true;
        default:
            return false;
    }
}

std::uint8_t BitmapImage::NearestPaletteIndex(const PixelQuad& color) const {
    // Without a palette every entry reads as the same white, so the first
    // one is as near as any.
    if (colorDepth > 8 || palette == nullptr) {
        return 0;
    }
    const std::int32_t count = ColorCount();
    std::int32_t bestDistance = 999999;
    std::uint8_t result = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const PixelQuad entry = palette[i];
        const std::int32_t dBlue = entry.blue - color.blue;
        const std::int32_t dGreen = entry.green - color.green;
        const std::int32_t dRed = entry.red - color.red;
        const std::int32_t distance = dBlue * dBlue + dGreen * dGreen + dRed * dRed;
        // Strictly less: of two entries at the same distance the lower index
        // wins, and an exact match cannot be bettered.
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
