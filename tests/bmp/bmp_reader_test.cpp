// The reader: its exits and the image each one leaves, the colour table and
// gap taken from bfOffBits, and the pixel decoding at every depth.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"

namespace {

using pictavo::BitmapImage;
using pictavo::kDefaultColor;
using pictavo::PixelQuad;
using namespace pictavo_test;

// Builds small BMP files byte by byte, reads them and checks the result, the image left behind and
// the decoded pixels. Most tests fill a BmpHeaders, turn it into bytes with Headers, append a
// table or rows, and pass the file to ReadPicture, often together with an old image whose contents
// must either survive or vanish. Two tests run the reader in a child process with limited address
// space, to show that neither a huge picture nor a huge gap is held in memory. Pixels are compared
// with the top row as y = 0, although the files store the bottom row first.
constexpr PixelQuad kMarker = Rgb(12, 34, 56, 78);

using pictavo::BmpReader;

// Googletest makes a new fixture for each test, so each one has its own folder_ and cannot meet
// files that another test left.
class BmpReaderTest : public ::testing::Test {
protected:
    // Gives the full path for a name inside folder_, for the tests that need a path instead of
    // bytes in memory.
    std::string Path(const std::string& name) const { return folder_.File(name); }

    TestFolder folder_;
};

// The state every exit test starts from: nothing like what a reset leaves.
BitmapImage PriorImage() {
    BitmapImage image;
    // The checks here are non-fatal because a fatal one cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(image.SetColorDepth(32));
    EXPECT_TRUE(image.SetDimensions(2, 3));
    image.SetResolution(111, 222);
    return image;
}

// Repeats the values set in PriorImage, so the two functions have to change together. It applies
// only to the exit that leaves the image alone.
void ExpectPriorImage(const BitmapImage& image) {
    EXPECT_EQ(image.ColorDepth(), 32);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_EQ(image.XPixelsPerMeter(), 111);
    EXPECT_EQ(image.YPixelsPerMeter(), 222);
}

// Depth 1 with black and white, one pixel; the conversion writes it white
// with alpha 0.
void ExpectResetPicture(const Picture& picture, std::int32_t wantX, std::int32_t wantY) {
    const BitmapImage& image = picture.image;
    EXPECT_EQ(image.ColorDepth(), 1);
    // The order matters: index 0 is black and index 1 is white, so the single white pixel has
    // index 1.
    EXPECT_EQ(image.PaletteEntry(0), Rgb(0, 0, 0));
    EXPECT_EQ(image.PaletteEntry(1), Rgb(255, 255, 255));
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    // The resolution is the one part of a reset image that depends on the exit, which is why the
    // caller passes it in.
    EXPECT_EQ(image.XPixelsPerMeter(), wantX);
    EXPECT_EQ(image.YPixelsPerMeter(), wantY);
    // A fatal check in a helper leaves only the helper; the calling test goes on with its next
    // case. It protects the At call below from an empty picture.
    ASSERT_EQ(picture.pixels.size(), 1u);
    EXPECT_EQ(picture.At(0, 0), kDefaultColor);
}

// A well-formed 24-bit 2 x 2 file, resolution 500 x 600, with its rows.
BmpHeaders Valid24() {
    // Fields not set here, the depth of 24 bits among them, come from the defaults of BmpHeaders.
    BmpHeaders h;
    h.biWidth = 2;
    h.biHeight = 2;
    // 500 and 600 differ from each other and from the 111 and 222 of PriorImage, so a check can
    // tell which resolution was kept and whether the two axes were swapped.
    h.biXPelsPerMeter = 500;
    h.biYPelsPerMeter = 600;
    return h;
}

// Sixteen bytes are exactly the rows of Valid24: two pixels take 6 bytes, padded to 8, times two
// rows. The file is then 54 + 16 = 70 bytes long. Headers that claim a larger picture get the same
// 16 bytes, so their rows are cut short.
Bytes WithRows(const BmpHeaders& h) {
    return Headers(h).Fill(16, 0x5A).Get();
}

// What the image must look like after an exit. The first value goes with the result kNotBmp, the
// two resets with kRefused.
enum class Outcome { kUntouched,
                     kResetKeepingResolution,
                     kResetWithFileResolution };

// One file that the reader must not accept, held as its complete bytes, with the state it must
// leave.
struct ExitCase {
    const char* name;
    Bytes file;
    Outcome outcome;
};

// Each changed file starts from the valid one and departs from it in one respect, so a refusal can
// only come from that. The cases cover the signature, the header length, the compression, the bit
// count and the size, and the outcome shows how far the reader got before it gave up.
std::vector<ExitCase> ExitCases() {
    std::vector<ExitCase> cases;
    // Takes a function that edits the headers in place and returns the finished 70-byte file.
    // Every call starts from a new Valid24, so no change carries over to the next case.
    auto with = [](auto change) {
        BmpHeaders h = Valid24();
        change(h);
        return WithRows(h);
    };
    cases.push_back({"empty file", {}, Outcome::kResetKeepingResolution});
    cases.push_back({"1-byte file 'B'", {0x42}, Outcome::kResetKeepingResolution});
    // The short signature read lands nothing, so the fresh 'BM' stands.
    cases.push_back({"1-byte file 0x00", {0x00}, Outcome::kResetKeepingResolution});
    // With both signature bytes present and wrong, the file counts as something other than a BMP,
    // and the image keeps everything it had, not only its resolution.
    cases.push_back({"signature BA", with([](BmpHeaders& h) { h.signature1 = 0x41; }),
                     Outcome::kUntouched});
    // The right two letters in the wrong order, which a comparison of the signature as a 16-bit
    // number in the wrong byte order would let through.
    cases.push_back({"signature MB", with([](BmpHeaders& h) {
                         h.signature0 = 0x4D;
                         h.signature1 = 0x42;
                     }),
                     Outcome::kUntouched});
    {
        Bytes b = WithRows(Valid24());
        // Cuts the file inside the info header, after the 14 bytes of the file header and 16 of
        // the 40 that follow.
        b.resize(30);
        cases.push_back({"30-byte file", b, Outcome::kResetKeepingResolution});
        b = WithRows(Valid24());
        // One byte short of the full 54. The resolution fields, at bytes 38 to 45, are all there,
        // and still the old resolution must stay: nothing is taken from a header that is not
        // complete.
        b.resize(53);
        cases.push_back({"53-byte file", b, Outcome::kResetKeepingResolution});
    }
    // Leaves out 0, which is accepted, and 3, which depends on the depth and has its own cases
    // below. The two largest values have the top bit set and would turn negative in a signed
    // comparison.
    const std::uint32_t refusedCompressions[] = {1, 2, 4, 5, 6, 0x80000000u, 0xFFFFFFFFu};
    for (std::uint32_t compression : refusedCompressions) {
        cases.push_back({"refused compression",
                         with([=](BmpHeaders& h) { h.biCompression = compression; }),
                         Outcome::kResetWithFileResolution});
    }
    // Compression 3 is accepted only together with 16 bits, so every other depth that is valid
    // without compression is tried with it here.
    const std::uint16_t bitFieldDepths[] = {32, 24, 8, 4, 1};
    for (std::uint16_t depth : bitFieldDepths) {
        cases.push_back({"bit fields at a depth other than 16", with([=](BmpHeaders& h) {
                             h.biBitCount = depth;
                             h.biCompression = 3;
                         }),
                         Outcome::kResetWithFileResolution});
    }
    // The accepted depths are 1, 4, 8, 16, 24 and 32; several values here lie right beside one of
    // them, such as 2, 3 and 15.
    const std::uint16_t refusedDepths[] = {0, 2, 3, 15, 48, 64, 0xFFFF};
    for (std::uint16_t depth : refusedDepths) {
        cases.push_back({"refused bit count", with([=](BmpHeaders& h) { h.biBitCount = depth; }),
                         Outcome::kResetWithFileResolution});
    }
    struct Size {
        std::int32_t width, height;
    };
    // The limit is 2^28 = 268435456 pixels. 65536 x 4097 is 268500992, one row of 65536 too many,
    // and 1 x (2^28 + 1) is over by a single pixel. 65536 x 65536 is 2^32, which becomes 0 in
    // 32-bit arithmetic and would then look small. Zero and negative sides are refused too, also a
    // negative height.
    const Size refusedSizes[] = {
        {2, -10},
        {2, 0},
        {0, 2},
        {-1, 2},
        {INT32_MIN, 2},
        {65536, 4097},  // just above 2^28 pixels
        {1, (1 << 28) + 1},
        {65536, 65536},
        {INT32_MAX, INT32_MAX},
    };
    for (const Size& s : refusedSizes) {
        cases.push_back({"refused size", with([=](BmpHeaders& h) {
                             h.biWidth = s.width;
                             h.biHeight = s.height;
                         }),
                         Outcome::kResetWithFileResolution});
    }
    return cases;
}

// Reads every case over a new PriorImage, so that whatever the reader keeps can be recognised by
// its values.
TEST_F(BmpReaderTest, ExitsLeaveTheDefinedImage) {
    for (const ExitCase& c : ExitCases()) {
        // Several cases share one name, so the trace adds the length of the file.
        SCOPED_TRACE(::testing::Message() << c.name << " (" << c.file.size() << " bytes)");
        const Picture picture = ReadPicture(c.file, PriorImage());
        switch (c.outcome) {
            case Outcome::kUntouched:
                EXPECT_EQ(picture.opened, BmpReader::Opened::kNotBmp);
                ExpectPriorImage(picture.image);
                break;
            case Outcome::kResetKeepingResolution:
                EXPECT_EQ(picture.opened, BmpReader::Opened::kRefused);
                // The old resolution, because these files end before the reader has a complete
                // header.
                ExpectResetPicture(picture, 111, 222);
                break;
            case Outcome::kResetWithFileResolution:
                EXPECT_EQ(picture.opened, BmpReader::Opened::kRefused);
                // The resolution of Valid24, because these files are refused only after the whole
                // header was read.
                ExpectResetPicture(picture, 500, 600);
                break;
        }
    }
}

// The picture is never held whole: a claim of the largest picture a file
// may make is read in a band's memory, its rows, all missing, coming out
// white. (The file it writes is large: only its first rows are looked at.)
TEST_F(BmpReaderTest, LargestPictureIsReadInABandsMemory) {
#if defined(PICTAVO_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address-space limit";
#elif defined(PICTAVO_TEST_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-user does not apply an address-space limit to the program it runs";
#else
    struct Size {
        std::int32_t width, height;
    };
    // Both sizes are exactly 2^28 pixels, the largest allowed. They differ in row length: 16384
    // pixels take 49152 bytes, while 2^21 pixels take 6 MiB, so the second shows that even very
    // long rows fit in the limit.
    const Size sizes[] = {{16384, 16384}, {1 << 21, 128}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        // Only the claimed size changes. The file stays 70 bytes long, so not even its first
        // stored row is complete.
        BmpHeaders h = Valid24();
        h.biWidth = size.width;
        h.biHeight = size.height;
        const Bytes file = WithRows(h);
        // 64 MiB more than the child already has; the whole picture would
        // take 1 GiB. The rows go to a sink that keeps only the first bytes.
        const int status = RunWithAddressSpaceHeadroom(64u << 20, [&] {
            test_support::FirstBytesSink sink(4096);
            test_support::MemorySource in(file);
            BitmapImage image;
            BmpReader reader;
            // Open has to come first: it reads the headers and sets up the image, and SaveBmp then
            // draws the rows from the reader while it writes them.
            if (reader.Open(in, image) != BmpReader::Opened::kAccepted || !pictavo::SaveBmp(image, reader, sink)) {
                return false;
            }
            // No row is there whole: every one is white (no padding at these widths).
            const std::uint64_t rowLength = 3 * static_cast<std::uint64_t>(size.width);
            // Starts from the number of bytes kept, since a loop over too few bytes would find
            // nothing wrong.
            bool white = sink.Kept().size() == 4096;
            // Begins after the 54 header bytes and stays inside the first row written, which is
            // the bottom one. The file's 16 bytes of 0x5A belong to that row, so a row taken over
            // in part would show here.
            for (std::size_t i = 54; i < sink.Kept().size(); ++i) {
                white = white && sink.Kept()[i] == 0xFF;
            }
            // The content check sees only the first 4096 bytes; the total length shows that every
            // later row was written as well.
            return white && sink.Committed() && sink.Total() == 54 + rowLength * static_cast<std::uint64_t>(size.height);
        });
        EXPECT_EQ(status, 0) << "have child status " << status
                             << ", want 0 (the whole file written; 1 = not so, other = crashed or killed)";
    }
#endif
}

// The offset claims a gap of 2147483593 bytes (0x7FFFFFFF - 54) in a file of 2054 bytes. With 512
// MiB of headroom a buffer of that size cannot be had, so the child succeeds only if the gap is
// passed over in another way.
TEST_F(BmpReaderTest, HugeGapIsSkippedWithoutTakingItsSizeInMemory) {
#ifdef PICTAVO_TEST_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address-space limit";
#else
    // At 8 bits a full colour table is read before the gap, since the offset leaves room for all
    // 256 entries; at 16 and 24 bits the gap follows the headers directly.
    for (std::uint16_t depth : std::vector<std::uint16_t>{24, 16, 8}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        BmpHeaders h = Valid24();
        h.biBitCount = depth;
        h.bfOffBits = 0x7FFFFFFF;
        const std::string path = Path("gap.bmp");
        // Written to disk because this test reads through a path, so the gap is skipped in a real
        // file and not in memory.
        WriteWholeFile(path, Headers(h).Fill(2000, 0x33).Get());
        const int status = RunWithAddressSpaceHeadroom(512u << 20, [&] {
            const Picture picture = ReadPictureFile(path.c_str());
            if (picture.opened != BmpReader::Opened::kAccepted || picture.width != 2 || picture.height != 2) {
                return false;
            }
            // The gap swallows the rest of the file, so no row is left and each pixel must have
            // the default colour.
            for (const PixelQuad& pixel : picture.pixels) {
                if (pixel != kDefaultColor)
                    return false;
            }
            return true;
        });
        EXPECT_EQ(status, 0) << "have child status " << status
                             << ", want 0 (true, 2 x 2, all white; 1 = not so, other = crashed "
                                "or killed)";
    }
#endif
}

// A path that gives no usable file ends like a header cut short: refused, with the image reset and
// the old resolution kept.
TEST_F(BmpReaderTest, MissingNullAndUnreadablePathsReset) {
    const std::string missing = Path("no-such-file.bmp");
    const std::string fifo = Path("fifo.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO is no file: nobody writing to it must not make the read wait.
    const char* paths[] = {missing.c_str(), nullptr, "", folder_.Path().c_str(), fifo.c_str(), "/dev/zero"};
    for (const char* path : paths) {
        // A null pointer cannot be printed as text, so it gets a label of its own.
        SCOPED_TRACE(path == nullptr ? "null path" : path);
        const Picture picture = ReadPictureFile(path, PriorImage());
        // For /dev/zero this says more than that the read failed. Two zero bytes would be a wrong
        // signature and give kNotBmp, so kRefused shows that the path was turned down before its
        // bytes were looked at.
        EXPECT_EQ(picture.opened, BmpReader::Opened::kRefused);
        ExpectResetPicture(picture, 111, 222);
    }
}

TEST_F(BmpReaderTest, WrongSignatureLeavesANewImageAsMade) {
    BmpHeaders h = Valid24();
    h.signature1 = 0x41;
    const Picture picture = ReadPicture(WithRows(h));
    EXPECT_EQ(picture.opened, BmpReader::Opened::kNotBmp);
    // A new image has 24 bits and a reset one has 1, so the depth shows that no reset took place;
    // both have a size of 1 x 1.
    EXPECT_EQ(picture.image.ColorDepth(), 24);
    EXPECT_EQ(picture.image.Width(), 1);
    EXPECT_EQ(picture.image.XPixelsPerMeter(), 0);
    ASSERT_EQ(picture.pixels.size(), 1u);
    EXPECT_EQ(picture.At(0, 0), kDefaultColor);
}

// The signature decides as soon as its two bytes are there: a file shorter
// than that has a broken header (refused), one of two bytes or more that
// does not start with "BM" is not a BMP file, however short.
TEST_F(BmpReaderTest, SignatureDecidesFromItsTwoBytesOn) {
    // {'B', 'M'} passes the signature and is refused because the rest of the header is absent. A
    // single 'X' is refused as well, although no BMP file starts with it, because one byte is not
    // enough to judge.
    const struct {
        Bytes file;
        BmpReader::Opened opened;
    } cases[] = {
        {{}, BmpReader::Opened::kRefused},
        {{'B'}, BmpReader::Opened::kRefused},
        {{'X'}, BmpReader::Opened::kRefused},
        {{'B', 'M'}, BmpReader::Opened::kRefused},
        {{'X', 'Y'}, BmpReader::Opened::kNotBmp},
        {{'M', 'B'}, BmpReader::Opened::kNotBmp},
        {{'X', 'Y', 'Z'}, BmpReader::Opened::kNotBmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file.size() << " bytes");
        EXPECT_EQ(ReadPicture(c.file).opened, c.opened);
    }
}

// Zero, negative and extreme values pass through without being limited or corrected, and they play
// no part in whether the file is accepted.
TEST_F(BmpReaderTest, ResolutionIsCopiedAsItStandsEvenOnRefusal) {
    struct Case {
        std::uint32_t compression;
        std::int32_t x, y;
        bool accepted;
    };
    // The last case is refused for its compression and still has to hand over -5 and 0 in place of
    // the prior 111 and 222.
    const Case cases[] = {{0, 0, -5, true}, {0, INT32_MIN, INT32_MAX, true}, {1, -5, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "resolution " << c.x << " x " << c.y);
        BmpHeaders h = Valid24();
        h.biCompression = c.compression;
        h.biXPelsPerMeter = c.x;
        h.biYPelsPerMeter = c.y;
        const Picture picture = ReadPicture(WithRows(h), PriorImage());
        EXPECT_EQ(picture.opened, c.accepted ? BmpReader::Opened::kAccepted : BmpReader::Opened::kRefused);
        EXPECT_EQ(picture.image.XPixelsPerMeter(), c.x);
        EXPECT_EQ(picture.image.YPixelsPerMeter(), c.y);
    }
}

// A small file at each depth read whole: the rows bottom first, padded to
// four bytes, the colour table's entries with their reserved bytes.
struct PixelCase {
    const char* name;
    std::uint16_t depth;
    std::int32_t width, height;
    // At the palette depths this also sets the length of the colour table: 62 leaves (62 - 54) / 4
    // = 2 entries and 118 leaves 16.
    std::uint32_t bfOffBits;
    Bytes afterHeaders;                        // the colour table, then the stored rows
    std::vector<PixelQuad> palette;            // every entry the image must hold; empty: none
    std::vector<std::vector<PixelQuad>> want;  // pixel rows, the top row first
};

std::vector<PixelCase> PixelCases() {
    const PixelQuad white = kDefaultColor;
    // Alpha 0x80 stands for the reserved byte of a table entry. It differs from the 0 of the
    // default colour, so a reader that dropped it would be noticed.
    const PixelQuad dark = Rgb(10, 20, 30, 0x80), light = Rgb(200, 210, 220, 0x80);
    std::vector<PixelQuad> sixteen;
    // No two entries are alike: red rises by 16 while green falls by 16, and blue and alpha count
    // up by one. A wrong index or a swapped channel therefore gives another colour.
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(Rgb(i * 16, 255 - i * 16, i, 0x10 + i));
    ByteBuilder sixteenBytes;
    for (const PixelQuad& q : sixteen)
        sixteenBytes.Quad(q);
    std::vector<PixelCase> cases;
    // The file holds blue, green, red, so the bytes 1, 2, 3 become Rgb(3, 2, 1), and as the first
    // stored row is the bottom one, that pixel is at the lower left. The 0xEE bytes fill 6 bytes
    // up to 8 and must not appear in the picture.
    cases.push_back({"24 bits, 2 x 2: two padding bytes a row",
                     24,
                     2,
                     2,
                     54,
                     {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE},
                     {},
                     {{Rgb(9, 8, 7), Rgb(12, 11, 10)}, {Rgb(3, 2, 1), Rgb(6, 5, 4)}}});
    // Two pixels of four bytes are already a multiple of four, so the rows follow each other
    // without padding.
    cases.push_back({"32 bits, 2 x 2: the fourth byte kept as alpha",
                     32,
                     2,
                     2,
                     54,
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF},
                     {},
                     {{Rgb(11, 10, 9, 12), Rgb(15, 14, 13, 0xFF)}, {Rgb(3, 2, 1, 4), Rgb(7, 6, 5, 8)}}});
    // Bottom row 1 1 0 0 0 0 0 1 | 0, top row 0 0 0 0 0 0 1 0 | 1.
    cases.push_back({"1 bit, 9 x 2: the leftmost pixel in the top bit",
                     1,
                     9,
                     2,
                     62,
                     ByteBuilder().Quad(dark).Quad(light).Put({0xC1, 0x00, 0, 0, 0x02, 0xFF, 0, 0}).Get(),
                     {dark, light},
                     {{dark, dark, dark, dark, dark, dark, light, dark, light},
                      {light, light, dark, dark, dark, dark, dark, light, dark}}});
    // The unused low nibble of each row's last byte is ignored.
    cases.push_back({"4 bits, 3 x 2: the high nibble first",
                     4,
                     3,
                     2,
                     118,
                     ByteBuilder(sixteenBytes).Put({0x12, 0x3F, 0, 0, 0xAB, 0xC0, 0, 0}).Get(),
                     sixteen,
                     {{sixteen[0xA], sixteen[0xB], sixteen[0xC]}, {sixteen[1], sixteen[2], sixteen[3]}}});
    // An offset of 54 leaves no room for a table. The indices are still read, but every entry has
    // the default colour, so their values make no difference.
    cases.push_back({"4 bits without a colour table: every entry white",
                     4,
                     3,
                     2,
                     54,
                     {0x12, 0x30, 0, 0, 0xFE, 0xD0, 0, 0},
                     std::vector<PixelQuad>(16, white),
                     {{white, white, white}, {white, white, white}}});
    // 5-5-5 words; bit 15 plays no part.
    cases.push_back({"16 bits, 3 x 2: rows end with two bytes that are not a pixel",
                     16,
                     3,
                     2,
                     54,
                     ByteBuilder()
                         .Put16(0x7C00)
                         .Put16(0x03E0)
                         .Put16(0x001F)
                         .Put({0xFF, 0xFF})
                         .Put16(0x0000)
                         .Put16(0x7FFF)
                         .Put16(0x4210)
                         .Put({0xAA, 0xBB})
                         .Get(),
                     {},
                     {{Rgb(0, 0, 0), Rgb(248, 248, 248), Rgb(128, 128, 128)},
                      {Rgb(248, 0, 0), Rgb(0, 248, 0), Rgb(0, 0, 248)}}});
    // 0x4210 holds 16 in each of its three channels, and 16 * 8 = 128. Two words fill four bytes
    // exactly, so the third word already starts the top row.
    cases.push_back({"16 bits, 2 x 2: rows without padding",
                     16,
                     2,
                     2,
                     54,
                     ByteBuilder().Put16(0x7C00).Put16(0x03E0).Put16(0x001F).Put16(0x4210).Get(),
                     {},
                     {{Rgb(0, 0, 248), Rgb(128, 128, 128)}, {Rgb(248, 0, 0), Rgb(0, 248, 0)}}});
    return cases;
}

// Reads over PriorImage, whose depth, size and resolution fit none of the 1-, 4-, 16- and 24-bit
// cases, so each case must replace them.
TEST_F(BmpReaderTest, SmallFileOfEachDepthReadsAsTheFormatSays) {
    for (const PixelCase& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        BmpHeaders h;
        h.biBitCount = c.depth;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.bfOffBits = c.bfOffBits;
        const Picture picture = ReadPicture(Headers(h).Put(c.afterHeaders).Get(), PriorImage());
        ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
        EXPECT_EQ(picture.image.ColorDepth(), c.depth);
        // Both sizes must be right before the pixels are compared, because the wanted rows are
        // indexed with the picture's coordinates.
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        // Cases without a palette have an empty list and skip this loop.
        for (std::size_t i = 0; i < c.palette.size(); ++i) {
            EXPECT_EQ(picture.image.PaletteEntry(static_cast<std::int32_t>(i)), c.palette[i]) << "palette entry " << i;
        }
        ExpectPixels(picture, [&](std::int32_t x, std::int32_t y) {
            return c.want[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        });
    }
}

// The headers alone are enough to be accepted. Rows that are not in the file take the default
// colour, and the picture keeps the size it claims.
TEST_F(BmpReaderTest, HeadersWithoutRowsGiveAWhitePicture) {
    BmpHeaders h = Valid24();
    h.biWidth = 3;
    const Picture picture = ReadPicture(Headers(h).Get(), PriorImage());
    EXPECT_EQ(picture.opened, BmpReader::Opened::kAccepted);
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    ExpectPixels(picture, [](std::int32_t, std::int32_t) { return kDefaultColor; });
}

TEST_F(BmpReaderTest, FileEndingInTheSecondRowKeepsOnlyTheFirst) {
    BmpHeaders h = Valid24();
    h.biHeight = 4;
    // A row takes 8 bytes, and the second has only 5 of them. Its first pixel is complete with 9,
    // 9, 9, but the row as a whole is not, so nothing of it is used.
    const Bytes file = Headers(h).Put({1, 2, 3, 4, 5, 6, 0, 0}).Put({9, 9, 9, 9, 9}).Get();
    const Picture picture = ReadPicture(file);
    ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
    ASSERT_EQ(picture.height, 4);
    // With a height of 4 the first stored row is y = 3, the bottom; the three rows above it stay
    // white.
    ExpectPixels(picture, [](std::int32_t x, std::int32_t y) {
        if (y != 3)
            return kDefaultColor;
        return x == 0 ? Rgb(3, 2, 1) : Rgb(6, 5, 4);
    });
}

TEST_F(BmpReaderTest, LongerInfoHeaderIsSkippedAsTheGap) {
    BmpHeaders h = Valid24();
    h.biSize = 124;
    h.bfOffBits = 138;
    h.biHeight = 1;
    // The headers give 54 bytes and the filling 84, which together reach the offset 138 = 14 +
    // 124. If the rows were read too early, 0xC3 would appear in the pixels.
    const Bytes file = Headers(h).Fill(84, 0xC3).Put({1, 2, 3, 4, 5, 6, 0, 0}).Get();
    const Picture picture = ReadPicture(file);
    ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
    ExpectPixels(picture, [](std::int32_t x, std::int32_t) {
        return x == 0 ? Rgb(3, 2, 1) : Rgb(6, 5, 4);
    });
}

// The gap is bfOffBits - 54 taken as a signed 32-bit number; a negative result counts as no gap.
TEST_F(BmpReaderTest, RowsStartWhereTheGapEndsAt24Bits) {
    struct Case {
        std::uint32_t bfOffBits;
        bool rowsFound;  // false: the gap runs past the end of the file
        std::uint32_t rowOffset;
    };
    // The values around 2^31 show the wrap: 0x80000036 - 54 is 0x80000000, the lowest negative
    // number, so the rows start at 54. 0x80000000 - 54 is 0x7FFFFFCA, a positive gap far beyond
    // the file, so no row is found. 200000 also ends past the 118 bytes of the file.
    const Case cases[] = {
        {54, true, 54},
        {60, true, 60},
        {0, true, 54},
        {53, true, 54},
        {0xFFFFFFFFu, true, 54},
        {0x80000036u, true, 54},  // bfOffBits - 54 is negative
        {0x7FFFFFFFu, false, 0},
        {0x80000000u, false, 0},
        {200000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bfOffBits " << c.bfOffBits);
        BmpHeaders h = Valid24();
        h.bfOffBits = c.bfOffBits;
        // One row of two pixels is enough, as only the starting point is tested.
        h.biHeight = 1;
        ByteBuilder b = Headers(h);
        // Neighbouring bytes differ, so a row read from a nearby wrong offset gives other colours.
        for (int i = 0; i < 64; ++i)
            b.Put8(static_cast<std::uint32_t>(i * 7 + 1));
        const Bytes file = b.Get();
        const Picture picture = ReadPicture(file);
        ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
        ASSERT_EQ(picture.width, 2);
        ExpectPixels(picture, [&](std::int32_t x, std::int32_t) {
            if (!c.rowsFound)
                return kDefaultColor;
            // The expected colour is taken from the file itself: with rows at 60, the second pixel
            // comes from bytes 63, 64 and 65, blue first.
            const std::size_t at = c.rowOffset + 3 * static_cast<std::size_t>(x);
            return Rgb(file[at + 2], file[at + 1], file[at]);
        });
    }
}

// Bytes that differ from one offset to the next, so that reading from the
// wrong offset shows.
Bytes Pattern(std::size_t length) {
    Bytes b(length);
    // Successive bytes start 11, 48, 85. As 37 is odd, no value comes back within 256 bytes.
    for (std::size_t k = 0; k < length; ++k)
        b[k] = static_cast<std::uint8_t>((k * 37 + 11) & 0xFF);
    return b;
}

// The colour table takes as many whole entries as fit between byte 54 and bfOffBits, at most 256,
// and the rest of the table is white.
TEST_F(BmpReaderTest, ColourTableAndRowsFollowBfOffBitsAt8Bits) {
    struct Case {
        std::uint32_t bfOffBits;
        std::int32_t entriesFromFile;
        std::uint32_t rowOffset;
    };
    // 118 leaves 64 bytes, hence 16 entries. 120 leaves 66, still 16 entries, and the two odd
    // bytes are not skipped, so the rows start at 118. Only after a full table is the remaining
    // gap passed over: 1079 and 1088 both read 256 entries and start the rows exactly at the
    // offset. 50, 57 and 0xFFFFFFFF give no entry, and the rows start at 54.
    const Case cases[] = {
        {1078, 256, 1078},
        {118, 16, 118},
        {1088, 256, 1088},
        {120, 16, 118},
        {50, 0, 54},
        {57, 0, 54},
        {1079, 256, 1079},
        {0xFFFFFFFFu, 0, 54},
        {62, 2, 62},
    };
    const std::int32_t width = 4, height = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bfOffBits " << c.bfOffBits);
        BmpHeaders h;
        h.biBitCount = 8;
        h.biWidth = width;
        h.biHeight = height;
        h.bfOffBits = c.bfOffBits;
        const Bytes body = Pattern(1200);
        Bytes file = Headers(h).Put(body).Get();
        // A palette left over from before must not show through.
        BitmapImage prior;
        ASSERT_TRUE(prior.SetColorDepth(8));
        // Every old entry is set to a colour that neither the default nor a reset produces, so one
        // that survived the read would stand out.
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_TRUE(prior.SetPaletteEntry(i, kMarker));
        const Picture picture = ReadPicture(file, prior);
        ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
        const BitmapImage& image = picture.image;
        EXPECT_EQ(image.ColorDepth(), 8);
        // Gives the expected entry: the default colour from the first index the file does not
        // supply, otherwise the four bytes in the order in which they are stored.
        auto entry = [&](std::int32_t i) {
            if (i >= c.entriesFromFile)
                return kDefaultColor;
            const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
            return PixelQuad{file[at], file[at + 1], file[at + 2], file[at + 3]};
        };
        for (std::int32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(image.PaletteEntry(i), entry(i)) << "palette entry " << i;
        }
        ExpectPixels(picture, [&](std::int32_t x, std::int32_t y) {
            // Turns the picture's row into the stored one: for height 2, y = 0 is stored row 1 and
            // y = 1 is stored row 0. Four pixels of one byte need no padding, so stored rows lie 4
            // bytes apart.
            const std::size_t stored = static_cast<std::size_t>(height - 1 - y);
            return entry(file[c.rowOffset + stored * 4 + static_cast<std::size_t>(x)]);
        });
    }
}

// Two stored rows of four pixels at each palette depth (bottom row first,
// 0xEE padding), and the palette indices they hold, the top row first.
struct RowsOfDepth {
    Bytes stored;
    // Addressed as [y][x] with y = 0 at the top, so the second line here belongs to the first four
    // stored bytes.
    std::uint32_t indices[2][4];
};

// Keyed by colour depth. At 4 bits 0x3F 0x1E gives the indices 3, 15, 1, 14. At 1 bit 0x5E is 0101
// 1110; the picture is four pixels wide, so only 0, 1, 0, 1 count and the low half of the byte is
// unused.
const std::map<std::int32_t, RowsOfDepth> kRowsOfDepth = {
    {8, {{3, 1, 4, 1, 5, 9, 2, 6}, {{5, 9, 2, 6}, {3, 1, 4, 1}}}},
    {4, {{0x3F, 0x1E, 0xEE, 0xEE, 0x52, 0x6C, 0xEE, 0xEE}, {{5, 2, 6, 12}, {3, 15, 1, 14}}}},
    {1, {{0x5E, 0xEE, 0xEE, 0xEE, 0xA1, 0xEE, 0xEE, 0xEE}, {{1, 0, 1, 0}, {0, 1, 0, 1}}}},
};

// At palette depths a longer info header comes whole before the colour
// table, when it ends by bfOffBits; otherwise the reader goes on as if it
// were 40 bytes long.
TEST_F(BmpReaderTest, ColourTableFollowsALongerInfoHeaderAtPaletteDepths) {
    struct Case {
        std::int32_t depth;
        std::uint32_t biSize;
        std::uint32_t bfOffBits;
        // Where the table must start: 14 + biSize if the longer header is accepted, otherwise 54.
        std::uint32_t tableOffset;
        std::int32_t entriesFromFile;
        std::uint32_t rowOffset;
    };
    // With biSize 124 the header ends at 138, so an offset of 202 leaves (202 - 138) / 4 = 16
    // entries. An offset of 100 lies before 138, so the table starts at 54 after all: 46 bytes
    // give 11 entries, and the rows start at 54 + 44 = 98, not at 100.
    const Case cases[] = {
        {8, 40, 1078, 54, 256, 1078},
        {8, 52, 1090, 66, 256, 1090},
        {8, 56, 1094, 70, 256, 1094},
        {8, 108, 1146, 122, 256, 1146},
        {8, 124, 1162, 138, 256, 1162},
        {8, 124, 202, 138, 16, 202},     // a short table, counted from the header's end
        {8, 124, 1172, 138, 256, 1172},  // and a gap after a full one
        {8, 124, 138, 138, 0, 138},      // the header ends at bfOffBits: no table
        {8, 124, 100, 54, 11, 98},       // biSize runs past bfOffBits: taken as 40
        {4, 108, 186, 122, 16, 186},
        {1, 124, 146, 138, 2, 146},
    };
    const std::int32_t width = 4, height = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", biSize " << c.biSize << ", bfOffBits "
                                          << c.bfOffBits);
        BmpHeaders h;
        h.biSize = c.biSize;
        h.biBitCount = static_cast<std::uint16_t>(c.depth);
        h.biWidth = width;
        h.biHeight = height;
        h.bfOffBits = c.bfOffBits;
        // The two stored rows put where the rows must start, the picture's
        // indices worked out by hand: at 8 bits a byte each, at 4 bits the
        // high nibble first, at 1 bit the top bit first.
        Bytes file = Headers(h).Put(Pattern(1200)).Get();
        const RowsOfDepth& rows = kRowsOfDepth.at(c.depth);
        // The eight bytes overwrite the pattern where the rows must start. This is never before
        // the end of the expected table, so the entries checked below are still pattern bytes. The
        // file has 1254 bytes, and the furthest case ends at 1180.
        std::copy(rows.stored.begin(), rows.stored.end(), file.begin() + static_cast<std::ptrdiff_t>(c.rowOffset));
        const Picture picture = ReadPicture(file);
        ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
        const BitmapImage& image = picture.image;
        ASSERT_EQ(image.ColorDepth(), c.depth);
        // Reads from the finished file, starting at the table offset of the case, so a table taken
        // from byte 54 by mistake would give other colours.
        auto entry = [&](std::uint32_t i) {
            if (i >= static_cast<std::uint32_t>(c.entriesFromFile))
                return kDefaultColor;
            const std::size_t at = c.tableOffset + 4 * i;
            return PixelQuad{file[at], file[at + 1], file[at + 2], file[at + 3]};
        };
        // A depth of 1, 4 or 8 bits has 2, 16 or 256 entries, and the whole palette is checked,
        // also the part the file does not fill.
        for (std::uint32_t i = 0; i < (1u << c.depth); ++i) {
            ASSERT_EQ(image.PaletteEntry(static_cast<std::int32_t>(i)), entry(i)) << "palette entry " << i;
        }
        ExpectPixels(picture, [&](std::int32_t x, std::int32_t y) {
            return entry(rows.indices[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
        });
    }
}

// 16 bits ----------------------------------------------------------------

struct WordCase {
    std::uint32_t compression;
    std::uint32_t bfOffBits;
    std::vector<std::uint32_t> between;  // mask words, or bytes of a gap as words
    // The first pixel word after the masks or the gap, and the one whose colour is checked.
    std::uint16_t word;
    PixelQuad want;
};

// The mask decides the shift: it is moved down until it is at most 31, the masked word is moved by
// the same amount, and the result is multiplied by 8. 0x0F00 moved down by 7 is 30, so a full
// channel gives 240, while 0x000F needs no shift and gives 15 * 8 = 120. The green mask 0x07E0
// moves by 6, not 5, so 0x0020 disappears.
TEST_F(BmpReaderTest, SixteenBitWordsUnderEachMaskSet) {
    const std::vector<std::uint32_t> masks565 = {0xF800, 0x07E0, 0x001F};
    const WordCase cases[] = {
        // Without masks: 5-5-5, bit 15 ignored.
        {0, 54, {}, 0x7FFF, Rgb(248, 248, 248)},
        {0, 54, {}, 0x8000, Rgb(0, 0, 0)},
        {0, 54, {}, 0x0020, Rgb(0, 8, 0)},
        {0, 54, {}, 0x001F, Rgb(0, 0, 248)},
        {0, 54, {}, 0x7C00, Rgb(248, 0, 0)},
        {0, 54, {}, 0x4210, Rgb(128, 128, 128)},
        // Without compression the twelve bytes are a gap, not masks.
        {0, 66, masks565, 0x7FFF, Rgb(248, 248, 248)},
        // 5-6-5: green loses its lowest bit.
        {3, 66, masks565, 0xFFFF, Rgb(248, 248, 248)},
        {3, 66, masks565, 0x0020, Rgb(0, 0, 0)},
        {3, 66, masks565, 0x7FFF, Rgb(120, 248, 248)},
        {3, 66, masks565, 0xF800, Rgb(248, 0, 0)},
        {3, 66, masks565, 0x07E0, Rgb(0, 248, 0)},
        {3, 66, masks565, 0x0841, Rgb(8, 8, 8)},
        // A gap after the masks is skipped.
        {3, 70, {0xF800, 0x07E0, 0x001F, 0xFFFFFFFF}, 0xF800, Rgb(248, 0, 0)},
        // Only the low 16 bits of each mask word count.
        {3, 66, {0xFFFF7C00, 0x000303E0, 0x8001001F}, 0x7FFF, Rgb(248, 248, 248)},
        // Masks of four bits: shifted down to 31 or less, then times 8.
        {3, 66, {0x0F00, 0x00F0, 0x000F}, 0x0FFF, Rgb(240, 240, 120)},
        {3, 66, {0, 0, 0}, 0xFFFF, Rgb(0, 0, 0)},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "compression " << c.compression << ", bfOffBits "
                                          << c.bfOffBits << ", word 0x" << std::hex << c.word);
        BmpHeaders h;
        h.biBitCount = 16;
        h.biCompression = c.compression;
        h.bfOffBits = c.bfOffBits;
        ByteBuilder b = Headers(h);
        // These words follow the 54 header bytes, so three of them end at 66 and four at 70, which
        // are the offsets the cases use.
        for (std::uint32_t w : c.between)
            b.Put32(w);
        // The zero word brings the row data to four bytes; only the pixel at (0, 0) is checked.
        b.Put16(c.word).Put16(0);
        const Picture picture = ReadPicture(b.Get(), PriorImage());
        ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
        EXPECT_EQ(picture.image.ColorDepth(), 16);
        EXPECT_EQ(picture.At(0, 0), c.want);
    }
}

// At 16 bits a row that breaks off is not dropped as at 24 bits. The words that are there count,
// and every later pixel repeats the last one read.
TEST_F(BmpReaderTest, SixteenBitMissingWordsRepeatTheLastWordRead) {
    BmpHeaders h;
    h.biBitCount = 16;
    h.biWidth = 3;
    h.biHeight = 3;
    // The bottom row is three words and two padding bytes. The middle row has two words, and the
    // second, 0x2108, holds 8 in each channel, so its colour 64, 64, 64 fills the remaining pixel
    // and the whole top row.
    const Bytes fiveWords = Headers(h)
                                .Put16(0x7C00)
                                .Put16(0x03E0)
                                .Put16(0x001F)
                                .Put({0, 0})
                                .Put16(0x4210)
                                .Put16(0x2108)
                                .Get();
    Bytes halfASixthWord = fiveWords;
    halfASixthWord.push_back(0xFF);  // half a word never lands
    const PixelQuad fifth = Rgb(64, 64, 64);
    const PixelQuad want[3][3] = {
        {fifth, fifth, fifth},
        {Rgb(128, 128, 128), fifth, fifth},
        {Rgb(248, 0, 0), Rgb(0, 248, 0), Rgb(0, 0, 248)},
    };
    // Both files must give the same picture, as the extra single byte in the second changes
    // nothing.
    for (const Bytes* file : std::vector<const Bytes*>{&fiveWords, &halfASixthWord}) {
        SCOPED_TRACE(::testing::Message() << file->size() << " bytes");
        const Picture picture = ReadPicture(*file);
        EXPECT_EQ(picture.opened, BmpReader::Opened::kAccepted);
        ExpectPixels(picture, [&](std::int32_t x, std::int32_t y) { return want[y][x]; });
    }
}

// When no word was ever read there is none to repeat, so the pixels keep the default colour and
// the file is still accepted.
TEST_F(BmpReaderTest, SixteenBitFileWithoutWordsStaysWhite) {
    // The same twelve bytes serve as a gap with compression 0 and as the three masks with
    // compression 3.
    for (std::uint32_t compression : {0u, 3u}) {
        // With 66 one byte is left after the masks or gap, half a word, which does not count. With
        // 0x7FFFFFFF nothing is left at all.
        for (std::uint32_t bfOffBits : {66u, 0x7FFFFFFFu}) {
            SCOPED_TRACE(::testing::Message() << "compression " << compression << ", bfOffBits "
                                              << bfOffBits);
            BmpHeaders h;
            h.biBitCount = 16;
            h.biCompression = compression;
            h.biWidth = 3;
            h.biHeight = 2;
            h.bfOffBits = bfOffBits;
            // Masks only (or a gap that runs past the end): no pixel word.
            const Bytes file = Headers(h).Put32(0xF800).Put32(0x07E0).Put32(0x001F).Put({1}).Get();
            const Picture picture = ReadPicture(file, PriorImage());
            EXPECT_EQ(picture.opened, BmpReader::Opened::kAccepted);
            EXPECT_EQ(picture.width, 3);
            ExpectPixels(picture, [](std::int32_t, std::int32_t) { return kDefaultColor; });
        }
    }
}

TEST_F(BmpReaderTest, SixteenBitFileTheConversionWroteReadsBackWithoutTheLowBits) {
    // Alpha 9 is set on purpose: 16-bit words have no place for it, so it must be gone when the
    // file is read back.
    const PixelQuad pixels[2] = {Rgb(255, 255, 255, 9), Rgb(0x17, 0x2F, 0x3B)};
    const Conversion to16 =
        ConvertInMemory(Source32(2, 1, [&](std::int32_t x, std::int32_t) { return pixels[x]; }), 16);
    ASSERT_TRUE(to16.written);
    const Picture picture = ReadPicture(to16.file);
    ASSERT_EQ(picture.opened, BmpReader::Opened::kAccepted);
    // 255 is stored as 31 and comes back as 31 * 8 = 248.
    EXPECT_EQ(picture.At(0, 0), Rgb(248, 248, 248));
    // Each channel loses its low three bits: 0x17 becomes 0x10, 0x2F becomes 0x28 and 0x3B becomes
    // 0x38.
    EXPECT_EQ(picture.At(1, 0), Rgb(0x10, 0x28, 0x38));
}

}  // namespace
