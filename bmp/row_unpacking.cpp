#include "bmp/row_unpacking.h"

#include "bmp/byte_order.h"
#include "bmp/rows_x86.h"
#include "image/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

void UnpackRow24(const std::uint8_t* row, std::size_t length, PixelQuad* colors, std::int32_t width) {
    // The widest vectors first, then the narrower ones on what they leave.
    std::int32_t x = HaveAvx2() ? UnpackRow24Avx2(row, length, colors, width) : 0;
    if (HaveSsse3()) {
        const auto skipped = 3 * static_cast<std::size_t>(x);
        x += UnpackRow24Ssse3(row + skipped, length - skipped, colors + x, width - x);
    }
#if defined(__SSE2__)
    // Four pixels from one sixteen-byte load, each moved into its own 32-bit
    // lane (blue lowest, as a little-endian word holds a PixelQuad), while
    // the load stays inside the row.
    const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(std::uint32_t{kDefaultColor.alpha} << 24));
    for (; x + 4 <= width && 3 * static_cast<std::size_t>(x) + 16 <= length; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x));
        const __m128i lowPair = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
        const __m128i highPair = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
        const __m128i pixels = _mm_or_si128(_mm_and_si128(_mm_unpacklo_epi64(lowPair, highPair), channels), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + x), pixels);
    }
#else
    (void)length;
#endif
    for (; x < width; ++x) {
        const std::uint8_t* in = row + 3 * x;
        colors[x] = PixelQuad{in[0], in[1], in[2], kDefaultColor.alpha};
    }
}

void UnpackRow16(const std::uint8_t* row, std::size_t length, const std::uint16_t (&masks)[3], const int (&shifts)[3],
                 PixelQuad* colors, std::int32_t width) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    // Eight words at a time: each channel masked, shifted and scaled in
    // 16-bit lanes, blue and green paired into one lane, then the pair and
    // red interleaved into 32-bit lanes, which are the PixelQuads.
    const auto channel = [](__m128i words, std::uint16_t mask, int shift) {
        const __m128i selected = _mm_and_si128(words, _mm_set1_epi16(static_cast<short>(mask)));
        return _mm_slli_epi16(_mm_srl_epi16(selected, _mm_cvtsi32_si128(shift)), 3);
    };
    for (; x + 8 <= width && 2 * static_cast<std::size_t>(x) + 16 <= length; x += 8) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
        const __m128i red = channel(words, masks[0], shifts[0]);
        const __m128i green = channel(words, masks[1], shifts[1]);
        const __m128i blue = channel(words, masks[2], shifts[2]);
        const __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + x), _mm_unpacklo_epi16(blueGreen, red));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + x + 4), _mm_unpackhi_epi16(blueGreen, red));
    }
#else
    (void)length;
#endif
    for (; x < width; ++x) {
        const std::uint16_t word = read_u16le(row + 2 * x);
        colors[x] = PixelQuad{static_cast<std::uint8_t>(((word & masks[2]) >> shifts[2]) * 8),
                              static_cast<std::uint8_t>(((word & masks[1]) >> shifts[1]) * 8),
                              static_cast<std::uint8_t>(((word & masks[0]) >> shifts[0]) * 8), kDefaultColor.alpha};
    }
}

void UnpackIndices1(const std::uint8_t* row, std::uint8_t* indices, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        indices[x] = static_cast<std::uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
    }
}

void UnpackIndices4(const std::uint8_t* row, std::uint8_t* indices, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        indices[x] = static_cast<std::uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    }
}

}  // namespace pictavo
