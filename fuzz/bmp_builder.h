#pragma once
// Small BMP files assembled from bytes, for seeds and tests: every header
// field can be set to anything, including what no sane writer would write.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace robust {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFFu);
    Put16(out, v >> 16);
}

// The sixteen header fields. offBits 0 means "right after the colour table
// or masks", computed by Build().
struct BmpHeader {
    std::uint8_t signature[2] = {'B', 'M'};
    std::uint32_t bfSize = 0;
    std::uint32_t offBits = 0;
    std::uint32_t biSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPerMeter = 3780;
    std::int32_t yPerMeter = 3780;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};

// A deterministic byte pattern that differs from row to row and column to
// column, so that flips and shifts show.
inline Bytes Pattern(std::size_t length, std::uint32_t seed) {
    Bytes out(length);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return out;
}

inline std::size_t StoredRow(std::int64_t width, int depth) {
    return static_cast<std::size_t>((width * depth + 31) / 32 * 4);
}

// Header, then `between` (colour table, masks or anything), then `rows`.
inline Bytes Build(BmpHeader h, const Bytes& between, const Bytes& rows) {
    if (h.offBits == 0) {
        h.offBits = static_cast<std::uint32_t>(54 + between.size());
    }
    if (h.bfSize == 0) {
        h.bfSize = static_cast<std::uint32_t>(54 + between.size() + rows.size());
    }
    Bytes out;
    out.push_back(h.signature[0]);
    out.push_back(h.signature[1]);
    Put32(out, h.bfSize);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, h.offBits);
    Put32(out, h.biSize);
    Put32(out, static_cast<std::uint32_t>(h.width));
    Put32(out, static_cast<std::uint32_t>(h.height));
    Put16(out, h.planes);
    Put16(out, h.bitCount);
    Put32(out, h.compression);
    Put32(out, h.sizeImage);
    Put32(out, static_cast<std::uint32_t>(h.xPerMeter));
    Put32(out, static_cast<std::uint32_t>(h.yPerMeter));
    Put32(out, h.clrUsed);
    Put32(out, h.clrImportant);
    out.insert(out.end(), between.begin(), between.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// A well-formed file of the given depth and size with patterned pixels: a
// full colour table at 1, 4 and 8 bits, 5-6-5 masks at 16 bits when
// bitfields is set.
inline Bytes WellFormed(int depth, std::int32_t width, std::int32_t height, std::uint32_t seed = 1,
                        bool bitfields = false) {
    BmpHeader h;
    h.bitCount = static_cast<std::uint16_t>(depth);
    h.width = width;
    h.height = height;
    Bytes between;
    if (depth <= 8) {
        between = Pattern(4u << depth, seed + 100);
    } else if (depth == 16 && bitfields) {
        h.compression = 3;
        Put32(between, 0xF800);
        Put32(between, 0x07E0);
        Put32(between, 0x001F);
    }
    const std::size_t row = StoredRow(width, depth);
    Bytes rows = Pattern(row * static_cast<std::size_t>(height), seed);
    // Padding as a writer would leave it: zero.
    const std::size_t used = (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) / 8;
    for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
        for (std::size_t i = used; i < row; ++i)
            rows[r * row + i] = 0;
    }
    h.sizeImage = static_cast<std::uint32_t>(rows.size());
    return Build(h, between, rows);
}

}  // namespace robust
