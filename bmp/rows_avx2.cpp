#include "bmp/rows_x86.h"

#include <cstring>

#include "image/cpu_features.h"

#if defined(PICTAVO_X86_AVX2)
#include <immintrin.h>
#endif

namespace pictavo {

#if defined(PICTAVO_X86_AVX2)

#define PICTAVO_AVX2 __attribute__((target("avx2")))

namespace {

// Eight 24-bit pixels (24 bytes from in, 28 read) as eight PixelQuads,
// alpha 0: each half of the register takes twelve bytes and spreads them
// to four 32-bit lanes, blue lowest.
PICTAVO_AVX2 inline __m256i LoadEight(const std::uint8_t* in) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
}

// All ones in the lane of each of eight 24-bit pixels nearer to white than
// to black: red + green + blue over 382, summed as blue + green and red in
// 16-bit lanes, then in 32-bit ones.
PICTAVO_AVX2 inline __m256i WhiteOfEight(const std::uint8_t* pixels) {
    const __m256i sums =
        _mm256_madd_epi16(_mm256_maddubs_epi16(LoadEight(pixels), _mm256_set1_epi32(0x00010101)), _mm256_set1_epi16(1));
    return _mm256_cmpgt_epi32(sums, _mm256_set1_epi32(382));
}

}  // namespace

PICTAVO_AVX2 std::int32_t UnpackRow24Avx2(const std::uint8_t* row, std::size_t length, PixelQuad* colors,
                                          std::int32_t width) {
    std::int32_t x = 0;
    for (; x + 16 <= width && 3 * static_cast<std::size_t>(x) + 52 <= length; x += 16) {
        const std::uint8_t* in = row + 3 * x;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(colors + x), LoadEight(in));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(colors + x + 8), LoadEight(in + 24));
    }
    return x;
}

PICTAVO_AVX2 std::int32_t PackBlackWhite24Avx2(const std::uint8_t* in, std::size_t length, std::int32_t width,
                                               std::uint8_t* row) {
    // The packs below work within each half of the register: this puts
    // the thirty-two answers back in the order of the pixels.
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Each group of eight answers reversed, so that the leftmost pixel's
    // lands in bit 7 of its byte, as the row holds it.
    const __m256i leftmostHigh = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                                  7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::int32_t x = 0;
    for (; x + 32 <= width && 3 * static_cast<std::size_t>(x) + 100 <= length; x += 32) {
        const std::uint8_t* pixels = in + 3 * x;
        const __m256i first = _mm256_packs_epi32(WhiteOfEight(pixels), WhiteOfEight(pixels + 24));
        const __m256i second = _mm256_packs_epi32(WhiteOfEight(pixels + 48), WhiteOfEight(pixels + 72));
        const __m256i bytes =
            _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(_mm256_packs_epi16(first, second), inOrder), leftmostHigh);
        const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        std::memcpy(row + x / 8, &bits, sizeof bits);  // little-endian: the first eight pixels first
    }
    return x;
}

#else

std::int32_t UnpackRow24Avx2(const std::uint8_t*, std::size_t, PixelQuad*, std::int32_t) {
    return 0;
}
std::int32_t PackBlackWhite24Avx2(const std::uint8_t*, std::size_t, std::int32_t, std::uint8_t*) {
    return 0;
}

#endif

}  // namespace pictavo
