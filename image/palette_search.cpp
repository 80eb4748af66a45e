#include "image/palette_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/large_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

constexpr int kCellSide = 8;

int Channel(const PixelQuad& c, int channel) {
    return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
}

}  // namespace

PaletteSearch::PaletteSearch(const PixelQuad* palette, std::int32_t count)
    : count_(std::max(1, std::min(count, 256))) {
    std::memcpy(palette_, palette, sizeof(PixelQuad) * static_cast<std::size_t>(count_));
    for (std::int32_t i = 0; i < count_; ++i) {
        bool seen = false;
        for (std::int32_t k = 0; k < distinctCount_ && !seen; ++k) {
            const PixelQuad& earlier = palette_[distinct_[k]];
            seen = earlier.red == palette_[i].red && earlier.green == palette_[i].green &&
                   earlier.blue == palette_[i].blue;
        }
        if (!seen) {
            distinct_[distinctCount_++] = static_cast<std::uint8_t>(i);
        }
    }

    if (distinctCount_ <= 2) {
        // One colour answers with its first index everywhere; two are
        // compared directly. No tables needed.
        pair_ = true;
        distinct_[1] = distinct_[distinctCount_ - 1];
        return;
    }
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
    cells_ = static_cast<std::uint32_t*>(std::calloc(kCellCount, sizeof(std::uint32_t)));
    scanCells_ = static_cast<std::uint8_t*>(std::calloc(kCellCount, 1));
    blocks_ = static_cast<std::uint8_t*>(AllocateLargeBlock(kBlockStore));
    if (nearSquares_ == nullptr || farSquares_ == nullptr || parentNearSquares_ == nullptr ||
        parentFarSquares_ == nullptr || parentLists_ == nullptr || parentCounts_ == nullptr ||
        parentPlaces_ == nullptr || cells_ == nullptr || scanCells_ == nullptr || blocks_ == nullptr) {
        std::free(cells_);
        cells_ = nullptr;  // the plain scan answers from now on
        return;
    }
    for (unsigned i = 0; i < 256; ++i) {
        std::memset(blocks_ + (i + 1) * kBlockHead, 0, kBlockHead);
        blocks_[(i + 1) * kBlockHead] = static_cast<std::uint8_t>(i);
    }
    // A single-answer cell still reads one code byte past its head.
    std::memset(blocks_ + kSingleHeads, 0, kMostCodeBytes);
    blockBytesUsed_ = kSingleHeads;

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
                    const int value = Channel(palette_[distinct_[u]], channel);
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
    ReleaseLargeBlock(blocks_);
    std::free(scanCells_);
    std::free(cells_);
    std::free(parentPlaces_);
    std::free(parentCounts_);
    std::free(parentLists_);
    std::free(parentFarSquares_);
    std::free(parentNearSquares_);
    std::free(nearSquares_);
    std::free(farSquares_);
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
    const unsigned red = cell >> 11;
    const unsigned green = (cell >> 6) & 15;
    const unsigned blue = (cell >> 1) & 15;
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

std::uint8_t PaletteSearch::Resolve(unsigned cell, const PixelQuad& color) {
    if (scanCells_[cell] != 0) {
        return Scan(color);
    }
    // The cell's candidates can only be among its parent's.
    std::int32_t fromCount = 0;
    const std::uint8_t* from = ParentPlaces(cell, fromCount);
    const auto n = static_cast<std::size_t>(distinctCount_);
    const std::uint16_t* near[3] = {nearSquares_ + (0 * kCellsPerAxis + (cell >> 10)) * n,
                                    nearSquares_ + (1 * kCellsPerAxis + ((cell >> 5) & 31)) * n,
                                    nearSquares_ + (2 * kCellsPerAxis + (cell & 31)) * n};
    const std::uint16_t* far[3] = {farSquares_ + (0 * kCellsPerAxis + (cell >> 10)) * n,
                                   farSquares_ + (1 * kCellsPerAxis + ((cell >> 5) & 31)) * n,
                                   farSquares_ + (2 * kCellsPerAxis + (cell & 31)) * n};
    std::uint8_t candidates[256];
    const std::int32_t candidateCount = Candidates(near, far, from, fromCount, candidates);
    for (std::int32_t i = 0; i < candidateCount; ++i) {
        candidates[i] = distinct_[candidates[i]];
    }

    ++resolvedCells_;
    if (candidateCount == 1) {
        cells_[cell] = SingleState(candidates[0]);
        return candidates[0];
    }
    std::uint8_t answers[kCellColours];
    FillAnswers(cell, candidates, candidateCount, answers);
    cells_[cell] = StoreBlock(answers, candidates, candidateCount);
    if (cells_[cell] == kUnresolved) {
        scanCells_[cell] = 1;
    }
    return answers[OffsetInCell(color)];
}

// Stores a cell's answers in as few bits a colour as its distinct answers
// need; most cells that the bounds leave open are split between two
// entries, which then takes one bit a colour. 0 when more than 16 entries
// share the cell.
std::uint32_t PaletteSearch::StoreBlock(const std::uint8_t* answers, const std::uint8_t* candidates,
                                        std::int32_t count) {
    // Every answer is a candidate; the head lists those that occur, in
    // index order.
    std::uint8_t head[kBlockHead] = {};
    std::uint8_t codeOf[256];
    unsigned distinct = 0;
    for (std::int32_t c = 0; c < count; ++c) {
        const std::uint8_t candidate = candidates[c];
        unsigned occurs = 0;
        for (unsigned i = 0; i < kCellColours; ++i) {
            occurs |= answers[i] == candidate ? 1u : 0u;
        }
        if (occurs != 0) {
            if (distinct == kBlockHead) {
                return kUnresolved;
            }
            codeOf[candidate] = static_cast<std::uint8_t>(distinct);
            head[distinct++] = candidate;
        }
    }
    if (distinct == 1) {
        // The bounds could not rule the others out, but one entry wins
        // throughout the cell.
        return SingleState(answers[0]);
    }
    const unsigned bitsLog2 = distinct <= 2 ? 0 : distinct <= 4 ? 1 : 2;
    const unsigned bits = 1u << bitsLog2;
    const unsigned perByte = 8 / bits;
    std::uint8_t* block = blocks_ + blockBytesUsed_;
    std::memcpy(block, head, kBlockHead);
    std::uint8_t* codes = block + kBlockHead;
    const unsigned codeBytes = kCellColours >> (3 - bitsLog2);
#if defined(__SSE2__)
    if (bits == 1) {
        // One bit a colour, set where the second head entry answers: a byte
        // compare and a movemask give sixteen colours at a time, bit k of
        // the mask for colour k, as the codes are laid out.
        const __m128i second = _mm_set1_epi8(static_cast<char>(head[1]));
        for (unsigned i = 0; i < kCellColours; i += 16) {
            const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(answers + i));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, second)));
            codes[i / 8] = static_cast<std::uint8_t>(mask);
            codes[i / 8 + 1] = static_cast<std::uint8_t>(mask >> 8);
        }
    } else
#endif
    {
        // Each code byte is built in a register: or-ing into memory would
        // make every colour wait for the store of the one before.
        for (unsigned byte = 0; byte < codeBytes; ++byte) {
            const std::uint8_t* group = answers + byte * perByte;
            unsigned value = 0;
            for (unsigned k = 0; k < perByte; ++k) {
                value |= unsigned{codeOf[group[k]]} << (k * bits);
            }
            codes[byte] = static_cast<std::uint8_t>(value);
        }
    }
    const auto place = static_cast<std::uint32_t>(blockBytesUsed_ / kBlockAlign);
    blockBytesUsed_ += kBlockHead + codeBytes;
    return place << kPlaceShift | bitsLog2 << kBitsShift | ((1u << bits) - 1);
}

// The answers for the 512 colours of a cell. The key puts the distance above
// the index, so the smallest key is the nearest entry and, among equally near
// ones, the lowest index, whatever order the candidates come in.
void PaletteSearch::FillAnswers(unsigned cell, const std::uint8_t* candidates, std::int32_t count,
                              std::uint8_t* answers) const {
    const int lowRed = static_cast<int>(cell >> 10) * kCellSide;
    const int lowGreen = static_cast<int>((cell >> 5) & 31) * kCellSide;
    const int lowBlue = static_cast<int>(cell & 31) * kCellSide;
    // Signed, so that the compiler can compare eight keys at a time with
    // the vector instructions every x86-64 has.
    std::int32_t best[kCellColours];
    std::fill_n(best, kCellColours, std::numeric_limits<std::int32_t>::max());
    for (std::int32_t c = 0; c < count; ++c) {
        const PixelQuad& entry = palette_[candidates[c]];
        std::int32_t red[kCellSide];
        std::int32_t green[kCellSide];
        std::int32_t blue[kCellSide];
        for (int o = 0; o < kCellSide; ++o) {
            const int dRed = lowRed + o - entry.red;
            const int dGreen = lowGreen + o - entry.green;
            const int dBlue = lowBlue + o - entry.blue;
            red[o] = dRed * dRed;
            green[o] = dGreen * dGreen;
            blue[o] = dBlue * dBlue;
        }
        const std::int32_t index = candidates[c];
        for (int r = 0; r < kCellSide; ++r) {
            for (int g = 0; g < kCellSide; ++g) {
                const std::int32_t base = red[r] + green[g];
                std::int32_t* row = best + (r * kCellSide + g) * kCellSide;
                for (int b = 0; b < kCellSide; ++b) {
                    const std::int32_t key = (base + blue[b]) * 256 + index;
                    row[b] = key < row[b] ? key : row[b];
                }
            }
        }
    }
    for (unsigned i = 0; i < kCellColours; ++i) {
        answers[i] = static_cast<std::uint8_t>(best[i]);
    }
}

}  // namespace pictavo
