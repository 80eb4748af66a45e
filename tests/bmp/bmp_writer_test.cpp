// The files a conversion writes byte for byte, from 32-bit sources that
// carry any colour and alpha exactly, and round trips through the reader.

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"
#include "bmp/bmp_writer.h"
#include "fuzz/bmp_oracle.h"

namespace {

using pictavo::BitmapImage;
using pictavo::PixelQuad;
using namespace pictavo_test;

// A source picture: its size and resolution, every pixel white with alpha 0
// until set.
struct Pixels {
    // Both must be set before Ref is used, since Ref turns a position into an index with width.
    // ExpectedFile puts the same two numbers into the headers it builds.
    std::int32_t width, height;
    // A resolution left at 0 does not reach the converted file as 0: the exact cases expect 3780
    // in its place, separately for each axis.
    std::int32_t xPerMeter = 0, yPerMeter = 0;
    // Pixels lie row by row with the top row first, the reverse of the stored order in the
    // expected files, where the bottom row leads.
    std::vector<PixelQuad> at;

    // Both factors are widened before they are multiplied, so the pixel count is worked out in
    // size_t and not in 32 bits.
    Pixels(std::int32_t w, std::int32_t h)
        : width(w), height(h), at(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), pictavo::kDefaultColor) {}
    // The index is y * width + x, so in a picture 9 wide the pixel (2, 1) is element 11. Nothing
    // checks the range: x must lie in 0..width-1 and y in 0..height-1. The reference is writable,
    // which is how the cases set their pixels.
    PixelQuad& Ref(std::int32_t x, std::int32_t y) {
        return at[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    // Any value is taken as it is, negative ones included; one exact case relies on -1 passing
    // through to the written file.
    void SetResolution(std::int32_t x, std::int32_t y) {
        xPerMeter = x;
        yPerMeter = y;
    }
    // Source32 asks for each pixel through the callback, so File must come after the pixels and
    // the resolution are set. It cannot be const, because Ref hands out a writable reference.
    Bytes File() {
        return Source32(
            width, height, [this](std::int32_t x, std::int32_t y) { return Ref(x, y); }, xPerMeter,
            yPerMeter);
    }
};

// Gives the colour table for a palette depth: 2^depth entries of four bytes, so 8 bytes at depth
// 1, 64 at depth 4 and 1024 at depth 8. It is meant for those depths; the others have no table in
// the expected files.
Bytes StandardPaletteBytes(std::int32_t depth) {
    ByteBuilder b;
    for (int i = 0; i < (1 << depth); ++i)
        b.Quad(StandardEntry(depth, i));
    return b.Get();
}

// The red, green and blue masks in that order, 12 bytes in all. They take the place of a palette
// at 16 bits and move the first row from offset 54 to 66.
Bytes MaskBytes565() {
    return ByteBuilder().Put32(0xF800).Put32(0x07E0).Put32(0x001F).Get();
}

// The whole file the writer must produce: headers, then what lies between
// the info header and the rows, then the stored rows (bottom row first).
Bytes ExpectedFile(std::int32_t depth, std::int32_t width, std::int32_t height,
                   std::int32_t xPerMeter, std::int32_t yPerMeter, const Bytes& between,
                   const Bytes& rows) {
    BmpHeaders h;
    // 54 is the 14-byte file header plus the 40-byte info header. With the 8-byte table of a 1-bit
    // picture the rows start at 62.
    h.bfOffBits = static_cast<std::uint32_t>(54 + between.size());
    // The rows are passed in with their padding, so the sum is the real file length: 3 x 2 at 16
    // bits gives 54 + 12 + 16 = 82.
    h.bfSize = static_cast<std::uint32_t>(54 + between.size() + rows.size());
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<std::uint16_t>(depth);
    // Compression 3 says that colour masks follow the info header, which is what between holds at
    // 16 bits. The other depths are plain uncompressed rows, marked 0.
    h.biCompression = depth == 16 ? 3 : 0;
    h.biSizeImage = static_cast<std::uint32_t>(rows.size());
    h.biXPelsPerMeter = xPerMeter;
    h.biYPelsPerMeter = yPerMeter;
    return Headers(h).Put(between).Put(rows).Get();
}

// Compares two files; names the first differing offset.
void ExpectSameBytes(const Bytes& have, const Bytes& want) {
    // This check does not stop the function, so when the lengths differ the common part is still
    // compared and the offset of the first wrong byte is reported too.
    EXPECT_EQ(have.size(), want.size()) << "file length: have " << have.size() << ", want "
                                        << want.size();
    for (std::size_t i = 0; i < have.size() && i < want.size(); ++i) {
        if (have[i] != want[i]) {
            // The offset is printed before the stream switches to hexadecimal, so it reads as
            // decimal. The conversion to int makes the bytes appear as numbers and not as
            // characters.
            ADD_FAILURE() << "first difference at offset " << i << ": have 0x" << std::hex
                          << int{have[i]} << ", want 0x" << int{want[i]};
            // One shifted byte can make all later ones differ, so only the first difference is
            // reported.
            return;
        }
    }
}

// One picture and the file it must become. The entries are filled by position, so the order of the
// fields matters. wantLength is written out by hand rather than computed, which gives a check that
// does not depend on the arithmetic in ExpectedFile.
struct ExactCase {
    const char* name;
    std::function<void(Pixels&)> make;
    std::int32_t depth, width, height;
    std::int32_t wantXPerMeter, wantYPerMeter;
    Bytes between;
    Bytes rows;
    std::size_t wantLength;
};

std::vector<ExactCase> ExactCases() {
    const PixelQuad white = Rgb(255, 255, 255), black = Rgb(0, 0, 0);
    std::vector<ExactCase> cases;
    // The stored order is blue, green, red, so Rgb(30, 20, 10) becomes 10, 20, 30. One zero byte
    // fills the row up to a multiple of four, and 54 + 4 = 58.
    cases.push_back({"1x1 at 24 bits drops alpha, resolution 0 becomes 3780",
                     [](Pixels& im) {
                         im.Ref(0, 0) = Rgb(30, 20, 10, 0x77);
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
                     [](Pixels& im) {
                         im.SetResolution(2835, -1);
                         im.Ref(0, 0) = Rgb(1, 2, 3);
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
                     [](Pixels& im) {
                         im.SetResolution(0, 1234);
                         im.Ref(0, 0) = Rgb(1, 2, 3);
                     },
                     24,
                     1,
                     1,
                     3780,
                     1234,
                     {},
                     {3, 2, 1, 0},
                     58});
    // Two pixels take 6 bytes and the row is padded to 8, giving 54 + 2 * 8 = 70. Four different
    // colours make a swap of rows, columns or channels visible.
    cases.push_back({"2x2 at 24 bits, bottom row first, two pad bytes per row",
                     [](Pixels& im) {
                         im.Ref(0, 0) = Rgb(1, 2, 3);
                         im.Ref(1, 0) = Rgb(4, 5, 6);
                         im.Ref(0, 1) = Rgb(7, 8, 9);
                         im.Ref(1, 1) = Rgb(10, 11, 12);
                     },
                     24,
                     2,
                     2,
                     3780,
                     3780,
                     {},
                     {9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0},
                     70});
    // Low bits are cut off, not rounded: Rgb(7, 3, 7) falls below one step in each channel and
    // gives 0x0000, while Rgb(8, 4, 8) is exactly one step in each and gives 0x0800 + 0x0020 +
    // 0x0001 = 0x0821. The alphas 9 and 200 leave no trace.
    cases.push_back({"3x2 at 16 bits: masks, 5-6-5 words, two zero bytes per row",
                     [](Pixels& im) {
                         im.Ref(0, 0) = Rgb(255, 255, 255, 9);
                         im.Ref(1, 0) = Rgb(255, 0, 0);
                         im.Ref(2, 0) = Rgb(0, 255, 0, 200);
                         im.Ref(0, 1) = Rgb(0, 0, 255);
                         im.Ref(1, 1) = Rgb(7, 3, 7);
                         im.Ref(2, 1) = Rgb(8, 4, 8);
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
    // 0x88 >> 3 is 17, 0x44 >> 2 is 17 and 0x22 >> 3 is 4, so the word is 17 << 11 | 17 << 5 | 4 =
    // 0x8A24.
    cases.push_back({"width 1 at 16 bits: one word and two zero bytes",
                     [](Pixels& im) { im.Ref(0, 0) = Rgb(0x88, 0x44, 0x22); },
                     16, 1, 1, 3780, 3780, MaskBytes565(),
                     ByteBuilder().Put16(0x8A24).Put16(0).Get(), 70});
    // Two words fill four bytes exactly, so this case would catch padding that is added even where
    // none is needed.
    cases.push_back({"width 2 at 16 bits: no zero bytes",
                     [](Pixels& im) {
                         im.Ref(0, 0) = Rgb(0, 0, 255);
                         im.Ref(1, 0) = Rgb(255, 0, 0);
                     },
                     16, 2, 1, 3780, 3780, MaskBytes565(),
                     ByteBuilder().Put16(0x001F).Put16(0xF800).Get(), 70});
    cases.push_back({"width 1 at 32 bits keeps alpha",
                     [](Pixels& im) { im.Ref(0, 0) = Rgb(3, 2, 1, 0xA5); },
                     32,
                     1,
                     1,
                     3780,
                     3780,
                     {},
                     {1, 2, 3, 0xA5},
                     58});
    cases.push_back({"2x2 at 32 bits, bottom row first",
                     [](Pixels& im) {
                         im.Ref(0, 0) = Rgb(1, 2, 3, 4);
                         im.Ref(1, 0) = Rgb(5, 6, 7, 8);
                         im.Ref(0, 1) = Rgb(9, 10, 11, 12);
                         im.Ref(1, 1) = Rgb(13, 14, 15, 16);
                     },
                     32,
                     2,
                     2,
                     3780,
                     3780,
                     {},
                     {11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8},
                     70});
    // The ninth pixel forces a second byte. The top row 1,0,0,0,0,0,0,1 gives 0x81 and its last
    // pixel 0x80; the bottom row is the inverse, 0x7E and 0x00. The off-white 250 must still map
    // to index 1, which shows that the nearest colour is taken and not just an equal one.
    cases.push_back({"width 9 at 1 bit: leftmost pixel in bit 7, rows bottom first",
                     [=](Pixels& im) {
                         const int top[9] = {1, 0, 0, 0, 0, 0, 0, 1, 1};
                         for (int x = 0; x < 9; ++x) {
                             im.Ref(x, 0) = top[x] ? white : black;
                             im.Ref(x, 1) = top[x] ? black : Rgb(250, 250, 250, 3);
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
                     [=](Pixels& im) { im.Ref(0, 0) = white; },
                     1,
                     1,
                     1,
                     3780,
                     3780,
                     StandardPaletteBytes(1),
                     {0x80, 0, 0, 0},
                     66});
    // The left pixel goes into the high half of each byte. With an odd width the low half of the
    // last byte stays zero, hence 0x30.
    cases.push_back({"width 3 at 4 bits: entries 1, 2, 3 give 0x12, 0x30",
                     [](Pixels& im) {
                         for (int x = 0; x < 3; ++x)
                             im.Ref(x, 0) = StandardEntry(4, x + 1);
                     },
                     4,
                     3,
                     1,
                     3780,
                     3780,
                     StandardPaletteBytes(4),
                     {0x12, 0x30, 0, 0},
                     122});
    // The pixels are exact palette colours from both ends of the table, so each must come back as
    // its own index. Five bytes are padded to eight: 54 + 1024 + 2 * 8 = 1094.
    cases.push_back({"width 5 at 8 bits: five indices and three zero bytes",
                     [](Pixels& im) {
                         const int top[5] = {249, 250, 251, 252, 253};
                         const int bottom[5] = {0, 7, 8, 9, 10};
                         for (int x = 0; x < 5; ++x) {
                             im.Ref(x, 0) = StandardEntry(8, top[x]);
                             im.Ref(x, 1) = StandardEntry(8, bottom[x]);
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
        Pixels source(c.width, c.height);
        c.make(source);
        const Conversion converted = ConvertInMemory(source.File(), c.depth);
        // Without a written file the comparisons below mean nothing, so a failure here ends the
        // test and the remaining cases are not run.
        ASSERT_TRUE(converted.written);
        EXPECT_EQ(converted.file.size(), c.wantLength);
        ExpectSameBytes(converted.file, ExpectedFile(c.depth, c.width, c.height, c.wantXPerMeter, c.wantYPerMeter,
                                                     c.between, c.rows));
    }
}

// Where the depth asked for is refused, a palette source keeps its own
// palette, alphas included, and each pixel becomes the nearest of its
// entries: the lower of two equal ones. Rows the file lacks come out as
// the entry nearest to white.
TEST(BmpWriterTest, KeepsTheSourcesOwnPaletteAndMapsPixelsThroughIt) {
    ByteBuilder palette;
    for (int i = 0; i < 16; ++i) {
        // Entry 15 loses its standard colour and entry 12 repeats the colour of entry 4 with
        // another alpha. The first shows whose palette was written, the second how a tie between
        // equal entries is settled.
        palette.Quad(i == 15 ? Rgb(10, 20, 30, 0x44) : i == 12 ? Rgb(0, 0, 128, 7)
                                                               : StandardEntry(4, i));
    }
    BmpHeaders h;
    h.biBitCount = 4;
    h.biWidth = 3;
    h.biHeight = 2;
    // The rows start after 16 entries of four bytes, at 118. The height says two rows, but the
    // data that follows holds a single row of four bytes.
    h.bfOffBits = 54 + 64;
    // Stored rows run from the bottom up, so the one present is the bottom row, with pixels 15, 12
    // and 4. In the output 12 turns into 4, which gives 0xF4, 0x40.
    const Bytes source = Headers(h).Put(palette.Get()).Put({0xFC, 0x40, 0x00, 0x00}).Get();  // the top row missing
    for (std::int32_t refused : {0, 2, 64}) {
        SCOPED_TRACE(::testing::Message() << "depth " << refused);
        const Conversion converted = ConvertInMemory(source, refused);
        ASSERT_TRUE(converted.written);
        // Entry 12 is entry 4's colour; white's nearest is now entry 8.
        ExpectSameBytes(converted.file,
                        ExpectedFile(4, 3, 2, 3780, 3780, palette.Get(), {0xF4, 0x40, 0, 0, 0x88, 0x80, 0, 0}));
    }
}

TEST(BmpWriterTest, NullEmptyAndFolderPathsWriteNothing) {
    TestFolder folder;
    const Bytes source = Source32(2, 2, [](std::int32_t, std::int32_t) { return Rgb(1, 2, 3); });
    // The cast gives the null pointer the same type as the other two elements; with a bare nullptr
    // the type of the list could not be deduced.
    for (const char* path : {static_cast<const char*>(nullptr), "", folder.Path().c_str()}) {
        SCOPED_TRACE(path == nullptr ? "null path" : path);
        test_support::MemorySource in(source);
        BitmapImage image;
        pictavo::BmpReader reader;
        // The source has to open properly, so that the refusal below is down to the path and not
        // to the picture.
        ASSERT_EQ(reader.Open(in, image), pictavo::BmpReader::Opened::kAccepted);
        EXPECT_FALSE(pictavo::SaveBmp(image, reader, path));
    }
    // The folder itself was one of the destinations, so this also shows that no temporary file was
    // left inside it.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{});
}

// Once the sink refuses a write there is no more room: a caller filling
// rows until Room says 0 stops there, and Commit reports the failure.
TEST(BmpWriterTest, NoRoomOnceTheSinkRefusesAWrite) {
    class RefusingSink final : public pictavo::ByteSink {
    public:
        bool Write(const void*, std::size_t) override { return false; }
        // The sink's own Commit succeeds, so when the writer's Commit returns false at the end,
        // the cause must be the refused write that the writer remembered.
        bool Commit() override { return true; }
    };
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(24));
    ASSERT_TRUE(image.SetDimensions(2000, 300));  // 1.8 MB: many times the buffer
    RefusingSink sink;
    pictavo::BmpWriter writer;
    // Open is expected to succeed even with this sink; the refusal has to show up later, through
    // Room and Commit.
    ASSERT_TRUE(writer.Open(sink, image));
    std::int32_t rowsLeft = image.Height();
    // Any value above 0 would do: it lets the loop start, and the first call of Room replaces it.
    std::int32_t room = 1;
    while (rowsLeft > 0 && room > 0) {
        std::uint8_t* rows = nullptr;
        // Room is told how many rows are still to come and answers with how many may be filled
        // now, pointing rows at the place for them.
        room = writer.Room(rowsLeft, rows);
        if (room > 0) {
            // The rows must be filled before Add, which tells the writer how many of them are
            // ready. The fill covers whole stored rows, RowLength bytes each.
            std::memset(rows, 0x5A, static_cast<std::size_t>(writer.RowLength() * room));
            writer.Add(room);
            rowsLeft -= room;
        }
    }
    EXPECT_EQ(room, 0) << "room was still given after a refused write";
    // The loop can also end because all rows were taken. Rows left over prove that it was the
    // refusal that stopped it.
    EXPECT_GT(rowsLeft, 0);
    EXPECT_FALSE(writer.Commit());
}

// Round trips ------------------------------------------------------------

struct RoundTripCase {
    std::int32_t depth;
    std::int32_t width, height;
    bool fShape;  // the "F" fixture, otherwise seeded noise
    // Used for the F fixture alone; noise cases leave both empty.
    PixelQuad foreground, background;
};

// GoogleTest finds this function by its name and parameter type and uses it to describe the case
// in its output, instead of dumping the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << "depth " << c.depth << ", " << c.width << " x " << c.height
        << (c.fShape ? ", F" : ", noise");
}

class BmpRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// The file the conversion writes is the one the independent account of the
// format (fuzz/bmp_oracle.h) makes of the source, and reading it back gives
// every pixel that account reads from it: at palette depths the nearest
// standard colour, at 16 bits the top five bits of each channel.
TEST_P(BmpRoundTripTest, EveryPixelComesBack) {
    const RoundTripCase& c = GetParam();
    Pixels source(c.width, c.height);
    // The two values differ from each other and from 0 and 3780, so swapped axes or a wrongly
    // applied fallback would be noticed.
    source.SetResolution(2835, 1181);
    // The seed depends on the case alone, for example 8021 for depth 8 and width 21, so a failing
    // picture can be made again by running the same case.
    std::mt19937 random(static_cast<std::uint32_t>(c.depth * 1000 + c.width));
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            // C++ leaves open in which order the four draws are made, so the noise may differ
            // between compilers. That does no harm, because the expected result is worked out from
            // the source file itself.
            source.Ref(x, y) = c.fShape ? (InFShape(x, y) ? c.foreground : c.background)
                                        : Rgb(byte(random), byte(random), byte(random), byte(random));
        }
    }
    const Bytes sourceFile = source.File();
    const Conversion converted = ConvertInMemory(sourceFile, c.depth);
    ASSERT_TRUE(converted.written);
    const robust::ExpectedLoad sourceRead(sourceFile);
    // The check returns a description of what is wrong, and an empty text means that the file
    // agrees with the expected conversion.
    EXPECT_EQ(robust::CheckSavedFile(robust::ExpectedConversion(sourceRead, c.depth), converted.file), "");

    const Picture loaded = ReadPicture(converted.file);
    ASSERT_EQ(loaded.opened, pictavo::BmpReader::Opened::kAccepted);
    EXPECT_EQ(loaded.image.ColorDepth(), c.depth);
    // The sizes must match before the pixels are compared, so a mismatch ends the test here.
    ASSERT_EQ(loaded.width, c.width);
    ASSERT_EQ(loaded.height, c.height);
    EXPECT_EQ(loaded.image.XPixelsPerMeter(), 2835);
    EXPECT_EQ(loaded.image.YPixelsPerMeter(), 1181);
    // The expected pixels come from the written file and not from the source, since lower depths
    // lose colour on the way. This step tests the reader; the check of the saved file above covers
    // the writer.
    const robust::ExpectedLoad writtenRead(converted.file);
    ExpectPixels(loaded, [&](std::int32_t x, std::int32_t y) { return writtenRead.Pixel(x, y); });
    if (c.fShape) {
        // The fixture's two colours must still differ after the trip, or the
        // comparison above could not see a flip: (0, 0) is in the F, (4, 0)
        // is not.
        EXPECT_NE(writtenRead.Pixel(0, 0), writtenRead.Pixel(4, 0));
    }
}

// The two alphas are different and neither is 0 or 255, so at 32 bits an alpha that was dropped or
// set to a constant would show.
const PixelQuad kRed = Rgb(255, 0, 0, 0x11);
const PixelQuad kBlue = Rgb(0, 0, 255, 0xEE);

// The 1-bit F has its own light and dark colours, because red and blue are both nearer to black
// than to white and the shape would vanish. The small widths are mostly odd to exercise padding: 5
// pixels at 24 bits take 15 bytes in a row of 16, and 33 pixels at 1 bit take 5 bytes in a row of
// 8.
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
                      // The vector code takes a row in groups (four pixels
                      // at 24 bits, eight at 16, sixteen indices at 1 bit,
                      // thirty-two at 4) while its wider loads and stores
                      // stay inside the row: whole groups, a part group, and
                      // widths whose last group is left to the plain loop.
                      RoundTripCase{8, 21, 140, false, {}, {}},
                      RoundTripCase{8, 16, 37, false, {}, {}},
                      RoundTripCase{16, 21, 140, false, {}, {}},
                      RoundTripCase{16, 16, 37, false, {}, {}},
                      RoundTripCase{4, 21, 140, false, {}, {}},
                      RoundTripCase{4, 64, 37, false, {}, {}},
                      RoundTripCase{4, 65, 20, false, {}, {}},
                      RoundTripCase{1, 48, 20, false, {}, {}},
                      RoundTripCase{24, 21, 140, false, {}, {}},
                      RoundTripCase{24, 16, 136, false, {}, {}},
                      RoundTripCase{32, 21, 140, false, {}, {}},
                      RoundTripCase{32, 16, 37, false, {}, {}},
                      // Small files go out in one write; these are large
                      // enough to go in several, and to be read in bands.
                      RoundTripCase{32, 260, 140, false, {}, {}},
                      RoundTripCase{24, 997, 141, false, {}, {}},
                      RoundTripCase{8, 1000, 140, false, {}, {}},
                      RoundTripCase{1, 2003, 70, false, {}, {}}));

}  // namespace
