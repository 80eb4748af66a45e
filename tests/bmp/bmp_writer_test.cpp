// The writer's files byte for byte, and round trips through the reader.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"

namespace {

using pictavo::BitmapImage;
using pictavo::PixelQuad;
using namespace pictavo_test;

Bytes StandardPaletteBytes(std::int32_t depth) {
    ByteBuilder b;
    for (int i = 0; i < (1 << depth); ++i)
        b.Quad(StandardEntry(depth, i));
    return b.Get();
}

Bytes MaskBytes565() {
    return ByteBuilder().Put32(0xF800).Put32(0x07E0).Put32(0x001F).Get();
}

// The whole file the writer must produce: headers, then what lies between
// the info header and the rows, then the stored rows (bottom row first).
Bytes ExpectedFile(std::int32_t depth, std::int32_t width, std::int32_t height,
                   std::int32_t xPerMeter, std::int32_t yPerMeter, const Bytes& between,
                   const Bytes& rows) {
    BmpHeaders h;
    h.bfOffBits = static_cast<std::uint32_t>(54 + between.size());
    h.bfSize = static_cast<std::uint32_t>(54 + between.size() + rows.size());
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<std::uint16_t>(depth);
    h.biCompression = depth == 16 ? 3 : 0;
    h.biSizeImage = static_cast<std::uint32_t>(rows.size());
    h.biXPelsPerMeter = xPerMeter;
    h.biYPelsPerMeter = yPerMeter;
    return Headers(h).Put(between).Put(rows).Get();
}

// Compares two files; names the first differing offset.
void ExpectSameBytes(const Bytes& have, const Bytes& want) {
    EXPECT_EQ(have.size(), want.size()) << "file length: have " << have.size() << ", want "
                                        << want.size();
    for (std::size_t i = 0; i < have.size() && i < want.size(); ++i) {
        if (have[i] != want[i]) {
            ADD_FAILURE() << "first difference at offset " << i << ": have 0x" << std::hex
                          << int{have[i]} << ", want 0x" << int{want[i]};
            return;
        }
    }
}

struct ExactCase {
    const char* name;
    std::function<void(BitmapImage&)> make;
    std::int32_t depth, width, height;
    std::int32_t wantXPerMeter, wantYPerMeter;
    Bytes between;
    Bytes rows;
    std::size_t wantLength;
};

std::vector<ExactCase> ExactCases() {
    const PixelQuad white = Rgb(255, 255, 255), black = Rgb(0, 0, 0);
    std::vector<ExactCase> cases;
    cases.push_back({"1x1 at 24 bits drops alpha, resolution 0 becomes 3780",
                     [](BitmapImage& im) {
                         im.PixelRef(0, 0) = Rgb(30, 20, 10, 0x77);
                     },
                     24,
                     1,
                     1,
                     3780,
                     3780,
                     {},
                     {10, 20, 30, 0},
                     58});
    cases.push_back({"resolution other than 0 is written as it stands",
                     [](BitmapImage& im) {
                         im.SetResolution(2835, -1);
                         im.PixelRef(0, 0) = Rgb(1, 2, 3);
                     },
                     24,
                     1,
                     1,
                     2835,
                     -1,
                     {},
                     {3, 2, 1, 0},
                     58});
    cases.push_back({"each resolution falls back to 3780 on its own",
                     [](BitmapImage& im) {
                         im.SetResolution(0, 1234);
                         im.PixelRef(0, 0) = Rgb(1, 2, 3);
                     },
                     24,
                     1,
                     1,
                     3780,
                     1234,
                     {},
                     {3, 2, 1, 0},
                     58});
    cases.push_back({"2x2 at 24 bits, bottom row first, two pad bytes per row",
                     [](BitmapImage& im) {
                         im.PixelRef(0, 0) = Rgb(1, 2, 3);
                         im.PixelRef(1, 0) = Rgb(4, 5, 6);
                         im.PixelRef(0, 1) = Rgb(7, 8, 9);
                         im.PixelRef(1, 1) = Rgb(10, 11, 12);
                     },
                     24,
                     2,
                     2,
                     3780,
                     3780,
                     {},
                     {9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0},
                     70});
    cases.push_back({"3x2 at 16 bits: masks, 5-6-5 words, two zero bytes per row",
                     [](BitmapImage& im) {
                         im.PixelRef(0, 0) = Rgb(255, 255, 255, 9);
                         im.PixelRef(1, 0) = Rgb(255, 0, 0);
                         im.PixelRef(2, 0) = Rgb(0, 255, 0, 200);
                         im.PixelRef(0, 1) = Rgb(0, 0, 255);
                         im.PixelRef(1, 1) = Rgb(7, 3, 7);
                         im.PixelRef(2, 1) = Rgb(8, 4, 8);
                     },
                     16, 3, 2, 3780, 3780, MaskBytes565(),
                     ByteBuilder()
                         .Put16(0x001F)
                         .Put16(0x0000)
                         .Put16(0x0821)
                         .Put16(0)
                         .Put16(0xFFFF)
                         .Put16(0xF800)
                         .Put16(0x07E0)
                         .Put16(0)
                         .Get(),
                     82});
    cases.push_back({"width 1 at 16 bits: one word and two zero bytes",
                     [](BitmapImage& im) { im.PixelRef(0, 0) = Rgb(0x88, 0x44, 0x22); },
                     16, 1, 1, 3780, 3780, MaskBytes565(),
                     ByteBuilder().Put16(0x8A24).Put16(0).Get(), 70});
    cases.push_back({"width 2 at 16 bits: no zero bytes",
                     [](BitmapImage& im) {
                         im.PixelRef(0, 0) = Rgb(0, 0, 255);
                         im.PixelRef(1, 0) = Rgb(255, 0, 0);
                     },
                     16, 2, 1, 3780, 3780, MaskBytes565(),
                     ByteBuilder().Put16(0x001F).Put16(0xF800).Get(), 70});
    cases.push_back({"width 1 at 32 bits keeps alpha",
                     [](BitmapImage& im) { im.PixelRef(0, 0) = Rgb(3, 2, 1, 0xA5); },
                     32,
                     1,
                     1,
                     3780,
                     3780,
                     {},
                     {1, 2, 3, 0xA5},
                     58});
    cases.push_back({"2x2 at 32 bits, bottom row first",
                     [](BitmapImage& im) {
                         im.PixelRef(0, 0) = Rgb(1, 2, 3, 4);
                         im.PixelRef(1, 0) = Rgb(5, 6, 7, 8);
                         im.PixelRef(0, 1) = Rgb(9, 10, 11, 12);
                         im.PixelRef(1, 1) = Rgb(13, 14, 15, 16);
                     },
                     32,
                     2,
                     2,
                     3780,
                     3780,
                     {},
                     {11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8},
                     70});
    cases.push_back({"width 9 at 1 bit: leftmost pixel in bit 7, rows bottom first",
                     [=](BitmapImage& im) {
                         const int top[9] = {1, 0, 0, 0, 0, 0, 0, 1, 1};
                         for (int x = 0; x < 9; ++x) {
                             im.PixelRef(x, 0) = top[x] ? white : black;
                             im.PixelRef(x, 1) = top[x] ? black : Rgb(250, 250, 250, 3);
                         }
                     },
                     1,
                     9,
                     2,
                     3780,
                     3780,
                     StandardPaletteBytes(1),
                     {0x7E, 0x00, 0, 0, 0x81, 0x80, 0, 0},
                     70});
    cases.push_back({"width 1 at 1 bit: index in bit 7, three zero bytes",
                     [=](BitmapImage& im) { im.PixelRef(0, 0) = white; },
                     1,
                     1,
                     1,
                     3780,
                     3780,
                     StandardPaletteBytes(1),
                     {0x80, 0, 0, 0},
                     66});
    cases.push_back({"width 3 at 4 bits: entries 1, 2, 3 give 0x12, 0x30",
                     [](BitmapImage& im) {
                         for (int x = 0; x < 3; ++x)
                             im.PixelRef(x, 0) = StandardEntry(4, x + 1);
                     },
                     4,
                     3,
                     1,
                     3780,
                     3780,
                     StandardPaletteBytes(4),
                     {0x12, 0x30, 0, 0},
                     122});
    cases.push_back({"width 5 at 8 bits: five indices and three zero bytes",
                     [](BitmapImage& im) {
                         const int top[5] = {249, 250, 251, 252, 253};
                         const int bottom[5] = {0, 7, 8, 9, 10};
                         for (int x = 0; x < 5; ++x) {
                             im.PixelRef(x, 0) = StandardEntry(8, top[x]);
                             im.PixelRef(x, 1) = StandardEntry(8, bottom[x]);
                         }
                     },
                     8,
                     5,
                     2,
                     3780,
                     3780,
                     StandardPaletteBytes(8),
                     {0, 7, 8, 9, 10, 0, 0, 0, 249, 250, 251, 252, 253, 0, 0, 0},
                     1094});
    return cases;
}

TEST(BmpWriterTest, WritesExactBytes) {
    for (const ExactCase& c : ExactCases()) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        ASSERT_TRUE(image.SetDimensions(c.width, c.height));
        c.make(image);
        const std::string path = folder.File("out.bmp");
        ASSERT_TRUE(image.SaveBmp(path.c_str()));
        const Bytes have = ReadWholeFile(path);
        EXPECT_EQ(have.size(), c.wantLength);
        ExpectSameBytes(have, ExpectedFile(c.depth, c.width, c.height, c.wantXPerMeter,
                                           c.wantYPerMeter, c.between, c.rows));
    }
}

TEST(BmpWriterTest, WritesTheImagesOwnPaletteAndMapsPixelsThroughIt) {
    ScratchFolder folder;
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(4));
    ASSERT_TRUE(image.SetDimensions(2, 1));
    // Entry 15 is moved to a colour that is nearer to the first pixel than
    // any standard entry; its alpha byte goes to the reserved byte on disk.
    ASSERT_TRUE(image.SetPaletteEntry(15, Rgb(10, 20, 30, 0x44)));
    image.PixelRef(0, 0) = Rgb(11, 21, 31);
    image.PixelRef(1, 0) = Rgb(255, 255, 255);  // no longer in the palette
    const std::string path = folder.File("out.bmp");
    ASSERT_TRUE(image.SaveBmp(path.c_str()));

    ByteBuilder palette;
    for (int i = 0; i < 15; ++i)
        palette.Quad(StandardEntry(4, i));
    palette.Quad(Rgb(10, 20, 30, 0x44));
    // White's nearest is now entry 8 (192, 192, 192) among the rest.
    ExpectSameBytes(ReadWholeFile(path),
                    ExpectedFile(4, 2, 1, 3780, 3780, palette.Get(), {0xF8, 0, 0, 0}));
}

TEST(BmpWriterTest, SavingLeavesTheImageAsItWas) {
    ScratchFolder folder;
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(8));
    ASSERT_TRUE(image.SetDimensions(3, 2));
    image.PixelRef(1, 1) = Rgb(1, 2, 3, 4);
    ASSERT_TRUE(image.SetPaletteEntry(9, Rgb(9, 9, 9, 9)));
    ASSERT_TRUE(image.SaveBmp(folder.File("out.bmp").c_str()));
    EXPECT_EQ(image.ColorDepth(), 8);
    EXPECT_EQ(image.PaletteEntry(9), Rgb(9, 9, 9, 9));
    EXPECT_EQ(image.XPixelsPerMeter(), 0);
    ExpectPixels(image, [](std::int32_t x, std::int32_t y) {
        return x == 1 && y == 1 ? Rgb(1, 2, 3, 4) : pictavo::kDefaultColor;
    });
}

TEST(BmpWriterTest, NullAndEmptyPathsAreRefused) {
    BitmapImage image;
    EXPECT_FALSE(image.SaveBmp(nullptr));
    EXPECT_FALSE(image.SaveBmp(""));
}

// Round trips ------------------------------------------------------------

struct RoundTripCase {
    std::int32_t depth;
    std::int32_t width, height;
    bool fShape;  // the "F" fixture, otherwise seeded noise
    PixelQuad foreground, background;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << "depth " << c.depth << ", " << c.width << " x " << c.height
        << (c.fShape ? ", F" : ", noise");
}

class BmpRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// What a pixel comes back as after a save at depth and a load.
PixelQuad AfterRoundTrip(const BitmapImage& saved, std::int32_t depth, PixelQuad p) {
    switch (depth) {
        case 32: return p;
        case 24: return Rgb(p.red, p.green, p.blue, 0);
        case 16: return Rgb(p.red & 0xF8, p.green & 0xF8, p.blue & 0xF8, 0);
        default: return saved.PaletteEntry(saved.NearestPaletteIndex(p));
    }
}

TEST_P(BmpRoundTripTest, EveryPixelComesBack) {
    const RoundTripCase& c = GetParam();
    ScratchFolder folder;
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(c.depth));
    ASSERT_TRUE(image.SetDimensions(c.width, c.height));
    image.SetResolution(2835, 1181);
    std::mt19937 random(static_cast<std::uint32_t>(c.depth * 1000 + c.width));
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            image.PixelRef(x, y) =
                c.fShape ? (InFShape(x, y) ? c.foreground : c.background)
                         : Rgb(byte(random), byte(random), byte(random), byte(random));
        }
    }
    const std::string path = folder.File("round.bmp");
    ASSERT_TRUE(image.SaveBmp(path.c_str()));

    BitmapImage loaded;
    ASSERT_TRUE(loaded.LoadBmp(path.c_str()));
    EXPECT_EQ(loaded.ColorDepth(), c.depth);
    ASSERT_EQ(loaded.Width(), c.width);
    ASSERT_EQ(loaded.Height(), c.height);
    EXPECT_EQ(loaded.XPixelsPerMeter(), 2835);
    EXPECT_EQ(loaded.YPixelsPerMeter(), 1181);
    ExpectPixels(loaded, [&](std::int32_t x, std::int32_t y) {
        return AfterRoundTrip(image, c.depth, image.PixelRef(x, y));
    });
    if (c.fShape) {
        // The fixture's two colours must still differ after the trip, or the
        // comparison above could not see a flip.
        EXPECT_NE(AfterRoundTrip(image, c.depth, c.foreground),
                  AfterRoundTrip(image, c.depth, c.background));
    }
}

const PixelQuad kRed = Rgb(255, 0, 0, 0x11);
const PixelQuad kBlue = Rgb(0, 0, 255, 0xEE);

INSTANTIATE_TEST_SUITE_P(
    AllDepths, BmpRoundTripTest,
    ::testing::Values(RoundTripCase{32, 5, 3, true, kRed, kBlue},
                      RoundTripCase{24, 5, 3, true, kRed, kBlue},
                      RoundTripCase{16, 5, 3, true, kRed, kBlue},
                      RoundTripCase{8, 5, 3, true, kRed, kBlue},
                      RoundTripCase{4, 5, 3, true, kRed, kBlue},
                      RoundTripCase{1, 5, 3, true, Rgb(240, 230, 220), Rgb(20, 30, 40)},
                      RoundTripCase{32, 19, 4, false, {}, {}},
                      RoundTripCase{24, 19, 4, false, {}, {}},
                      RoundTripCase{16, 19, 4, false, {}, {}},
                      RoundTripCase{8, 19, 4, false, {}, {}},
                      RoundTripCase{4, 19, 4, false, {}, {}},
                      RoundTripCase{1, 19, 4, false, {}, {}},
                      RoundTripCase{1, 33, 2, false, {}, {}},
                      // Whole groups of columns (eight at 8 bits, four at
                      // 16) and a part group, a full band and a short one,
                      // rows by whole groups (sixteen, four) and not.
                      RoundTripCase{8, 21, 140, false, {}, {}},
                      RoundTripCase{8, 16, 37, false, {}, {}},
                      RoundTripCase{16, 21, 140, false, {}, {}},
                      RoundTripCase{16, 16, 37, false, {}, {}},
                      // At 4 bits sixteen columns make eight columns of
                      // bytes: whole groups, a part group with an odd
                      // column, and one with an even number.
                      RoundTripCase{4, 21, 140, false, {}, {}},
                      RoundTripCase{4, 16, 37, false, {}, {}},
                      RoundTripCase{4, 40, 20, false, {}, {}},
                      // At 24 bits a group of four is read sixteen bytes at
                      // a time only where that stays inside the row: the
                      // last groups of these widths are not, and 136 rows
                      // make a full band whose last row is read with the
                      // rest.
                      RoundTripCase{24, 21, 140, false, {}, {}},
                      RoundTripCase{24, 16, 136, false, {}, {}},
                      RoundTripCase{32, 21, 140, false, {}, {}},
                      RoundTripCase{32, 16, 37, false, {}, {}},
                      // Small files go out in one write; these are large
                      // enough to go band by band.
                      RoundTripCase{32, 260, 140, false, {}, {}},
                      RoundTripCase{8, 1000, 140, false, {}, {}}));

}  // namespace
