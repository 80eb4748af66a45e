// 16-bit files cut at every length, read as the conversion reads them
// (from a file, a band of rows at a time) and held to the independent
// account of the format: each mask, pixel word and row-end byte is one read
// that succeeds only when all its bytes are there, the first that fails ends
// all later ones, a missing word repeats the last word read, and with no
// word at all the pixels stay white.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"
#include "fuzz/bmp_oracle.h"

namespace {

using pictavo::PixelQuad;
using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

struct Case {
    std::string name;
    int width;
    int height;
    std::uint32_t compression;  // 0 or 3
    std::uint32_t gap;          // bytes between the masks (or header) and the words
};

Bytes MakeFile(const Case& c) {
    Bytes f;
    const std::uint32_t between = (c.compression == 3 ? 12u : 0u) + c.gap;
    Put(f, 0x4D42, 2);
    Put(f, 0, 4);
    Put(f, 0, 4);
    Put(f, 54 + between, 4);
    Put(f, 40, 4);
    Put(f, static_cast<std::uint32_t>(c.width), 4);
    Put(f, static_cast<std::uint32_t>(c.height), 4);
    Put(f, 1, 2);
    Put(f, 16, 2);
    Put(f, c.compression, 4);
    for (int i = 0; i < 5; ++i)
        Put(f, 0, 4);
    if (c.compression == 3) {
        Put(f, 0xF800, 4);
        Put(f, 0x07E0, 4);
        Put(f, 0x001F, 4);
    }
    for (std::uint32_t i = 0; i < c.gap; ++i)
        f.push_back(0xEE);
    std::uint32_t word = 0x1234;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            word = word * 2654435761u + 0x9E37u;
            Put(f, word >> 16, 2);
        }
        for (int k = 0; k < (4 - (2 * c.width) % 4) % 4; ++k)
            f.push_back(0xAB);
    }
    return f;
}

// Every length for a small file; for a large one the lengths around the
// row ends and the 64 KiB bands the rows are read in, and a spread between.
std::vector<std::size_t> Cuts(const Case& c, std::size_t size) {
    std::vector<std::size_t> cuts;
    if (size <= 4096) {
        for (std::size_t length = 54; length <= size; ++length)
            cuts.push_back(length);
        return cuts;
    }
    const std::size_t words = 54 + (c.compression == 3 ? 12u : 0u) + c.gap;
    const std::size_t row = static_cast<std::size_t>(2 * c.width + (4 - (2 * c.width) % 4) % 4);
    for (std::size_t centre : {words, words + 65536, words + 2 * 65536, words + row, words + 2 * row, size}) {
        for (std::size_t length = centre - 3; length <= centre + 3; ++length) {
            if (length >= 54 && length <= size)
                cuts.push_back(length);
        }
    }
    for (std::size_t length = 54; length <= size; length += 4999)
        cuts.push_back(length);
    return cuts;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Words16 : public ::testing::TestWithParam<Case> {};

TEST_P(Words16, EveryCutReadsAsTheFormatSays) {
    const Case& c = GetParam();
    const Bytes file = MakeFile(c);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pictavo-words16-" + std::to_string(getpid()) + ".bmp")).string();
    for (std::size_t length : Cuts(c, file.size())) {
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(file.size()));
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(length));
        const pictavo_test::Picture picture = pictavo_test::ReadPictureFile(path.c_str());
        ASSERT_EQ(picture.opened, pictavo::BmpReader::Opened::kAccepted);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        const robust::ExpectedLoad want(cut);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(picture.At(x, y), want.Pixel(x, y)) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, Words16,
    ::testing::Values(Case{"OddWidthBitfields", 3, 4, 3, 0}, Case{"EvenWidthBitfields", 4, 3, 3, 0},
                      Case{"OneColumnPlain", 1, 5, 0, 0}, Case{"OddWidthPlainWithGap", 5, 3, 0, 6},
                      Case{"BitfieldsWithGap", 2, 2, 3, 3},
                      // Wider than the reader's buffer holds at once.
                      Case{"RowsLongerThanTheBuffer", 20001, 3, 3, 0}),
    [](const auto& p) { return p.param.name; });

}  // namespace
