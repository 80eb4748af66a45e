// The search's run look-up against the in-order scan, where it differs from
// one colour at a time: runs of every length from 0 to past two pieces, so
// that whole groups of four, the colours after them and runs shorter than a
// group all occur, starting anywhere in memory, with cells still unsettled,
// listed and tabulated mixed within one run.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
#include "image/grid_shortcut.h"
#include "image/image_testing.h"
#include "image/palette_search.h"

namespace {

using pictavo::BitmapImage;
using pictavo::PaletteSearch;
using pictavo::PixelQuad;

struct Policy {
    const char* name;
    std::uint32_t tabulateAfter;
};

struct PaletteCase {
    const char* name;
    int depth;
    // Entries to put in place of the standard ones, none for the standard.
    std::vector<PixelQuad> entries;
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class RunLookUp : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(RunLookUp, EveryLengthAndStartGivesTheScansAnswers) {
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(GetParam().depth));
    for (std::size_t i = 0; i < GetParam().entries.size(); ++i) {
        ASSERT_TRUE(image.SetPaletteEntry(static_cast<std::int32_t>(i), GetParam().entries[i]));
    }
    std::vector<PixelQuad> palette(static_cast<std::size_t>(image.ColorCount()));
    for (std::int32_t i = 0; i < image.ColorCount(); ++i) {
        palette[static_cast<std::size_t>(i)] = image.PaletteEntry(i);
    }
    // Colours from a few neighbourhoods, so that runs come back to cells
    // already asked about and move them on from list to table.
    std::mt19937 random(7);
    std::vector<PixelQuad> colours(4096);
    for (PixelQuad& c : colours) {
        const auto near = static_cast<int>(random() % 5) * 50;
        c = pictavo_test::Rgb(near + static_cast<int>(random() % 6), near + static_cast<int>(random() % 6),
                              near + static_cast<int>(random() % 6), static_cast<int>(random() % 256));
    }
    for (const Policy policy : {Policy{"tables at once", 1}, Policy{"by default", PaletteSearch::kDefaultTabulateAfter},
                                Policy{"lists only", PaletteSearch::kNeverTabulate},
                                Policy{"scan only", PaletteSearch::kScanOnly}}) {
        PaletteSearch search(palette.data(), image.ColorCount(), policy.tabulateAfter);
        std::size_t start = 0;
        for (std::int32_t length = 0; length <= 70; ++length) {
            for (std::int32_t shift = 0; shift < 4; ++shift, start = (start + 37) % 3900) {
                std::vector<std::uint8_t> indices(static_cast<std::size_t>(length) + 1, 0xEE);
                search.NearestRun(colours.data() + start, length, indices.data());
                for (std::int32_t i = 0; i < length; ++i) {
                    const PixelQuad& colour = colours[start + static_cast<std::size_t>(i)];
                    ASSERT_EQ(int{indices[static_cast<std::size_t>(i)]}, int{image.NearestPaletteIndex(colour)})
                        << policy.name << ", run of " << length << " from " << start << ", colour " << i;
                }
                ASSERT_EQ(indices[static_cast<std::size_t>(length)], 0xEE) << "written past the run";
            }
        }
    }
}

using pictavo_test::Rgb;

std::vector<PixelQuad> GridStrays() {
    std::mt19937 random(5);
    return pictavo_test::GridWithStrays(random, 24);
}

// The rounding shortcut is what makes the standard 8-bit palette fast; it
// must be taken for it and for grids with up to 32 entries moved, and for
// nothing else.
TEST(GridShortcut, IsBuiltForGridPalettesOnly) {
    const auto standard = [](int depth) {
        BitmapImage image;
        image.SetColorDepth(depth);
        std::vector<PixelQuad> palette(static_cast<std::size_t>(image.ColorCount()));
        for (std::int32_t i = 0; i < image.ColorCount(); ++i) {
            palette[static_cast<std::size_t>(i)] = image.PaletteEntry(i);
        }
        return palette;
    };
    const auto moved = [](int count) {
        std::vector<PixelQuad> palette(256);
        for (int i = 0; i < 256; ++i) {
            palette[static_cast<std::size_t>(i)] = i < count ? Rgb(1, 2, 3) : Rgb(32 * (i % 8), 32 * ((i / 8) % 8), 64 * (i / 64));
        }
        return palette;
    };
    const auto cutShort = [](std::vector<PixelQuad> palette) {
        palette.pop_back();
        return palette;
    };
    struct Case {
        const char* name;
        std::vector<PixelQuad> palette;
        bool usable;
    };
    for (const Case& c : {Case{"standard 8-bit", standard(8), true}, Case{"standard 4-bit", standard(4), false},
                          Case{"grid", moved(0), true}, Case{"32 moved", moved(32), true},
                          Case{"33 moved", moved(33), false}, Case{"grid cut short", cutShort(moved(0)), false}}) {
        pictavo::CellAnswers cells;
        EXPECT_EQ(pictavo::GridShortcut::Build(c.palette.data(), static_cast<std::int32_t>(c.palette.size()), cells),
                  c.usable)
            << c.name;
        EXPECT_EQ(cells.Ready(), c.usable) << c.name;
    }
}

// Entries moved off the grid to where they tie with a rounding: the lower
// index must win the tie wherever it falls, and a cell must lose its
// rounding as soon as a stray can win or tie anywhere in it. Every colour
// around each stray is checked, one at a time and in runs.
TEST(GridShortcut, StraysThatTieWithTheRoundingWinByIndex) {
    struct Move {
        const char* name;
        int index;
        PixelQuad colour;
    };
    const Move moves[] = {
        // Ties with (32, 32, 0), index 9, at red 40: the stray's index is lower.
        {"lower index on a tie", 2, Rgb(48, 32, 0)},
        // Ties with (32, 32, 64), index 73, at red 40: the stray's is higher.
        {"higher index on a tie", 200, Rgb(48, 32, 64)},
        // The colour of grid place 100, with a lower index.
        {"copy of a grid entry", 3, Rgb(128, 128, 64)},
    };
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(8));
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(image.SetPaletteEntry(i, pictavo::GridShortcut::GridColor(i)));
    }
    for (const Move& move : moves) {
        ASSERT_TRUE(image.SetPaletteEntry(move.index, move.colour));
    }
    std::vector<PixelQuad> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<std::size_t>(i)] = image.PaletteEntry(i);
    }
    PaletteSearch search(palette.data(), 256, 1);
    constexpr int kReach = 20;
    for (const Move& move : moves) {
        std::vector<PixelQuad> colours;
        const auto span = [](int centre, int offset) { return std::min(255, std::max(0, centre + offset)); };
        for (int r = -kReach; r <= kReach; ++r) {
            for (int g = -kReach; g <= kReach; ++g) {
                for (int b = -kReach; b <= kReach; ++b) {
                    colours.push_back(Rgb(span(move.colour.red, r), span(move.colour.green, g), span(move.colour.blue, b)));
                }
            }
        }
        std::vector<std::uint8_t> run(colours.size());
        search.NearestRun(colours.data(), static_cast<std::int32_t>(colours.size()), run.data());
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const PixelQuad& c = colours[i];
            const int want = image.NearestPaletteIndex(c);
            ASSERT_EQ(int{search.Nearest(c)}, want)
                << move.name << ": (" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
            ASSERT_EQ(int{run[i]}, want)
                << move.name << ", in a run: (" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
        }
    }
}

// Two entries are compared directly rather than through tables: a pair with
// exact ties (even channels, midpoints on whole numbers), one colour twice,
// and a pair given high index first.
INSTANTIATE_TEST_SUITE_P(
    Palettes, RunLookUp,
    ::testing::Values(PaletteCase{"Standard1", 1, {}}, PaletteCase{"Standard4", 4, {}},
                      PaletteCase{"Standard8", 8, {}}, PaletteCase{"GridWithStrays", 8, GridStrays()},
                      PaletteCase{"TiedPair", 1, {Rgb(50, 100, 150), Rgb(150, 100, 50)}},
                      PaletteCase{"SameColourTwice", 1, {Rgb(60, 60, 60), Rgb(60, 60, 60)}},
                      PaletteCase{"BrightFirst", 1, {Rgb(255, 255, 255), Rgb(0, 0, 0)}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
