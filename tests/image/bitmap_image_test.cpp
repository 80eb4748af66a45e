// The picture in memory: construction, size and depth changes, clamped pixel
// access, palette bounds and IntegerPower.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
#include "image/image_testing.h"

namespace {

using pictavo::BitmapImage;
using pictavo::kDefaultColor;
using pictavo::PixelQuad;
using pictavo_test::Rgb;

constexpr PixelQuad kMarker = Rgb(12, 34, 56, 78);

// Every pixel of the image, compared with want; one failure per image.
void ExpectAllPixels(const BitmapImage& image, PixelQuad want) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        for (std::int32_t y = 0; y < image.Height(); ++y) {
            if (image.Column(x)[y] != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): have "
                              << ::testing::PrintToString(image.Column(x)[y]) << ", want "
                              << ::testing::PrintToString(want);
                return;
            }
        }
    }
}

TEST(BitmapImageTest, NewImageIsOneWhitePixelAt24BitsWithoutPalette) {
    BitmapImage image;
    EXPECT_EQ(image.ColorDepth(), 24);
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_FALSE(image.HasPalette());
    EXPECT_EQ(image.XPixelsPerMeter(), 0);
    EXPECT_EQ(image.YPixelsPerMeter(), 0);
    EXPECT_EQ(image.ColorCount(), 16777216);
    EXPECT_EQ(image.PixelRef(0, 0), kDefaultColor);
    EXPECT_EQ(image.PaletteEntry(0), kDefaultColor);
    EXPECT_FALSE(image.SetPaletteEntry(0, kMarker));
    EXPECT_EQ(&image.PixelRef(-5, 7), &image.PixelRef(0, 0));
}

TEST(BitmapImageTest, SetDimensionsMakesWhitePixelsStoredColumnByColumn) {
    BitmapImage image;
    image.PixelRef(0, 0) = kMarker;
    ASSERT_TRUE(image.SetDimensions(3, 2));
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    ExpectAllPixels(image, kDefaultColor);
    // Pixel (x, y) is element y of column x.
    for (std::int32_t x = 0; x < 3; ++x) {
        for (std::int32_t y = 0; y < 2; ++y) {
            EXPECT_EQ(&image.PixelRef(x, y), &image.Column(x)[y]) << "x " << x << ", y " << y;
        }
    }
}

TEST(BitmapImageTest, PixelRefClampsToNearestEdgePixel) {
    struct Case {
        std::int32_t x, y;
        std::int32_t wantX, wantY;
    };
    const Case cases[] = {
        {2, 1, 2, 1},
        {3, 0, 2, 0},
        {1, 9, 1, 1},
        {-1, -1, 0, 0},
        {-5, 1, 0, 1},
        {1, -7, 1, 0},
        {INT32_MAX, INT32_MAX, 2, 1},
        {INT32_MIN, INT32_MIN, 0, 0},
        {INT32_MIN, INT32_MAX, 0, 1},
        {INT32_MAX, INT32_MIN, 2, 0},
    };
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(3, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "PixelRef(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(&image.PixelRef(c.x, c.y), &image.Column(c.wantX)[c.wantY]);
        const BitmapImage& constImage = image;
        EXPECT_EQ(&constImage.PixelRef(c.x, c.y), &constImage.Column(c.wantX)[c.wantY]);
    }
}

TEST(BitmapImageTest, SetDimensionsDiscardsOldPixelsEvenAtTheSameSize) {
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(3, 2));
    image.PixelRef(1, 1) = kMarker;
    ASSERT_TRUE(image.SetDimensions(3, 2));
    EXPECT_EQ(image.PixelRef(1, 1), kDefaultColor);
}

TEST(BitmapImageTest, SetDimensionsKeepsDepthPaletteAndResolution) {
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(4));
    ASSERT_TRUE(image.SetPaletteEntry(3, kMarker));
    image.SetResolution(2835, -7);
    ASSERT_TRUE(image.SetDimensions(5, 4));
    EXPECT_EQ(image.ColorDepth(), 4);
    EXPECT_EQ(image.PaletteEntry(3), kMarker);
    EXPECT_EQ(image.XPixelsPerMeter(), 2835);
    EXPECT_EQ(image.YPixelsPerMeter(), -7);
}

TEST(BitmapImageTest, SetDimensionsRefusesBadSizesAndKeepsSizeAndPixels) {
    struct Case {
        std::int32_t width, height;
    };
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
        ASSERT_TRUE(image.SetDimensions(3, 2));
        image.PixelRef(2, 1) = kMarker;
        EXPECT_FALSE(image.SetDimensions(c.width, c.height));
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Height(), 2);
        EXPECT_EQ(image.PixelRef(2, 1), kMarker);
        EXPECT_EQ(image.PixelRef(0, 0), kDefaultColor);
    }
}

TEST(BitmapImageTest, SetDimensionsAcceptsExactlyTheCeiling) {
    // 16384 x 16384 is 2^28 pixels, 1 GiB; one pixel more is refused above.
    const std::int32_t width = 16384;
    const auto height = static_cast<std::int32_t>(pictavo::kMaxPixelCount / width);
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(width, height));
    EXPECT_EQ(image.Width(), width);
    EXPECT_EQ(image.Height(), height);
    EXPECT_EQ(image.PixelRef(width - 1, height - 1), kDefaultColor);
    EXPECT_FALSE(image.SetDimensions(width, height + 1));
    EXPECT_EQ(image.Height(), height);

    // The widest picture: one row of 2^21 columns.
    ASSERT_TRUE(image.SetDimensions(1 << 21, 1));
    EXPECT_EQ(image.Width(), 1 << 21);
    EXPECT_EQ(image.PixelRef((1 << 21) - 1, 0), kDefaultColor);
}

TEST(BitmapImageTest, SetDimensionsRefusesASizeWhoseStorageCannotBeAllocated) {
#if defined(PICTAVO_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address-space limit";
#elif defined(PICTAVO_TEST_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-user does not apply an address-space limit to the program it runs";
#else
    // 2^28 pixels is allowed by the ceiling but needs 1 GiB; the child has 64 MiB.
    const int status = pictavo_test::RunWithAddressSpaceHeadroom(64u << 20, [] {
        BitmapImage image;
        if (!image.SetDimensions(3, 2))
            return false;
        image.PixelRef(2, 1) = kMarker;
        const bool refused = !image.SetDimensions(16384, 16384);
        return refused && image.Width() == 3 && image.Height() == 2 &&
               image.PixelRef(2, 1) == kMarker && image.PixelRef(0, 0) == kDefaultColor;
    });
    EXPECT_EQ(status, 0) << "have child status " << status
                         << ", want 0 (refused, 3 x 2 kept with its pixels; 1 = not so, "
                            "other = crashed or killed)";
#endif
}

// A host low on memory must see the call fail, not its process end: a new
// image, and a reset to 1 x 1, take nothing from the heap.
TEST(BitmapImageTest, MakingAnImageNeedsNoMemory) {
#if defined(PICTAVO_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address-space limit";
#elif defined(PICTAVO_TEST_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-user does not apply an address-space limit to the program it runs";
#else
    const int status = pictavo_test::RunWithAddressSpaceHeadroom(0, [] {
        // Whatever the heap still holds, of any size, is taken first (kept
        // in a volatile so that the compiler cannot drop the allocations).
        void* volatile taken = nullptr;
        for (std::size_t size = std::size_t{1} << 20; size > 0; size /= 4) {
            while ((taken = std::malloc(size)) != nullptr) {
            }
        }
        BitmapImage image;
        const bool made = image.Width() == 1 && image.Height() == 1 && image.ColorDepth() == 24 &&
                          image.PixelRef(0, 0) == kDefaultColor;
        image.PixelRef(0, 0) = kMarker;
        const bool heapIsEmpty = !image.SetDimensions(2, 2) && image.PixelRef(0, 0) == kMarker;
        const bool reset = image.SetDimensions(1, 1) && image.PixelRef(0, 0) == kDefaultColor;
        return made && heapIsEmpty && reset;
    });
    EXPECT_EQ(status, 0) << "have child status " << status
                         << ", want 0 (1 = the image was wrong, 134 = the process was aborted)";
#endif
}

TEST(BitmapImageTest, SetColorDepthSetsPaletteAndColorCount) {
    struct Case {
        std::int32_t depth;
        std::int32_t colorCount;
        bool hasPalette;
    };
    const Case cases[] = {
        {1, 2, true},
        {4, 16, true},
        {8, 256, true},
        {16, 65536, false},
        {24, 16777216, false},
        {32, 16777216, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetDimensions(2, 2));
        image.PixelRef(1, 0) = kMarker;
        image.SetResolution(100, 200);
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        EXPECT_EQ(image.ColorDepth(), c.depth);
        EXPECT_EQ(image.ColorCount(), c.colorCount);
        EXPECT_EQ(image.HasPalette(), c.hasPalette);
        // Pixels, size and resolution do not take part in a depth change.
        EXPECT_EQ(image.PixelRef(1, 0), kMarker);
        EXPECT_EQ(image.PixelRef(0, 0), kDefaultColor);
        EXPECT_EQ(image.Width(), 2);
        EXPECT_EQ(image.XPixelsPerMeter(), 100);
        EXPECT_EQ(image.YPixelsPerMeter(), 200);
    }
}

TEST(BitmapImageTest, SetColorDepthRefusesOtherDepthsAndKeepsDepthAndPalette) {
    const std::int32_t refused[] = {0, 2, 3, 12, 15, 33, 64, -1, -8, INT32_MIN, INT32_MAX};
    for (std::int32_t depth : refused) {
        SCOPED_TRACE(::testing::Message() << "SetColorDepth(" << depth << ")");
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(4));
        ASSERT_TRUE(image.SetPaletteEntry(5, kMarker));
        EXPECT_FALSE(image.SetColorDepth(depth));
        EXPECT_EQ(image.ColorDepth(), 4);
        EXPECT_TRUE(image.HasPalette());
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
        ASSERT_TRUE(image.SetColorDepth(depth));
        EXPECT_EQ(image.PaletteEntry(0), pictavo_test::StandardEntry(depth, 0));
        EXPECT_EQ(image.PaletteEntry(last), pictavo_test::StandardEntry(depth, last));
    }
}

TEST(BitmapImageTest, LeavingAPaletteDepthDropsThePalette) {
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(8));
    ASSERT_TRUE(image.SetColorDepth(24));
    EXPECT_FALSE(image.HasPalette());
    EXPECT_EQ(image.PaletteEntry(0), kDefaultColor);
    EXPECT_FALSE(image.SetPaletteEntry(0, kMarker));
}

TEST(BitmapImageTest, PaletteEntryBoundsAtEachPaletteDepth) {
    for (std::int32_t depth : {1, 4, 8}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(depth));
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
        for (std::int32_t index : {-1, 0, 1, 255, 256}) {
            EXPECT_EQ(image.PaletteEntry(index), kDefaultColor) << "index " << index;
            EXPECT_FALSE(image.SetPaletteEntry(index, kMarker)) << "index " << index;
        }
    }
}

TEST(IntegerPowerTest, RepeatedMultiplicationWrappingIn32Bits) {
    struct Case {
        std::int32_t base, exponent, want;
    };
    const Case cases[] = {
        {2, 0, 1},
        {2, -3, 1},
        {0, 0, 1},
        {7, INT32_MIN, 1},
        {3, 4, 81},
        {-2, 3, -8},
        {-2, 4, 16},
        {0, 5, 0},
        {-1, 7, -1},
        {2, 1, 2},
        {2, 24, 16777216},
        {2, 30, 1073741824},
        {2, 31, INT32_MIN},  // wraps into the sign bit
        {2, 32, 0},
        {10, 10, 1410065408},
        {3, 40, 689956897},
        {-3, 21, -1870418611},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pictavo::IntegerPower(c.base, c.exponent), c.want)
            << "IntegerPower(" << c.base << ", " << c.exponent << ")";
    }
}

}  // namespace
