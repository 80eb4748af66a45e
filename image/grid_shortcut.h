#pragma once
// A shortcut for 256-entry palettes laid out, for the most part, as a grid
// of 8 reds, 8 greens and 4 blues, each entry at its 3-3-2 place (red in
// the low bits of the index): the standard 8-bit palette is one, with a few
// dozen fixed colours written over grid places.
//
// On a whole grid the nearest entry of a colour, lowest index first, is
// found by rounding each channel to its nearest level, down on a tie: the
// distance is a sum of one square per channel, and the index grows with
// each level. The entries off their grid places (strays) and the places
// they leave empty only matter near them. So the cube is cut into 32 x 32 x
// 32 cells of 8 x 8 x 8 colours, taken after red and green are moved up by
// 15 and blue by 31: every colour of a cell then rounds to the same entry.
// A cell gets that entry as its answer where its place is not empty and no
// stray can win or tie with it anywhere in the cell. Colours of the other
// cells need the full search.

#include <cstdint>

#include "image/cell_answers.h"
#include "image/pixel_quad.h"

namespace pictavo {

class GridShortcut {
public:
    // More strays than this and the shortcut is not worth building.
    static constexpr int kMaxStrays = 32;

    // Looks at count entries of palette. When there are 256 and at most
    // kMaxStrays of them are off their grid places, resets cells to cells
    // aligned with the roundings, gives each cell where rounding answers its
    // rounded index, and returns true; otherwise leaves cells alone and
    // returns false.
    static bool Build(const PixelQuad* palette, std::int32_t count, CellAnswers& cells);

    // The grid entry at index: red, green and blue levels 32, 32 and 64 apart.
    static PixelQuad GridColor(int index);
};

}  // namespace pictavo
