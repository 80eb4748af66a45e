#include "image/palette_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/grid_shortcut.h"
#include "image/large_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

constexpr int kCellSide = 8;
constexpr int kCornerSide = 4;

unsigned HalfBit(unsigned value) { return (value >> 2) & 1; }
unsigned Quarter(unsigned value) { return value & 3; }

inline void PrefetchAnswer(const std::uint8_t* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

}  // namespace

PaletteSearch::PaletteSearch(const PixelQuad* palette, std::int32_t count, std::uint32_t tabulateAfter)
    : count_(std::max(1, std::min(count, 256))), tabulateAfter_(tabulateAfter) {
    for (unsigned v = 0; v < 256; ++v) {
        redKeys_[v] = ((v >> 3) << 10) << kOffsetBits | OffsetOf(v & 7, 0, 0);
        greenKeys_[v] = ((v >> 3) << 5) << kOffsetBits | OffsetOf(0, v & 7, 0);
        blueKeys_[v] = (v >> 3) << kOffsetBits | OffsetOf(0, 0, v & 7);
    }
    std::memcpy(palette_, palette, sizeof(PixelQuad) * static_cast<std::size_t>(count_));
    for (std::int32_t i = 0; i < count_; ++i) {
        bool seen = false;
        for (std::int32_t k = 0; k < distinctCount_ && !seen; ++k) {
            const PixelQuad& earlier = palette_[distinct_[k]];
            seen = SameColor(earlier, palette_[i]);
        }
        if (!seen) {
            distinct_[distinctCount_++] = static_cast<std::uint8_t>(i);
        }
    }

    if (tabulateAfter_ == kScanOnly && distinctCount_ > 2) {
        return;  // corners_ stays null: the plain scan answers
    }
    if (distinctCount_ <= 2) {
        // One colour answers with its first index everywhere; two are
        // compared directly. No tables needed.
        pair_ = true;
        distinct_[1] = distinct_[distinctCount_ - 1];
        return;
    }
    gridCells_ = GridShortcut::Build(palette_, count_, cells_);
    const auto distinctCount = static_cast<std::size_t>(distinctCount_);
    const std::size_t tableLength = std::size_t{3} * kCellsPerAxis * distinctCount;
    const std::size_t parentTableLength = std::size_t{3} * kParentsPerAxis * distinctCount;
    nearSquares_ = static_cast<std::uint16_t*>(std::malloc(tableLength * sizeof(std::uint16_t)));
    farSquares_ = static_cast<std::uint16_t*>(std::malloc(tableLength * sizeof(std::uint16_t)));
    parentNearSquares_ = static_cast<std::uint16_t*>(std::malloc(parentTableLength * sizeof(std::uint16_t)));
    parentFarSquares_ = static_cast<std::uint16_t*>(std::malloc(parentTableLength * sizeof(std::uint16_t)));
    parentLists_ = static_cast<std::uint32_t*>(std::calloc(kParentCount, sizeof(std::uint32_t)));
    parentCounts_ = static_cast<std::uint16_t*>(std::malloc(kParentCount * sizeof(std::uint16_t)));
    parentPlaces_ = static_cast<std::uint8_t*>(std::malloc(kParentCount * distinctCount));
    corners_ = static_cast<std::uint32_t*>(AllocateLargeBlock(kCornerCount * sizeof(std::uint32_t), true));
    asked_ = static_cast<std::uint16_t*>(std::calloc(kCellCount, sizeof(std::uint16_t)));
    lists_ = static_cast<std::uint8_t*>(std::malloc(kCellCount * (distinctCount + 1)));
    // Only the blocks in use are ever touched; for a picture of many
    // colours that is megabytes, which huge pages fault in far faster.
    answers_ = static_cast<std::uint8_t*>(AllocateLargeBlock(kAnswerStore));
    if (nearSquares_ == nullptr || farSquares_ == nullptr || parentNearSquares_ == nullptr ||
        parentFarSquares_ == nullptr || parentLists_ == nullptr || parentCounts_ == nullptr ||
        parentPlaces_ == nullptr || corners_ == nullptr || asked_ == nullptr || lists_ == nullptr ||
        answers_ == nullptr) {
        ReleaseLargeBlock(corners_);
        corners_ = nullptr;  // the plain scan answers from now on
        return;
    }
    answerBytesUsed_ = std::size_t{1 + 256} * kCornerColours;
    if (!gridCells_) {
        const int unshifted[3] = {0, 0, 0};
        cells_.Reset(unshifted);
    }
    std::memset(corners_, 0, kCornerCount * sizeof(std::uint32_t));

    for (int channel = 0; channel < 3; ++channel) {
        for (int side : {kCellSide, 2 * kCellSide}) {
            const unsigned perAxis = static_cast<unsigned>(256 / side);
            std::uint16_t* nearTable = side == kCellSide ? nearSquares_ : parentNearSquares_;
            std::uint16_t* farTable = side == kCellSide ? farSquares_ : parentFarSquares_;
            for (unsigned k = 0; k < perAxis; ++k) {
                const int low = static_cast<int>(k) * side;
                const int high = low + side - 1;
                const std::size_t row = (static_cast<unsigned>(channel) * perAxis + k) * distinctCount;
                for (std::int32_t u = 0; u < distinctCount_; ++u) {
                    const int value = ChannelOf(palette_[distinct_[u]], channel);
                    const int nearGap = value < low ? low - value : value > high ? value - high : 0;
                    const int farGap = std::max(std::abs(value - low), std::abs(value - high));
                    nearTable[row + static_cast<std::size_t>(u)] = static_cast<std::uint16_t>(nearGap * nearGap);
                    farTable[row + static_cast<std::size_t>(u)] = static_cast<std::uint16_t>(farGap * farGap);
                }
            }
        }
    }
}

PaletteSearch::~PaletteSearch() {
    ReleaseLargeBlock(answers_);
    std::free(lists_);
    std::free(asked_);
    ReleaseLargeBlock(corners_);
    std::free(parentPlaces_);
    std::free(parentCounts_);
    std::free(parentLists_);
    std::free(parentFarSquares_);
    std::free(parentNearSquares_);
    std::free(nearSquares_);
    std::free(farSquares_);
}

void PaletteSearch::NearestRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    if (pair_) {
        NearerOfPairRun(colors, count, indices);
    } else if (cells_.Ready()) {
        CellRun(colors, count, indices);
    } else {
        TableRun(colors, count, indices);
    }
}

// Every colour gets its cell's answer first; those of cells without one
// are gathered, looked up in the tables together, and put back in their
// places.
void PaletteSearch::CellRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    constexpr std::int32_t kPiece = 64;
    std::int32_t missed[kPiece];
    PixelQuad missedColors[kPiece];
    std::uint8_t missedIndices[kPiece];
    for (std::int32_t start = 0; start < count; start += kPiece) {
        const std::int32_t length = count - start < kPiece ? count - start : kPiece;
        const std::int32_t missedCount = cells_.LookUpRun(colors + start, length, indices + start, missed);
        if (missedCount == 0) {
            continue;
        }
        for (std::int32_t m = 0; m < missedCount; ++m) {
            missedColors[m] = colors[start + missed[m]];
        }
        TableRun(missedColors, missedCount, missedIndices);
        for (std::int32_t m = 0; m < missedCount; ++m) {
            indices[start + missed[m]] = missedIndices[m];
        }
    }
}

void PaletteSearch::TableRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    if (corners_ == nullptr) {
        for (std::int32_t i = 0; i < count; ++i) {
            indices[i] = Scan(colors[i]);
        }
        return;
    }
    // Pieces of the run in three passes: where each answer lies, four
    // colours at a time with vector instructions; the corners' states, with
    // each answer's cache line asked for; the answers. The answers of a
    // picture with many colours fill megabytes, and this way the misses of
    // a whole piece overlap instead of coming one after another.
    constexpr std::int32_t kPiece = 32;
    std::uint32_t cornerNumbers[kPiece];
    std::uint32_t places[kPiece];
    const std::uint32_t* const corners = corners_;
    const std::uint8_t* const answers = answers_;
    for (std::int32_t start = 0; start < count; start += kPiece) {
        const std::int32_t length = count - start < kPiece ? count - start : kPiece;
        // Whole groups of four; the rest one by one.
        const std::int32_t grouped = length / 4 * 4;
        CornersAndPlaces(colors + start, grouped, cornerNumbers, places);
        bool settled = true;
        for (std::int32_t i = 0; i < grouped; ++i) {
            const std::uint32_t state = corners[cornerNumbers[i]];
            settled &= IsTabulated(state);
            places[i] += state;
            PrefetchAnswer(answers + places[i]);
        }
        if (settled) {
            for (std::int32_t i = 0; i < grouped; ++i) {
                indices[start + i] = answers[places[i]];
            }
        }
        for (std::int32_t i = settled ? grouped : 0; i < length; ++i) {
            indices[start + i] = TableNearest(colors[start + i]);
        }
    }
}

// The second entry is nearer than the first exactly when
// 2 c.(second - first) > |second|^2 - |first|^2, the difference of the two
// squared distances with the colour's own square cancelled: three products
// a colour against two distances' six, with the entries held in registers.
void PaletteSearch::NearerOfPairRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) const {
    const PixelQuad first = palette_[distinct_[0]];
    const PixelQuad second = palette_[distinct_[1]];
    const std::int32_t towardsRed = second.red - first.red;
    const std::int32_t towardsGreen = second.green - first.green;
    const std::int32_t towardsBlue = second.blue - first.blue;
    const std::int32_t threshold = Distance(second, PixelQuad{0, 0, 0, 0}) - Distance(first, PixelQuad{0, 0, 0, 0});
    const std::uint8_t firstIndex = distinct_[0];
    const std::uint8_t secondIndex = distinct_[1];
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t along =
            colors[i].red * towardsRed + colors[i].green * towardsGreen + colors[i].blue * towardsBlue;
        indices[i] = 2 * along > threshold ? secondIndex : firstIndex;
    }
}

// For count colours (a multiple of four where there are vector
// instructions), the number of each one's corner and its place in the
// corner's answers: the fields of KeyOf. With SSE2 they are worked out four
// colours at a time from the pixels' bytes, blue in the lowest of a
// little-endian word; elsewhere KeyOf gives them.
void PaletteSearch::CornersAndPlaces(const PixelQuad* colors, std::int32_t count, std::uint32_t* corners,
                                     std::uint32_t* places) const {
#if defined(__SSE2__)
    const auto mask = [](int bits) { return _mm_set1_epi32(bits); };
    for (std::int32_t i = 0; i < count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i));
        // Cell: red bits 3-7 (v bits 19-23), green 3-7 (11-15), blue 3-7,
        // to bits 13-17, 8-12 and 3-7; the halves, bit 2 of each channel,
        // to bits 2, 1 and 0.
        const __m128i cell = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 6), mask(0x1F << 13)),
                         _mm_and_si128(_mm_srli_epi32(v, 3), mask(0x1F << 8))),
            _mm_and_si128(v, mask(0xF8)));
        const __m128i halves = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), mask(4)),
                                                         _mm_and_si128(_mm_srli_epi32(v, 9), mask(2))),
                                            _mm_and_si128(_mm_srli_epi32(v, 2), mask(1)));
        // The quarters, bits 0-1 of each channel, to bits 4-5, 2-3 and 0-1.
        const __m128i quarters = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 12), mask(0x30)),
                                                           _mm_and_si128(_mm_srli_epi32(v, 6), mask(0x0C))),
                                              _mm_and_si128(v, mask(0x03)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(corners + i), _mm_or_si128(cell, halves));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(places + i), quarters);
    }
#else
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t key = KeyOf(colors[i]);
        corners[i] = key >> kCornerBits;
        places[i] = key & kCornerMask;
    }
#endif
}

unsigned PaletteSearch::OffsetOf(unsigned red, unsigned green, unsigned blue) {
    return (HalfBit(red) << 2 | HalfBit(green) << 1 | HalfBit(blue)) << kCornerBits | Quarter(red) << 4 |
           Quarter(green) << 2 | Quarter(blue);
}

// The in-order scan itself: strictly nearer replaces, so the lowest index
// among equally near entries stays.
std::uint8_t PaletteSearch::Scan(const PixelQuad& color) const {
    std::int32_t bestDistance = 999999;
    std::uint8_t result = 0;
    for (std::int32_t i = 0; i < count_; ++i) {
        const std::int32_t distance = Distance(palette_[i], color);
        if (distance < bestDistance) {
            bestDistance = distance;
            result = static_cast<std::uint8_t>(i);
            if (distance == 0) {
                break;
            }
        }
    }
    return result;
}

// Every colour of the box lies within the bound of some entry, the least of
// the entries' greatest distances to the box; an entry that stays farther
// than the bound from the whole box never wins there. Equal is kept: an
// entry at the bound may tie, and ties go by index.
std::int32_t PaletteSearch::Candidates(const std::uint16_t* const near[3], const std::uint16_t* const far[3],
                                       const std::uint8_t* from, std::int32_t fromCount, std::uint8_t* kept) {
    std::uint32_t bound = ~std::uint32_t{0};
    for (std::int32_t i = 0; i < fromCount; ++i) {
        const unsigned u = from[i];
        bound = std::min(bound, std::uint32_t{far[0][u]} + far[1][u] + far[2][u]);
    }
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < fromCount; ++i) {
        const unsigned u = from[i];
        kept[count] = static_cast<std::uint8_t>(u);
        count += std::uint32_t{near[0][u]} + near[1][u] + near[2][u] <= bound ? 1 : 0;
    }
    return count;
}

const std::uint8_t* PaletteSearch::ParentPlaces(unsigned cell, std::int32_t& count) {
    const unsigned red = CellRed(cell) / 2;
    const unsigned green = CellGreen(cell) / 2;
    const unsigned blue = CellBlue(cell) / 2;
    const unsigned parent = red << 8 | green << 4 | blue;
    if (parentLists_[parent] == 0) {
        const auto n = static_cast<std::size_t>(distinctCount_);
        const std::uint16_t* near[3] = {parentNearSquares_ + (0 * kParentsPerAxis + red) * n,
                                        parentNearSquares_ + (1 * kParentsPerAxis + green) * n,
                                        parentNearSquares_ + (2 * kParentsPerAxis + blue) * n};
        const std::uint16_t* far[3] = {parentFarSquares_ + (0 * kParentsPerAxis + red) * n,
                                       parentFarSquares_ + (1 * kParentsPerAxis + green) * n,
                                       parentFarSquares_ + (2 * kParentsPerAxis + blue) * n};
        std::uint8_t all[256];
        for (std::int32_t u = 0; u < distinctCount_; ++u) {
            all[u] = static_cast<std::uint8_t>(u);
        }
        std::uint8_t* places = parentPlaces_ + parentPlacesUsed_;
        const std::int32_t kept = Candidates(near, far, all, distinctCount_, places);
        parentCounts_[parent] = static_cast<std::uint16_t>(kept);
        parentLists_[parent] = static_cast<std::uint32_t>(parentPlacesUsed_ + 1);
        parentPlacesUsed_ += static_cast<std::size_t>(kept);
    }
    count = parentCounts_[parent];
    return parentPlaces_ + (parentLists_[parent] - 1);
}

std::uint8_t PaletteSearch::NearestAmong(const std::uint8_t* entries, std::int32_t count,
                                         const PixelQuad& color) const {
    // Distance above index, as in FillCorner: the smallest key is the
    // nearest entry with the lowest index.
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t key = Distance(palette_[entries[i]], color) * 256 + entries[i];
        best = key < best ? key : best;
    }
    return static_cast<std::uint8_t>(best);
}

void PaletteSearch::SetCellState(unsigned cell, std::uint32_t state) {
    std::fill_n(corners_ + cell * kCornersPerCell, kCornersPerCell, state);
}

std::uint8_t PaletteSearch::Settle(std::uint32_t key, const PixelQuad& color) {
    const unsigned cell = key >> kOffsetBits;
    const std::uint32_t state = corners_[key >> kCornerBits];
    if (state != kUnsettled) {
        // Listed: answer from the list until the cell has been asked often
        // enough for a table to pay.
        const std::uint8_t* list = lists_ + (state & ~kListed);
        const std::int32_t listed = list[0] + 1;
        if (asked_[cell] < 0xFFFF) {
            ++asked_[cell];
        }
        if (asked_[cell] < tabulateAfter_) {
            return NearestAmong(list + 1, listed, color);
        }
        Tabulate(cell, list + 1, listed);
        return TableNearest(color);
    }

    // The cell's candidates can only be among its parent's.
    std::int32_t fromCount = 0;
    const std::uint8_t* from = ParentPlaces(cell, fromCount);
    const auto n = static_cast<std::size_t>(distinctCount_);
    const std::uint16_t* near[3] = {nearSquares_ + (0 * kCellsPerAxis + CellRed(cell)) * n,
                                    nearSquares_ + (1 * kCellsPerAxis + CellGreen(cell)) * n,
                                    nearSquares_ + (2 * kCellsPerAxis + CellBlue(cell)) * n};
    const std::uint16_t* far[3] = {farSquares_ + (0 * kCellsPerAxis + CellRed(cell)) * n,
                                   farSquares_ + (1 * kCellsPerAxis + CellGreen(cell)) * n,
                                   farSquares_ + (2 * kCellsPerAxis + CellBlue(cell)) * n};
    std::uint8_t* list = lists_ + listBytesUsed_;
    std::uint8_t* candidates = list + 1;
    const std::int32_t candidateCount = Candidates(near, far, from, fromCount, candidates);
    for (std::int32_t i = 0; i < candidateCount; ++i) {
        candidates[i] = distinct_[candidates[i]];
    }

    ++settledCells_;
    if (candidateCount == 1) {
        SetCellState(cell, SingleState(candidates[0]));
        if (!gridCells_) {
            cells_.Set(cell, candidates[0]);
        }
        return candidates[0];
    }
    if (tabulateAfter_ <= 1) {
        Tabulate(cell, candidates, candidateCount);
        return TableNearest(color);
    }
    // The count less one, so that all 256 entries fit the byte.
    list[0] = static_cast<std::uint8_t>(candidateCount - 1);
    SetCellState(cell, kListed | static_cast<std::uint32_t>(listBytesUsed_));
    asked_[cell] = 1;
    listBytesUsed_ += 1 + static_cast<std::size_t>(candidateCount);
    return NearestAmong(candidates, candidateCount, color);
}

std::uint32_t PaletteSearch::SingleState(std::uint8_t index) {
    const std::size_t offset = (std::size_t{index} + 1) * kCornerColours;
    if (!singleFilled_[index]) {
        std::memset(answers_ + offset, index, kCornerColours);
        singleFilled_[index] = true;
    }
    return static_cast<std::uint32_t>(offset);
}

// Works out a cell's answers corner by corner. The cell's candidates are
// narrowed again for each corner by the same bounds; a corner left with one
// entry, or that one entry wins throughout, points at that entry's shared
// block, which then serves every such corner and stays in the cache. Only
// the others take a block of their own. The store has room for every
// corner, and a cell is tabulated only once.
void PaletteSearch::Tabulate(unsigned cell, const std::uint8_t* candidates, std::int32_t count) {
    ++tabulatedCells_;
    std::uint32_t firstState = 0;
    bool oneState = true;
    for (unsigned corner = 0; corner < kCornersPerCell; ++corner) {
        const int low[3] = {
            static_cast<int>(CellRed(cell)) * kCellSide + kCornerSide * static_cast<int>(corner >> 2),
            static_cast<int>(CellGreen(cell)) * kCellSide + kCornerSide * static_cast<int>((corner >> 1) & 1),
            static_cast<int>(CellBlue(cell)) * kCellSide + kCornerSide * static_cast<int>(corner & 1)};
        std::uint8_t kept[256];
        const std::int32_t keptCount = CornerCandidates(low, candidates, count, kept);
        std::uint32_t state;
        if (keptCount == 1) {
            state = SingleState(kept[0]);
        } else {
            std::uint8_t* block = answers_ + answerBytesUsed_;
            FillCorner(low, kept, keptCount, block);
            unsigned differs = 0;
            for (unsigned i = 0; i < kCornerColours; ++i) {
                differs |= block[i] ^ block[0];
            }
            if (differs == 0) {
                state = SingleState(block[0]);
            } else {
                state = static_cast<std::uint32_t>(answerBytesUsed_);
                answerBytesUsed_ += kCornerColours;
            }
        }
        corners_[cell * kCornersPerCell + corner] = state;
        firstState = corner == 0 ? state : firstState;
        oneState = oneState && state == firstState;
    }
    // One entry's block in every corner: it answers the whole cell.
    if (oneState && !gridCells_) {
        cells_.Set(cell, answers_[firstState]);
    }
}

// As Candidates, for the corner whose lowest colour is low, with the
// distances worked out directly: there are only a few entries to look at.
std::int32_t PaletteSearch::CornerCandidates(const int low[3], const std::uint8_t* entries, std::int32_t count,
                                             std::uint8_t* kept) const {
    std::int32_t near[256];
    std::int32_t bound = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t i = 0; i < count; ++i) {
        const PixelQuad& entry = palette_[entries[i]];
        const int value[3] = {entry.red, entry.green, entry.blue};
        std::int32_t nearSum = 0;
        std::int32_t farSum = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const int lowGap = value[channel] - low[channel];
            const int highGap = value[channel] - (low[channel] + kCornerSide - 1);
            const int nearGap = lowGap < 0 ? -lowGap : highGap > 0 ? highGap : 0;
            nearSum += nearGap * nearGap;
            farSum += std::max(lowGap * lowGap, highGap * highGap);
        }
        near[i] = nearSum;
        bound = std::min(bound, farSum);
    }
    std::int32_t keptCount = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        kept[keptCount] = entries[i];
        keptCount += near[i] <= bound ? 1 : 0;
    }
    return keptCount;
}

// The 64 answers of a corner, in the order of OffsetOf within it. The key
// puts the distance above the index, so the smallest key is the nearest
// entry and, among equally near ones, the lowest index, whatever order the
// candidates come in.
void PaletteSearch::FillCorner(const int low[3], const std::uint8_t* candidates, std::int32_t count,
                               std::uint8_t* answers) const {
    // Signed, so that the compiler can compare four keys at a time with
    // the vector instructions every x86-64 has.
    std::int32_t best[kCornerColours];
    std::fill_n(best, kCornerColours, std::numeric_limits<std::int32_t>::max());
    for (std::int32_t c = 0; c < count; ++c) {
        const PixelQuad& entry = palette_[candidates[c]];
        std::int32_t red[kCornerSide];
        std::int32_t green[kCornerSide];
        std::int32_t blue[kCornerSide];
        for (int o = 0; o < kCornerSide; ++o) {
            const int dRed = low[0] + o - entry.red;
            const int dGreen = low[1] + o - entry.green;
            const int dBlue = low[2] + o - entry.blue;
            red[o] = dRed * dRed;
            green[o] = dGreen * dGreen;
            blue[o] = dBlue * dBlue;
        }
        const std::int32_t index = candidates[c];
        for (int r = 0; r < kCornerSide; ++r) {
            for (int g = 0; g < kCornerSide; ++g) {
                const std::int32_t base = red[r] + green[g];
                std::int32_t* row = best + (r * kCornerSide + g) * kCornerSide;
                for (int b = 0; b < kCornerSide; ++b) {
                    const std::int32_t key = (base + blue[b]) * 256 + index;
                    row[b] = key < row[b] ? key : row[b];
                }
            }
        }
    }
    for (unsigned i = 0; i < kCornerColours; ++i) {
        answers[i] = static_cast<std::uint8_t>(best[i]);
    }
}

}  // namespace pictavo
