// The whole conversion against the independent account of the format: a
// photo-like picture stored at each depth, converted to each of the six,
// must come out byte for byte as the account says. The sources at every
// depth hold the row unpacking of each to the account as well. Odd sizes put
// padding in every row and bands of rows that do not divide the height.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"
#include "fuzz/bmp_oracle.h"

namespace {

using pictavo::PixelQuad;
using Bytes = std::vector<std::uint8_t>;

// Smooth gradients, hard edges and noise: many distinct colours, runs of
// equal ones, and colours on the palettes' tie planes.
PixelQuad PhotoPixel(int x, int y, int width, int height) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const int noise = static_cast<int>(h % 17) - 8;
    int r = 255 * x / width + noise;
    int g = 255 * y / height - noise;
    int b = (x * y) % 256;
    if ((x / 16 + y / 16) % 5 == 0) {
        r = 16 + 32 * (x % 8);  // exact midpoints of the 8-bit palette's levels
        g = 128;
        b = 32;
    }
    auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255
                                                                                  : v); };
    return PixelQuad{clamp(b), clamp(g), clamp(r), static_cast<std::uint8_t>(h >> 24)};
}

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << " x " << s.height;
}

class ConversionIdentity : public ::testing::TestWithParam<Size> {};

TEST_P(ConversionIdentity, EverySourceDepthToEveryDepthIsAsTheFormatSays) {
    const Size size = GetParam();
    // The photo as a 32-bit file (alpha too), then the same picture stored
    // at every depth as the account says a conversion stores it: the sources.
    const Bytes photo = pictavo_test::Source32(
        size.width, size.height, [&](std::int32_t x, std::int32_t y) { return PhotoPixel(x, y, size.width, size.height); },
        2835, 2835);
    const robust::ExpectedLoad photoLoad(photo);
    for (int sourceDepth : {32, 24, 16, 8, 4, 1}) {
        const Bytes source = robust::ExpectedFile(robust::ExpectedConversion(photoLoad, sourceDepth));
        const robust::ExpectedLoad load(source);
        for (int depth : {1, 4, 8, 16, 24, 32}) {
            SCOPED_TRACE("from " + std::to_string(sourceDepth) + " to " + std::to_string(depth) + " bits");
            const pictavo_test::Conversion converted = pictavo_test::ConvertInMemory(source, depth);
            ASSERT_TRUE(converted.written);
            const Bytes want = robust::ExpectedFile(robust::ExpectedConversion(load, depth));
            const Bytes& have = converted.file;
            ASSERT_EQ(have.size(), want.size());
            std::size_t firstDifference = 0;
            while (firstDifference < have.size() && have[firstDifference] == want[firstDifference]) {
                ++firstDifference;
            }
            EXPECT_EQ(firstDifference, have.size()) << "first difference at byte " << firstDifference;
        }
    }
}

// Widths with every padding, heights that leave a partial band, a single
// row and a single column.
INSTANTIATE_TEST_SUITE_P(Sizes, ConversionIdentity,
                         ::testing::Values(Size{1, 1}, Size{9, 3}, Size{1, 301}, Size{517, 1}, Size{333, 251},
                                           Size{1002, 70}, Size{17, 1030}),
                         [](const auto& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
