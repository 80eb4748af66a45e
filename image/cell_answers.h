#pragma once
// One byte for each cell of 8 x 8 x 8 colours: the palette index that is
// the nearest entry for every colour of the cell, where one is, and the
// index kNone where the colours of the cell need a real search.
// Most colours of a photo then cost one look-up in a table of 32 KiB, which
// stays in the first-level cache, and a run of them is looked up with
// vector instructions and no branch a colour.
//
// A colour's cell is taken after each channel is moved up by a fixed amount
// (saturating at 255). Cells are then aligned with whatever boundaries the
// table is built for: the grid palettes round red and green halfway between
// levels 32 apart, so their cells start 15 below a multiple of 8.

#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

class CellAnswers {
public:
    static constexpr int kCellSide = 8;
    static constexpr int kCellsPerAxis = 256 / kCellSide;
    static constexpr unsigned kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
    // The index that stands for "no single answer". A cell whose answer it
    // would be keeps it, and its colours are searched: correct, only slower.
    static constexpr std::uint8_t kNone = 255;

    // Every cell without an answer; cells are taken after red, green and
    // blue are moved up by the shifts.
    void Reset(const int shifts[3]);
    bool Ready() const { return ready_; }

    // The range [low, high] of channel values that fall into coordinate k
    // of that channel's axis; empty (high < low) where none do.
    void RangeOf(int channel, int k, int& low, int& high) const;
    static unsigned CellAt(int red, int green, int blue) {
        return static_cast<unsigned>(red) << 10 | static_cast<unsigned>(green) << 5 | static_cast<unsigned>(blue);
    }
    void Set(unsigned cell, std::uint8_t index) { answers_[cell] = index; }

    unsigned CellOf(const PixelQuad& c) const {
        return unsigned{cellKeys_[0][c.red]} + cellKeys_[1][c.green] + cellKeys_[2][c.blue];
    }
    std::uint8_t Answer(const PixelQuad& c) const { return answers_[CellOf(c)]; }

    // The cells' answers for count colours into indices, and the places (0
    // to count - 1, in order) of those whose cells have none into missed;
    // returns how many places that is. missed has room for count places.
    std::int32_t LookUpRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices,
                           std::int32_t* missed) const;

private:
    std::uint8_t answers_[kCellCount];
    // Per channel (red, green, blue) and value, the value's part of the cell.
    std::uint16_t cellKeys_[3][256];
    int shifts_[3] = {0, 0, 0};
    bool ready_ = false;
};

}  // namespace pictavo
