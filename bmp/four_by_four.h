#pragma once
// Turning four by four 32-bit values (pixels, or words in 32-bit lanes):
// the reader and writer move pixels between the file's rows and the
// picture's columns four of each at a time, one load and one store a row
// or column instead of one a pixel.

#if defined(__SSE2__)
#include <emmintrin.h>

namespace pictavo {

// out[k] holds lane k of in[0], in[1], in[2] and in[3], in that order.
inline void TurnFourByFour(const __m128i (&in)[4], __m128i (&out)[4]) {
    const __m128i lowPairs = _mm_unpacklo_epi32(in[0], in[1]);
    const __m128i lowPairsRight = _mm_unpacklo_epi32(in[2], in[3]);
    const __m128i highPairs = _mm_unpackhi_epi32(in[0], in[1]);
    const __m128i highPairsRight = _mm_unpackhi_epi32(in[2], in[3]);
    out[0] = _mm_unpacklo_epi64(lowPairs, lowPairsRight);
    out[1] = _mm_unpackhi_epi64(lowPairs, lowPairsRight);
    out[2] = _mm_unpacklo_epi64(highPairs, highPairsRight);
    out[3] = _mm_unpackhi_epi64(highPairs, highPairsRight);
}

}  // namespace pictavo
#endif
