// Every one of the 2^24 colours against the in-order scan, for the three
// standard palettes (the closed form and the tables the build worked out)
// and for random palettes full of repeated colours (the scan with its
// memo, evicting all the time): the look-up the writer uses must give the
// same index for every colour, ties and exact matches included. The colours
// are split among the machine's cores, one look-up on each, as in a call.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
#include "image/image_testing.h"
#include "image/nearest_scan.h"
#include "image/palette_lookup.h"

namespace {

using pictavo::BitmapImage;
using pictavo::PaletteLookup;
using pictavo::PixelQuad;

struct Mismatch {
    std::uint32_t colour = 0;
    int have = 0;
    int want = 0;
};

// Colours r << 16 | g << 8 | b, the red values split among the threads.
// Returns how many colours disagreed and the first of them.
std::uint64_t CompareAllColours(const BitmapImage& image, Mismatch& first) {
    std::vector<PixelQuad> palette(static_cast<std::size_t>(image.ColorCount()));
    for (std::int32_t i = 0; i < image.ColorCount(); ++i) {
        palette[static_cast<std::size_t>(i)] = image.PaletteEntry(i);
    }
    const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::atomic<std::uint64_t> mismatches{0};
    std::vector<Mismatch> firsts(threads);
    std::vector<bool> found(threads, false);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            PaletteLookup lookup(palette.data(), image.ColorCount());
            std::uint64_t local = 0;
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
                        const int want = pictavo::NearestByScan(palette.data(), image.ColorCount(), row[blue]);
                        if (have[blue] != want && local++ == 0) {
                            firsts[t] = Mismatch{red << 16 | green << 8 | blue, have[blue], want};
                            found[t] = true;
                        }
                    }
                }
            }
            mismatches += local;
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (unsigned t = 0; t < threads; ++t) {
        if (found[t]) {
            first = firsts[t];
            break;
        }
    }
    return mismatches;
}

class StandardPalette : public ::testing::TestWithParam<int> {};

TEST_P(StandardPalette, EveryColourGetsTheIndexOfTheInOrderScan) {
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(GetParam()));
    Mismatch first;
    EXPECT_EQ(CompareAllColours(image, first), 0u)
        << "first: colour 0x" << std::hex << first.colour << std::dec << " have " << first.have << " want "
        << first.want;
}

INSTANTIATE_TEST_SUITE_P(Exhaustive, StandardPalette, ::testing::Values(1, 4, 8),
                         [](const auto& p) { return "Depth" + std::to_string(p.param); });

// Palettes drawn at random from a few colours, so that many entries repeat
// and many colours lie exactly as far from two entries.
class RandomPalette : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomPalette, EveryColourGetsTheIndexOfTheInOrderScan) {
    std::mt19937 random(GetParam());
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(GetParam() % 2 == 0 ? 4 : 8));
    std::vector<PixelQuad> pool(8 + random() % 24);
    for (PixelQuad& p : pool) {
        // Even channels put many midpoints on whole numbers: exact ties.
        p = PixelQuad{static_cast<std::uint8_t>(random() % 128 * 2), static_cast<std::uint8_t>(random() % 128 * 2),
                      static_cast<std::uint8_t>(random() % 128 * 2), static_cast<std::uint8_t>(random())};
    }
    for (std::int32_t i = 0; i < image.ColorCount(); ++i) {
        ASSERT_TRUE(image.SetPaletteEntry(i, pool[random() % pool.size()]));
    }
    Mismatch first;
    EXPECT_EQ(CompareAllColours(image, first), 0u)
        << "first: colour 0x" << std::hex << first.colour << std::dec << " have " << first.have << " want "
        << first.want;
}

INSTANTIATE_TEST_SUITE_P(Exhaustive, RandomPalette, ::testing::Values(11u, 12u, 13u),
                         [](const auto& p) { return "Seed" + std::to_string(p.param); });

}  // namespace
