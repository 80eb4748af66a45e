// A small file of each depth cut short at every length from 0 to whole: the
// reader must neither crash nor guess, and give the conversion exactly the
// picture that its rules give for that cut.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"

namespace {

using pictavo::BitmapImage;
using pictavo::kDefaultColor;
using pictavo::PixelQuad;
using namespace pictavo_test;

constexpr std::int32_t kWidth = 3;  // odd, so that every depth pads its rows
constexpr std::int32_t kHeight = 2;

// One source file and what it must decode to. The two ways of stating colours follow the two ways
// a short file is handled: rowPixel serves the depths where a row counts only when complete,
// wordColours serves depth 16, where each word counts by itself.
struct TruncationCase {
    std::int32_t depth;
    std::vector<PixelQuad> colourTable;  // written in full at depths 1, 4, 8
    // Each row includes its padding bytes, and both rows must have the same length, since the test
    // takes the row length from the first.
    std::vector<Bytes> storedRows;       // bottom row first
    // Colour of pixel x of stored row s once the whole row was read
    // (depths other than 16), or of the n-th 16-bit word in reading order.
    std::function<PixelQuad(std::int32_t s, std::int32_t x)> rowPixel;
    // Indexed by s * kWidth + x, so the padding word that ends each stored row has no entry here.
    // Empty at the other depths.
    std::vector<PixelQuad> wordColours;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TruncationCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TruncationCase& c, std::ostream* os) {
    *os << "depth " << c.depth;
}

// The same entry function fills the table in the file and gives the expected pixels, so the two
// cannot drift apart.
std::vector<PixelQuad> Table(int count, PixelQuad (*entry)(int)) {
    std::vector<PixelQuad> table;
    for (int i = 0; i < count; ++i)
        table.push_back(entry(i));
    return table;
}

PixelQuad Entry1(int i) {
    return i == 0 ? Rgb(10, 20, 30, 0x11) : Rgb(200, 210, 220, 0x22);
}
// No masking is needed: at i = 15 the channels are 240, 15 and 120, with 15 in the fourth byte.
PixelQuad Entry4(int i) {
    return Rgb(i * 16, 255 - i * 16, i * 8, i);
}
// Tripled indexes pass 255 from i = 86 on and wrap: i = 100 gives 300 & 0xFF = 44.
PixelQuad Entry8(int i) {
    return Rgb(i, 255 - i, (i * 3) & 0xFF, i & 0x0F);
}

std::vector<TruncationCase> Cases() {
    std::vector<TruncationCase> cases;
    // Pixels start at the high bit: 0xA0 is 1010 0000, so the bottom row reads 1, 0, 1, and 0x40
    // gives 0, 1, 0.
    cases.push_back({1, Table(2, Entry1), {{0xA0, 0, 0, 0}, {0x40, 0, 0, 0}}, [](std::int32_t s, std::int32_t x) {
                         const int bits[2][3] = {{1, 0, 1}, {0, 1, 0}};
                         return Entry1(bits[s][x]);
                     },
                     {}});
    // The high nibble is the left pixel: 0x12 0x30 gives 1, 2, 3, and the last nibble is unused.
    cases.push_back({4, Table(16, Entry4), {{0x12, 0x30, 0, 0}, {0xFE, 0xD0, 0, 0}}, [](std::int32_t s, std::int32_t x) {
                         const int index[2][3] = {{1, 2, 3}, {15, 14, 13}};
                         return Entry4(index[s][x]);
                     },
                     {}});
    cases.push_back({8, Table(256, Entry8), {{5, 250, 128, 0}, {255, 0, 17, 0}}, [](std::int32_t s, std::int32_t x) {
                         const int index[2][3] = {{5, 250, 128}, {255, 0, 17}};
                         return Entry8(index[s][x]);
                     },
                     {}});
    // Green has six bits in these words, yet 0x07E0 is expected as 248, not 252: its lowest bit
    // does not count. In 0x0841 red and blue are 1 and green is 2, which makes 8 in all three
    // channels.
    cases.push_back({16,
                     {},
                     {ByteBuilder().Put16(0xF800).Put16(0x07E0).Put16(0x001F).Put16(0).Get(),
                      ByteBuilder().Put16(0xFFFF).Put16(0x0841).Put16(0x0000).Put16(0).Get()},
                     nullptr,
                     {Rgb(248, 0, 0), Rgb(0, 248, 0), Rgb(0, 0, 248), Rgb(248, 248, 248),
                      Rgb(8, 8, 8), Rgb(0, 0, 0)}});
    // Bytes are stored blue, green, red. For s = 1, x = 2, b is 1 + 9 + 6 = 16, so the pixel is
    // Rgb(18, 17, 16).
    cases.push_back({24, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}}, [](std::int32_t s, std::int32_t x) {
                         const int b = 1 + 9 * s + 3 * x;
                         return Rgb(b + 2, b + 1, b);
                     },
                     {}});
    cases.push_back({32, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}}, [](std::int32_t s, std::int32_t x) {
                         const int b = 1 + 12 * s + 4 * x;
                         return Rgb(b + 2, b + 1, b, b + 3);
                     },
                     {}});
    return cases;
}

class BmpTruncationTest : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(BmpTruncationTest, EveryCutLeavesTheDefinedImage) {
    const TruncationCase& c = GetParam();
    TestFolder folder;

    // Bytes between the headers and the rows: four per palette entry, or at depth 16 the three
    // 32-bit channel masks.
    std::size_t between = 4 * c.colourTable.size();
    if (c.depth == 16)
        between = 12;
    BmpHeaders h;
    h.biBitCount = static_cast<std::uint16_t>(c.depth);
    h.biCompression = c.depth == 16 ? 3 : 0;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.bfOffBits = static_cast<std::uint32_t>(54 + between);
    h.biXPelsPerMeter = 700;
    h.biYPelsPerMeter = 800;
    ByteBuilder b = Headers(h);
    for (const PixelQuad& q : c.colourTable)
        b.Quad(q);
    if (c.depth == 16)
        b.Put32(0xF800).Put32(0x07E0).Put32(0x001F);
    for (const Bytes& row : c.storedRows)
        b.Put(row);
    const Bytes whole = b.Get();
    const std::size_t rowLength = c.storedRows[0].size();
    const std::size_t rowsAt = 54 + between;

    const std::string path = folder.File("cut.bmp");
    // The bound is inclusive, so the last pass reads the uncut file. At depth 8 that makes 1087
    // passes, for lengths 0 to 1086.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(::testing::Message() << "file cut to " << cut << " of " << whole.size()
                                          << " bytes");
        WriteWholeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        // Depth, size and resolution all differ from those in the file, and depth and size also
        // from the reset state, so anything wrongly left over from the earlier image shows.
        BitmapImage prior;
        ASSERT_TRUE(prior.SetColorDepth(32));
        ASSERT_TRUE(prior.SetDimensions(2, 3));
        prior.SetResolution(111, 222);
        const Picture picture = ReadPictureFile(path.c_str(), prior);
        // This is the image before the change to 32 bits, so it still has the source's depth and
        // palette, while picture.pixels comes from the converted file.
        const BitmapImage& image = picture.image;

        if (cut < 54) {
            // The header is not intact: reset, resolution as before.
            EXPECT_EQ(picture.opened, pictavo::BmpReader::Opened::kRefused);
            EXPECT_EQ(image.ColorDepth(), 1);
            EXPECT_EQ(image.PaletteEntry(0), Rgb(0, 0, 0));
            EXPECT_EQ(image.PaletteEntry(1), Rgb(255, 255, 255));
            EXPECT_EQ(image.Width(), 1);
            EXPECT_EQ(image.Height(), 1);
            // Fatal, because At(0, 0) would throw on an empty pixel list.
            ASSERT_EQ(picture.pixels.size(), 1u);
            EXPECT_EQ(picture.At(0, 0), kDefaultColor);
            EXPECT_EQ(image.XPixelsPerMeter(), 111);
            EXPECT_EQ(image.YPixelsPerMeter(), 222);
            // Needed here as well, since the continue below skips the check at the end of the
            // loop.
            if (::testing::Test::HasFailure())
                return;
            continue;
        }

        EXPECT_EQ(picture.opened, pictavo::BmpReader::Opened::kAccepted);
        EXPECT_EQ(image.ColorDepth(), c.depth);
        ASSERT_EQ(image.Width(), kWidth);
        ASSERT_EQ(image.Height(), kHeight);
        EXPECT_EQ(image.XPixelsPerMeter(), 700);
        EXPECT_EQ(image.YPixelsPerMeter(), 800);

        // An entry read in full comes from the file; one whose read fell
        // short keeps the standard colour.
        for (std::size_t i = 0; i < c.colourTable.size(); ++i) {
            // Entry i ends at byte 54 + 4 * (i + 1). With a cut at 61, entry 0 (ending at 58) is
            // read and entry 1 (ending at 62) is not.
            const bool read = 54 + 4 * (i + 1) <= cut;
            const std::int32_t index = static_cast<std::int32_t>(i);
            const PixelQuad want = read ? c.colourTable[i] : StandardEntry(c.depth, index);
            ASSERT_EQ(image.PaletteEntry(index), want) << "palette entry " << i;
        }

        ExpectPixels(picture, [&](std::int32_t x, std::int32_t y) {
            // Rows are stored bottom first, so y = 1, the bottom row, is stored row 0 and survives
            // shorter cuts than the top row.
            const std::int32_t stored = kHeight - 1 - y;
            if (c.depth != 16) {
                // The row's end includes its padding. At depth 24 the rows end at 66 and 78, so a
                // cut at 77 loses only a padding byte, yet the whole top row is expected in the
                // default colour.
                const std::size_t rowEnd = rowsAt + rowLength * static_cast<std::size_t>(stored + 1);
                return rowEnd <= cut ? c.rowPixel(stored, x) : kDefaultColor;
            }
            // The last whole word read at or before this pixel, if any.
            for (std::int32_t n = stored * kWidth + x; n >= 0; --n) {
                // Dividing n by kWidth steps over the padding word: word 3 ends at 66 + 8 + 2 =
                // 76. With a cut at 74 the padding has been read, but the top row still repeats
                // word 2.
                const std::size_t wordEnd = rowsAt + rowLength * static_cast<std::size_t>(n / kWidth) +
                                            2 * static_cast<std::size_t>(n % kWidth) + 2;
                if (wordEnd <= cut)
                    return c.wordColours[static_cast<std::size_t>(n)];
            }
            return kDefaultColor;
        });
        if (::testing::Test::HasFailure())
            return;  // one cut's report is enough
    }
}

INSTANTIATE_TEST_SUITE_P(EachDepth, BmpTruncationTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TruncationCase>& param) {
                             // GoogleTest requires these names to be unique and free of
                             // punctuation, so a second case at an existing depth would need a
                             // different name.
                             return "Depth" + std::to_string(param.param.depth);
                         });

}  // namespace
