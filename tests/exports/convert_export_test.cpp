// The conversion export end to end, through dlopen, as a host calls it. It
// reports nothing but 999, so every case is judged by the file it leaves.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"
#include "support/exports_library.h"
#include "support/test_folder.h"

namespace {

using pictavo_test::BmpHeaders;
using pictavo_test::ByteBuilder;
using pictavo_test::Bytes;
using pictavo_test::Get16;
using pictavo_test::Get32;
using pictavo_test::ReadWholeFile;
using pictavo_test::WriteWholeFile;
using test_support::TestFolder;
using test_support::Wide;

// A 3 x 2 24-bit picture laid out exactly as the writer lays it out, so that
// rewriting it at its own depth must give the same bytes back.
Bytes Canonical24BitSource() {
    BmpHeaders h;
    h.biWidth = 3;
    h.biHeight = 2;
    h.bfSize = 54 + 24;
    h.biSizeImage = 24;
    ByteBuilder b = pictavo_test::Headers(h);
    // Bottom row first: red, green, blue; then the top row: white, black, grey.
    b.Put8(0).Put8(0).Put8(255).Put8(0).Put8(255).Put8(0).Put8(255).Put8(0).Put8(0).Fill(3, 0);
    b.Fill(3, 255).Fill(3, 0).Put8(128).Put8(128).Put8(128).Fill(3, 0);
    return b.Get();
}

// A 2 x 1 8-bit picture with a palette of its own: entry 0 a dark orange
// that is in no standard table, entry 1 a green that is.
Bytes OwnPalette8BitSource() {
    BmpHeaders h;
    h.biWidth = 2;
    h.biHeight = 1;
    h.biBitCount = 8;
    h.bfOffBits = 54 + 8;
    h.bfSize = 54 + 8 + 4;
    ByteBuilder b = pictavo_test::Headers(h);
    b.Put8(10).Put8(70).Put8(200).Put8(0);  // blue, green, red, reserved
    b.Put8(0).Put8(128).Put8(0).Put8(0);
    b.Put8(0).Put8(1).Fill(2, 0);
    return b.Get();
}

class ConvertExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictavo_.Ok()) << pictavo_.Error();
    }

    std::int32_t Convert(const std::string& source, const std::string& destination, std::int32_t depth) {
        const std::u16string wideSource = Wide(source);
        const std::u16string wideDestination = Wide(destination);
        return pictavo_.convert(wideSource.c_str(), wideDestination.c_str(), depth);
    }

    TestFolder folder_;
    test_support::PictavoLibrary pictavo_{PICTAVO_LIBRARY};
};

// What a written file's headers say.
struct FileFacts {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t bitCount;
    std::uint32_t bfOffBits;
};

void ExpectFile(const Bytes& file, const FileFacts& want) {
    ASSERT_GE(file.size(), 54u) << "no BMP file was written";
    EXPECT_EQ(file[0], 0x42);
    EXPECT_EQ(file[1], 0x4D);
    EXPECT_EQ(static_cast<std::int32_t>(Get32(file, 18)), want.width);
    EXPECT_EQ(static_cast<std::int32_t>(Get32(file, 22)), want.height);
    EXPECT_EQ(Get16(file, 28), want.bitCount);
    EXPECT_EQ(Get32(file, 10), want.bfOffBits);
    EXPECT_EQ(Get32(file, 2), file.size()) << "bfSize must be the file's length";
}

enum class Source { kMissing,
                    kNull,
                    kEmpty,
                    kWrongSignature,
                    kCanonical24 };

struct SourceCase {
    const char* name;
    Source source;
    std::int32_t depth;
    FileFacts want;
    // The first pixel byte: 0x80 is white at 1 bit (index 1 in bit 7), 0xFF
    // white at 8 bits (entry 255) or the blue of a white 24-bit pixel.
    std::uint8_t firstPixelByte;
};

const SourceCase kSourceCases[] = {
    {"missing source, depth 24", Source::kMissing, 24, {1, 1, 24, 54}, 0xFF},
    {"missing source, depth 5 falls back to 1 bit", Source::kMissing, 5, {1, 1, 1, 62}, 0x80},
    {"null source behaves as missing", Source::kNull, 24, {1, 1, 24, 54}, 0xFF},
    {"empty file is refused after the signature test", Source::kEmpty, 5, {1, 1, 1, 62}, 0x80},
    {"empty file at depth 8", Source::kEmpty, 8, {1, 1, 8, 1078}, 0xFF},
    {"wrong signature keeps the new image, depth 8", Source::kWrongSignature, 8, {1, 1, 8, 1078}, 0xFF},
    {"wrong signature keeps the new image, depth 5", Source::kWrongSignature, 5, {1, 1, 24, 54}, 0xFF},
    {"24-bit source to 8 bits", Source::kCanonical24, 8, {3, 2, 8, 1078}, 249},
    {"24-bit source to 1 bit", Source::kCanonical24, 1, {3, 2, 1, 62}, 0x00},
    {"24-bit source to 16 bits", Source::kCanonical24, 16, {3, 2, 16, 66}, 0x00},
    {"24-bit source to 32 bits", Source::kCanonical24, 32, {3, 2, 32, 54}, 0x00},
};

TEST_F(ConvertExport, WritesWhatTheSourceLeavesAtTheRequestedDepth) {
    for (const SourceCase& c : kSourceCases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder_.File("source.bmp");
        const std::string destination = folder_.File("out.bmp");
        std::remove(source.c_str());
        std::remove(destination.c_str());
        switch (c.source) {
            case Source::kEmpty: WriteWholeFile(source, {}); break;
            case Source::kWrongSignature: WriteWholeFile(source, {0x42, 0x41, 0, 0, 0, 0, 0, 0}); break;
            case Source::kCanonical24: WriteWholeFile(source, Canonical24BitSource()); break;
            default: break;
        }
        const std::u16string wideDestination = Wide(destination);
        const std::u16string wideSource = Wide(source);
        EXPECT_EQ(pictavo_.convert(c.source == Source::kNull ? nullptr : wideSource.c_str(), wideDestination.c_str(),
                                   c.depth),
                  999);
        const Bytes written = ReadWholeFile(destination);
        ExpectFile(written, c.want);
        if (written.size() > c.want.bfOffBits) {
            EXPECT_EQ(written[c.want.bfOffBits], c.firstPixelByte);
        }
    }
}

TEST_F(ConvertExport, UnsupportedDepthsRewriteTheSourceAtItsOwnDepth) {
    const Bytes original = Canonical24BitSource();
    WriteWholeFile(folder_.File("source.bmp"), original);
    for (std::int32_t depth : {0, 2, 3, 15, 64, -1}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(Convert(folder_.File("source.bmp"), folder_.File("out.bmp"), depth), 999);
        EXPECT_EQ(ReadWholeFile(folder_.File("out.bmp")), original);
    }
}

TEST_F(ConvertExport, AnOwnPaletteGivesWayToTheStandardOne) {
    WriteWholeFile(folder_.File("source.bmp"), OwnPalette8BitSource());
    EXPECT_EQ(Convert(folder_.File("source.bmp"), folder_.File("out.bmp"), 8), 999);
    const Bytes written = ReadWholeFile(folder_.File("out.bmp"));
    ExpectFile(written, {2, 1, 8, 1078});
    // Entry 9 of the standard table is (166, 202, 240), stored blue first.
    EXPECT_EQ(Bytes(written.begin() + 54 + 36, written.begin() + 54 + 40), (Bytes{240, 202, 166, 0}));
    // Orange (200, 70, 10) is nearest to entry 22 (192, 64, 0); the green
    // (0, 128, 0) is entry 2, not its twin 32.
    EXPECT_EQ(written[1078], 22);
    EXPECT_EQ(written[1079], 2);
}

TEST_F(ConvertExport, SourceAndDestinationMayBeOneFile) {
    const std::string path = folder_.File("own-source.bmp");
    WriteWholeFile(path, Canonical24BitSource());
    EXPECT_EQ(Convert(path, path, 4), 999);
    ExpectFile(ReadWholeFile(path), {3, 2, 4, 118});
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"own-source.bmp"}) << "no temporary may be left";
}

TEST_F(ConvertExport, DestinationsThatCannotBeWrittenGetNoFile) {
    WriteWholeFile(folder_.File("source.bmp"), Canonical24BitSource());
    const std::u16string source = Wide(folder_.File("source.bmp"));
    EXPECT_EQ(pictavo_.convert(source.c_str(), nullptr, 8), 999);
    EXPECT_EQ(Convert(folder_.File("source.bmp"), folder_.File("no-such-folder/out.bmp"), 8), 999);
    EXPECT_EQ(Convert(folder_.File("source.bmp"), "", 8), 999);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"source.bmp"});
}

TEST_F(ConvertExport, NamesOutsideAsciiWork) {
    // Chinese takes three UTF-8 bytes for one 16-bit unit, an emoji four for
    // a surrogate pair: both overflow a buffer of two bytes a unit.
    const std::string source = folder_.File("图像图像图像图像.bmp");
    const std::string destination = folder_.File("出力-ü-😀😀😀.bmp");
    WriteWholeFile(source, Canonical24BitSource());
    EXPECT_EQ(Convert(source, destination, 16), 999);
    ExpectFile(ReadWholeFile(destination), {3, 2, 16, 66});
}

TEST_F(ConvertExport, PathsThatCannotBeNarrowedAreEmptyPaths) {
    WriteWholeFile(folder_.File("source.bmp"), Canonical24BitSource());
    const std::u16string source = Wide(folder_.File("source.bmp"));

    // An unpaired surrogate names no file: nothing is written for it.
    std::u16string lone = Wide(folder_.File("x"));
    lone.push_back(u'\xD800');
    lone += u".bmp";
    EXPECT_EQ(pictavo_.convert(source.c_str(), lone.c_str(), 8), 999);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"source.bmp"});

    // As a source it is a file that cannot be opened: 1 x 1 white is written.
    const std::u16string destination = Wide(folder_.File("out.bmp"));
    EXPECT_EQ(pictavo_.convert(lone.c_str(), destination.c_str(), 24), 999);
    ExpectFile(ReadWholeFile(folder_.File("out.bmp")), {1, 1, 24, 54});

    // Longer than any path the platform has: empty, and no stack overflow.
    std::u16string huge(1u << 20, u'a');
    EXPECT_EQ(pictavo_.convert(source.c_str(), huge.c_str(), 8), 999);
    EXPECT_EQ(pictavo_.convert(huge.c_str(), destination.c_str(), 1), 999);
    ExpectFile(ReadWholeFile(folder_.File("out.bmp")), {1, 1, 1, 62});
}

}  // namespace
