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
// 32 cells of 8 x 8 x 8 colours, and a cell is marked where the rounded
// entry is the answer for each of its colours: no rounded place in the cell
// is empty, and every stray is farther from all of the cell than the
// farthest rounding in it. Colours of the other cells need the full search.

#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

class GridShortcut {
public:
    // More strays than this and the shortcut is not worth building.
    static constexpr int kMaxStrays = 32;

    // Looks at count entries of palette; true, and usable, when there are
    // 256 and at most kMaxStrays of them are off their grid places.
    bool Build(const PixelQuad* palette, std::int32_t count);
    bool Usable() const { return usable_; }

    // A colour's key: its rounded index in bits 16-23, its cell in 0-14.
    std::uint32_t KeyOf(const PixelQuad& c) const {
        return redKeys_[c.red] + greenKeys_[c.green] + blueKeys_[c.blue];
    }
    // Whether the rounded index is the colour's answer.
    bool Answers(std::uint32_t key) const {
        const std::uint32_t cell = key & 0x7FFF;
        return ((answered_[cell >> 5] >> (cell & 31)) & 1) != 0;
    }
    static std::uint8_t RoundedIndex(std::uint32_t key) { return static_cast<std::uint8_t>(key >> 16); }

    // The rounded indices of count colours into indices, and the places
    // (0 to count - 1, in order) of those whose cells rounding does not
    // answer into missed; returns how many places that is.
    std::int32_t RoundRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices,
                          std::int32_t* missed) const;

    // The grid entry at index: red, green and blue levels 32, 32 and 64 apart.
    static PixelQuad GridColor(int index);

private:
    std::uint32_t redKeys_[256];
    std::uint32_t greenKeys_[256];
    std::uint32_t blueKeys_[256];
    // One bit a cell, set where rounding answers.
    std::uint32_t answered_[32 * 32 * 32 / 32];
    bool usable_ = false;
};

}  // namespace pictavo
