// The standard palettes, and the nearest-colour look-up on single colours:
// colours whose answers were worked out by hand (exact entries, ties,
// either side of a midpoint), and many more against the independent
// account of the format (fuzz/bmp_oracle.h).

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/bmp_oracle.h"
#include "image/bitmap_image.h"
#include "image/image_testing.h"
#include "image/palette_lookup.h"
#include "image/standard_palette.h"

namespace {

using pictavo::BitmapImage;
using pictavo::kDefaultColor;
using pictavo::PaletteLookup;
using pictavo::PixelQuad;
using pictavo_test::Rgb;
using pictavo_test::StandardEntry;

// The look-up's answer for one colour against the image's palette.
int Nearest(const BitmapImage& image, const PixelQuad& color) {
    PaletteLookup lookup(image.Palette(), image.ColorCount());
    std::uint8_t index = 0xEE;
    lookup.Run(&color, 1, &index);
    return index;
}

TEST(StandardPaletteTest, EveryEntryAtEachPaletteDepth) {
    for (std::int32_t depth : {1, 4, 8}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(depth));
        ASSERT_EQ(image.ColorCount(), 1 << depth);
        for (std::int32_t i = 0; i < image.ColorCount(); ++i) {
            EXPECT_EQ(image.PaletteEntry(i), StandardEntry(depth, i)) << "entry " << i;
        }
    }
}

TEST(StandardPaletteTest, LandmarksOfThe256EntryTable) {
    // A few entries spelled out, so that a slip in the shared data table
    // would not hide a matching slip in the palette.
    struct Case {
        std::int32_t index;
        PixelQuad want;
    };
    const Case cases[] = {
        {6, Rgb(0, 128, 128)},
        {7, Rgb(192, 192, 192)},
        {8, Rgb(192, 220, 192)},
        {9, Rgb(166, 202, 240)},
        {10, Rgb(64, 32, 0)},
        {100, Rgb(128, 128, 64)},
        {245, Rgb(160, 192, 192)},
        {246, Rgb(255, 251, 240)},
        {247, Rgb(160, 160, 164)},
        // The six colours held twice.
        {2, Rgb(0, 128, 0)},
        {32, Rgb(0, 128, 0)},
        {3, Rgb(128, 128, 0)},
        {36, Rgb(128, 128, 0)},
        {4, Rgb(0, 0, 128)},
        {128, Rgb(0, 0, 128)},
        {5, Rgb(128, 0, 128)},
        {132, Rgb(128, 0, 128)},
        {160, Rgb(0, 128, 128)},
        {164, Rgb(128, 128, 128)},
        {248, Rgb(128, 128, 128)},
    };
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(8));
    for (const Case& c : cases) {
        EXPECT_EQ(image.PaletteEntry(c.index), c.want) << "entry " << c.index;
    }
}

// Each answer worked out by hand from the tables: the squared distance to
// each entry near the colour, the lowest index winning a tie.
TEST(NearestPaletteIndexTest, EdgeColoursOfTheStandardPalettes) {
    struct Case {
        std::int32_t depth;
        PixelQuad color;
        int want;
    };
    const Case cases[] = {
        {1, Rgb(0, 0, 0), 0},
        {1, Rgb(255, 255, 255), 1},
        {1, Rgb(127, 127, 127), 0},
        {1, Rgb(128, 128, 128), 1},
        {1, Rgb(255, 0, 0), 0},
        {1, Rgb(200, 200, 200), 1},
        // Black 127^2 + 2 x 128^2 = 48897, white 128^2 + 2 x 127^2 = 48642.
        {1, Rgb(127, 128, 128), 1},
        {1, Rgb(128, 127, 127), 0},
        // Black 127^2 + 255^2 = 81154, white 255^2 + 128^2 = 81409.
        {1, Rgb(0, 127, 255), 0},
        {1, Rgb(0, 128, 255), 1},
        {4, Rgb(128, 128, 128), 7},
        {4, Rgb(192, 192, 192), 8},
        {4, Rgb(200, 0, 0), 9},
        {4, Rgb(64, 64, 64), 0},     // as far from entry 0 as from entry 7
        {4, Rgb(160, 160, 160), 7},  // as far from entry 7 as from entry 8
        {4, Rgb(255, 255, 255), 15},
        {4, Rgb(64, 0, 0), 0},       // 64^2 from entries 0 and 1
        {4, Rgb(65, 0, 0), 1},       // 63^2 from entry 1, 65^2 from entry 0
        {4, Rgb(128, 64, 0), 1},     // 64^2 from entries 1 and 3
        {4, Rgb(128, 64, 64), 1},    // 2 x 64^2 from entries 1, 3, 5 and 7
        {4, Rgb(223, 223, 223), 8},  // 3 x 31^2 from entry 8, 3 x 32^2 from 15
        {4, Rgb(224, 224, 224), 15},
        {8, Rgb(0, 128, 0), 2},        // not 32
        {8, Rgb(128, 128, 0), 3},      // not 36
        {8, Rgb(0, 0, 128), 4},        // not 128
        {8, Rgb(128, 0, 128), 5},      // not 132
        {8, Rgb(0, 128, 128), 6},      // not 160
        {8, Rgb(128, 128, 128), 164},  // not 248
        {8, Rgb(192, 192, 192), 7},
        {8, Rgb(64, 32, 0), 10},
        {8, Rgb(224, 0, 0), 249},
        {8, Rgb(1, 1, 1), 0},
        {8, Rgb(250, 250, 250), 255},
        {8, Rgb(160, 192, 192), 245},
        {8, Rgb(80, 64, 0), 18},   // 16^2 from 18 (64, 64, 0) and 19 (96, 64, 0)
        {8, Rgb(81, 64, 0), 19},   // 15^2 from 19, 17^2 from 18
        {8, Rgb(80, 80, 0), 18},   // 2 x 16^2 from 18, 19, 26 and 27
        {8, Rgb(64, 64, 32), 18},  // 32^2 from 18 and 82 (64, 64, 64)
    };
    for (const Case& c : cases) {
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        for (int alpha : {0, 255, 0x80}) {
            PixelQuad color = c.color;
            color.alpha = static_cast<std::uint8_t>(alpha);
            EXPECT_EQ(Nearest(image, color), c.want)
                << "depth " << c.depth << ", colour " << ::testing::PrintToString(color);
        }
    }
}

TEST(NearestPaletteIndexTest, NoPaletteAnswersZero) {
    const PixelQuad colors[] = {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(200, 10, 30, 9), kDefaultColor};
    for (const PixelQuad* palette : {static_cast<const PixelQuad*>(nullptr), pictavo::kStandardPalette16.data()}) {
        PaletteLookup lookup(palette, 0);
        for (const PixelQuad& color : colors) {
            std::uint8_t index = 0xEE;
            lookup.Run(&color, 1, &index);
            EXPECT_EQ(int{index}, 0) << "colour " << ::testing::PrintToString(color);
        }
    }
}

std::vector<PixelQuad> ProbeColours(const std::vector<PixelQuad>& palette, std::mt19937& random) {
    std::vector<PixelQuad> colors;
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        colors.push_back(Rgb(byte(random), byte(random), byte(random), byte(random)));
    }
    // Each entry itself and its near neighbours, where ties are most likely.
    for (const PixelQuad& e : palette) {
        for (int delta : {-1, 0, 1}) {
            colors.push_back(Rgb((e.red + delta) & 0xFF, e.green, (e.blue - delta) & 0xFF, 7));
        }
    }
    return colors;
}

// The standard palettes, and palettes read from a file, which need not be
// standard: random colours, every fifth entry repeating an earlier one to
// test the lowest-index rule.
TEST(NearestPaletteIndexTest, AgreesWithTheOracleOnStandardAndOtherPalettes) {
    struct Case {
        const char* name;
        std::int32_t depth;
        bool standard;
    };
    const Case cases[] = {{"standard", 1, true}, {"standard", 4, true}, {"standard", 8, true}, {"random", 1, false}, {"random", 4, false}, {"random", 8, false}};
    std::mt19937 random(20240101);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", depth " << c.depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        std::vector<PixelQuad> palette = robust::StandardPalette(c.depth);
        if (!c.standard) {
            for (std::size_t i = 0; i < palette.size(); ++i) {
                palette[i] = (i % 5 == 4) ? palette[i / 2] : Rgb(byte(random), byte(random), byte(random), byte(random));
                ASSERT_TRUE(image.SetPaletteEntry(static_cast<std::int32_t>(i), palette[i]));
            }
        }
        int failures = 0;
        for (const PixelQuad& color : ProbeColours(palette, random)) {
            const int have = Nearest(image, color);
            const int want = robust::NearestIndex(palette, color);
            if (have != want && ++failures <= 5) {
                ADD_FAILURE() << "colour " << ::testing::PrintToString(color) << ": have index " << have << ", want "
                              << want;
            }
        }
        EXPECT_EQ(failures, 0) << "colours whose nearest index differs from the oracle's";
    }
}

}  // namespace
