// The vector code for rows, each kind held to what the row format says,
// pixel by pixel, over every width up to a few groups and every row
// length from the pixels' own bytes to their padded length: the code must
// do only whole groups within the row, give exactly the plain answer for
// the columns it says it did, and read and write nothing past the row
// (the buffers are exactly as long as the row, for AddressSanitizer).
// Processors without the instructions skip, saying so.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/rows_x86.h"
#include "fuzz/bmp_oracle.h"
#include "image/cpu_features.h"
#include "image/image_testing.h"

namespace {

using pictavo::PixelQuad;
using Bytes = std::vector<std::uint8_t>;

struct Kernel {
    const char* name;
    bool (*available)();
};

const Kernel kSsse3{"SSSE3", pictavo::HaveSsse3};
const Kernel kAvx2{"AVX2", pictavo::HaveAvx2};

// Rows of 24-bit pixels: every width to 100, each row as long as its
// pixels and as its padded stored length.
template <typename Check>
void ForEachRow(Check check) {
    std::mt19937 random(7);
    for (std::int32_t width = 0; width <= 100; ++width) {
        const std::size_t pixels = 3 * static_cast<std::size_t>(width);
        for (std::size_t length : {pixels, (pixels + 3) / 4 * 4}) {
            Bytes row(length);
            for (std::uint8_t& b : row) {
                b = static_cast<std::uint8_t>(random());
            }
            check(width, row);
        }
    }
}

class RowKernels : public ::testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        if (!GetParam().available()) {
            GTEST_SKIP() << "this processor has no " << GetParam().name;
        }
    }
};

TEST_P(RowKernels, Unpack24SpreadsEachPixelWithAlphaZero) {
    const bool avx2 = std::string(GetParam().name) == "AVX2";
    ForEachRow([&](std::int32_t width, const Bytes& row) {
        std::vector<PixelQuad> colors(static_cast<std::size_t>(width));
        const std::int32_t done = avx2 ? pictavo::UnpackRow24Avx2(row.data(), row.size(), colors.data(), width)
                                       : pictavo::UnpackRow24Ssse3(row.data(), row.size(), colors.data(), width);
        ASSERT_LE(done, width);
        ASSERT_EQ(done % 4, 0);
        for (std::int32_t x = 0; x < done; ++x) {
            const std::uint8_t* p = row.data() + 3 * x;
            ASSERT_EQ(colors[static_cast<std::size_t>(x)], (PixelQuad{p[0], p[1], p[2], 0}))
                << "width " << width << ", row of " << row.size() << " bytes, pixel " << x;
        }
        if (width >= 64) {
            ASSERT_GE(done, width / 2) << "width " << width << ": the vector code left most of the row";
        }
    });
}

// Each pixel's bit is the index of its nearest entry of black and white, as
// the independent account of the format gives it.
TEST_P(RowKernels, BlackWhite24PacksWhiteWhereTheChannelsSumPast382) {
    const bool avx2 = std::string(GetParam().name) == "AVX2";
    const std::vector<PixelQuad> blackWhite = robust::StandardPalette(1);
    ForEachRow([&](std::int32_t width, Bytes row) {
        // Sums on both sides of the midpoint, and the sums themselves.
        for (std::size_t i = 0; i + 3 <= row.size() && i / 3 < static_cast<std::size_t>(width); i += 3) {
            const int sum = 378 + static_cast<int>(i / 3 % 9);
            row[i] = static_cast<std::uint8_t>(sum / 3);
            row[i + 1] = static_cast<std::uint8_t>(sum / 3 + sum % 3);
            row[i + 2] = static_cast<std::uint8_t>(sum / 3);
        }
        Bytes out(static_cast<std::size_t>((width + 7) / 8), 0xEE);
        const std::int32_t done = avx2 ? pictavo::PackBlackWhite24Avx2(row.data(), row.size(), width, out.data())
                                       : pictavo::PackBlackWhite24Ssse3(row.data(), row.size(), width, out.data());
        ASSERT_LE(done, width);
        ASSERT_EQ(done % 8, 0);
        for (std::int32_t x = 0; x < done; ++x) {
            const std::uint8_t* p = row.data() + 3 * x;
            const int want = robust::NearestIndex(blackWhite, PixelQuad{p[0], p[1], p[2], 0});
            ASSERT_EQ((out[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1, want)
                << "width " << width << ", pixel " << x << " summing to " << p[0] + p[1] + p[2];
        }
        for (std::size_t k = static_cast<std::size_t>(done / 8); k < out.size(); ++k) {
            ASSERT_EQ(out[k], 0xEE) << "byte " << k << " past the groups done was written";
        }
        if (width >= 64) {
            ASSERT_GE(done, width / 2) << "width " << width << ": the vector code left most of the row";
        }
    });
}

// Closing up has SSSE3 code only.
TEST(RowKernelsSsse3, Pack24ClosesQuadsUpToThreeBytes) {
    if (!pictavo::HaveSsse3()) {
        GTEST_SKIP() << "this processor has no SSSE3";
    }
    std::mt19937 random(11);
    for (std::int32_t width = 0; width <= 100; ++width) {
        std::vector<PixelQuad> colors(static_cast<std::size_t>(width));
        for (PixelQuad& c : colors) {
            const auto v = static_cast<std::uint32_t>(random());
            c = PixelQuad{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        }
        const std::size_t pixels = 3 * static_cast<std::size_t>(width);
        for (std::size_t length : {pixels, (pixels + 3) / 4 * 4}) {
            Bytes row(length, 0xEE);
            const std::int32_t done = pictavo::PackRow24Ssse3(colors.data(), width, row.data(), row.size());
            ASSERT_LE(done, width);
            for (std::int32_t x = 0; x < done; ++x) {
                const PixelQuad& c = colors[static_cast<std::size_t>(x)];
                const std::uint8_t* p = row.data() + 3 * x;
                ASSERT_TRUE(p[0] == c.blue && p[1] == c.green && p[2] == c.red)
                    << "width " << width << ", pixel " << x;
            }
            for (std::size_t at = 3 * static_cast<std::size_t>(done); at < row.size(); ++at) {
                ASSERT_EQ(row[at], 0xEE) << "byte " << at << " past the pixels done was written";
            }
            if (width >= 64) {
                ASSERT_GE(done, width / 2) << "width " << width << ": the vector code left most of the row";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, RowKernels, ::testing::Values(kSsse3, kAvx2),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
