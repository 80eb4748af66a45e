// The palette look-up against the in-order scan on palettes that are not
// the standard ones: random, full of repeats, one colour throughout, two
// colours, clusters. The colours asked about are those where a look-up goes
// wrong first: the entries themselves and their neighbours, the midpoints
// of pairs of entries (exact ties), both faces of the standard tables' cell
// boundaries, and a random spread.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/bmp_oracle.h"
#include "image/bitmap_image.h"
#include "image/image_testing.h"
#include "image/palette_lookup.h"

namespace {

using pictavo::BitmapImage;
using pictavo::PaletteLookup;
using pictavo::PixelQuad;

// Saturates rather than wraps: a cast alone would turn 254 + 2 = 256 into 0, a colour at the far
// end of the channel and no neighbour of the entry.
std::uint8_t Clamp(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255
                                                                 : value);
}

struct PaletteCase {
    // Becomes the suffix of the gtest name, so it must be unique in the suite and made of letters
    // and digits.
    std::string name;
    // Sets the number of entries through the image's ColorCount.
    int depth;
    // Fills entry i of the palette.
    std::function<PixelQuad(std::mt19937&, int)> entry;
};

// Goes on drawing from the generator that filled the palette, so a seed fixes both the entries and
// the questions. The palette must not be empty, since its size is a divisor below. A 256-entry
// palette gives 1280 + 4000 + 22528 + 100000 = 127808 colours.
std::vector<PixelQuad> ColoursToAsk(const std::vector<PixelQuad>& palette, std::mt19937& random) {
    std::vector<PixelQuad> colours;
    for (const PixelQuad& e : palette) {
        for (int d = -2; d <= 2; ++d) {
            // Green moves against blue and red, so the steps change hue as well as brightness:
            // blue 12, green 34, red 56 at d = -2 gives 10, 36, 54. At d = 0 the entry itself is
            // asked.
            colours.push_back(PixelQuad{Clamp(e.blue + d), Clamp(e.green - d), Clamp(e.red + d), 0});
        }
    }
    // The two draws may pick the same entry, which then is its own midpoint. A midpoint is exact
    // only where the channel sums are even: 10 and 200 give 105, but 0 and 255 give 127, one step
    // nearer to 0.
    for (std::size_t k = 0; k < 4000; ++k) {
        const PixelQuad& a = palette[random() % palette.size()];
        const PixelQuad& b = palette[random() % palette.size()];
        colours.push_back(PixelQuad{static_cast<std::uint8_t>((a.blue + b.blue) / 2),
                                    static_cast<std::uint8_t>((a.green + b.green) / 2),
                                    static_cast<std::uint8_t>((a.red + b.red) / 2), 0});
    }
    // Both faces of every cell boundary on a coarse lattice.
    for (int r = 0; r < 256; r += 24) {
        // Red takes 11 values, green and blue 32 each, two colours a point: 22528 in all. The
        // largest value is 248 + 1, so Clamp changes nothing here.
        for (int g = 0; g < 256; g += 8) {
            for (int b = 0; b < 256; b += 8) {
                colours.push_back(PixelQuad{Clamp(b), Clamp(g), Clamp(r), 0});
                colours.push_back(PixelQuad{Clamp(b + 1), Clamp(g + 1), Clamp(r + 1), 0});
            }
        }
    }
    // One 32-bit draw fills all four bytes. Alpha varies here, unlike in the groups above, and
    // must not sway the answer.
    for (int k = 0; k < 100000; ++k) {
        const auto v = static_cast<std::uint32_t>(random());
        colours.push_back(PixelQuad{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                    static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
    }
    return colours;
}

void PrintTo(const PaletteCase& c, std::ostream* os) {
    *os << c.name;
}

class NonStandardPalette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(NonStandardPalette, LookUpAgreesWithTheInOrderScan) {
    const PaletteCase& c = GetParam();
    // Fixed seeds make a failure repeatable. Cases that ignore the generator still get different
    // colours to ask with each seed.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        std::vector<PixelQuad> palette(static_cast<std::size_t>(image.ColorCount()));
        for (std::int32_t i = 0; i < image.ColorCount(); ++i) {
            // Both the look-up and the scan read this vector. Entries are filled in index order,
            // which keeps the draws the same from run to run.
            palette[static_cast<std::size_t>(i)] = c.entry(random, i);
            ASSERT_TRUE(image.SetPaletteEntry(i, palette[static_cast<std::size_t>(i)]));
        }
        // In runs of the band's 128 rows, as the writer asks.
        const std::vector<PixelQuad> colours = ColoursToAsk(palette, random);
        std::vector<std::uint8_t> answers(colours.size());
        PaletteLookup lookup(palette.data(), image.ColorCount());
        // One look-up serves all the runs. The last may be short: 127808 colours make 998 full
        // runs and one of 64.
        for (std::size_t start = 0; start < colours.size(); start += 128) {
            const auto length = static_cast<std::int32_t>(std::min<std::size_t>(128, colours.size() - start));
            lookup.Run(colours.data() + start, length, answers.data() + start);
        }
        int wrong = 0;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const PixelQuad& colour = colours[i];
            const int have = answers[i];
            const int want = robust::NearestIndex(palette, colour);
            // The count rises on each mismatch, but only the first five are printed; the check
            // after the loop reports the total.
            if (have != want && ++wrong <= 5) {
                ADD_FAILURE() << c.name << " seed " << seed << ": colour (" << int{colour.red} << ", "
                              << int{colour.green} << ", " << int{colour.blue} << ") have " << have << " want "
                              << want;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name << " seed " << seed;
    }
}

PixelQuad RandomColour(std::mt19937& random) {
    const auto v = static_cast<std::uint32_t>(random());
    return PixelQuad{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 24)};
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, NonStandardPalette,
    ::testing::Values(
        PaletteCase{"Random8", 8, [](std::mt19937& r, int) { return RandomColour(r); }},
        PaletteCase{"Random4", 4, [](std::mt19937& r, int) { return RandomColour(r); }},
        PaletteCase{"Random1", 1, [](std::mt19937& r, int) { return RandomColour(r); }},
        // Eight colours repeated all over a 256-entry table, even channels
        // so that midpoints tie exactly.
        PaletteCase{"FewColoursRepeated", 8,
                    [](std::mt19937& r, int) {
                        // For example, the sixth and seventh colours have the midpoint (105, 105,
                        // 90), at squared distance 2 x 95^2 = 18050 from both. Among the copies of
                        // a colour the lowest index must win.
                        static const PixelQuad kPool[8] = {
                            {0, 0, 0, 0}, {254, 254, 254, 0}, {0, 128, 0, 0}, {128, 0, 128, 9}, {64, 64, 64, 0}, {200, 10, 90, 0}, {10, 200, 90, 7}, {90, 90, 200, 0}};
                        return kPool[r() % 8];
                    }},
        PaletteCase{"OneColourThroughout", 8, [](std::mt19937&, int) { return PixelQuad{12, 34, 56, 0}; }},
        PaletteCase{"SameColourTwice", 1, [](std::mt19937&, int) { return PixelQuad{200, 100, 50, 0}; }},
        PaletteCase{"WhiteCompletedTable", 8,
                    [](std::mt19937& r, int i) {
                        // A file with a short colour table: the rest is white.
                        return i < 16 ? RandomColour(r) : PixelQuad{255, 255, 255, 0};
                    }},
        PaletteCase{"TightCluster", 8,
                    [](std::mt19937& r, int) {
                        // Channels run from 120 to 128, so there are at most 9^3 = 729 colours and
                        // candidates differ by very small distances.
                        return PixelQuad{static_cast<std::uint8_t>(120 + r() % 9), static_cast<std::uint8_t>(120 + r() % 9),
                                         static_cast<std::uint8_t>(120 + r() % 9), 0};
                    }},
        PaletteCase{"GreyRamp", 4,
                    [](std::mt19937&, int i) {
                        // 15 x 17 = 255, so the 16 greys span the whole range evenly. Neighbouring
                        // levels have odd sums, so no grey ties: 8 belongs to entry 0 and 9 to
                        // entry 1.
                        const auto v = static_cast<std::uint8_t>(i * 17);
                        return PixelQuad{v, v, v, 0};
                    }}),
    [](const auto& p) { return p.param.name; });

}  // namespace
