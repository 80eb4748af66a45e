// The reader's refusal rules are shared with the host, which checks a file
// before handing it to the library because a refused file still comes out
// as a white 1 x 1 picture. One table of headers goes through the reader
// and through the host's probe: both must take and refuse the same files.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_acceptance.h"
#include "bmp/bmp_reader.h"
#include "bmp/bmp_testing.h"
#include "host/bmp_probe.h"

namespace {

using pictavo::HeaderRefusal;
using namespace pictavo_test;

// Checks one set of header rules in three places: the bare rule function, the reader opening a
// real file, and the host's probe followed by its own verdict. Each table row becomes a small file
// that replaces the previous one at the same path. The rule function must give the exact reason,
// while the reader and the host are held only to accepting or refusing. A second test leaves the
// rules aside and compares the probe's decoded fields with the values written.
struct RuleCase {
    const char* name;
    std::uint32_t compression;
    std::uint16_t bitCount;
    std::int32_t width;
    std::int32_t height;
    HeaderRefusal want;
};

// Signed like biWidth, so the table can also use this value plus one; that sum must still fit in
// 32 bits.
constexpr std::int32_t kWidestPicture = static_cast<std::int32_t>(pictavo::kMaxColumnCount);

// The largest size guards the multiplication: INT32_MAX squared has 1 as its low 32 bits, so a
// product kept in 32 bits would pass for a single pixel. The widest pictures are one row high, so
// that the column limit decides and not the pixel limit.
const RuleCase kRuleCases[] = {
    {"24 bits", 0, 24, 3, 2, HeaderRefusal::kNone},
    {"32 bits", 0, 32, 3, 2, HeaderRefusal::kNone},
    {"16 bits, 5-5-5", 0, 16, 3, 2, HeaderRefusal::kNone},
    {"16 bits with masks", 3, 16, 3, 2, HeaderRefusal::kNone},
    {"8 bits", 0, 8, 3, 2, HeaderRefusal::kNone},
    {"4 bits", 0, 4, 3, 2, HeaderRefusal::kNone},
    {"1 bit", 0, 1, 3, 2, HeaderRefusal::kNone},
    {"as wide as the picture goes", 0, 1, kWidestPicture, 1, HeaderRefusal::kNone},
    {"RLE8", 1, 8, 3, 2, HeaderRefusal::kRunLength8},
    {"RLE4", 2, 4, 3, 2, HeaderRefusal::kRunLength4},
    {"masks at 32 bits", 3, 32, 3, 2, HeaderRefusal::kMasksNotAt16Bits},
    {"masks at 8 bits", 3, 8, 3, 2, HeaderRefusal::kMasksNotAt16Bits},
    {"compression 4", 4, 24, 3, 2, HeaderRefusal::kUnknownCompression},
    {"compression 2^32 - 1", 0xFFFFFFFFu, 24, 3, 2, HeaderRefusal::kUnknownCompression},
    {"0 bits", 0, 0, 3, 2, HeaderRefusal::kUnsupportedDepth},
    {"2 bits", 0, 2, 3, 2, HeaderRefusal::kUnsupportedDepth},
    {"64 bits", 0, 64, 3, 2, HeaderRefusal::kUnsupportedDepth},
    {"top-down", 0, 24, 3, -2, HeaderRefusal::kTopDown},
    {"no rows", 0, 24, 3, 0, HeaderRefusal::kEmpty},
    {"no columns", 0, 24, 0, 2, HeaderRefusal::kEmpty},
    {"negative width", 0, 24, -3, 2, HeaderRefusal::kEmpty},
    {"most negative width", 0, 24, INT32_MIN, 2, HeaderRefusal::kEmpty},
    {"one pixel over the ceiling", 0, 24, 65536, 4097, HeaderRefusal::kTooManyPixels},
    {"largest size", 0, 24, INT32_MAX, INT32_MAX, HeaderRefusal::kTooManyPixels},
    {"one column too wide", 0, 1, kWidestPicture + 1, 1, HeaderRefusal::kTooManyColumns},
};

// Sets only the four fields the rules look at; the rest keep the defaults of BmpHeaders. A 3 x 2
// picture at 32 bits needs two rows of 12 bytes, well within the 64.
Bytes FileOf(const RuleCase& c) {
    BmpHeaders h;
    h.biCompression = c.compression;
    h.biBitCount = c.bitCount;
    h.biWidth = c.width;
    h.biHeight = c.height;
    // The rows of a small picture, so that nothing but the headers decides.
    return Headers(h).Fill(64, 0x5A).Get();
}

TEST(ReaderRules, TheHostProbeAndTheReaderTakeTheSameFiles) {
    TestFolder folder;
    const std::string path = folder.File("in.bmp");
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(path, FileOf(c));
        EXPECT_EQ(pictavo::RefusalOf(c.compression, c.bitCount, c.width, c.height), c.want);

        // A new image and reader for each case, so nothing carries over from the one before.
        pictavo::BitmapImage image;
        pictavo::BmpReader reader;
        EXPECT_EQ(reader.Open(path.c_str(), image) == pictavo::BmpReader::Opened::kAccepted,
                  c.want == HeaderRefusal::kNone);

        const pictavo::host::Probe probe = pictavo::host::ProbeBmp(path);
        // Refused headers must still be probed as kOk: reading the fields and judging them are
        // separate steps.
        ASSERT_EQ(probe.status, pictavo::host::ProbeStatus::kOk);
        const std::string refusal = pictavo::host::ReaderRefusal(probe.headers);
        EXPECT_EQ(refusal.empty(), c.want == HeaderRefusal::kNone) << refusal;
    }
}

// The probe decodes the same fields from the same offsets as the reader.
TEST(ReaderRules, TheHostProbeReadsTheHeadersTheReaderReads) {
    TestFolder folder;
    const std::string path = folder.File("in.bmp");
    // Mostly distinct bytes, so a wrong offset or byte order shows: bfSize read backwards would be
    // 0x04030201. The negative width shows whether the sign survives.
    BmpHeaders h;
    h.bfSize = 0x01020304;
    h.bfOffBits = 0x0A0B0C0D;
    h.biSize = 124;
    h.biWidth = -7;
    h.biHeight = 0x11223344;
    h.biPlanes = 0x5566;
    h.biBitCount = 0x7788;
    h.biCompression = 0x99AABBCC;
    h.biSizeImage = 0xDDEEFF00;
    WriteWholeFile(path, Headers(h).Get());

    const pictavo::host::Probe probe = pictavo::host::ProbeBmp(path);
    ASSERT_EQ(probe.status, pictavo::host::ProbeStatus::kOk);
    const pictavo::host::BmpHeaders& got = probe.headers;
    EXPECT_EQ(got.bfType, 0x4D42);
    EXPECT_EQ(got.bfSize, h.bfSize);
    EXPECT_EQ(got.bfOffBits, h.bfOffBits);
    EXPECT_EQ(got.biSize, h.biSize);
    EXPECT_EQ(got.biWidth, h.biWidth);
    EXPECT_EQ(got.biHeight, h.biHeight);
    EXPECT_EQ(got.biPlanes, h.biPlanes);
    EXPECT_EQ(got.biBitCount, h.biBitCount);
    EXPECT_EQ(got.biCompression, h.biCompression);
    EXPECT_EQ(got.biSizeImage, h.biSizeImage);
    // The 14-byte file header plus 40 bytes of info header, although biSize claims 124 and bfSize
    // far more: the size is the file's real length.
    EXPECT_EQ(got.fileSize, 54u);
}

}  // namespace
