// The conversion done the plain way, to check the library's against: the
// independent account of the format in fuzz/bmp_oracle reads the source and
// builds the whole file, pixel by pixel, every palette index by an in-order
// scan. It shares nothing with the library but the PixelQuad type.
//
// Usage: pictavo-reference-convert SOURCE.bmp DESTINATION.bmp DEPTH

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/bmp_oracle.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE.bmp DESTINATION.bmp DEPTH\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const robust::Bytes source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const robust::ExpectedLoad load(source, static_cast<bool>(in));
    const robust::Bytes out = robust::ExpectedFile(robust::ExpectedConversion(load, std::atoi(argv[3])));
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return 0;
}
