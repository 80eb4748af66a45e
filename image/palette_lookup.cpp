#include "image/palette_lookup.h"


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/nearest_scan.h"
#include "image/settle_listed.h"
#include "image/standard_palette.h"

namespace pictavo {

namespace {

#if defined(__SSE2__)
// A block's cells are kept for settling its listed colours, and its
// listed answers are marked one bit a colour in a 64-bit word.
constexpr std::int32_t kBlock = 64;

// Every colour gets its cell's byte first, eight at a time with no branch
// a colour; the few that got the listed byte are then settled from their
// cells' lists, a block of 64 colours at a time: walking one mask a block
// rather than four costs the branch predictor a miss a block rather than
// one for each sixteen colours.
void TableRun(const NearestTable& table, const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    // Held here: the answers are bytes, which may alias anything, so the
    // table's fields would be read again after every store.
    const std::uint8_t* const answers = table.answers;
    const std::uint8_t listed = table.listed;
    const __m128i listedBytes = _mm_set1_epi8(static_cast<char>(listed));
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
    alignas(16) std::uint16_t cells[kBlock];
    for (std::int32_t start = 0; start < count; start += kBlock) {
        const std::int32_t length = count - start < kBlock ? count - start : kBlock;
        const PixelQuad* const block = colors + start;
        std::uint8_t* const out = indices + start;
        std::int32_t i = 0;
        for (; i + 8 <= length; i += 8) {
            _mm_store_si128(reinterpret_cast<__m128i*>(cells + i),
                            _mm_packs_epi32(cellsOfFour(block + i), cellsOfFour(block + i + 4)));
            // All eight read before the first store: to the compiler a byte
            // store may change anything.
            const unsigned c0 = cells[i + 0], c1 = cells[i + 1], c2 = cells[i + 2], c3 = cells[i + 3];
            const unsigned c4 = cells[i + 4], c5 = cells[i + 5], c6 = cells[i + 6], c7 = cells[i + 7];
            out[i + 0] = answers[c0];
            out[i + 1] = answers[c1];
            out[i + 2] = answers[c2];
            out[i + 3] = answers[c3];
            out[i + 4] = answers[c4];
            out[i + 5] = answers[c5];
            out[i + 6] = answers[c6];
            out[i + 7] = answers[c7];
        }
        for (; i < length; ++i) {
            cells[i] = static_cast<std::uint16_t>(CellOf(block[i]));
            out[i] = answers[cells[i]];
        }

        std::uint64_t marked = 0;
        i = 0;
        for (; i + 16 <= length; i += 16) {
            const auto sixteen = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)), listedBytes)));
            marked |= std::uint64_t{sixteen} << i;
        }
        for (; i < length; ++i) {
            marked |= std::uint64_t{out[i] == listed} << i;
        }
        for (; marked != 0; marked &= marked - 1) {
            const int at = __builtin_ctzll(marked);
            out[at] = NearestListedSse2(table, cells[at], block[at]);
        }
    }
}
#else
// Every colour gets its cell's byte first; the few that got the listed
// byte are then settled from their cells' lists.
void TableRun(const NearestTable& table, const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    const std::uint8_t* const answers = table.answers;
    const std::uint8_t listed = table.listed;
    for (std::int32_t i = 0; i < count; ++i) {
        indices[i] = answers[CellOf(colors[i])];
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (indices[i] == listed) {
            indices[i] = NearestListedScalar(table, CellOf(colors[i]), colors[i]);
        }
    }
}
#endif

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

PaletteLookup::PaletteLookup(const PixelQuad* palette, std::int32_t count) : palette_(palette), count_(count) {
    if (palette == nullptr || count < 1) {
        return;  // nothing will be asked
    }
    if (IsStandardPalette(palette, count)) {
        blackWhite_ = count == 2;
        table_ = count == 16 ? &kNearestTable16 : count == 256 ? &kNearestTable256 : nullptr;
    }
}

void PaletteLookup::Run(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices) {
    if (table_ != nullptr) {
        TableRun(*table_, colors, count, indices);
    } else if (blackWhite_) {
        BlackWhiteRun(colors, count, indices);
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            indices[i] = NearestByScan(palette_, count_, colors[i]);
        }
    }
}

}  // namespace pictavo
