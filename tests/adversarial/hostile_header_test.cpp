// Files whose headers lie: sizes at, over and under every limit, offsets to
// nowhere, info headers of every length, every compression value, palettes
// too short for their pixels and 16-bit masks that make no sense. Each must
// load without a crash into exactly the image the reader's exits define.
// The outcome (result, depth, size) is written out per case; the pixels and
// palette are checked against the independent account in fuzz/bmp_oracle.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adversarial/robust_testing.h"
#include "bmp/bmp_testing.h"
#include "fuzz/bmp_builder.h"
#include "fuzz/bmp_oracle.h"
#include "image/bitmap_image.h"

namespace {

using pictavo::PixelQuad;
using robust::BmpHeader;
using robust::Bytes;

constexpr PixelQuad kWhite{255, 255, 255, 0};

struct Outcome {
    bool result;
    std::int32_t depth;
    std::int32_t width;
    std::int32_t height;
};
constexpr Outcome kReset{false, 1, 1, 1};

struct Case {
    std::string name;
    Bytes file;
    Outcome want;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

// Reads the case into a fresh image and checks the outcome, then the files
// a conversion writes against the oracle: at the source's own depth and
// palette (depth 0 is refused), and at 32 bits, which keep every pixel's
// four bytes. A claim too large to hold is checked by its headers and size.
void ExpectLoad(const Case& c) {
    const robust::ExpectedLoad expected(c.file);
    ASSERT_EQ(expected.result(), c.want.result) << "the oracle disagrees with the table";
    for (int depth : {0, 32}) {
        SCOPED_TRACE(::testing::Message() << "converted at depth " << depth);
        const robust::ExpectedConversion conversion(expected, depth);
        const bool small = std::int64_t{c.want.width} * c.want.height <= (std::int64_t{1} << 20);
        test_support::MemorySource in(c.file);
        test_support::MemorySink whole;
        test_support::FirstBytesSink start(4096);
        pictavo::BitmapImage image;
        pictavo::BmpReader reader;
        const pictavo::BmpReader::Opened opened = reader.Open(in, image);
        EXPECT_EQ(opened == pictavo::BmpReader::Opened::kAccepted, c.want.result);
        EXPECT_EQ(image.ColorDepth(), c.want.depth);
        EXPECT_EQ(image.Width(), c.want.width);
        EXPECT_EQ(image.Height(), c.want.height);
        image.SetColorDepth(depth);
        ASSERT_TRUE(small ? pictavo::SaveBmp(image, reader, whole) : pictavo::SaveBmp(image, reader, start));
        if (small) {
            EXPECT_EQ(robust::CheckSavedFile(conversion, whole.Bytes()), "");
        } else {
            EXPECT_EQ(start.Total(), robust::ExpectedFileSize(conversion));
            const Bytes head(start.Kept().begin(), start.Kept().begin() + 54);
            EXPECT_EQ(head, Bytes(robust::ExpectedHead(conversion).begin(), robust::ExpectedHead(conversion).begin() + 54));
        }
    }
}

BmpHeader Header(int depth, std::int32_t width, std::int32_t height) {
    BmpHeader h;
    h.bitCount = static_cast<std::uint16_t>(depth);
    h.width = width;
    h.height = height;
    return h;
}

// Sizes: refused ones reset the image (and keep the file's resolution);
// accepted ones that claim more rows than the file has stay white.
std::vector<Case> SizeCases() {
    std::vector<Case> cases;
    const struct {
        const char* name;
        std::int32_t w, h;
        Outcome want;
    } sizes[] = {
        {"OneByOne", 1, 1, {true, 24, 1, 1}},
        {"ZeroWidth", 0, 5, kReset},
        {"ZeroHeight", 5, 0, kReset},
        {"NegativeWidth", -1, 5, kReset},
        {"TopDown", 5, -3, kReset},
        {"MinimumWidth", INT_MIN, 1, kReset},
        {"MinimumHeight", 1, INT_MIN, kReset},
        {"BothNegative", -4, -4, kReset},
        {"OverCeilingSquare", 16385, 16384, kReset},
        {"OverCeilingWide", (1 << 28) + 1, 1, kReset},
        {"OverCeilingTall", 1, (1 << 28) + 1, kReset},
        {"ProductOverflows32Bits", 65536, 65536, kReset},
        {"BothSidesAtTheMaximum", INT_MAX, INT_MAX, kReset},
        {"WidthMaxHeightOne", INT_MAX, 1, kReset},
        {"ClaimsMoreRowsThanThere", 4, 3000, {true, 24, 4, 3000}},
    };
    for (const auto& s : sizes) {
        BmpHeader h = Header(24, s.w, s.h);
        h.xPerMeter = 1234;
        cases.push_back({s.name, robust::Build(h, {}, robust::Pattern(48, 9)), s.want});
    }
    return cases;
}

// bfOffBits is believed only as far as the reader's arithmetic goes: below
// 54, far past the end, and where 32-bit subtraction turns it negative.
std::vector<Case> OffsetCases() {
    std::vector<Case> cases;
    const struct {
        const char* name;
        std::uint32_t offBits;
        int depth;
    } offsets[] = {
        {"Zero24", 0u, 24},
        {"Below54At24", 53u, 24},
        {"Below54At8", 50u, 8},
        {"NoTableAt8", 54u, 8},
        {"PartTableAt8", 54u + 4 * 5, 8},
        {"PartEntryAt8", 54u + 4 * 5 + 2, 8},
        {"GapAt8", 1088u, 8},
        {"GapAt4", 200u, 4},
        {"GapAt1", 70u, 1},
        {"MasksAndGapAt16", 100u, 16},
        {"FarPastEndAt24", 0x7FFFFFFFu, 24},
        {"FarPastEndAt8", 0x7FFFFFFFu, 8},
        {"FarPastEndAt16", 0x7FFFFFFFu, 16},
        {"Negative32BitAt24", 0x80000000u, 24},
        {"AllOnesAt24", 0xFFFFFFFFu, 24},
        {"AllOnesAt8", 0xFFFFFFFFu, 8},
        {"AllOnesAt16", 0xFFFFFFFFu, 16},
        {"JustPastEndAt32", 54u + 4000, 32},
    };
    for (const auto& o : offsets) {
        BmpHeader h = Header(o.depth, 5, 3);
        h.offBits = o.offBits;
        if (o.depth == 16)
            h.compression = 3;
        Bytes file = robust::Build(h, robust::Pattern(1100, o.offBits), {});
        cases.push_back({o.name, file, {true, o.depth, 5, 3}});
    }
    return cases;
}

// The reader reads the first 40 bytes of every info header as its fields;
// what a longer one adds falls into the gap before the rows, except at
// palette depths, where the colour table follows the whole header. A
// shorter one's fields are read from whatever follows it.
std::vector<Case> InfoHeaderCases() {
    std::vector<Case> cases;
    for (std::uint32_t biSize : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        if (biSize < 40) {
            // An OS/2-style header: 16-bit width and height, then a colour
            // table of 3-byte entries. Read as a 40-byte header it is nonsense.
            Bytes file{'B', 'M'};
            robust::Put32(file, 0);
            robust::Put32(file, 0);
            robust::Put32(file, 14 + biSize + 2 * 3);
            robust::Put32(file, biSize);
            robust::Put16(file, 4);  // width
            robust::Put16(file, 2);  // height
            robust::Put16(file, 1);  // planes
            robust::Put16(file, 1);  // bits
            file.resize(14 + biSize, 0);
            const Bytes rest = robust::Pattern(6 + 8, biSize);
            file.insert(file.end(), rest.begin(), rest.end());
            const robust::ExpectedLoad oracle(file);
            cases.push_back({"Os2Header" + std::to_string(biSize), file, {oracle.result(), oracle.depth(), oracle.width(), oracle.height()}});
            continue;
        }
        for (int depth : {8, 16, 24, 32}) {
            BmpHeader h = Header(depth, 3, 2);
            h.biSize = biSize;
            Bytes between(biSize - 40, 0);
            if (biSize >= 52) {
                // The masks of a longer header sit right after its first 40 bytes.
                const std::uint32_t masks[] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
                for (std::size_t m = 0; m < 3; ++m) {
                    for (std::size_t i = 0; i < 4; ++i) {
                        between[4 * m + i] = static_cast<std::uint8_t>(masks[m] >> (8 * i));
                    }
                }
            }
            if (depth == 8) {
                const Bytes table = robust::Pattern(1024, 3);
                between.insert(between.end(), table.begin(), table.end());
            }
            const Bytes rows = robust::Pattern(robust::StoredRow(3, depth) * 2, biSize + static_cast<std::uint32_t>(depth));
            cases.push_back({"Info" + std::to_string(biSize) + "At" + std::to_string(depth),
                             robust::Build(h, between, rows),
                             {true, depth, 3, 2}});
        }
    }
    return cases;
}

// Only BI_RGB anywhere and BI_BITFIELDS at 16 bits pass.
std::vector<Case> CompressionCases() {
    std::vector<Case> cases;
    const std::uint32_t values[] = {0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    for (std::uint32_t compression : values) {
        for (int depth : {1, 4, 8, 16, 24, 32}) {
            BmpHeader h = Header(depth, 4, 2);
            h.compression = compression;
            h.xPerMeter = 500;
            // Plausible RLE data for the run-length values; plain rows otherwise.
            const Bytes body = compression == 1 || compression == 2
                                   ? Bytes{0x04, 0x01, 0x00, 0x00, 0x02, 0x05, 0x00, 0x01}
                                   : robust::Pattern(2 * robust::StoredRow(4, depth) + (depth <= 8 ? (4u << depth) : 12u), compression);
            const bool accepted = compression == 0 || (compression == 3 && depth == 16);
            cases.push_back({"Compression" + std::to_string(compression) + "At" + std::to_string(depth),
                             robust::Build(h, {}, body), accepted ? Outcome{true, depth, 4, 2} : kReset});
        }
    }
    return cases;
}

std::vector<Case> DepthCases() {
    std::vector<Case> cases;
    for (int bits : {0, 2, 3, 5, 15, 17, 23, 31, 48, 64, 0x8008, 0xFFFF}) {
        cases.push_back({"Depth" + std::to_string(bits), robust::Build(Header(bits, 2, 2), {}, robust::Pattern(64, static_cast<std::uint32_t>(bits))),
                         kReset});
    }
    return cases;
}

// Fewer colour-table entries than the pixels' indices reach: the missing
// entries are white with alpha 0, never read from past the table.
std::vector<Case> ShortPaletteCases() {
    std::vector<Case> cases;
    for (int depth : {1, 4, 8}) {
        for (int entries : {0, 1, 2, 3}) {
            if (entries >= (1 << depth))
                continue;
            BmpHeader h = Header(depth, 16, 4);
            Bytes table = robust::Pattern(4 * static_cast<std::size_t>(entries), 77);
            const std::size_t row = robust::StoredRow(16, depth);
            Bytes rows(row * 4, 0xFF);  // every pixel uses the highest index
            rows[0] = 0x00;             // and one uses index 0
            cases.push_back({"Entries" + std::to_string(entries) + "At" + std::to_string(depth),
                             robust::Build(h, table, rows),
                             {true, depth, 16, 4}});
        }
    }
    // biClrUsed is ignored: it neither shortens nor lengthens the table.
    BmpHeader h = Header(8, 4, 1);
    h.clrUsed = 2;
    cases.push_back({"ClrUsedIgnored", robust::Build(h, robust::Pattern(1024, 5), robust::Pattern(4, 6)), {true, 8, 4, 1}});
    h.clrUsed = 0xFFFFFFFF;
    cases.push_back({"ClrUsedHuge", robust::Build(h, robust::Pattern(1024, 5), robust::Pattern(4, 6)), {true, 8, 4, 1}});
    return cases;
}

// 16-bit masks: empty, wider than 16 bits, only in the high half, single
// bits, overlapping. Each channel still lands in 0..248.
std::vector<Case> MaskCases() {
    std::vector<Case> cases;
    const struct {
        const char* name;
        std::uint32_t r, g, b;
    } masks[] = {
        {"AllZero", 0, 0, 0},
        {"WiderThan16", 0xFFFFFFFFu, 0x0001FFFFu, 0xFFFF0000u},
        {"HighHalfOnly", 0xF8000000u, 0x07E00000u, 0x001F0000u},
        {"SingleBits", 0x8000, 0x0001, 0x0400},
        {"Overlapping", 0xFFFF, 0xFFFF, 0xFFFF},
        {"Standard565", 0xF800, 0x07E0, 0x001F},
        {"Standard555", 0x7C00, 0x03E0, 0x001F},
        {"SixteenBitRed", 0xFFFF, 0, 0},
    };
    for (const auto& m : masks) {
        BmpHeader h = Header(16, 3, 2);
        h.compression = 3;
        Bytes between;
        robust::Put32(between, m.r);
        robust::Put32(between, m.g);
        robust::Put32(between, m.b);
        cases.push_back({std::string("Masks") + m.name, robust::Build(h, between, robust::Pattern(16, m.r ^ m.b)), {true, 16, 3, 2}});
        // The same masks cut short: a mask that cannot be read keeps 5-5-5.
        Bytes cut = robust::Build(h, between, {});
        cut.resize(54 + 6);
        cases.push_back({std::string("MasksCut") + m.name, cut, {true, 16, 3, 2}});
    }
    return cases;
}

class HostileSizes : public ::testing::TestWithParam<Case> {};
TEST_P(HostileSizes, LoadToTheDefinedImage) {
    ExpectLoad(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Adversarial, HostileSizes, ::testing::ValuesIn(SizeCases()),
                         [](const auto& p) { return p.param.name; });

class HostileOffsets : public ::testing::TestWithParam<Case> {};
TEST_P(HostileOffsets, LoadToTheDefinedImage) {
    ExpectLoad(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Adversarial, HostileOffsets, ::testing::ValuesIn(OffsetCases()),
                         [](const auto& p) { return p.param.name; });

class InfoHeaderLengths : public ::testing::TestWithParam<Case> {};
TEST_P(InfoHeaderLengths, LoadToTheDefinedImage) {
    ExpectLoad(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Adversarial, InfoHeaderLengths, ::testing::ValuesIn(InfoHeaderCases()),
                         [](const auto& p) { return p.param.name; });

class CompressionValues : public ::testing::TestWithParam<Case> {};
TEST_P(CompressionValues, LoadToTheDefinedImage) {
    ExpectLoad(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Adversarial, CompressionValues, ::testing::ValuesIn(CompressionCases()),
                         [](const auto& p) { return p.param.name; });

class UnsupportedDepths : public ::testing::TestWithParam<Case> {};
TEST_P(UnsupportedDepths, LoadToTheDefinedImage) {
    ExpectLoad(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Adversarial, UnsupportedDepths, ::testing::ValuesIn(DepthCases()),
                         [](const auto& p) { return p.param.name; });

class ShortPalettes : public ::testing::TestWithParam<Case> {};
TEST_P(ShortPalettes, LoadToTheDefinedImage) {
    ExpectLoad(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Adversarial, ShortPalettes, ::testing::ValuesIn(ShortPaletteCases()),
                         [](const auto& p) { return p.param.name; });

class SixteenBitMasks : public ::testing::TestWithParam<Case> {};
TEST_P(SixteenBitMasks, LoadToTheDefinedImage) {
    ExpectLoad(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Adversarial, SixteenBitMasks, ::testing::ValuesIn(MaskCases()),
                         [](const auto& p) { return p.param.name; });

// A few outcomes spelled out pixel by pixel, so that they do not rest on
// the oracle alone.
using pictavo_test::Picture;
using pictavo_test::ReadPicture;

TEST(HostileSpelledOut, LongInfoHeaderLoadsAsTheFortyByteOne) {
    const Bytes rows = robust::Pattern(robust::StoredRow(3, 24) * 2, 42);
    for (std::uint32_t biSize : {64u, 108u, 124u}) {
        BmpHeader longer = Header(24, 3, 2);
        longer.biSize = biSize;
        const Picture image = ReadPicture(robust::Build(longer, Bytes(biSize - 40, 0xA5), rows));
        ASSERT_EQ(image.width, 3) << biSize;
        for (std::int32_t y = 0; y < 2; ++y) {
            for (std::int32_t x = 0; x < 3; ++x) {
                const std::size_t at = robust::StoredRow(3, 24) * static_cast<std::size_t>(1 - y) + 3 * static_cast<std::size_t>(x);
                const PixelQuad want{rows[at], rows[at + 1], rows[at + 2], 0};
                EXPECT_EQ(image.At(x, y), want) << "biSize " << biSize << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(HostileSpelledOut, OffsetPastTheEndLeavesEveryPixelWhite) {
    BmpHeader h = Header(32, 4, 4);
    h.offBits = 0x7FFFFFFF;
    const Picture image = ReadPicture(robust::Build(h, {}, robust::Pattern(64, 1)));
    ASSERT_EQ(image.width, 4);
    for (std::int32_t x = 0; x < 4; ++x) {
        for (std::int32_t y = 0; y < 4; ++y)
            EXPECT_EQ(image.At(x, y), kWhite) << x << "," << y;
    }
}

TEST(HostileSpelledOut, IndexPastAShortTableIsWhiteWithAlphaZero) {
    BmpHeader h = Header(8, 2, 1);
    const Bytes table{10, 20, 30, 40};  // one entry
    const Picture image = ReadPicture(robust::Build(h, table, Bytes{0, 200, 0, 0}));
    EXPECT_EQ(image.At(0, 0), (PixelQuad{10, 20, 30, 40}));
    EXPECT_EQ(image.At(1, 0), kWhite);
}

TEST(HostileSpelledOut, MasksWiderThanSixteenBitsKeepOnlyTheLowHalf) {
    BmpHeader h = Header(16, 1, 1);
    h.compression = 3;
    Bytes between;
    robust::Put32(between, 0xFFFFF800u);  // red: 0xF800 once cut to 16 bits
    robust::Put32(between, 0xFFFF0000u);  // green: nothing left
    robust::Put32(between, 0x0000001Fu);
    const Picture image = ReadPicture(robust::Build(h, between, Bytes{0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(image.At(0, 0), (PixelQuad{248, 0, 248, 0}));
}

}  // namespace
