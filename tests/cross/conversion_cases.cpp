// BMPWGAConvertBits as a host meets it, one table for every target: what
// each kind of source, depth and destination leaves on disk.

#include <gtest/gtest.h>

#include <ostream>

#include "export_harness.h"

namespace cross {
namespace {

// Each case prepares a source, names a destination, calls the export once and then judges it by
// the files left behind. The return value is the same for success and failure, so only the disk
// tells them apart. A case that should write has its headers and, where asked, its pixels compared
// with the table or with the sample; the others must leave no file. File names begin with the
// case's name, which keeps the cases out of each other's way.
constexpr std::int32_t kDone = 999;
constexpr long kWhite = 0xFFFFFF;
// Both marks are negative, so neither can be mistaken for a colour such as kWhite.
constexpr long kAnyPixel = -2;     // the pixel is not checked
constexpr long kSourcePixel = -1;  // the source's own top-left pixel

enum class Source { kSample,
                    kMissing,
                    kNull,
                    kNotBmp,
                    kSampleLatin,
                    kSampleInPlace };
// kNull still gets an ordinary name in the test, used only to check that no file appeared there.
enum class Destination { kPlain,
                         kNull,
                         kMissingFolder,
                         kChinese,
                         kAstral,
                         kUnpairedSurrogate };

// depth is what the call asks for and bitCount what the file must have: asking for 7 gives 1 with
// a missing source but 24 with a wrong signature. When written is false, the fields after it are
// not read.
struct ConversionCase {
    const char* name;
    Source source;
    std::int32_t depth;
    Destination destination;
    bool written;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bitCount;
    long topLeft;
};

// The 240 x 348 size and the 24 bits kept for unsupported depths are the sample's own, so another
// sample would mean changing these rows and the pixel positions in the test. Exact colours are
// asked of the sample only where the result has 24 or 32 bits.
const ConversionCase kCases[] = {
    // The sample at every supported depth.
    {"sample_to_1", Source::kSample, 1, Destination::kPlain, true, 240, 348, 1, kAnyPixel},
    {"sample_to_4", Source::kSample, 4, Destination::kPlain, true, 240, 348, 4, kAnyPixel},
    {"sample_to_8", Source::kSample, 8, Destination::kPlain, true, 240, 348, 8, kAnyPixel},
    {"sample_to_16", Source::kSample, 16, Destination::kPlain, true, 240, 348, 16, kAnyPixel},
    {"sample_to_24", Source::kSample, 24, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    {"sample_to_32", Source::kSample, 32, Destination::kPlain, true, 240, 348, 32, kSourcePixel},
    // Unsupported depths keep the source's own.
    {"depth_0_keeps_24", Source::kSample, 0, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    {"depth_2_keeps_24", Source::kSample, 2, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    {"depth_3_keeps_24", Source::kSample, 3, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    {"depth_15_keeps_24", Source::kSample, 15, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    {"depth_64_keeps_24", Source::kSample, 64, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    {"depth_minus_1_keeps_24", Source::kSample, -1, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    // A source that cannot be opened leaves 1 x 1 white, at 1 bit when the
    // depth is not supported.
    {"missing_source_24", Source::kMissing, 24, Destination::kPlain, true, 1, 1, 24, kWhite},
    {"missing_source_8", Source::kMissing, 8, Destination::kPlain, true, 1, 1, 8, kWhite},
    {"missing_source_5", Source::kMissing, 5, Destination::kPlain, true, 1, 1, 1, kWhite},
    {"null_source_24", Source::kNull, 24, Destination::kPlain, true, 1, 1, 24, kWhite},
    {"null_source_7", Source::kNull, 7, Destination::kPlain, true, 1, 1, 1, kWhite},
    // A wrong signature leaves the image as made: 1 x 1, 24 bits, white.
    {"not_bmp_16", Source::kNotBmp, 16, Destination::kPlain, true, 1, 1, 16, kWhite},
    {"not_bmp_7", Source::kNotBmp, 7, Destination::kPlain, true, 1, 1, 24, kWhite},
    // Destinations that cannot be written.
    {"null_destination", Source::kSample, 8, Destination::kNull, false, 0, 0, 0, kAnyPixel},
    {"missing_folder", Source::kSample, 8, Destination::kMissingFolder, false, 0, 0, 0, kAnyPixel},
    {"unpaired_surrogate", Source::kSample, 8, Destination::kUnpairedSurrogate, false, 0, 0, 0,
     kAnyPixel},
    // Names outside ASCII, outside the Windows ANSI code page, and outside
    // the 16-bit range (a surrogate pair).
    {"latin_source", Source::kSampleLatin, 24, Destination::kPlain, true, 240, 348, 24, kSourcePixel},
    {"chinese_destination", Source::kSample, 8, Destination::kChinese, true, 240, 348, 8, kAnyPixel},
    {"astral_destination", Source::kSampleLatin, 4, Destination::kAstral, true, 240, 348, 4, kAnyPixel},
    // Source and destination one file: converted in place.
    {"in_place", Source::kSampleInPlace, 8, Destination::kPlain, true, 240, 348, 8, kAnyPixel},
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Turns each char into one unit, which is right for ASCII only; the case names passed in keep to
// that.
Text Widen(const char* ascii) {
    Text text;
    for (const char* c = ascii; *c != '\0'; ++c) {
        text.push_back(static_cast<Unit>(*c));
    }
    return text;
}

TEST_P(ConversionTest, LeavesTheExpectedFile) {
    const ConversionCase& c = GetParam();
    const Exports& exports = LoadedExports();
    ASSERT_NE(exports.convertBits, nullptr);

    std::vector<std::uint8_t> sample;
    ASSERT_TRUE(ReadFileBytes(SamplePath(), sample)) << "sample " << Printable(SamplePath());

    // A name prefix more than a folder: it ends in a hyphen, so the case in_place writes
    // in_place-out.bmp.
    const Text folder = TestFolder() + Widen(c.name) + CROSS_TEXT("-");
    Text destination = folder + CROSS_TEXT("out.bmp");
    switch (c.destination) {
        case Destination::kPlain:
        case Destination::kNull:
            break;
        case Destination::kMissingFolder:
            // The parent folder is never created, so opening the destination has to fail.
            destination = folder + CROSS_TEXT("no-such-folder/out.bmp");
            break;
        case Destination::kChinese:
            destination = folder + CROSS_TEXT("\u56fe\u7247-\u76ee\u6807.bmp");
            break;
        case Destination::kAstral:
            // Where a unit has 16 bits this character takes two, 0xD83D and 0xDE00, and both must
            // reach the file name.
            destination = folder + CROSS_TEXT("\U0001F600.bmp");
            break;
        case Destination::kUnpairedSurrogate:
            destination = folder + CROSS_TEXT("bad-");
            destination.push_back(static_cast<Unit>(0xD800));
            destination += CROSS_TEXT(".bmp");
            break;
    }

    Text source;
    switch (c.source) {
        case Source::kSample:
            source = folder + CROSS_TEXT("source.bmp");
            ASSERT_TRUE(WriteFileBytes(source, sample));
            break;
        case Source::kSampleLatin:
            source = folder + CROSS_TEXT("Bild-\u00fc\u00df.bmp");
            ASSERT_TRUE(WriteFileBytes(source, sample));
            break;
        case Source::kSampleInPlace:
            // Takes the name chosen above, so the destination has to be settled before the source.
            source = destination;
            ASSERT_TRUE(WriteFileBytes(source, sample));
            break;
        case Source::kMissing:
            source = folder + CROSS_TEXT("missing.bmp");
            break;
        case Source::kNull:
            break;
        case Source::kNotBmp: {
            source = folder + CROSS_TEXT("not-bmp.bmp");
            // A full copy of the sample with only the two signature bytes changed, so nothing else
            // can be the cause of the result.
            std::vector<std::uint8_t> notBmp(sample);
            notBmp[0] = 'X';
            notBmp[1] = 'Y';
            ASSERT_TRUE(WriteFileBytes(source, notBmp));
            break;
        }
    }

    // A null argument has to be passed as a null pointer; c_str() of an empty text would test an
    // empty name instead.
    const Unit* sourceArgument = c.source == Source::kNull ? nullptr : source.c_str();
    const Unit* destinationArgument = c.destination == Destination::kNull ? nullptr : destination.c_str();
    EXPECT_EQ(exports.convertBits(sourceArgument, destinationArgument, c.depth), kDone);

    if (!c.written) {
        EXPECT_FALSE(FileExists(destination)) << Printable(destination);
        if (c.destination == Destination::kUnpairedSurrogate) {
            // The likely wrong outcomes: the surrogate dropped or replaced.
            EXPECT_FALSE(FileExists(folder + CROSS_TEXT("bad-.bmp")));
            EXPECT_FALSE(FileExists(folder + CROSS_TEXT("bad-\ufffd.bmp")));
        }
        // Nothing was written, so there is nothing to read back; the check that the source is
        // unchanged is not reached either.
        return;
    }
    std::vector<std::uint8_t> written;
    ASSERT_TRUE(ReadFileBytes(destination, written)) << "no file at " << Printable(destination);
    const BmpSummary summary = Summarize(written);
    // The fields below mean nothing unless the file could be parsed, so the test stops here if it
    // could not.
    ASSERT_TRUE(summary.valid);
    // The size in the header must match the length on disk, which catches a file cut short or with
    // bytes left over.
    EXPECT_EQ(summary.bfSize, written.size());
    EXPECT_EQ(summary.biWidth, c.width);
    EXPECT_EQ(summary.biHeight, c.height);
    EXPECT_EQ(summary.biBitCount, c.bitCount);
    if (c.topLeft == kSourcePixel) {
        EXPECT_EQ(PixelAt(written, 0, 0), PixelAt(sample, 0, 0));
        // Column 239 and row 347 are the last of 240 x 348. With the first pixel and one inside,
        // this shows rows that are flipped or shifted.
        EXPECT_EQ(PixelAt(written, 239, 347), PixelAt(sample, 239, 347));
        EXPECT_EQ(PixelAt(written, 120, 200), PixelAt(sample, 120, 200));
    } else if (c.topLeft != kAnyPixel) {
        EXPECT_EQ(PixelAt(written, 0, 0), c.topLeft);
    }
    // In place, the source is the output and is meant to change. Elsewhere only the sample's
    // copies are compared, byte for byte.
    if (c.source != Source::kSampleInPlace) {
        std::vector<std::uint8_t> after;
        if (c.source == Source::kSample || c.source == Source::kSampleLatin) {
            ASSERT_TRUE(ReadFileBytes(source, after));
            EXPECT_TRUE(after == sample) << "the source was changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& testInfo) {
                             // The case name becomes part of the test's name, so GoogleTest needs
                             // it to be unique and made of letters, digits and underscores.
                             return std::string(testInfo.param.name);
                         });

}  // namespace
}  // namespace cross
