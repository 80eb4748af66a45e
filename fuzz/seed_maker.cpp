// Writes the generated part of the seed corpus: small files of every depth
// and shape, and the awkward headers the reader must refuse or survive. The
// public conformance files are the other part; fuzz.sh passes both.
//
//   seed_maker FOLDER [convert]
// With "convert" each file gets the conversion target's option byte, once
// per requested depth.

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/bmp_builder.h"

namespace {

using robust::BmpHeader;
using robust::Bytes;

std::vector<std::pair<std::string, Bytes>> Seeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {5, 3}, {9, 2}, {2, 5}};
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        for (const auto& [w, h] : sizes) {
            const std::string stem = "d" + std::to_string(depth) + "-" + std::to_string(w) + "x" + std::to_string(h);
            Bytes file = robust::WellFormed(depth, w, h, static_cast<std::uint32_t>(w * 31 + h));
            seeds.emplace_back(stem, file);
            file.resize(file.size() - file.size() / 3);
            seeds.emplace_back(stem + "-cut", file);
        }
    }
    seeds.emplace_back("d16-bitfields", robust::WellFormed(16, 3, 2, 7, true));
    // Colour tables of the wrong length and gaps before the rows.
    for (std::uint32_t offBits : {50u, 54u, 118u, 120u, 1088u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        BmpHeader h;
        h.bitCount = 8;
        h.width = 3;
        h.height = 2;
        h.offBits = offBits;
        seeds.emplace_back("d8-off" + std::to_string(offBits), robust::Build(h, robust::Pattern(1100, 3), {}));
    }
    // Longer info headers: what follows the first 40 bytes is a gap.
    for (std::uint32_t biSize : {12u, 16u, 64u, 108u, 124u}) {
        BmpHeader h;
        h.biSize = biSize;
        h.width = 2;
        h.height = 2;
        const std::size_t extra = biSize > 40 ? biSize - 40 : 0;
        seeds.emplace_back("info" + std::to_string(biSize),
                           robust::Build(h, Bytes(extra, 0), robust::Pattern(16, biSize)));
    }
    for (std::uint32_t compression : {1u, 2u, 3u, 4u, 5u, 6u}) {
        BmpHeader h;
        h.compression = compression;
        h.bitCount = compression == 3 ? 32 : 8;
        seeds.emplace_back("comp" + std::to_string(compression), robust::Build(h, {}, robust::Pattern(8, 5)));
    }
    // 16-bit masks that are empty, odd or wider than the word.
    for (std::uint32_t red : {0u, 0xFFFFu, 0xFFFF0000u, 0x1u}) {
        BmpHeader h;
        h.bitCount = 16;
        h.compression = 3;
        h.width = 3;
        h.height = 2;
        Bytes masks;
        robust::Put32(masks, red);
        robust::Put32(masks, 0x07E0);
        robust::Put32(masks, 0xFFFFFFFFu);
        seeds.emplace_back("mask" + std::to_string(red), robust::Build(h, masks, robust::Pattern(16, red)));
    }
    // Sizes at and past the limits; only the header is there.
    const std::pair<std::int32_t, std::int32_t> claims[] = {
        {16384, 16384}, {16385, 16384}, {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}, {-1, 1}, {1, -10}, {0, 1}, {65536, 65536}};
    for (const auto& [w, h] : claims) {
        BmpHeader header;
        header.width = w;
        header.height = h;
        header.bitCount = 32;
        seeds.emplace_back("claim" + std::to_string(w) + "x" + std::to_string(h), robust::Build(header, {}, {}));
    }
    seeds.emplace_back("empty", Bytes{});
    seeds.emplace_back("bm-only", Bytes{'B', 'M'});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [convert]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool convert = argc > 2 && std::string(argv[2]) == "convert";
    std::error_code ignored;  // a folder that cannot be made fails at the first file
    std::filesystem::create_directories(folder, ignored);
    int written = 0;
    for (const auto& [name, bytes] : Seeds()) {
        // The option byte picks the requested depth (see convert_fuzzer.cpp).
        const std::vector<int> options =
            convert ? std::vector<int>{0, 1, 2, 3, 4, 5, 6, 0x10 | 2} : std::vector<int>{-1};
        for (int option : options) {
            Bytes file = bytes;
            std::string path = folder + "/" + name + ".bmp";
            if (option >= 0) {
                file.push_back(static_cast<std::uint8_t>(option));
                path = folder + "/" + name + "-o" + std::to_string(option) + ".bin";
            }
            std::FILE* out = std::fopen(path.c_str(), "wb");
            if (out == nullptr || (!file.empty() && std::fwrite(file.data(), 1, file.size(), out) != file.size()) ||
                std::fclose(out) != 0) {
                std::perror(path.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
