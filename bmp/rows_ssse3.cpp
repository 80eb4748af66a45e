#include "bmp/rows_x86.h"

#include <cstring>

#include "image/cpu_features.h"

#if defined(PICTAVO_X86_SSSE3)
#include <tmmintrin.h>
#endif

namespace pictavo {

#if defined(PICTAVO_X86_SSSE3)

#define PICTAVO_SSSE3 __attribute__((target("ssse3")))

namespace {

// Bytes 0-11 of a register (four 24-bit pixels) spread to four 32-bit
// lanes, blue lowest; the fourth byte of each, alpha, is 0.
PICTAVO_SSSE3 inline __m128i Spread(__m128i bytes) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm_shuffle_epi8(bytes, spread);
}

// Sixteen 24-bit pixels (48 bytes from in) as four registers of four
// PixelQuads.
PICTAVO_SSSE3 inline void LoadSixteen(const std::uint8_t* in, __m128i (&quads)[4]) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    quads[0] = Spread(a);
    quads[1] = Spread(_mm_alignr_epi8(b, a, 12));
    quads[2] = Spread(_mm_alignr_epi8(c, b, 8));
    quads[3] = Spread(_mm_srli_si128(c, 4));
}

// All ones in the lane of each of four PixelQuads nearer to white than to
// black: red + green + blue over 382, summed as blue + green and red in
// 16-bit lanes, then in 32-bit ones.
PICTAVO_SSSE3 inline __m128i White(__m128i quads) {
    const __m128i sums = _mm_madd_epi16(_mm_maddubs_epi16(quads, _mm_set1_epi32(0x00010101)), _mm_set1_epi16(1));
    return _mm_cmpgt_epi32(sums, _mm_set1_epi32(382));
}

}  // namespace

PICTAVO_SSSE3 std::int32_t UnpackRow24Ssse3(const std::uint8_t* row, std::size_t length, PixelQuad* colors,
                                            std::int32_t width) {
    std::int32_t x = 0;
    for (; x + 16 <= width && 3 * static_cast<std::size_t>(x) + 48 <= length; x += 16) {
        __m128i quads[4];
        LoadSixteen(row + 3 * x, quads);
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + x + 4 * k), quads[k]);
        }
    }
    for (; x + 4 <= width && 3 * static_cast<std::size_t>(x) + 16 <= length; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + x),
                         Spread(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x))));
    }
    return x;
}

PICTAVO_SSSE3 std::int32_t PackRow24Ssse3(const PixelQuad* colors, std::int32_t width, std::uint8_t* row,
                                          std::size_t length) {
    // Each register of four quads closed up to its low twelve bytes, then
    // four of them laid end to end in three stores.
    const __m128i close = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 16 <= width && 3 * static_cast<std::size_t>(x) + 48 <= length; x += 16) {
        __m128i c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + x + 4 * k)), close);
        }
        std::uint8_t* out = row + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(c[0], _mm_slli_si128(c[1], 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_or_si128(_mm_srli_si128(c[1], 4), _mm_slli_si128(c[2], 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                         _mm_or_si128(_mm_srli_si128(c[2], 8), _mm_slli_si128(c[3], 4)));
    }
    return x;
}

PICTAVO_SSSE3 std::int32_t PackBlackWhite24Ssse3(const std::uint8_t* in, std::size_t length, std::int32_t width,
                                                 std::uint8_t* row) {
    // Each group of eight answers reversed, so that the leftmost pixel's
    // lands in bit 7 of its byte, as the row holds it.
    const __m128i leftmostHigh = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::int32_t x = 0;
    for (; x + 16 <= width && 3 * static_cast<std::size_t>(x) + 48 <= length; x += 16) {
        __m128i quads[4];
        LoadSixteen(in + 3 * x, quads);
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(White(quads[0]), White(quads[1])),
                                              _mm_packs_epi32(White(quads[2]), White(quads[3])));
        const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_shuffle_epi8(bytes, leftmostHigh)));
        std::memcpy(row + x / 8, &bits, sizeof bits);  // little-endian: the first eight pixels first
    }
    return x;
}

#else

std::int32_t UnpackRow24Ssse3(const std::uint8_t*, std::size_t, PixelQuad*, std::int32_t) {
    return 0;
}
std::int32_t PackRow24Ssse3(const PixelQuad*, std::int32_t, std::uint8_t*, std::size_t) {
    return 0;
}
std::int32_t PackBlackWhite24Ssse3(const std::uint8_t*, std::size_t, std::int32_t, std::uint8_t*) {
    return 0;
}

#endif

}  // namespace pictavo
