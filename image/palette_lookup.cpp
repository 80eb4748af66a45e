#include "image/palette_lookup.h"

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/nearest_scan.h"
#include "image/standard_palette.h"

namespace pictavo {

namespace {

// The table's answer for a colour whose cell lists candidates: the nearest
// of them, the first on a tie, as they come in index order.
std::uint8_t NearestListed(const NearestTable& table, std::uint16_t word, const PixelQuad& color) {
    const std::uint8_t* list = table.lists + (word - kFirstList);
    const std::int32_t length = list[0];
    std::uint8_t best = list[1];
    std::int32_t bestDistance = ColourDistance(table.palette[best], color);
    for (std::int32_t i = 2; i <= length; ++i) {
        const std::int32_t distance = ColourDistance(table.palette[list[i]], color);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = list[i];
        }
    }
    return best;
}

// The cells of colors[0 .. count), count a multiple of 8. With SSE2, eight
// colours at a time from the pixels' bytes (blue lowest in a little-endian
// word): 7 added to each channel with saturation, the top five bits of
// red, green and blue shifted into place, the eight cells packed into
// 16-bit lanes.
void CellsOf(const PixelQuad* colors, std::int32_t count, std::uint16_t* cells) {
#if defined(__SSE2__)
    const __m128i moveUp = _mm_set1_epi32(kCellShift << 16 | kCellShift << 8 | kCellShift);
    const auto cellsOfFour = [&moveUp](const PixelQuad* four) {
        const __m128i v = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), moveUp);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 9), _mm_set1_epi32(0x7C00)),
                                         _mm_and_si128(_mm_srli_epi32(v, 6), _mm_set1_epi32(0x03E0))),
                            _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001F)));
    };
    for (std::int32_t i = 0; i < count; i += 8) {
        const __m128i eight = _mm_packs_epi32(cellsOfFour(colors + i), cellsOfFour(colors + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), eight);
    }
#else
    for (std::int32_t i = 0; i < count; ++i) {
        cells[i] = static_cast<std::uint16_t>(CellOf(colors[i]));
    }
#endif
}

// Most colours' cells hold their answer: those are stored in one pass with
// no branch a colour, noting the places of the others, which a second pass
// settles from their cells' lists.
void TableRun(const NearestTable& table, const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    constexpr std::int32_t kPiece = 64;
    std::uint16_t words[kPiece];
    std::uint8_t listed[kPiece];
    // Held here: the answers are bytes, which may alias anything, so the
    // table's field would be read again after every store.
    const std::uint16_t* const cells = table.cells;
    for (std::int32_t start = 0; start < count; start += kPiece) {
        const std::int32_t length = count - start < kPiece ? count - start : kPiece;
        const PixelQuad* piece = colors + start;
        std::uint8_t* answers = indices + start;
        const std::int32_t grouped = length / 8 * 8;
        CellsOf(piece, grouped, words);
        for (std::int32_t i = grouped; i < length; ++i) {
            words[i] = static_cast<std::uint16_t>(CellOf(piece[i]));
        }
        std::int32_t listedCount = 0;
        for (std::int32_t i = 0; i < length; ++i) {
            const std::uint16_t word = cells[words[i]];
            words[i] = word;
            answers[i] = static_cast<std::uint8_t>(word);
            listed[listedCount] = static_cast<std::uint8_t>(i);
            listedCount += word >= kFirstList ? 1 : 0;
        }
        for (std::int32_t k = 0; k < listedCount; ++k) {
            const std::int32_t i = listed[k];
            answers[i] = NearestListed(table, words[i], piece[i]);
        }
    }
}

// White (255, 255, 255) is nearer than black when 3 x 255^2 - 510 s < 0
// for the channel sum s, that is when s > 382.5; at equal distance black,
// index 0, stays.
void BlackWhiteRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    for (std::int32_t i = 0; i < count; ++i) {
        const unsigned sum = unsigned{colors[i].red} + colors[i].green + colors[i].blue;
        indices[i] = sum > 382 ? 1 : 0;
    }
}

}  // namespace

// Direct-mapped: a colour's slot comes from a multiplicative hash of its
// 24 bits, and a later colour in the same slot takes it over.
struct PaletteLookup::Memo {
    static constexpr unsigned kSlotBits = 10;
    static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};  // no colour's key
    std::uint32_t keys[1u << kSlotBits];
    std::uint8_t answers[1u << kSlotBits];

    static std::uint32_t KeyOf(const PixelQuad& c) {
        return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
    }
    static unsigned SlotOf(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }
};

PaletteLookup::PaletteLookup(const PixelQuad* palette, std::int32_t count) : palette_(palette), count_(count) {
    if (palette == nullptr || count < 1) {
        return;  // nothing will be asked
    }
    if (IsStandardPalette(palette, count)) {
        blackWhite_ = count == 2;
        table_ = count == 16 ? &kNearestTable16 : count == 256 ? &kNearestTable256 : nullptr;
        return;
    }
    memo_.reset(new (std::nothrow) Memo);
    if (memo_) {
        for (std::uint32_t& key : memo_->keys) {
            key = Memo::kEmpty;
        }
    }
}

PaletteLookup::~PaletteLookup() = default;

void PaletteLookup::Run(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    if (table_ != nullptr) {
        TableRun(*table_, colors, count, indices);
    } else if (blackWhite_) {
        BlackWhiteRun(colors, count, indices);
    } else {
        ScanRun(colors, count, indices);
    }
}

void PaletteLookup::ScanRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (!memo_) {
            indices[i] = NearestByScan(palette_, count_, colors[i]);
            continue;
        }
        const std::uint32_t key = Memo::KeyOf(colors[i]);
        const unsigned slot = Memo::SlotOf(key);
        if (memo_->keys[slot] != key) {
            memo_->keys[slot] = key;
            memo_->answers[slot] = NearestByScan(palette_, count_, colors[i]);
        }
        indices[i] = memo_->answers[slot];
    }
}

}  // namespace pictavo
