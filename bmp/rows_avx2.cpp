#include "bmp/rows_avx2.h"

#include "bmp/pixel_bytes.h"
#include "image/prefetch.h"

// Not for Windows: MinGW's GCC does not align the stack for 32-byte
// vectors there, and spilling one would fault.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define PICTAVO_ROWS_AVX2 1
#include <immintrin.h>
#endif

namespace pictavo {

#if defined(PICTAVO_ROWS_AVX2)

#define PICTAVO_AVX2 __attribute__((target("avx2")))

namespace {

// out[k] holds lane k of in[0] to in[7], in that order. Written out in
// full, so that everything stays in registers.
PICTAVO_AVX2 inline void TurnEightByEight(const __m256i (&in)[8], __m256i (&out)[8]) {
    // Pairs of inputs interleaved: lanes 0, 1, 4, 5 and 2, 3, 6, 7.
    const __m256i ab0 = _mm256_unpacklo_epi32(in[0], in[1]);
    const __m256i ab2 = _mm256_unpackhi_epi32(in[0], in[1]);
    const __m256i cd0 = _mm256_unpacklo_epi32(in[2], in[3]);
    const __m256i cd2 = _mm256_unpackhi_epi32(in[2], in[3]);
    const __m256i ef0 = _mm256_unpacklo_epi32(in[4], in[5]);
    const __m256i ef2 = _mm256_unpackhi_epi32(in[4], in[5]);
    const __m256i gh0 = _mm256_unpacklo_epi32(in[6], in[7]);
    const __m256i gh2 = _mm256_unpackhi_epi32(in[6], in[7]);
    // Lane k and lane k + 4 of four inputs each.
    const __m256i abcd0 = _mm256_unpacklo_epi64(ab0, cd0);
    const __m256i abcd1 = _mm256_unpackhi_epi64(ab0, cd0);
    const __m256i abcd2 = _mm256_unpacklo_epi64(ab2, cd2);
    const __m256i abcd3 = _mm256_unpackhi_epi64(ab2, cd2);
    const __m256i efgh0 = _mm256_unpacklo_epi64(ef0, gh0);
    const __m256i efgh1 = _mm256_unpackhi_epi64(ef0, gh0);
    const __m256i efgh2 = _mm256_unpacklo_epi64(ef2, gh2);
    const __m256i efgh3 = _mm256_unpackhi_epi64(ef2, gh2);
    out[0] = _mm256_permute2x128_si256(abcd0, efgh0, 0x20);
    out[1] = _mm256_permute2x128_si256(abcd1, efgh1, 0x20);
    out[2] = _mm256_permute2x128_si256(abcd2, efgh2, 0x20);
    out[3] = _mm256_permute2x128_si256(abcd3, efgh3, 0x20);
    out[4] = _mm256_permute2x128_si256(abcd0, efgh0, 0x31);
    out[5] = _mm256_permute2x128_si256(abcd1, efgh1, 0x31);
    out[6] = _mm256_permute2x128_si256(abcd2, efgh2, 0x31);
    out[7] = _mm256_permute2x128_si256(abcd3, efgh3, 0x31);
}

// The eight columns from x, each from picture row y up, with the runs of
// the eight after them asked for (image/prefetch.h); Image is const for
// the writer.
template <typename Image, typename Quad>
PICTAVO_AVX2 inline void StartEightColumns(Image& image, std::int32_t x, std::int32_t y, std::int32_t count,
                                           bool forWriting, Quad* (&group)[8]) {
    PrefetchEightColumns(image, x + 8, y, count, forWriting);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        group[j] = image.Column(x + j) + y;
    }
}

// Rows i + 7 down to i of a group's columns, at rising addresses as a
// column holds them: the band's rows i + 7 to i go in and come out in that
// order.
PICTAVO_AVX2 inline void StoreEightRuns(PixelQuad* const (&group)[8], std::int32_t i, const __m256i (&rows)[8]) {
    __m256i columns[8];
    TurnEightByEight(rows, columns);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(group[j] - i - 7), columns[j]);
    }
}

// The other way: the runs of rows i + 7 down to i of a group's columns,
// turned into rows, the band's row i + 7 first.
PICTAVO_AVX2 inline void LoadEightRuns(const PixelQuad* const (&group)[8], std::int32_t i, __m256i (&rows)[8]) {
    __m256i columns[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        columns[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group[j] - i - 7));
    }
    TurnEightByEight(columns, rows);
}

}  // namespace

bool HaveAvx2() {
    return __builtin_cpu_supports("avx2");
}

namespace {

// Eight pixels of a row, one a 32-bit lane. At 24 bits 32 bytes are read
// for 24.
template <int kBytes>
PICTAVO_AVX2 inline __m256i LoadEightPixels(const std::uint8_t* row) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    if (kBytes == 4) {
        return bytes;
    }
    // Bytes 0 to 11 into the low half and 12 to 23 into the high one, then
    // each pixel's three bytes into a lane of its own.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(std::uint32_t{kDefaultColor.alpha} << 24));
    return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, halves), spread), alpha);
}

// Eight pixels into a row, exactly 8 x kBytes bytes: past them lie the
// next group's pixels, the row's padding or the next row.
template <int kBytes>
PICTAVO_AVX2 inline void StoreEightPixels(std::uint8_t* row, __m256i pixels) {
    if (kBytes == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), pixels);
        return;
    }
    // Each half's four pixels into its first twelve bytes, then the halves'
    // twelve bytes side by side.
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i joined = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, squeeze), joined);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 16), _mm256_extracti128_si256(bytes, 1));
}

template <int kBytes>
PICTAVO_AVX2 std::int32_t RowsToColumns(BitmapImage& image, const std::uint8_t* band, std::size_t stride,
                                        std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    std::int32_t x = 0;
    // A group goes this way only while its 32-byte loads stay inside the
    // row.
    for (; x + 8 <= width && kBytes * static_cast<std::size_t>(x) + 32 <= stride; x += 8) {
        PixelQuad* group[8];
        StartEightColumns(image, x, y, count, /*forWriting=*/true, group);
        const std::uint8_t* in = band + kBytes * static_cast<std::size_t>(x);
        std::int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            __m256i rows[8];
#pragma GCC unroll 8
            for (int r = 0; r < 8; ++r) {
                rows[r] = LoadEightPixels<kBytes>(in + static_cast<std::size_t>(i + 7 - r) * stride);
            }
            StoreEightRuns(group, i, rows);
        }
        for (; i < count; ++i) {
            const std::uint8_t* pixel = in + static_cast<std::size_t>(i) * stride;
            for (int j = 0; j < 8; ++j, pixel += kBytes) {
                group[j][-i] = PixelFromBytes<kBytes>(pixel);
            }
        }
    }
    return x;
}

template <int kBytes>
PICTAVO_AVX2 std::int32_t ColumnsToRows(const BitmapImage& image, std::uint8_t* band, std::size_t stride,
                                        std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const PixelQuad* group[8];
        StartEightColumns(image, x, y, count, /*forWriting=*/false, group);
        std::uint8_t* out = band + kBytes * static_cast<std::size_t>(x);
        std::int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            __m256i rows[8];
            LoadEightRuns(group, i, rows);
#pragma GCC unroll 8
            for (int r = 0; r < 8; ++r) {
                StoreEightPixels<kBytes>(out + static_cast<std::size_t>(i + 7 - r) * stride, rows[r]);
            }
        }
        for (; i < count; ++i) {
            std::uint8_t* pixel = out + static_cast<std::size_t>(i) * stride;
            for (int j = 0; j < 8; ++j, pixel += kBytes) {
                PutPixelBytes<kBytes>(pixel, group[j][-i]);
            }
        }
    }
    return x;
}

}  // namespace

std::int32_t RowsToColumns24Avx2(BitmapImage& image, const std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count) {
    return RowsToColumns<3>(image, band, stride, y, count);
}

std::int32_t RowsToColumns32Avx2(BitmapImage& image, const std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count) {
    return RowsToColumns<4>(image, band, stride, y, count);
}

std::int32_t ColumnsToRows24Avx2(const BitmapImage& image, std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count) {
    return ColumnsToRows<3>(image, band, stride, y, count);
}

std::int32_t ColumnsToRows32Avx2(const BitmapImage& image, std::uint8_t* band, std::size_t stride, std::int32_t y,
                                 std::int32_t count) {
    return ColumnsToRows<4>(image, band, stride, y, count);
}

#else

bool HaveAvx2() {
    return false;
}

std::int32_t RowsToColumns24Avx2(BitmapImage&, const std::uint8_t*, std::size_t, std::int32_t, std::int32_t) {
    return 0;
}
std::int32_t RowsToColumns32Avx2(BitmapImage&, const std::uint8_t*, std::size_t, std::int32_t, std::int32_t) {
    return 0;
}
std::int32_t ColumnsToRows24Avx2(const BitmapImage&, std::uint8_t*, std::size_t, std::int32_t, std::int32_t) {
    return 0;
}
std::int32_t ColumnsToRows32Avx2(const BitmapImage&, std::uint8_t*, std::size_t, std::int32_t, std::int32_t) {
    return 0;
}

#endif

}  // namespace pictavo
