#pragma once
// The nearest palette entry for a stream of colours, with exactly the answer
// of BitmapImage::NearestPaletteIndex (the in-order scan that keeps the
// lowest index among the nearest entries) for every colour, at the cost of a
// table look-up for most of them.
//
// The colour cube is cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours, and a
// cell is settled the first time a colour falls into it. An entry can be
// nearest to some colour of a cell only if its least distance to the cell is
// no more than the greatest distance from the cell to some entry; those
// entries are the cell's candidates. A cell with one candidate answers all
// its colours with it. A cell with more first answers each colour by
// comparing its few candidates; once it has been asked often enough to pay
// for it, its 512 answers are worked out at once and kept, one byte each, so
// that a picture with many colours a cell costs a look-up a pixel while a
// small picture, with a handful of pixels in each of thousands of cells,
// never pays for tables it would hardly use. The answers are kept by corners
// of 4 x 4 x 4 colours, and the many corners that one entry wins throughout
// share that entry's block: what a photo looks up then mostly stays in the
// cache. Ties go to the lower index in every case, and an entry whose
// colour an earlier entry already has can never win and is left out.
//
// In front of all this, one byte a cell (CellAnswers) answers the colours
// of every cell that has a single answer, with no branch a colour: each
// cell found to have one as it is settled or tabulated, or, for a palette
// laid out as the standard 8-bit one, the cells where rounding answers,
// worked out at the start (GridShortcut). Only the other colours go to the
// tables.
//
// The tables belong to the object and are built during its life only, so a
// search keeps nothing from one conversion to the next. When memory for them
// is short the search falls back to the plain scan, with the same answers.

#include <cstddef>
#include <cstdint>

#include "image/cell_answers.h"
#include "image/pixel_quad.h"

namespace pictavo {

class PaletteSearch {
public:
    // Times a cell is asked before its answers are tabulated, by default.
    static constexpr std::uint32_t kDefaultTabulateAfter = 24;
    // A tabulateAfter this large keeps every cell on its candidates.
    static constexpr std::uint32_t kNeverTabulate = ~std::uint32_t{0};
    // A tabulateAfter of 0 builds nothing and scans the palette for every
    // colour.
    static constexpr std::uint32_t kScanOnly = 0;
    // For a stream of colourCount colours: a handful are scanned, for less
    // than building any table costs; so many that cells will mostly be asked
    // hundreds of times tabulate each at once; between the two, a cell is
    // tabulated after kDefaultTabulateAfter questions.
    static std::uint32_t TabulateAfterFor(std::int64_t colourCount) {
        return colourCount < kFewColours                         ? kScanOnly
               : colourCount >= std::int64_t{64} * kCellCount ? 1
                                                               : kDefaultTabulateAfter;
    }

    // count entries of palette (1 to 256) are copied; palette may change or
    // go afterwards. tabulateAfter only moves work between the two ways of
    // answering; the answers are the same whatever it is.
    PaletteSearch(const PixelQuad* palette, std::int32_t count,
                  std::uint32_t tabulateAfter = kDefaultTabulateAfter);
    ~PaletteSearch();
    PaletteSearch(const PaletteSearch&) = delete;
    PaletteSearch& operator=(const PaletteSearch&) = delete;

    std::uint8_t Nearest(const PixelQuad& color) {
        if (pair_) {
            return NearerOfPair(color);
        }
        if (cells_.Ready()) {
            const std::uint8_t answer = cells_.Answer(color);
            if (answer != CellAnswers::kNone) {
                return answer;
            }
        }
        return TableNearest(color);
    }

    // Nearest for count colours in a row, answers in indices[0 .. count).
    void NearestRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices);

    // Cells settled so far, and those of them that were tabulated; for
    // benchmarks and tests.
    std::int32_t SettledCells() const { return settledCells_; }
    std::int32_t TabulatedCells() const { return tabulatedCells_; }

private:
    static constexpr std::int64_t kFewColours = 1024;
    static constexpr unsigned kCellsPerAxis = 32;
    static constexpr unsigned kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
    static constexpr unsigned kParentsPerAxis = kCellsPerAxis / 2;
    static constexpr unsigned kParentCount = kParentsPerAxis * kParentsPerAxis * kParentsPerAxis;
    static constexpr unsigned kCellColours = 512;
    // A cell's answers are kept in its eight corners of 4 x 4 x 4 colours,
    // 64 bytes each: one cache line.
    static constexpr unsigned kCornersPerCell = 8;
    static constexpr unsigned kCornerCount = kCellCount * kCornersPerCell;
    static constexpr unsigned kCornerColours = kCellColours / kCornersPerCell;
    // A corner's state. 0: its cell is not settled yet. Bit 31 set: the
    // cell's candidates are listed at the place in the low bits. Otherwise:
    // the byte offset of the corner's 64 answers in the answer store. The
    // store starts with one block per index for the corners a single entry
    // answers, after a first block left unused so that no offset is 0; the
    // blocks of the other tabulated corners follow those.
    static constexpr std::uint32_t kUnsettled = 0;
    static constexpr std::uint32_t kListed = std::uint32_t{1} << 31;
    static constexpr std::size_t kAnswerStore = std::size_t{1 + 256 + kCornerCount} * kCornerColours;

    static bool IsTabulated(std::uint32_t state) { return state - 1 < kListed - 1; }
    // A colour's key: its cell (red, green and blue fifths of the 15 bits),
    // then its corner in the cell (red, green, blue halves), then its place
    // in the corner (red, green and blue quarters). Each channel adds its
    // own bits from a small table.
    static constexpr unsigned kOffsetBits = 9;
    static constexpr unsigned kCornerBits = 6;
    static constexpr std::uint32_t kCornerMask = (1u << kCornerBits) - 1;
    std::uint32_t KeyOf(const PixelQuad& c) const { return redKeys_[c.red] + greenKeys_[c.green] + blueKeys_[c.blue]; }
    static unsigned CellRed(unsigned cell) { return cell >> 10; }
    static unsigned CellGreen(unsigned cell) { return (cell >> 5) & 31; }
    static unsigned CellBlue(unsigned cell) { return cell & 31; }
    // The offset of the colour (low + red, low + green, low + blue) of a cell.
    static unsigned OffsetOf(unsigned red, unsigned green, unsigned blue);
    static std::int32_t Distance(const PixelQuad& entry, const PixelQuad& color) {
        const std::int32_t dBlue = entry.blue - color.blue;
        const std::int32_t dGreen = entry.green - color.green;
        const std::int32_t dRed = entry.red - color.red;
        return dBlue * dBlue + dGreen * dGreen + dRed * dRed;
    }
    // Two colours (a 1-bit palette): comparing the two distances costs less
    // than any table.
    std::uint8_t NearerOfPair(const PixelQuad& color) const {
        const std::int32_t first = Distance(palette_[distinct_[0]], color);
        const std::int32_t second = Distance(palette_[distinct_[1]], color);
        return second < first ? distinct_[1] : distinct_[0];
    }
    void CornersAndPlaces(const PixelQuad* colors, std::int32_t count, std::uint32_t* corners,
                          std::uint32_t* places) const;
    void NearerOfPairRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) const;
    // NearestRun from the cells' answers, and the tables for the rest.
    void CellRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices);
    // NearestRun from the tables alone.
    void TableRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices);
    // Nearest from the tables alone, for a palette of more than two colours.
    std::uint8_t TableNearest(const PixelQuad& color) {
        if (corners_ == nullptr) {
            return Scan(color);
        }
        const std::uint32_t key = KeyOf(color);
        const std::uint32_t state = corners_[key >> kCornerBits];
        return IsTabulated(state) ? answers_[state + (key & kCornerMask)] : Settle(key, color);
    }
    std::uint8_t Scan(const PixelQuad& color) const;
    // The nearest of count entries of palette_, whatever their order.
    std::uint8_t NearestAmong(const std::uint8_t* entries, std::int32_t count, const PixelQuad& color) const;
    // Places (in distinct_) among from[0 .. fromCount) that the bounds keep
    // for the box whose per-channel rows of near and far squares are given.
    static std::int32_t Candidates(const std::uint16_t* const near[3], const std::uint16_t* const far[3],
                                   const std::uint8_t* from, std::int32_t fromCount, std::uint8_t* kept);
    const std::uint8_t* ParentPlaces(unsigned cell, std::int32_t& count);
    // The answer for a colour whose cell has no table yet, settling the
    // cell or moving it on as it is asked.
    std::uint8_t Settle(std::uint32_t key, const PixelQuad& color);
    std::uint32_t SingleState(std::uint8_t index);
    void SetCellState(unsigned cell, std::uint32_t state);
    void Tabulate(unsigned cell, const std::uint8_t* candidates, std::int32_t count);
    std::int32_t CornerCandidates(const int low[3], const std::uint8_t* entries, std::int32_t count,
                                  std::uint8_t* kept) const;
    void FillCorner(const int low[3], const std::uint8_t* candidates, std::int32_t count,
                    std::uint8_t* answers) const;

    std::uint32_t redKeys_[256];
    std::uint32_t greenKeys_[256];
    std::uint32_t blueKeys_[256];
    PixelQuad palette_[256];
    std::int32_t count_;
    std::uint32_t tabulateAfter_;
    // Entries whose colour no lower index has, in index order.
    std::uint8_t distinct_[256];
    std::int32_t distinctCount_ = 0;
    bool pair_ = false;
    // Most colours' answers, one byte a cell: the roundings of a palette
    // laid out as the standard 8-bit one (gridCells_), or else each cell
    // found to have a single answer as it is settled or tabulated. Those
    // are this search's own cells, numbered as CellAnswers numbers them.
    static_assert(kCellsPerAxis == CellAnswers::kCellsPerAxis, "the search's cells are the cell answers' cells");
    CellAnswers cells_;
    bool gridCells_ = false;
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
    std::uint32_t* corners_ = nullptr;
    // How often each listed cell was asked, up to 65535.
    std::uint16_t* asked_ = nullptr;
    // Candidate lists of listed cells: a count, then the palette indices.
    std::uint8_t* lists_ = nullptr;
    std::size_t listBytesUsed_ = 0;
    std::uint8_t* answers_ = nullptr;
    std::size_t answerBytesUsed_ = 0;
    bool singleFilled_[256] = {};
    std::int32_t settledCells_ = 0;
    std::int32_t tabulatedCells_ = 0;
};

}  // namespace pictavo
