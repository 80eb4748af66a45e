// Settling the listed colours alone (image/settle_listed.h), each way the
// library has: the colours of the photo-like 4000 x 3000 picture whose
// cells in the 16- or 256-colour table list candidates, in the order a
// conversion meets them (row by row, the bottom row first); all of them
// (second argument 0) or only those whose list holds three or four
// candidates (1), where the ways differ. Each way is checked against the
// in-order scan for every one of them before it is timed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/test_picture.h"
#include "image/nearest_scan.h"
#include "image/nearest_tables.h"
#include "image/settle_listed.h"

namespace pictavo::bench {
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct ListedColour {
    unsigned cell;
    PixelQuad colour;
};

const std::vector<PixelQuad>& PhotoColours() {
    static const std::vector<PixelQuad> colours = PhotoLikePixelsInFileOrder(kWidth, kHeight);
    return colours;
}

std::vector<ListedColour> ListedColours(const NearestTable& table, bool beyondPairs) {
    std::vector<ListedColour> listed;
    for (const PixelQuad& colour : PhotoColours()) {
        const unsigned cell = CellOf(colour);
        if (table.answers[cell] == table.listed &&
            (!beyondPairs || !settle_listed_detail::IsPair(table.lists[table.listOf[cell]]))) {
            listed.push_back(ListedColour{cell, colour});
        }
    }
    return listed;
}

using Settle = std::uint8_t (*)(const NearestTable& table, unsigned cell, const PixelQuad& color);

template <Settle kSettle>
void BM_SettleListed(benchmark::State& state) {
    const bool sixteen = state.range(0) == 4;
    const NearestTable& table = sixteen ? kNearestTable16 : kNearestTable256;
    const std::vector<ListedColour> listed = ListedColours(table, state.range(1) == 1);
    std::vector<std::uint8_t> indices(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        indices[i] = kSettle(table, listed[i].cell, listed[i].colour);
        if (indices[i] != NearestByScan(table.palette, sixteen ? 16 : 256, listed[i].colour)) {
            state.SkipWithError("settling and the scan disagree");
            return;
        }
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            indices[i] = kSettle(table, listed[i].cell, listed[i].colour);
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(listed.size()));
    state.counters["share"] = static_cast<double>(listed.size()) / static_cast<double>(PhotoColours().size());
}
BENCHMARK_TEMPLATE(BM_SettleListed, NearestListedScalar)->ArgsProduct({{4, 8}, {0, 1}})->Unit(benchmark::kMillisecond);
#if defined(__SSE2__)
BENCHMARK_TEMPLATE(BM_SettleListed, NearestListedSse2)->ArgsProduct({{4, 8}, {0, 1}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace pictavo::bench

BENCHMARK_MAIN();
