#include "image/palette_lookup.h"

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/nearest_scan.h"
#include "image/settle_listed.h"
#include "image/standard_palette.h"

namespace pictavo {

namespace {

// The listed colours are settled four candidates at once where SSE2 is
// there (settle_listed.h).
inline std::uint8_t NearestListed(const NearestTable& table, unsigned cell, const PixelQuad& color) {
#if defined(__SSE2__)
    return NearestListedSse2(table, cell, color);
#else
    return NearestListedScalar(table, cell, color);
#endif
}

// Every colour gets its cell's byte first, in one pass with no branch a
// colour; the few that got the listed byte are then settled from their
// cells' lists.
void TableRun(const NearestTable& table, const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    // Held here: the answers are bytes, which may alias anything, so the
    // table's fields would be read again after every store.
    const std::uint8_t* const answers = table.answers;
    const std::uint8_t listed = table.listed;
    std::int32_t i = 0;
#if defined(__SSE2__)
    // Eight colours' cells at a time from the pixels' bytes (blue lowest in
    // a little-endian word): 7 added to each channel with saturation, the
    // top five bits of red, green and blue shifted into place, the eight
    // cells packed into 16-bit lanes.
    const __m128i moveUp = _mm_set1_epi32(kCellShift << 16 | kCellShift << 8 | kCellShift);
    const auto cellsOfFour = [&moveUp](const PixelQuad* four) {
        const __m128i v = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), moveUp);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 9), _mm_set1_epi32(0x7C00)),
                                         _mm_and_si128(_mm_srli_epi32(v, 6), _mm_set1_epi32(0x03E0))),
                            _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001F)));
    };
    alignas(16) std::uint16_t cells[8];
    for (; i + 8 <= count; i += 8) {
        _mm_store_si128(reinterpret_cast<__m128i*>(cells),
                        _mm_packs_epi32(cellsOfFour(colors + i), cellsOfFour(colors + i + 4)));
        // All eight read before the first store, which could alias them.
        const unsigned c0 = cells[0], c1 = cells[1], c2 = cells[2], c3 = cells[3];
        const unsigned c4 = cells[4], c5 = cells[5], c6 = cells[6], c7 = cells[7];
        indices[i + 0] = answers[c0];
        indices[i + 1] = answers[c1];
        indices[i + 2] = answers[c2];
        indices[i + 3] = answers[c3];
        indices[i + 4] = answers[c4];
        indices[i + 5] = answers[c5];
        indices[i + 6] = answers[c6];
        indices[i + 7] = answers[c7];
    }
#endif
    for (; i < count; ++i) {
        indices[i] = answers[CellOf(colors[i])];
    }

    i = 0;
#if defined(__SSE2__)
    const __m128i listedBytes = _mm_set1_epi8(static_cast<char>(listed));
    for (; i + 16 <= count; i += 16) {
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), listedBytes)));
        while (mask != 0) {
            const std::int32_t at = i + __builtin_ctz(mask);
            indices[at] = NearestListed(table, CellOf(colors[at]), colors[at]);
            mask &= mask - 1;
        }
    }
#endif
    for (; i < count; ++i) {
        if (indices[i] == listed) {
            indices[i] = NearestListed(table, CellOf(colors[i]), colors[i]);
        }
    }
}

// White (255, 255, 255) is nearer than black when 3 x 255^2 - 510 s < 0
// for the channel sum s, that is when s > 382.5; at equal distance black,
// index 0, stays.
void BlackWhiteRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    std::int32_t i = 0;
#if defined(__SSE2__)
    // Sixteen colours at a time: each pixel's three channel bytes summed in
    // its 32-bit lane (blue lowest), compared, and the sixteen answers
    // narrowed to bytes.
    const __m128i channel = _mm_set1_epi32(0xFF);
    const __m128i half = _mm_set1_epi32(382);
    const auto whiteOfFour = [&](const PixelQuad* four) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
        const __m128i sum =
            _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, channel), _mm_and_si128(_mm_srli_epi32(v, 8), channel)),
                          _mm_and_si128(_mm_srli_epi32(v, 16), channel));
        return _mm_cmpgt_epi32(sum, half);
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i white =
            _mm_packs_epi16(_mm_packs_epi32(whiteOfFour(colors + i), whiteOfFour(colors + i + 4)),
                            _mm_packs_epi32(whiteOfFour(colors + i + 8), whiteOfFour(colors + i + 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + i), _mm_and_si128(white, _mm_set1_epi8(1)));
    }
#endif
    for (; i < count; ++i) {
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
