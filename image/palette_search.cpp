#include "image/palette_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/large_block.h"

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

    const std::size_t tableLength = std::size_t{3} * kCellsPerAxis * static_cast<std::size_t>(distinctCount_);
    nearSquares_ = static_cast<std::uint16_t*>(std::malloc(tableLength * sizeof(std::uint16_t)));
    farSquares_ = static_cast<std::uint16_t*>(std::malloc(tableLength * sizeof(std::uint16_t)));
    cells_ = static_cast<std::uint32_t*>(std::calloc(kCellCount, sizeof(std::uint32_t)));
    scanCells_ = static_cast<std::uint8_t*>(std::calloc(kCellCount, 1));
    blocks_ = static_cast<std::uint8_t*>(AllocateLargeBlock(kBlockStore));
    if (nearSquares_ == nullptr || farSquares_ == nullptr || cells_ == nullptr || scanCells_ == nullptr ||
        blocks_ == nullptr) {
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
        for (unsigned k = 0; k < kCellsPerAxis; ++k) {
            const int low = static_cast<int>(k) * kCellSide;
            const int high = low + kCellSide - 1;
            const std::size_t row = (static_cast<unsigned>(channel) * kCellsPerAxis + k) * static_cast<unsigned>(distinctCount_);
            std::uint16_t* nearRow = nearSquares_ + row;
            std::uint16_t* farRow = farSquares_ + row;
            for (std::int32_t u = 0; u < distinctCount_; ++u) {
                const int value = Channel(palette_[distinct_[u]], channel);
                const int nearGap = value < low ? low - value : value > high ? value - high : 0;
                const int farGap = std::max(std::abs(value - low), std::abs(value - high));
                nearRow[u] = static_cast<std::uint16_t>(nearGap * nearGap);
                farRow[u] = static_cast<std::uint16_t>(farGap * farGap);
            }
        }
    }
}

PaletteSearch::~PaletteSearch() {
    ReleaseLargeBlock(blocks_);
    std::free(scanCells_);
    std::free(cells_);
    std::free(nearSquares_);
    std::free(farSquares_);
}

// The in-order scan itself: strictly nearer replaces, so the lowest index
// among equally near entries stays.
std::uint8_t PaletteSearch::Scan(const PixelQuad& color) const {
    std::int32_t bestDistance = 999999;
    std::uint8_t result = 0;
    for (std::int32_t i = 0; i < count_; ++i) {
        const std::int32_t dBlue = palette_[i].blue - color.blue;
        const std::int32_t dGreen = palette_[i].green - color.green;
        const std::int32_t dRed = palette_[i].red - color.red;
        const std::int32_t distance = dBlue * dBlue + dGreen * dGreen + dRed * dRed;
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

std::uint8_t PaletteSearch::Resolve(unsigned cell, const PixelQuad& color) {
    if (scanCells_[cell] != 0) {
        return Scan(color);
    }
    const unsigned n = static_cast<unsigned>(distinctCount_);
    const std::uint16_t* nearRed = nearSquares_ + (0 * kCellsPerAxis + (cell >> 10)) * n;
    const std::uint16_t* nearGreen = nearSquares_ + (1 * kCellsPerAxis + ((cell >> 5) & 31)) * n;
    const std::uint16_t* nearBlue = nearSquares_ + (2 * kCellsPerAxis + (cell & 31)) * n;
    const std::uint16_t* farRed = farSquares_ + (0 * kCellsPerAxis + (cell >> 10)) * n;
    const std::uint16_t* farGreen = farSquares_ + (1 * kCellsPerAxis + ((cell >> 5) & 31)) * n;
    const std::uint16_t* farBlue = farSquares_ + (2 * kCellsPerAxis + (cell & 31)) * n;

    // Every colour of the cell lies within this distance of some entry, so
    // an entry that stays farther than it from the whole cell never wins.
    std::uint32_t bound = ~std::uint32_t{0};
    for (unsigned u = 0; u < n; ++u) {
        const std::uint32_t far = std::uint32_t{farRed[u]} + farGreen[u] + farBlue[u];
        bound = std::min(bound, far);
    }
    std::uint8_t candidates[256];
    std::int32_t candidateCount = 0;
    for (unsigned u = 0; u < n; ++u) {
        const std::uint32_t near = std::uint32_t{nearRed[u]} + nearGreen[u] + nearBlue[u];
        if (near <= bound) {
            candidates[candidateCount++] = distinct_[u];
        }
    }

    ++resolvedCells_;
    if (candidateCount == 1) {
        cells_[cell] = SingleState(candidates[0]);
        return candidates[0];
    }
    std::uint8_t answers[kCellColours];
    FillAnswers(cell, candidates, candidateCount, answers);
    cells_[cell] = StoreBlock(answers);
    if (cells_[cell] == kUnresolved) {
        scanCells_[cell] = 1;
    }
    return answers[OffsetInCell(color)];
}

// Stores a cell's answers in as few bits a colour as its distinct answers
// need; most cells that the bounds leave open are split between two
// entries, which then takes one bit a colour. 0 when more than 16 entries
// share the cell.
std::uint32_t PaletteSearch::StoreBlock(const std::uint8_t* answers) {
    std::uint8_t head[kBlockHead] = {};
    std::uint8_t codeOf[256];
    bool seen[256] = {};
    unsigned distinct = 0;
    for (unsigned i = 0; i < kCellColours; ++i) {
        const std::uint8_t answer = answers[i];
        if (!seen[answer]) {
            if (distinct == kBlockHead) {
                return kUnresolved;
            }
            seen[answer] = true;
            codeOf[answer] = static_cast<std::uint8_t>(distinct);
            head[distinct++] = answer;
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
    // Each code byte is built in a register: or-ing into memory would make
    // every colour wait for the store of the one before.
    const unsigned codeBytes = kCellColours >> (3 - bitsLog2);
    for (unsigned byte = 0; byte < codeBytes; ++byte) {
        const std::uint8_t* group = answers + byte * perByte;
        unsigned value = 0;
        for (unsigned k = 0; k < perByte; ++k) {
            value |= unsigned{codeOf[group[k]]} << (k * bits);
        }
        codes[byte] = static_cast<std::uint8_t>(value);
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
    std::uint32_t best[kCellColours];
    std::fill_n(best, kCellColours, ~std::uint32_t{0});
    for (std::int32_t c = 0; c < count; ++c) {
        const PixelQuad& entry = palette_[candidates[c]];
        std::uint32_t red[kCellSide];
        std::uint32_t green[kCellSide];
        std::uint32_t blue[kCellSide];
        for (int o = 0; o < kCellSide; ++o) {
            const int dRed = lowRed + o - entry.red;
            const int dGreen = lowGreen + o - entry.green;
            const int dBlue = lowBlue + o - entry.blue;
            red[o] = static_cast<std::uint32_t>(dRed * dRed);
            green[o] = static_cast<std::uint32_t>(dGreen * dGreen);
            blue[o] = static_cast<std::uint32_t>(dBlue * dBlue);
        }
        const std::uint32_t index = candidates[c];
        for (int r = 0; r < kCellSide; ++r) {
            for (int g = 0; g < kCellSide; ++g) {
                const std::uint32_t base = red[r] + green[g];
                std::uint32_t* row = best + (r * kCellSide + g) * kCellSide;
                for (int b = 0; b < kCellSide; ++b) {
                    row[b] = std::min(row[b], ((base + blue[b]) << 8) | index);
                }
            }
        }
    }
    for (unsigned i = 0; i < kCellColours; ++i) {
        answers[i] = static_cast<std::uint8_t>(best[i]);
    }
}

}  // namespace pictavo
