#pragma once
// The nearest palette entry for each of a run of colours, with exactly the
// answers of the in-order scan (NearestByScan, nearest_scan.h) and at a
// fraction of its cost:
//
// - the standard 2-colour palette (black, white): white is nearer exactly
//   when red + green + blue exceeds 382, a tie going to black;
// - the standard 16- and 256-colour palettes: the tables worked out when
//   the library was built (nearest_tables.h), one load for most colours
//   and a comparison of a few candidates for the rest;
// - any other palette (a file's own, kept when a depth was refused): the
//   scan itself. Such a palette is only ever asked about its source's
//   palette colours, a table of at most 256 answers made once per call.
//
// A palette is standard when its colours are the standard ones of its size,
// whatever its alphas. Nothing is set up, allocated or kept.

#include <cstdint>

#include "image/nearest_tables.h"
#include "image/pixel_quad.h"

namespace pictavo {

class PaletteLookup {
public:
    // The count entries of palette (1 to 256) are read in place: they must
    // stay as they are for the life of the object. With no palette (null,
    // or a count of 0) nothing is set up, and every answer is 0.
    PaletteLookup(const PixelQuad* palette, std::int32_t count);

    // indices[i] is the nearest entry to colors[i], for i below count.
    void Run(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices);

private:
    const PixelQuad* palette_;
    std::int32_t count_;
    const NearestTable* table_ = nullptr;
    bool blackWhite_ = false;
};

}  // namespace pictavo
