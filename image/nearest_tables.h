#pragma once
// The nearest entries of the standard 16- and 256-colour palettes for every
// colour, worked out by make_nearest_tables.cpp while the library is built
// and compiled in as constant data.
//
// The colour cube is cut into 32 x 32 x 32 cells. Each channel is moved up
// by 7, saturating at 255, and its top five bits give the cell's
// coordinate on that axis: the cells then hold the values 8k - 7 to 8k (the
// first only 0, the last 241 to 255). The 256-colour palette's levels lie
// 32 and 64 apart and a tie goes to the lower level, so its rounding
// boundaries fall between 8k and 8k + 1 and no cell straddles one; most
// cells then have a single nearest entry for all their colours. The
// 16-colour palette's boundary between 0 and 128 falls there too.
//
// A cell's byte is its answer where one entry is nearest for every colour
// of the cell. Otherwise it is the table's listed byte, which no colour
// has for its answer, and the cell's byte in listOf numbers its list of
// candidates: the entries that are nearest somewhere in the cell, in index
// order, kListLength of them, the last repeated where there are fewer. The
// nearest of those, the lowest index on a tie, is the in-order scan's
// answer. Cells share lists: fewer than 256 serve all of them, and most
// hold two entries, between which one plane decides.

#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

constexpr unsigned kCellsPerAxis = 32;
constexpr unsigned kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
constexpr unsigned kCellShift = 7;
constexpr int kListLength = 4;

// The cell coordinate of a channel value, 0 to 31.
constexpr unsigned CellCoordinate(unsigned value) {
    const unsigned moved = (value + kCellShift) >> 3;  // 32 only at the top, where saturation keeps 31
    return moved - (moved >> 5);
}

constexpr unsigned CellOf(const PixelQuad& c) {
    return CellCoordinate(c.red) << 10 | CellCoordinate(c.green) << 5 | CellCoordinate(c.blue);
}

struct NearestList {
    std::uint8_t entries[kListLength];
    // With two entries, e and f, f is nearer to a colour c exactly when
    // |c - f|^2 < |c - e|^2, that is when c . 2(f - e) > |f|^2 - |e|^2:
    // towards is 2(f - e) (red, green, blue) and beyond |f|^2 - |e|^2.
    // On the plane itself e, the lower index, stays.
    std::int32_t towards[3];
    std::int32_t beyond;
};

struct NearestTable {
    const PixelQuad* palette;     // the standard palette the table answers for
    const std::uint8_t* answers;  // kCellCount bytes
    std::uint8_t listed;
    const std::uint8_t* listOf;  // kCellCount bytes
    const NearestList* lists;
    int listCount;
};

extern const NearestTable kNearestTable16;
extern const NearestTable kNearestTable256;

}  // namespace pictavo
