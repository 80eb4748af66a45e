// The whole conversion against a plain implementation written here: a
// photo-like picture, loaded, given each of the six depths and saved, must
// come out byte for byte as the plain reader written here and the plain
// writer of the benchmarks make it, whose loops go pixel by pixel through
// PixelRef and NearestPaletteIndex. The sources
// are written at every depth too, so the fast reader of each depth is held
// to the plain one as well. Odd sizes put padding in every row and bands of
// rows that do not divide the height.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
#include "bench/reference_writer.h"
#include "image/image_testing.h"
#include "support/scratch_folder.h"

namespace {

using pictavo::BitmapImage;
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

std::uint32_t Get(const Bytes& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint32_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    }
    return value;
}

std::size_t RowLength(int width, int depth) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 31) / 32 * 4;
}

void PlainLoad(const Bytes& file, BitmapImage& image) {
    const int width = static_cast<int>(Get(file, 18, 4));
    const int height = static_cast<int>(Get(file, 22, 4));
    const int depth = static_cast<int>(Get(file, 28, 2));
    image.SetColorDepth(depth);
    image.SetDimensions(width, height);
    image.SetResolution(static_cast<std::int32_t>(Get(file, 38, 4)), static_cast<std::int32_t>(Get(file, 42, 4)));
    if (depth <= 8) {
        for (int i = 0; i < (1 << depth); ++i) {
            const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
            image.SetPaletteEntry(i, PixelQuad{file[at], file[at + 1], file[at + 2], file[at + 3]});
        }
    }
    const std::size_t start = Get(file, 10, 4);
    const std::size_t row = RowLength(width, depth);
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* in = file.data() + start + row * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            PixelQuad& p = image.PixelRef(x, y);
            const auto at = static_cast<std::size_t>(x);
            switch (depth) {
                case 32: p = PixelQuad{in[4 * at], in[4 * at + 1], in[4 * at + 2], in[4 * at + 3]}; break;
                case 24:
                    p.blue = in[3 * at];
                    p.green = in[3 * at + 1];
                    p.red = in[3 * at + 2];
                    break;
                case 16: {
                    const unsigned word = in[2 * at] | unsigned{in[2 * at + 1]} << 8;
                    p.red = static_cast<std::uint8_t>(((word & 0xF800u) >> 11) * 8);
                    p.green = static_cast<std::uint8_t>(((word & 0x07E0u) >> 6) * 8);
                    p.blue = static_cast<std::uint8_t>((word & 0x001Fu) * 8);
                    break;
                }
                case 8: p = image.PaletteEntry(in[at]); break;
                case 4: p = image.PaletteEntry((in[at / 2] >> (x % 2 == 0 ? 4 : 0)) & 15); break;
                case 1: p = image.PaletteEntry((in[at / 8] >> (7 - x % 8)) & 1); break;
                default: break;
            }
        }
    }
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << " x " << s.height;
}

class ConversionIdentity : public ::testing::TestWithParam<Size> {};

TEST_P(ConversionIdentity, EverySourceDepthToEveryDepthMatchesThePlainConversion) {
    const Size size = GetParam();
    test_support::ScratchFolder scratch;
    // The photo as a 32-bit file (alpha too), then the same picture stored
    // at every depth by the plain writer: the sources.
    BitmapImage photo;
    ASSERT_TRUE(photo.SetColorDepth(32));
    ASSERT_TRUE(photo.SetDimensions(size.width, size.height));
    photo.SetResolution(2835, 2835);
    for (int x = 0; x < size.width; ++x) {
        for (int y = 0; y < size.height; ++y) {
            photo.PixelRef(x, y) = PhotoPixel(x, y, size.width, size.height);
        }
    }
    for (int sourceDepth : {32, 24, 16, 8, 4, 1}) {
        ASSERT_TRUE(photo.SetColorDepth(sourceDepth));
        const Bytes source = pictavo::bench::ReferenceBmp(photo);
        const std::string sourcePath = scratch.File("source" + std::to_string(sourceDepth) + ".bmp");
        WriteAll(sourcePath, source);
        for (int depth : {1, 4, 8, 16, 24, 32}) {
            SCOPED_TRACE("from " + std::to_string(sourceDepth) + " to " + std::to_string(depth) + " bits");
            BitmapImage fast;
            ASSERT_TRUE(fast.LoadBmp(sourcePath.c_str()));
            fast.SetColorDepth(depth);
            const std::string out = scratch.File("fast.bmp");
            ASSERT_TRUE(fast.SaveBmp(out.c_str()));

            BitmapImage plain;
            PlainLoad(source, plain);
            plain.SetColorDepth(depth);
            const Bytes want = pictavo::bench::ReferenceBmp(plain);
            const Bytes have = ReadAll(out);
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
