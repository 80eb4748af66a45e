// The palette look-up where it can go wrong apart from single colours,
// against the independent account of the format (fuzz/bmp_oracle.h): the
// tables the build worked out, cell by cell at the colours on the cells'
// edges; and runs of every length from 0 past the band's 128 rows,
// starting anywhere, for the standard palettes and for palettes that only
// look standard. The two colours' closed form against answers worked out
// by hand.

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/bmp_oracle.h"
#include "image/image_testing.h"
#include "image/nearest_tables.h"
#include "image/palette_lookup.h"
#include "image/standard_palette.h"

namespace {

using pictavo::NearestTable;
using pictavo::PaletteLookup;
using pictavo::PixelQuad;
using pictavo_test::Rgb;

// The lowest and highest channel value of each cell coordinate, found from
// CellCoordinate itself.
struct CellRanges {
    int low[pictavo::kCellsPerAxis];
    int high[pictavo::kCellsPerAxis];
    CellRanges() {
        for (int v = 255; v >= 0; --v)
            low[pictavo::CellCoordinate(static_cast<unsigned>(v))] = v;
        for (int v = 0; v < 256; ++v)
            high[pictavo::CellCoordinate(static_cast<unsigned>(v))] = v;
    }
};

struct TableCase {
    const char* name;
    int depth;
    const NearestTable* table;
    const PixelQuad* palette;
    std::int32_t count;
};

// Every cell's byte is an answer or the listed byte with a list of at
// least two ascending entries, and the colours where a cell's answer
// changes first, its corners and its middle, get the scan's answer over
// the whole palette, as the oracle gives them.
TEST(NearestTables, EveryCellAnswersItsCornersAsTheScanDoes) {
    const CellRanges ranges;
    const TableCase cases[] = {
        {"16 colours", 4, &pictavo::kNearestTable16, pictavo::kStandardPalette16.data(), 16},
        {"256 colours", 8, &pictavo::kNearestTable256, pictavo::kStandardPalette256.data(), 256},
    };
    for (const TableCase& c : cases) {
        ASSERT_EQ(c.table->palette, c.palette) << c.name;
        const std::vector<PixelQuad> standard = robust::StandardPalette(c.depth);
        PaletteLookup lookup(c.palette, c.count);
        int listed = 0;
        for (unsigned cell = 0; cell < pictavo::kCellCount; ++cell) {
            const int answer = c.table->answers[cell];
            const bool isListed = answer == c.table->listed;
            if (isListed) {
                ++listed;
                ASSERT_LT(int{c.table->listOf[cell]}, c.table->listCount) << c.name << ", cell " << cell;
                const std::uint8_t* list = c.table->lists[c.table->listOf[cell]].entries;
                ASSERT_LT(list[0], list[1]) << c.name << ", cell " << cell << ": fewer than two candidates";
                for (int i = 0; i < pictavo::kListLength; ++i) {
                    ASSERT_LT(list[i], c.count) << c.name << ", cell " << cell;
                    if (i > 0) {
                        ASSERT_LE(list[i - 1], list[i]) << c.name << ", cell " << cell;
                    }
                }
            } else {
                ASSERT_LT(answer, c.count) << c.name << ", cell " << cell;
            }
            const unsigned at[3] = {cell >> 10, (cell >> 5) & 31, cell & 31};
            std::vector<PixelQuad> colours;
            for (int corner = 0; corner < 8; ++corner) {
                const auto end = [&](int channel) {
                    return corner >> channel & 1 ? ranges.high[at[channel]] : ranges.low[at[channel]];
                };
                colours.push_back(Rgb(end(0), end(1), end(2)));
            }
            colours.push_back(Rgb((ranges.low[at[0]] + ranges.high[at[0]]) / 2,
                                  (ranges.low[at[1]] + ranges.high[at[1]]) / 2,
                                  (ranges.low[at[2]] + ranges.high[at[2]]) / 2));
            std::vector<std::uint8_t> have(colours.size());
            lookup.Run(colours.data(), static_cast<std::int32_t>(colours.size()), have.data());
            for (std::size_t i = 0; i < colours.size(); ++i) {
                const int want = robust::NearestIndex(standard, colours[i]);
                ASSERT_EQ(int{have[i]}, want) << c.name << ", cell " << cell << ", " << testing::PrintToString(colours[i]);
                if (!isListed) {
                    ASSERT_EQ(answer, want) << c.name << ", cell " << cell;
                }
            }
        }
        // Some cells must need their lists, or the look-up's second way
        // would go untested here.
        EXPECT_GT(listed, 0) << c.name;
    }
}

struct PaletteCase {
    const char* name;
    int depth;
    // Entries to put in place of the standard ones, by index.
    std::vector<std::pair<int, PixelQuad>> changes;
};

void PrintTo(const PaletteCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLookUp : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(RunLookUp, EveryLengthAndStartGivesTheOraclesAnswers) {
    std::vector<PixelQuad> palette = robust::StandardPalette(GetParam().depth);
    for (const auto& change : GetParam().changes) {
        palette[static_cast<std::size_t>(change.first)] = change.second;
    }
    const auto count = static_cast<std::int32_t>(palette.size());
    // Colours from a few neighbourhoods, so that runs come back to colours
    // asked before; alpha varies and must play no part.
    std::mt19937 random(7);
    std::vector<PixelQuad> colours(4096);
    for (PixelQuad& c : colours) {
        const auto near = static_cast<int>(random() % 6) * 50;
        c = Rgb(near + static_cast<int>(random() % 6), near + static_cast<int>(random() % 6),
                near + static_cast<int>(random() % 6), static_cast<int>(random() % 256));
    }
    PaletteLookup lookup(palette.data(), count);
    std::size_t start = 0;
    for (std::int32_t length = 0; length <= 140; ++length) {
        for (std::int32_t shift = 0; shift < 4; ++shift, start = (start + 37) % 3900) {
            std::vector<std::uint8_t> indices(static_cast<std::size_t>(length) + 1, 0xEE);
            lookup.Run(colours.data() + start, length, indices.data());
            for (std::int32_t i = 0; i < length; ++i) {
                const PixelQuad& colour = colours[start + static_cast<std::size_t>(i)];
                ASSERT_EQ(int{indices[static_cast<std::size_t>(i)]}, robust::NearestIndex(palette, colour))
                    << "run of " << length << " from " << start << ", colour " << i;
            }
            ASSERT_EQ(indices[static_cast<std::size_t>(length)], 0xEE) << "written past the run";
        }
    }
}

// Palettes that are standard but for alpha take the tables; those one
// colour away from standard, or of two colours other than black and white,
// must not.
INSTANTIATE_TEST_SUITE_P(
    Palettes, RunLookUp,
    ::testing::Values(PaletteCase{"Standard1", 1, {}}, PaletteCase{"Standard4", 4, {}},
                      PaletteCase{"Standard8", 8, {}},
                      PaletteCase{"Standard8WithAlpha", 8, {{0, Rgb(0, 0, 0, 255)}, {255, Rgb(255, 255, 255, 9)}}},
                      // Entry 32 repeats entry 2 and never wins; moved, it
                      // wins around (50, 50, 50).
                      PaletteCase{"Standard8OneEntryMoved", 8, {{32, Rgb(50, 50, 50)}}},
                      PaletteCase{"Standard4OneEntryMoved", 4, {{3, Rgb(50, 50, 50)}}},
                      PaletteCase{"TiedPair", 1, {{0, Rgb(50, 100, 150)}, {1, Rgb(150, 100, 50)}}},
                      PaletteCase{"SameColourTwice", 1, {{0, Rgb(60, 60, 60)}, {1, Rgb(60, 60, 60)}}},
                      PaletteCase{"WhiteFirst", 1, {{0, Rgb(255, 255, 255)}, {1, Rgb(0, 0, 0)}}}),
    [](const auto& p) { return std::string(p.param.name); });

// White is nearer than black exactly when the channel sum exceeds 382.5:
// at a sum of 382, 383 and the ends, each answer worked out by hand from
// the two squared distances; no colour ties. Enough colours for the
// look-up's sixteen at a time, each in every place of such a group.
TEST(BlackWhite, SumsEitherSideOfTheMidpoint) {
    const struct {
        PixelQuad colour;
        int want;
    } samples[] = {
        {Rgb(127, 127, 128), 0},  // black 2 x 127^2 + 128^2 = 48642, white 48897
        {Rgb(127, 128, 128), 1},  // black 48897, white 48642
        {Rgb(0, 127, 255), 0},    // black 127^2 + 255^2 = 81154, white 255^2 + 128^2 = 81409
        {Rgb(0, 128, 255), 1},    // black 81409, white 81154
        {Rgb(0, 0, 0), 0},
        {Rgb(255, 255, 255), 1},
        {Rgb(255, 127, 0), 0},       // as (0, 127, 255)
        {Rgb(255, 128, 0, 255), 1},  // as (0, 128, 255); alpha plays no part
    };
    std::vector<PixelQuad> colours;
    std::vector<int> want;
    for (int shift = 0; shift < 16; ++shift) {
        for (int i = 0; i < 8; ++i) {
            colours.push_back(samples[(i + shift) % 8].colour);
            want.push_back(samples[(i + shift) % 8].want);
        }
    }
    std::vector<std::uint8_t> have(colours.size());
    PaletteLookup lookup(pictavo::kStandardPalette2.data(), 2);
    lookup.Run(colours.data(), static_cast<std::int32_t>(colours.size()), have.data());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(int{have[i]}, want[i]) << testing::PrintToString(colours[i]) << " at " << i;
    }
}

}  // namespace
