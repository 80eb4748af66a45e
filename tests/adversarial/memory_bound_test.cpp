// A file of a few dozen bytes may claim any size. The conversion holds a
// band of rows, never the picture: a claim at the ceiling (2^28 pixels) is
// converted whole, its rows all white, in memory that grows with its width
// alone; a claim past the ceiling or a huge gap costs next to nothing,
// whatever the header says. Each case runs in a child process whose peak
// resident memory (VmHWM) is measured against what it held when it started.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "adversarial/robust_testing.h"
#include "bmp/bmp_conversion.h"
#include "bmp/bmp_reader.h"
#include "support/memory_streams.h"
#include "fuzz/bmp_builder.h"
#include "image/bitmap_image.h"

namespace {

using robust::BmpHeader;
using robust::Bytes;

constexpr long kMiB = 1024;  // in kB, as /proc reports
struct Claim {
    std::string name;
    int depth;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t offBits;  // 0: right after the headers
    bool accepted;
    long boundKb;
};

std::ostream& operator<<(std::ostream& os, const Claim& c) {
    return os << c.name;
}

class ClaimedSize : public ::testing::TestWithParam<Claim> {};

TEST_P(ClaimedSize, PeakMemoryStaysWithinTheCeilingsPromise) {
    const Claim& c = GetParam();
    BmpHeader h;
    h.bitCount = static_cast<std::uint16_t>(c.depth);
    h.width = c.width;
    h.height = c.height;
    h.offBits = c.offBits;
    const Bytes file = robust::Build(h, {}, Bytes(6, 0x5A));  // a 60-byte file
    ASSERT_EQ(file.size(), 60u);
    test_support::TestFolder scratch;
    const std::string path = scratch.File("claim.bmp");
    ASSERT_TRUE(robust_test::WriteFile(path, file));

    const std::string report = robust_test::ReportFromChild([&]() -> std::string {
        const long before = robust_test::StatusKb("VmRSS");
        std::string wrong;
        {
            // The whole conversion at the claim's own depth, its file counted
            // as it goes rather than kept.
            pictavo::BitmapImage image;
            pictavo::BmpReader reader;
            const bool accepted = reader.Open(path.c_str(), image) == pictavo::BmpReader::Opened::kAccepted;
            if (accepted != c.accepted)
                wrong += std::string("accepted ") + (accepted ? "true" : "false") + "; ";
            const std::int32_t wantWidth = c.accepted ? c.width : 1;
            const std::int32_t wantHeight = c.accepted ? c.height : 1;
            if (image.Width() != wantWidth || image.Height() != wantHeight) {
                wrong += "size " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) + "; ";
            }
            test_support::FirstBytesSink sink(0);
            if (!pictavo::SaveBmp(image, reader, sink) || !sink.Committed())
                wrong += "not written; ";
            const std::int64_t rowLength = (std::int64_t{image.Width()} * image.ColorDepth() + 31) / 32 * 4;
            const std::int64_t table = image.ColorDepth() <= 8 ? 4 << image.ColorDepth() : image.ColorDepth() == 16 ? 12
                                                                                                                    : 0;
            if (sink.Total() != static_cast<std::uint64_t>(54 + table + rowLength * image.Height()))
                wrong += "wrote " + std::to_string(sink.Total()) + " bytes; ";
        }
        const long peak = robust_test::StatusKb("VmHWM");
        if (before < 0 || peak < 0)
            return "no /proc/self/status";
        const long grew = peak - before;
        if (grew > c.boundKb) {
            wrong += "peak memory grew by " + std::to_string(grew / kMiB) + " MiB, bound " +
                     std::to_string(c.boundKb / kMiB) + " MiB";
        }
        return wrong;
    });
    EXPECT_EQ(report, "");
}

// Claims are 32-bit pictures unless said otherwise: the largest storage per
// pixel.
INSTANTIATE_TEST_SUITE_P(
    Adversarial, ClaimedSize,
    ::testing::Values(
        Claim{"AtTheCeilingSquare", 32, 16384, 16384, 0, true, 16 * kMiB},
        // A row of 8 MiB: a band of one row, its colours and its copy.
        Claim{"AtTheColumnCeilingOneRow", 32, 1 << 21, 1, 0, true, 48 * kMiB},
        Claim{"OverTheColumnCeilingOneRow", 32, (1 << 21) + 1, 1, 0, false, 16 * kMiB},
        Claim{"AtThePixelCeilingOneRow", 32, 1 << 28, 1, 0, false, 16 * kMiB},
        Claim{"AtTheCeilingOneColumn", 32, 1, 1 << 28, 0, true, 16 * kMiB},
        // width x 32 bits and width x 24 bits do not fit in 32 bits.
        Claim{"RowBitsOverflow32At32", 32, (1 << 27) + 1, 1, 0, false, 16 * kMiB},
        Claim{"RowBitsOverflow32At24", 24, 0x0AAAAAAB, 1, 0, false, 16 * kMiB},
        Claim{"JustOverTheCeiling", 32, 16385, 16384, 0, false, 16 * kMiB},
        Claim{"FarOverTheCeiling", 32, 0x7FFFFFFF, 0x7FFFFFFF, 0, false, 16 * kMiB},
        Claim{"ProductWrapsTo32BitZero", 32, 65536, 65536, 0, false, 16 * kMiB},
        Claim{"HugeGapSmallPicture", 8, 4, 4, 0x7FFFFFFF, true, 16 * kMiB},
        Claim{"HugeGapAt16Bits", 16, 4, 4, 0x7FFFFFF0, true, 16 * kMiB}),
    [](const auto& p) { return p.param.name; });

// Through the export: a claim past the ceiling converts to a 1 x 1 file and
// costs next to nothing.
TEST(ClaimedSizeThroughExport, OverTheCeilingWritesOnePixelCheaply) {
    BmpHeader h;
    h.bitCount = 24;
    h.width = 16385;
    h.height = 16384;
    const Bytes file = robust::Build(h, {}, Bytes(6, 0));
    test_support::TestFolder scratch;
    const std::string source = scratch.File("claim.bmp");
    const std::string destination = scratch.File("out.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, file));
    const std::string report = robust_test::ReportFromChild([&]() -> std::string {
        test_support::PictavoLibrary pictavo(PICTAVO_LIBRARY);
        if (!pictavo.Ok())
            return pictavo.Error();
        const long before = robust_test::StatusKb("VmRSS");
        const int result =
            pictavo.convert(test_support::Wide(source).c_str(), test_support::Wide(destination).c_str(), 24);
        const long grew = robust_test::StatusKb("VmHWM") - before;
        std::string wrong;
        if (result != 999)
            wrong += "returned " + std::to_string(result) + "; ";
        if (grew > 16 * kMiB)
            wrong += "peak memory grew by " + std::to_string(grew / kMiB) + " MiB; ";
        return wrong;
    });
    EXPECT_EQ(report, "");
    // 1 x 1 at 24 bits: 58 bytes.
    EXPECT_EQ(robust_test::ReadFile(destination).size(), 58u);
}

}  // namespace
