// The picture's description: construction, size and depth changes, and
// palette bounds.

#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
#include "image/image_testing.h"

namespace {

using pictavo::BitmapImage;
using pictavo::kDefaultColor;
using pictavo::PixelQuad;
using pictavo_test::Rgb;

// These tests drive a BitmapImage through its setters and read the outcome back through its
// getters. Each case builds its own image, so no state passes from one to the next. Most first put
// the image into a state unlike a new one, then make the call under test, and check both what had
// to change and what had to stay. kMarker is the colour they store in palettes: a kept palette can
// be told from a reinstalled one only while it differs from the standard entry at that index and
// from kDefaultColor.
constexpr PixelQuad kMarker = Rgb(12, 34, 56, 78);

TEST(BitmapImageTest, NewImageIsOnePixelAt24BitsWithoutPalette) {
    BitmapImage image;
    EXPECT_EQ(image.ColorDepth(), 24);
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(image.XPixelsPerMeter(), 0);
    EXPECT_EQ(image.YPixelsPerMeter(), 0);
    // This is 2^24, the number of colours the depth can express, not a number of palette entries:
    // index 0 is far below it and is still refused.
    EXPECT_EQ(image.ColorCount(), 16777216);
    EXPECT_EQ(image.PaletteEntry(0), kDefaultColor);
    EXPECT_FALSE(image.SetPaletteEntry(0, kMarker));
}

TEST(BitmapImageTest, SetDimensionsKeepsDepthPaletteAndResolution) {
    BitmapImage image;
    // A new image has 24 bits and no palette, so the store at index 3 needs this change first; 4
    // bits give entries 0 to 15.
    ASSERT_TRUE(image.SetColorDepth(4));
    ASSERT_TRUE(image.SetPaletteEntry(3, kMarker));
    // The negative value shows that a resolution is kept as given, sign included.
    image.SetResolution(2835, -7);
    ASSERT_TRUE(image.SetDimensions(5, 4));
    EXPECT_EQ(image.ColorDepth(), 4);
    EXPECT_EQ(image.PaletteEntry(3), kMarker);
    EXPECT_EQ(image.XPixelsPerMeter(), 2835);
    EXPECT_EQ(image.YPixelsPerMeter(), -7);
}

TEST(BitmapImageTest, SetDimensionsRefusesBadSizesAndKeepsTheSize) {
    struct Case {
        std::int32_t width, height;
    };
    // Each side has to be checked by itself as well as the product: -1 x -1 multiplies to 1, and
    // (2^21 + 1) x 1 is far below 2^28 pixels, yet both are refused.
    const Case cases[] = {
        {0, 10},
        {10, -1},
        {0, 0},
        {-1, -1},
        {INT32_MIN, 1},
        {1, INT32_MIN},
        {65536, 4097},           // just over 2^28 pixels
        {16384, 16385},          // 2^28 + 16384 pixels
        {1, (1 << 28) + 1},      // one column over the ceiling
        {(1 << 21) + 1, 1},      // one row, one column more than the column ceiling
        {INT32_MAX, INT32_MAX},  // the product overflows 32 bits
        {65536, 65536},          // the product wraps to 0 in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "SetDimensions(" << c.width << ", " << c.height << ")");
        BitmapImage image;
        // 3 x 2 differs from the 1 x 1 of a new image, so a refused call that reset the size would
        // show.
        ASSERT_TRUE(image.SetDimensions(3, 2));
        EXPECT_FALSE(image.SetDimensions(c.width, c.height));
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Height(), 2);
    }
}

TEST(BitmapImageTest, SetDimensionsAcceptsExactlyTheCeiling) {
    // 16384 x 16384 is 2^28 pixels, 1 GiB; one pixel more is refused above.
    const std::int32_t width = 16384;
    // With the ceiling at 2^28 the quotient is 16384, with no remainder, so the product meets the
    // ceiling exactly.
    const auto height = static_cast<std::int32_t>(pictavo::kMaxPixelCount / width);
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(width, height));
    EXPECT_EQ(image.Width(), width);
    EXPECT_EQ(image.Height(), height);
    // One more row adds 16384 pixels; the refusal must leave the accepted height in place.
    EXPECT_FALSE(image.SetDimensions(width, height + 1));
    EXPECT_EQ(image.Height(), height);

    // The widest picture: one row of 2^21 columns.
    ASSERT_TRUE(image.SetDimensions(1 << 21, 1));
    EXPECT_EQ(image.Width(), 1 << 21);
}

TEST(BitmapImageTest, SetColorDepthSetsPaletteAndColorCount) {
    struct Case {
        std::int32_t depth;
        std::int32_t colorCount;
    };
    // The count is 2 to the power of the depth up to 24 bits. At 32 it stays at 2^24; 2^32 would
    // not fit the 32-bit count.
    const Case cases[] = {
        {1, 2},
        {4, 16},
        {8, 256},
        {16, 65536},
        {24, 16777216},
        {32, 16777216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetDimensions(2, 3));
        image.SetResolution(100, 200);
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        EXPECT_EQ(image.ColorDepth(), c.depth);
        EXPECT_EQ(image.ColorCount(), c.colorCount);
        // Size and resolution do not take part in a depth change.
        EXPECT_EQ(image.Width(), 2);
        EXPECT_EQ(image.Height(), 3);
        EXPECT_EQ(image.XPixelsPerMeter(), 100);
        EXPECT_EQ(image.YPixelsPerMeter(), 200);
    }
}

TEST(BitmapImageTest, SetColorDepthRefusesOtherDepthsAndKeepsDepthAndPalette) {
    // The list holds values between accepted depths (2, 3, 12), neighbours of accepted ones (15,
    // 33), a negated one (-8) and both ends of the type.
    const std::int32_t refused[] = {0, 2, 3, 12, 15, 33, 64, -1, -8, INT32_MIN, INT32_MAX};
    for (std::int32_t depth : refused) {
        SCOPED_TRACE(::testing::Message() << "SetColorDepth(" << depth << ")");
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(4));
        // The marked entry shows that a refused call neither drops the palette nor installs the
        // standard one again.
        ASSERT_TRUE(image.SetPaletteEntry(5, kMarker));
        EXPECT_FALSE(image.SetColorDepth(depth));
        EXPECT_EQ(image.ColorDepth(), 4);
        EXPECT_EQ(image.PaletteEntry(5), kMarker);
    }
}

TEST(BitmapImageTest, SetColorDepthInstallsTheStandardPaletteAfresh) {
    for (std::int32_t depth : {1, 4, 8}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(depth));
        const std::int32_t last = image.ColorCount() - 1;
        ASSERT_TRUE(image.SetPaletteEntry(0, kMarker));
        ASSERT_TRUE(image.SetPaletteEntry(last, kMarker));
        // The depth is already the current one, yet the call must still replace the palette: both
        // marked ends return to their standard entries.
        ASSERT_TRUE(image.SetColorDepth(depth));
        EXPECT_EQ(image.PaletteEntry(0), pictavo_test::StandardEntry(depth, 0));
        EXPECT_EQ(image.PaletteEntry(last), pictavo_test::StandardEntry(depth, last));
    }
}

TEST(BitmapImageTest, LeavingAPaletteDepthDropsThePalette) {
    BitmapImage image;
    // Going through 8 bits gives the image a palette to lose; a new image, already at 24, would
    // pass the checks below without any drop.
    ASSERT_TRUE(image.SetColorDepth(8));
    ASSERT_TRUE(image.SetColorDepth(24));
    EXPECT_EQ(image.PaletteEntry(0), kDefaultColor);
    EXPECT_FALSE(image.SetPaletteEntry(0, kMarker));
}

TEST(BitmapImageTest, PaletteEntryBoundsAtEachPaletteDepth) {
    for (std::int32_t depth : {1, 4, 8}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(depth));
        // At these depths the count is also the palette's length: at 4 bits it is 16, so index 15
        // is the last valid one and 16 the first refused.
        const std::int32_t count = image.ColorCount();
        // Negative indices are answered like indices past the end.
        for (std::int32_t index : {-1, -2, INT32_MIN, count, count + 1, INT32_MAX}) {
            SCOPED_TRACE(::testing::Message() << "index " << index);
            EXPECT_EQ(image.PaletteEntry(index), kDefaultColor);
            EXPECT_FALSE(image.SetPaletteEntry(index, kMarker));
        }
        // A refused store wrote nothing anywhere in the palette.
        for (std::int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(image.PaletteEntry(i), pictavo_test::StandardEntry(depth, i)) << "entry " << i;
        }
        // The valid stores come last because they change entries that the loop above compares with
        // the standard palette.
        EXPECT_TRUE(image.SetPaletteEntry(count - 1, kMarker));
        EXPECT_EQ(image.PaletteEntry(count - 1), kMarker);
        EXPECT_TRUE(image.SetPaletteEntry(0, kMarker));
        EXPECT_EQ(image.PaletteEntry(0), kMarker);
    }
}

TEST(BitmapImageTest, PaletteIsRefusedAtDepthsWithoutOne) {
    for (std::int32_t depth : {16, 24, 32}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(8));
        ASSERT_TRUE(image.SetColorDepth(depth));
        // 0, 1 and 255 were valid at the 8 bits just left, so a palette that outlived the change
        // would answer them.
        for (std::int32_t index : {-1, 0, 1, 255, 256}) {
            EXPECT_EQ(image.PaletteEntry(index), kDefaultColor) << "index " << index;
            EXPECT_FALSE(image.SetPaletteEntry(index, kMarker)) << "index " << index;
        }
    }
}

}  // namespace
