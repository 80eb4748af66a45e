// The conversion done the plain way, to check the fast one against: reads a
// 24-bit bottom-up BMP file with a reader of its own, sets every pixel
// through PixelRef, changes the depth and writes the file with the plain
// writer of reference_writer.h (NearestPaletteIndex for every colour).
//
// Usage: pictavo-reference-convert SOURCE.bmp DESTINATION.bmp DEPTH

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/reference_writer.h"
#include "image/bitmap_image.h"

namespace {

std::int32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int32_t>(std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                                     std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE.bmp DESTINATION.bmp DEPTH\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || file[28] != 24 || Le32(file, 30) != 0) {
        std::fprintf(stderr, "%s: only plain 24-bit BMP files are read here\n", argv[1]);
        return 1;
    }
    const std::int32_t offset = Le32(file, 10);
    const std::int32_t width = Le32(file, 18);
    const std::int32_t height = Le32(file, 22);
    const std::size_t rowLength = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (width < 1 || height < 1 ||
        file.size() < static_cast<std::size_t>(offset) + rowLength * static_cast<std::size_t>(height)) {
        std::fprintf(stderr, "%s: size out of range or file cut short\n", argv[1]);
        return 1;
    }
    pictavo::BitmapImage image;
    image.SetDimensions(width, height);
    image.SetResolution(Le32(file, 38), Le32(file, 42));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = file.data() + offset + rowLength * static_cast<std::size_t>(height - 1 - y);
        for (std::int32_t x = 0; x < width; ++x) {
            image.PixelRef(x, y) = pictavo::PixelQuad{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
        }
    }
    image.SetColorDepth(std::atoi(argv[3]));
    const std::vector<std::uint8_t> out = pictavo::bench::ReferenceBmp(image);
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return 0;
}
