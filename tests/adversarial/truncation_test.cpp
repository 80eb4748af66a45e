// Every prefix of a small file of each kind, from nothing to the whole file:
// the reader must land on the defined image at every cut, and the
// conversion export must still write a complete file of that image.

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

using robust::Bytes;

struct Kind {
    std::string name;
    Bytes file;
};

std::ostream& operator<<(std::ostream& os, const Kind& k) {
    return os << k.name;
}

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        kinds.push_back({"Depth" + std::to_string(depth), robust::WellFormed(depth, 5, 3, static_cast<std::uint32_t>(depth))});
    }
    kinds.push_back({"Depth16Bitfields", robust::WellFormed(16, 5, 3, 99, true)});
    // Rows without padding, copied from file to file as they stand at their
    // own depth: a cut must still leave a partial row out.
    kinds.push_back({"Depth24Unpadded", robust::WellFormed(24, 4, 3, 24)});
    // A 124-byte info header: the cut can fall in the part read as a gap.
    robust::BmpHeader h;
    h.biSize = 124;
    h.width = 3;
    h.height = 2;
    kinds.push_back({"Info124", robust::Build(h, Bytes(84, 0x11), robust::Pattern(24, 3))});
    return kinds;
}

class Truncation : public ::testing::TestWithParam<Kind> {};

// Read as the conversion reads a file, each prefix converts, at its own
// depth and at 32 bits (every pixel's four bytes), to what the oracle says.
TEST_P(Truncation, EveryPrefixReadsAsTheOracleSays) {
    const Bytes& whole = GetParam().file;
    test_support::TestFolder scratch;
    const std::string path = scratch.File("cut.bmp");
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_TRUE(robust_test::WriteFile(path, cut));
        const robust::ExpectedLoad expected(cut);
        for (int depth : {0, 32}) {
            const pictavo_test::Conversion converted = pictavo_test::ConvertFile(path.c_str(), depth);
            EXPECT_EQ(converted.opened == pictavo::BmpReader::Opened::kAccepted, expected.result())
                << "cut at " << length;
            EXPECT_EQ(robust::CheckSavedFile(robust::ExpectedConversion(expected, depth), converted.file), "")
                << "cut at " << length << ", depth " << depth;
        }
    }
}

TEST_P(Truncation, EveryPrefixConvertsToACompleteFile) {
    test_support::PictavoLibrary pictavo(PICTAVO_LIBRARY);
    ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
    const Bytes& whole = GetParam().file;
    test_support::TestFolder scratch;
    const std::string source = scratch.File("cut.bmp");
    const std::string destination = scratch.File("out.bmp");
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_TRUE(robust_test::WriteFile(source, cut));
        // Every depth in turn, and one the image refuses.
        constexpr int kDepths[] = {1, 4, 8, 16, 24, 32, 0};
        const int depth = kDepths[length % 7];
        EXPECT_EQ(pictavo.convert(test_support::Wide(source).c_str(), test_support::Wide(destination).c_str(), depth), 999);

        const robust::ExpectedLoad expected(cut);
        EXPECT_EQ(robust::CheckSavedFile(robust::ExpectedConversion(expected, depth), robust_test::ReadFile(destination)), "")
            << "cut at " << length << ", depth " << depth;
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"cut.bmp", "out.bmp"})) << "cut at " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Adversarial, Truncation, ::testing::ValuesIn(Kinds()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
