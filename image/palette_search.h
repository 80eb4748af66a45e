#pragma once
// The nearest palette entry for a stream of colours, with exactly the answer
// of BitmapImage::NearestPaletteIndex (the in-order scan that keeps the
// lowest index among the nearest entries) for every colour, at the cost of a
// table look-up for most of them.
//
// The colour cube is cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours, and a
// cell is resolved the first time a colour falls into it. An entry can be
// nearest to some colour of a cell only if its least distance to the cell is
// no more than the greatest distance from the cell to some entry; those
// entries are the cell's candidates. A cell with one candidate answers all
// its colours with it; a cell with more gets its 512 answers worked out among
// its candidates, ties going to the lower index as in the scan. An entry
// whose colour an earlier entry already has can never win and is left out.
//
// The tables belong to the object and are built during its life only, so a
// search keeps nothing from one conversion to the next. When memory for them
// is short the search falls back to the plain scan, with the same answers.

#include <cstddef>
#include <cstdint>

#include "image/pixel_quad.h"

namespace pictavo {

class PaletteSearch {
public:
    // count entries of palette (1 to 256) are copied; palette may change or
    // go afterwards.
    PaletteSearch(const PixelQuad* palette, std::int32_t count);
    ~PaletteSearch();
    PaletteSearch(const PaletteSearch&) = delete;
    PaletteSearch& operator=(const PaletteSearch&) = delete;

    std::uint8_t Nearest(const PixelQuad& color) {
        if (pair_) {
            // Two colours (a 1-bit palette): comparing the two distances
            // costs less than any table.
            const std::int32_t first = Distance(palette_[distinct_[0]], color);
            const std::int32_t second = Distance(palette_[distinct_[1]], color);
            return second < first ? distinct_[1] : distinct_[0];
        }
        if (cells_ == nullptr) {
            return Scan(color);
        }
        const unsigned cell = CellOf(color);
        const std::uint32_t state = cells_[cell];
        if (state == kUnresolved) {
            return Resolve(cell, color);
        }
        // One formula for every resolved cell, so that the branch predictor
        // has nothing to guess: the colour's code is taken from the block's
        // packed codes and looked up in the block's head. A cell with a single
        // answer has a code mask of 0 and its answer at the head.
        const std::uint8_t* block = blocks_ + (state >> kPlaceShift) * kBlockAlign;
        const unsigned bitsLog2 = (state >> kBitsShift) & 3;
        const unsigned perByteLog2 = 3 - bitsLog2;
        const unsigned offset = OffsetInCell(color);
        const unsigned packed = block[kBlockHead + (offset >> perByteLog2)];
        const unsigned code = (packed >> ((offset & ((1u << perByteLog2) - 1)) << bitsLog2)) & (state & kCodeMask);
        return block[code];
    }

    // Colours whose cells were resolved so far; for benchmarks and tests.
    std::int32_t ResolvedCells() const { return resolvedCells_; }

private:
    static constexpr unsigned kCellsPerAxis = 32;
    static constexpr unsigned kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
    static constexpr unsigned kParentsPerAxis = kCellsPerAxis / 2;
    static constexpr unsigned kParentCount = kParentsPerAxis * kParentsPerAxis * kParentsPerAxis;
    static constexpr unsigned kCellColours = 512;
    // A cell's state: the mask of its codes in bits 0 to 7 (0 when one
    // entry answers the whole cell), the log2 of the bits a code takes (1, 2
    // or 4 bits) in bits 8 and 9, and the place of its block in the block
    // store, in units of kBlockAlign, from bit 10. 0 means not resolved yet.
    static constexpr std::uint32_t kUnresolved = 0;
    static constexpr std::uint32_t kCodeMask = 0xFF;
    static constexpr unsigned kBitsShift = 8;
    static constexpr unsigned kPlaceShift = 10;
    // A block: the (at most 16) indices its codes stand for, then the codes.
    static constexpr std::size_t kBlockHead = 16;
    static constexpr std::size_t kBlockAlign = 16;
    static constexpr std::size_t kMostCodeBytes = kCellColours / 2;
    // The store starts with one head per index for the single-answer cells,
    // after a first head left unused so that no state is 0; a coded block
    // takes at most a head and 4-bit codes.
    static constexpr std::size_t kSingleHeads = 257 * kBlockHead;
    static constexpr std::size_t kBlockStore =
        kSingleHeads + std::size_t{kCellCount} * (kBlockHead + kMostCodeBytes) + kMostCodeBytes;

    static unsigned CellOf(const PixelQuad& c) {
        return (unsigned{c.red} >> 3) << 10 | (unsigned{c.green} >> 3) << 5 | (unsigned{c.blue} >> 3);
    }
    static unsigned OffsetInCell(const PixelQuad& c) {
        return (unsigned{c.red} & 7) << 6 | (unsigned{c.green} & 7) << 3 | (unsigned{c.blue} & 7);
    }

    static std::int32_t Distance(const PixelQuad& entry, const PixelQuad& color) {
        const std::int32_t dBlue = entry.blue - color.blue;
        const std::int32_t dGreen = entry.green - color.green;
        const std::int32_t dRed = entry.red - color.red;
        return dBlue * dBlue + dGreen * dGreen + dRed * dRed;
    }
    std::uint8_t Scan(const PixelQuad& color) const;
    // Places (in distinct_) among from[0 .. fromCount) that the bounds keep
    // for the box whose per-channel rows of near and far squares are given.
    static std::int32_t Candidates(const std::uint16_t* const near[3], const std::uint16_t* const far[3],
                                   const std::uint8_t* from, std::int32_t fromCount, std::uint8_t* kept);
    const std::uint8_t* ParentPlaces(unsigned cell, std::int32_t& count);
    std::uint8_t Resolve(unsigned cell, const PixelQuad& color);
    void FillAnswers(unsigned cell, const std::uint8_t* candidates, std::int32_t count, std::uint8_t* answers) const;
    std::uint32_t StoreBlock(const std::uint8_t* answers, const std::uint8_t* candidates, std::int32_t count);
    static std::uint32_t SingleState(std::uint8_t index) {
        return static_cast<std::uint32_t>((index + 1u) << kPlaceShift);
    }

    PixelQuad palette_[256];
    std::int32_t count_;
    // Entries whose colour no lower index has, in index order.
    std::uint8_t distinct_[256];
    std::int32_t distinctCount_ = 0;
    bool pair_ = false;
    // Per channel (red, green, blue) and cell coordinate, the least and the
    // greatest squared distance of each distinct entry to the cell's range;
    // the same for the 16 x 16 x 16 parent cells of 2 x 2 x 2 cells each.
    std::uint16_t* nearSquares_ = nullptr;
    std::uint16_t* farSquares_ = nullptr;
    std::uint16_t* parentNearSquares_ = nullptr;
    std::uint16_t* parentFarSquares_ = nullptr;
    // A parent's candidates (places in distinct_) are found once and then
    // serve as the entries its eight cells choose from.
    std::uint32_t* parentLists_ = nullptr;  // start + 1 in parentPlaces_, 0 not found yet
    std::uint16_t* parentCounts_ = nullptr;
    std::uint8_t* parentPlaces_ = nullptr;
    std::size_t parentPlacesUsed_ = 0;
    std::uint32_t* cells_ = nullptr;
    std::uint8_t* blocks_ = nullptr;
    std::size_t blockBytesUsed_ = 0;
    std::int32_t resolvedCells_ = 0;
    // Cells whose answers are split among more than 16 entries: they have
    // no block and are answered by the scan.
    std::uint8_t* scanCells_ = nullptr;
};

}  // namespace pictavo
