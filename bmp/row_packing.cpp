#include "bmp/row_packing.h"

#include "bmp/byte_order.h"
#include "bmp/rows_x86.h"
#include "image/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

// The bits of a byte in the opposite order: a row's leftmost pixel goes in
// bit 7, where the vector code below collects it in bit 0.
constexpr std::uint8_t Reversed(unsigned byte) {
    unsigned reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        reversed |= ((byte >> bit) & 1u) << (7 - bit);
    }
    return static_cast<std::uint8_t>(reversed);
}

struct ReversedBytes {
    std::uint8_t of[256];
    constexpr ReversedBytes() : of{} {
        for (unsigned i = 0; i < 256; ++i) {
            of[i] = Reversed(i);
        }
    }
};
constexpr ReversedBytes kReversed;

std::uint16_t WordOf(const PixelQuad& pixel) {
    return static_cast<std::uint16_t>(((pixel.red >> 3) << 11) | ((pixel.green >> 2) << 5) | (pixel.blue >> 3));
}

}  // namespace

void PackRow24(const PixelQuad* colors, std::int32_t width, std::uint8_t* row, std::size_t length) {
    std::int32_t x = HaveSsse3() ? PackRow24Ssse3(colors, width, row, length) : 0;
#if defined(__SSE2__)
    // Four pixels at a time: in each 64-bit lane two pixels' three bytes
    // closed up to six, then the two lanes stored eight bytes each, six
    // apart; the two bytes past the sixth of a store are the next pixel's,
    // written again after, or padding, cleared by the caller.
    const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i second = _mm_set1_epi64x(0x0000FFFFFF000000);
    for (; x + 4 <= width && 3 * static_cast<std::size_t>(x) + 14 <= length; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + x));
        const __m128i pairs =
            _mm_or_si128(_mm_and_si128(pixels, first), _mm_and_si128(_mm_srli_epi64(pixels, 8), second));
        std::uint8_t* out = row + 3 * x;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pairs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(pairs, 8));
    }
#else
    (void)length;
#endif
    for (; x < width; ++x) {
        std::uint8_t* out = row + 3 * x;
        out[0] = colors[x].blue;
        out[1] = colors[x].green;
        out[2] = colors[x].red;
    }
}

void PackRow16(const PixelQuad* colors, std::int32_t width, std::uint8_t* row) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    // Eight pixels at a time: each lane's bytes (blue lowest) shifted into
    // the word's fields, then the eight words packed into one store. The
    // words are sign-extended first, so that the signed packing keeps them.
    const auto wordsOf = [](__m128i v) {
        const __m128i words = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xF800)),
                                                        _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(0x07E0))),
                                           _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001F)));
        return _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i low = wordsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + x)));
        const __m128i high = wordsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + x + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), _mm_packs_epi32(low, high));
    }
#endif
    for (; x < width; ++x) {
        write_u16le(row + 2 * x, WordOf(colors[x]));
    }
}

void PackIndices1(const std::uint8_t* indices, std::int32_t width, std::uint8_t* row) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    // Sixteen indices at a time: each 0 or 1 moved up to its byte's top
    // bit, the sixteen top bits collected, each byte's bits reversed.
    for (; x + 16 <= width; x += 16) {
        const __m128i bits = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x)), 7);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(bits));
        row[x / 8] = kReversed.of[mask & 0xFF];
        row[x / 8 + 1] = kReversed.of[mask >> 8];
    }
#endif
    for (; x < width; x += 8) {
        unsigned byte = 0;
        for (std::int32_t j = 0; j < 8 && x + j < width; ++j) {
            byte |= unsigned{indices[x + j]} << (7 - j);
        }
        row[x / 8] = static_cast<std::uint8_t>(byte);
    }
}

void PackIndices4(const std::uint8_t* indices, std::int32_t width, std::uint8_t* row) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    // Thirty-two indices at a time: each 16-bit lane holds a pair, the left
    // index in its low byte, which moves up a nibble as the right one moves
    // down to meet it.
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const auto pairsOf = [&lowByte](__m128i v) {
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, lowByte), 4), _mm_srli_epi16(v, 8));
    };
    for (; x + 32 <= width; x += 32) {
        const __m128i first = pairsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x)));
        const __m128i second = pairsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x / 2), _mm_packus_epi16(first, second));
    }
#endif
    for (; x < width; x += 2) {
        const unsigned right = x + 1 < width ? indices[x + 1] : 0;
        row[x / 2] = static_cast<std::uint8_t>(unsigned{indices[x]} << 4 | right);
    }
}

}  // namespace pictavo
