// Every one of the 2^24 colours against a plain in-order scan written here,
// for the three standard palettes (the closed form and the tables the build
// worked out) and for random palettes full of repeated colours (the scan
// with its memo, evicting all the time): the look-up the writer uses must
// give the same index for every colour, ties and exact matches included.
// The colours are split among the machine's cores, one look-up on each, as
// in a call.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/image_testing.h"
#include "image/palette_lookup.h"

namespace {

using pictavo::PaletteLookup;
using pictavo::PixelQuad;

// The lowest index among the entries nearest to colour over blue, green
// and red: a later entry takes over only when strictly nearer, and an exact
// match ends the scan.
int ScanNearest(const std::vector<PixelQuad>& palette, const PixelQuad& colour) {
    int best = 0;
    int bestDistance = 3 * 255 * 255 + 1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int blue = palette[i].blue - colour.blue;
        const int green = palette[i].green - colour.green;
        const int red = palette[i].red - colour.red;
        const int distance = blue * blue + green * green + red * red;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0) {
                break;
            }
        }
    }
    return best;
}

// How often the look-up disagreed with the scan, and at the least such
// colour (r << 16 | g << 8 | b) what it answered.
struct Tally {
    std::uint64_t mismatches = 0;
    std::uint32_t colour = 0;
    int have = 0;
    int want = 0;

    void Count(std::uint32_t at, int haveIndex, int wantIndex) {
        if (mismatches++ == 0) {
            colour = at;
            have = haveIndex;
            want = wantIndex;
        }
    }
    void Add(const Tally& other) {
        if (other.mismatches != 0 && (mismatches == 0 || other.colour < colour)) {
            colour = other.colour;
            have = other.have;
            want = other.want;
        }
        mismatches += other.mismatches;
    }
};

// Colours r << 16 | g << 8 | b, the red values split among the threads.
void CompareAllColours(const std::vector<PixelQuad>& palette) {
    const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<Tally> found(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            PaletteLookup lookup(palette.data(), static_cast<std::int32_t>(palette.size()));
            Tally mine;
            PixelQuad row[256];
            std::uint8_t have[256];
            for (unsigned red = t; red < 256; red += threads) {
                for (unsigned green = 0; green < 256; ++green) {
                    for (unsigned blue = 0; blue < 256; ++blue) {
                        // Alpha varies too: it must play no part.
                        row[blue] = PixelQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                              static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(red ^ blue)};
                    }
                    lookup.Run(row, 256, have);
                    for (unsigned blue = 0; blue < 256; ++blue) {
                        const int want = ScanNearest(palette, row[blue]);
                        if (have[blue] != want) {
                            mine.Count(red << 16 | green << 8 | blue, have[blue], want);
                        }
                    }
                }
            }
            found[t] = mine;
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    Tally all;
    for (const Tally& tally : found) {
        all.Add(tally);
    }
    EXPECT_EQ(all.mismatches, 0u) << "first colour 0x" << std::hex << all.colour << std::dec << ", have "
                                  << all.have << ", want " << all.want;
}

class StandardPalette : public ::testing::TestWithParam<int> {};

TEST_P(StandardPalette, EveryColourGetsTheIndexOfTheInOrderScan) {
    std::vector<PixelQuad> palette;
    for (int i = 0; i < 1 << GetParam(); ++i) {
        palette.push_back(pictavo_test::StandardEntry(GetParam(), i));
    }
    CompareAllColours(palette);
}

INSTANTIATE_TEST_SUITE_P(Exhaustive, StandardPalette, ::testing::Values(1, 4, 8),
                         [](const auto& p) { return "Depth" + std::to_string(p.param); });

// Palettes drawn at random from a few colours, so that many entries repeat
// and many colours lie exactly as far from two entries.
class RandomPalette : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomPalette, EveryColourGetsTheIndexOfTheInOrderScan) {
    std::mt19937 random(GetParam());
    std::vector<PixelQuad> palette(GetParam() % 2 == 0 ? 16 : 256);
    std::vector<PixelQuad> pool(8 + random() % 24);
    for (PixelQuad& p : pool) {
        // Even channels put many midpoints on whole numbers: exact ties.
        p = PixelQuad{static_cast<std::uint8_t>(random() % 128 * 2), static_cast<std::uint8_t>(random() % 128 * 2),
                      static_cast<std::uint8_t>(random() % 128 * 2), static_cast<std::uint8_t>(random())};
    }
    for (PixelQuad& entry : palette) {
        entry = pool[random() % pool.size()];
    }
    CompareAllColours(palette);
}

INSTANTIATE_TEST_SUITE_P(Exhaustive, RandomPalette, ::testing::Values(11u, 12u, 13u),
                         [](const auto& p) { return "Seed" + std::to_string(p.param); });

}  // namespace
