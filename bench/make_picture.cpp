// Draws the photo-like 24-bit test picture the benchmarks convert: a sky and
// ground of smooth gradients, lit discs and shaded blocks in many hues, deep
// shadows, and sensor-like noise on top, so that a 4000 x 3000 picture holds
// millions of distinct colours as a camera picture does. The same size always
// gives the same bytes.
//
// Usage: pictavo-make-picture WIDTH HEIGHT OUTPUT.bmp
// Prints the number of distinct colours on stdout.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/test_picture.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT OUTPUT.bmp\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width < 1 || height < 1 || std::int64_t{width} * height > (std::int64_t{1} << 28)) {
        std::fprintf(stderr, "size out of range\n");
        return 2;
    }
    const std::vector<std::uint8_t> file = pictavo::bench::PhotoLikeBmp(width, height);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(pictavo::bench::DistinctColours(file)));
    return 0;
}
