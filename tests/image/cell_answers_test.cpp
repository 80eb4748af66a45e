// Where a colour's cell is and which values a cell covers must agree
// exactly: the grid shortcut decides a cell from its ranges, and the
// look-up finds it from the colour.

#include <memory>

#include <gtest/gtest.h>

#include "image/cell_answers.h"

namespace {

using pictavo::CellAnswers;
using pictavo::PixelQuad;

// For each set of shifts, the test runs every value of one channel through CellOf, with the other
// channels at 0, and asks RangeOf of every cell on that axis whether it holds the value. Exactly
// one must, and it must be the cell CellOf named.
struct Shifts {
    const char* name;
    int red, green, blue;
};

TEST(CellAnswers, EveryValueLiesInTheRangeOfItsCell) {
    const Shifts cases[] = {
        {"none", 0, 0, 0},
        {"grid roundings", 15, 15, 31},
        {"all values in the last cell", 255, 1, 8},
    };
    auto cells = std::make_unique<CellAnswers>();
    for (const Shifts& c : cases) {
        const int shifts[3] = {c.red, c.green, c.blue};
        // The same object serves all cases, so Reset must replace everything the previous shifts
        // left behind.
        cells->Reset(shifts);
        for (int channel = 0; channel < 3; ++channel) {
            for (int v = 0; v < 256; ++v) {
                const auto value = static_cast<std::uint8_t>(v);
                const PixelQuad colour{channel == 2 ? value : std::uint8_t{0}, channel == 1 ? value : std::uint8_t{0},
                                       channel == 0 ? value : std::uint8_t{0}, 0};
                const unsigned cell = cells->CellOf(colour);
                // Red sits above bit 9, green in bits 5 to 9, blue in bits 0 to 4: cell 3137 is
                // red 3, green 2, blue 1.
                const int k = static_cast<int>(channel == 0 ? cell >> 10 : channel == 1 ? (cell >> 5) & 31 : cell & 31);
                int holders = 0;
                for (int other = 0; other < CellAnswers::kCellsPerAxis; ++other) {
                    int low = 0;
                    int high = 0;
                    cells->RangeOf(channel, other, low, high);
                    // Both ends belong to the range.
                    if (low <= v && v <= high) {
                        ++holders;
                        EXPECT_EQ(other, k) << c.name << ", channel " << channel << ", value " << v;
                    }
                }
                EXPECT_EQ(holders, 1) << c.name << ", channel " << channel << ", value " << v;
            }
        }
    }
}

}  // namespace
