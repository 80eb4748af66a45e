/*
 * Builds the file front to back in one byte vector: 54 bytes of headers, then a palette, three
 * colour masks or nothing, then the pixel rows. ReferenceBmp works out the row and table sizes
 * first, because the headers state them before any row exists. Header fields go through PutLe with
 * no offsets, so the order of the calls is the file layout.
 */
#pragma once
// The BMP file an image must produce, built the plain way: every pixel
// through PixelRef, every palette index through NearestPaletteIndex (the
// in-order scan). The benchmarks compare the fast writer's bytes with it
// before they time anything. A memo keyed by colour keeps the scan to one
// call per distinct colour, which changes no answer.

#include <cstdint>
#include <vector>

#include "image/bitmap_image.h"

namespace pictavo::bench {

// Low byte first: 0x4D42 in 2 bytes comes out as 42 4D, the letters BM. bytes must not exceed 4,
// the width of value.
inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline std::vector<std::uint8_t> ReferenceBmp(const BitmapImage& image) {
    const std::int32_t depth = image.ColorDepth();
    const std::int32_t width = image.Width();
    const std::int32_t height = image.Height();
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, which become 16
    // bytes. The product is taken in 64 bits so that a wide row cannot overflow.
    const std::uint32_t rowLength = static_cast<std::uint32_t>((std::int64_t{width} * depth + 31) / 32 * 4);
    // A palette takes 4 bytes for each of its 2^depth entries, so 8, 64 or 1024 bytes at depths 1,
    // 4 and 8.
    const std::uint32_t between = depth <= 8 ? 4u << depth : depth == 16 ? 12u : 0u;
    std::vector<std::uint8_t> out;
    out.reserve(54 + between + std::size_t{rowLength} * static_cast<std::size_t>(height));
    PutLe(out, 0x4D42, 2);
    PutLe(out, 54 + between + rowLength * static_cast<std::uint32_t>(height), 4);
    PutLe(out, 0, 4);
    PutLe(out, 54 + between, 4);
    PutLe(out, 40, 4);
    PutLe(out, static_cast<std::uint32_t>(width), 4);
    PutLe(out, static_cast<std::uint32_t>(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<std::uint32_t>(depth), 2);
    PutLe(out, depth == 16 ? 3 : 0, 4);
    PutLe(out, rowLength * static_cast<std::uint32_t>(height), 4);
    // An unset resolution of 0 is recorded as 3780 pixels per metre, about 96 per inch.
    PutLe(out, static_cast<std::uint32_t>(image.XPixelsPerMeter() != 0 ? image.XPixelsPerMeter() : 3780), 4);
    PutLe(out, static_cast<std::uint32_t>(image.YPixelsPerMeter() != 0 ? image.YPixelsPerMeter() : 3780), 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    if (depth <= 8) {
        for (std::int32_t i = 0; i < (1 << depth); ++i) {
            const PixelQuad e = image.PaletteEntry(i);
            out.insert(out.end(), {e.blue, e.green, e.red, e.alpha});
        }
    } else if (depth == 16) {
        PutLe(out, 0xF800, 4);
        PutLe(out, 0x07E0, 4);
        PutLe(out, 0x001F, 4);
    }
    // -1 marks a colour not yet looked up, so entries are 16-bit to hold it beside indices up to
    // 255. Above 8 bits the memo is empty and index must not be called.
    std::vector<std::int16_t> memo(depth <= 8 ? std::size_t{1} << 24 : 0, -1);
    auto index = [&](const PixelQuad& p) -> unsigned {
        const std::uint32_t key = std::uint32_t{p.red} << 16 | std::uint32_t{p.green} << 8 | p.blue;
        if (memo[key] < 0) {
            memo[key] = image.NearestPaletteIndex(p);
        }
        return static_cast<unsigned>(memo[key]);
    };
    for (std::int32_t y = height - 1; y >= 0; --y) {
        // The zeros supply the row padding, and the 4-bit and 1-bit cases OR into them.
        std::vector<std::uint8_t> row(rowLength, 0);
        std::uint8_t* r = row.data();
        for (std::int32_t x = 0; x < width; ++x) {
            const PixelQuad& p = image.PixelRef(x, y);
            switch (depth) {
                case 32:
                    r[4 * x] = p.blue;
                    r[4 * x + 1] = p.green;
                    r[4 * x + 2] = p.red;
                    r[4 * x + 3] = p.alpha;
                    break;
                case 24:
                    r[3 * x] = p.blue;
                    r[3 * x + 1] = p.green;
                    r[3 * x + 2] = p.red;
                    break;
                case 16: {
                    // Red 255, green 128, blue 8 give 0xF800 | 0x0400 | 0x0001 = 0xFC01, stored as
                    // 01 FC.
                    const unsigned word = (p.red >> 3u) << 11 | (p.green >> 2u) << 5 | (p.blue >> 3u);
                    r[2 * x] = static_cast<std::uint8_t>(word);
                    r[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
                    break;
                }
                case 8: r[x] = static_cast<std::uint8_t>(index(p)); break;
                case 4: r[x / 2] = static_cast<std::uint8_t>(r[x / 2] | index(p) << (x % 2 == 0 ? 4 : 0)); break;
                // The leftmost pixel takes the highest bit: x = 10 lands in byte 1, shifted by 5.
                case 1: r[x / 8] = static_cast<std::uint8_t>(r[x / 8] | index(p) << (7 - x % 8)); break;
                default: break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace pictavo::bench
