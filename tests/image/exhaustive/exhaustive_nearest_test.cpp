// Every one of the 2^24 colours against the independent account of the
// format (fuzz/bmp_oracle.h: the nearest entry, the lowest index among
// equally near ones), for the three standard palettes (the closed form and
// the tables the build worked out) and for random palettes full of
// repeated colours (the scan itself): the look-up the converter uses must
// give the same index for every colour, ties and exact matches included.
// For the 16- and 256-colour tables each way of settling a listed colour
// is held to the scan as well, whichever one the look-up takes on this
// machine. The colours are split among the machine's cores, one look-up on
// each, as in a call.

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/bmp_oracle.h"
#include "image/image_testing.h"
#include "image/nearest_tables.h"
#include "image/palette_lookup.h"
#include "image/settle_listed.h"

namespace {

using pictavo::NearestTable;
using pictavo::PaletteLookup;
using pictavo::PixelQuad;

// One way of settling a colour whose cell the table marks listed.
struct SettlePath {
    const char* name;
    std::uint8_t (*nearest)(const NearestTable& table, unsigned cell, const PixelQuad& colour);
};

const SettlePath kSettlePaths[] = {
    {"settled one candidate after another", pictavo::NearestListedScalar},
#if defined(__SSE2__)
    {"settled four candidates at once (SSE2)", pictavo::NearestListedSse2},
#endif
};
constexpr std::size_t kSettlePathCount = sizeof kSettlePaths / sizeof kSettlePaths[0];

// How often one way disagreed with the scan, and at the least such colour
// (r << 16 | g << 8 | b) what it answered.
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

void ExpectNoMismatch(const char* what, const Tally& tally) {
    EXPECT_EQ(tally.mismatches, 0u) << what << ": first colour 0x" << std::hex << tally.colour << std::dec
                                    << ", have " << tally.have << ", want " << tally.want;
}

// The look-up's tally, then each settling path's.
using Tallies = std::array<Tally, 1 + kSettlePathCount>;

// Colours r << 16 | g << 8 | b, the red values split among the threads:
// the look-up for every colour and, with a table, each settling path for
// the colours of its listed cells.
void CompareAllColours(const std::vector<PixelQuad>& palette, const NearestTable* table) {
    const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<Tallies> found(threads);
    std::vector<std::uint64_t> listed(threads, 0);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            PaletteLookup lookup(palette.data(), static_cast<std::int32_t>(palette.size()));
            Tallies mine;
            std::uint64_t listedHere = 0;
            PixelQuad row[256];
            std::uint8_t have[256];
            for (unsigned red = t; red < 256; red += threads) {
                for (unsigned green = 0; green < 256; ++green) {
                    for (unsigned blue = 0; blue < 256; ++blue) {
                        // Alpha varies too: it must play no part.
                        row[blue] = PixelQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                              static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(red ^ blue)};
                    }
                    // Two runs, cut at a place that moves from row to row,
                    // so that colours meet the look-up's whole blocks and
                    // ends of every length.
                    const auto cut = static_cast<std::int32_t>(green * 37 % 257);
                    lookup.Run(row, cut, have);
                    lookup.Run(row + cut, 256 - cut, have + cut);
                    for (unsigned blue = 0; blue < 256; ++blue) {
                        const std::uint32_t at = red << 16 | green << 8 | blue;
                        const int want = robust::NearestIndex(palette, row[blue]);
                        if (have[blue] != want) {
                            mine[0].Count(at, have[blue], want);
                        }
                        const unsigned cell = pictavo::CellOf(row[blue]);
                        if (table == nullptr || table->answers[cell] != table->listed) {
                            continue;
                        }
                        ++listedHere;
                        for (std::size_t p = 0; p < kSettlePathCount; ++p) {
                            const int settled = kSettlePaths[p].nearest(*table, cell, row[blue]);
                            if (settled != want) {
                                mine[1 + p].Count(at, settled, want);
                            }
                        }
                    }
                }
            }
            found[t] = mine;
            listed[t] = listedHere;
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    Tallies all;
    for (const Tallies& tallies : found) {
        for (std::size_t k = 0; k < all.size(); ++k) {
            all[k].Add(tallies[k]);
        }
    }
    ExpectNoMismatch("the look-up", all[0]);
    if (table == nullptr) {
        return;
    }
    // Else the paths would have been asked nothing.
    EXPECT_GT(std::accumulate(listed.begin(), listed.end(), std::uint64_t{0}), 0u);
    for (std::size_t p = 0; p < kSettlePathCount; ++p) {
        ExpectNoMismatch(kSettlePaths[p].name, all[1 + p]);
    }
}

struct StandardCase {
    int depth;
    // The palette's table, whose settling paths are checked too; none for
    // the two colours' closed form.
    const NearestTable* table;
};

void PrintTo(const StandardCase& c, std::ostream* os) {
    *os << "depth " << c.depth;
}

class StandardPalette : public ::testing::TestWithParam<StandardCase> {};

TEST_P(StandardPalette, EveryColourGetsTheOraclesIndex) {
    CompareAllColours(robust::StandardPalette(GetParam().depth), GetParam().table);
}

INSTANTIATE_TEST_SUITE_P(Exhaustive, StandardPalette,
                         ::testing::Values(StandardCase{1, nullptr}, StandardCase{4, &pictavo::kNearestTable16},
                                           StandardCase{8, &pictavo::kNearestTable256}),
                         [](const auto& p) { return "Depth" + std::to_string(p.param.depth); });

// Palettes drawn at random from a few colours, so that many entries repeat
// and many colours lie exactly as far from two entries.
class RandomPalette : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomPalette, EveryColourGetsTheOraclesIndex) {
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
    CompareAllColours(palette, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Exhaustive, RandomPalette, ::testing::Values(11u, 12u, 13u),
                         [](const auto& p) { return "Seed" + std::to_string(p.param); });

}  // namespace
