// Writes a BitmapImage as an uncompressed BMP file at its current depth.

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "bmp/bmp_layout.h"
#include "bmp/four_by_four.h"
#include "files/output_file.h"
#include "bmp/pixel_bytes.h"
#include "bmp/rows_avx2.h"
#include "image/bitmap_image.h"
#include "image/large_block.h"
#include "image/palette_lookup.h"
#include "image/prefetch.h"
#include "image/standard_palette.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

std::uint32_t TruncateToU32(double value) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

#if defined(__SSE2__)
// The group of four columns from x, from picture row y down, with the
// runs of the four columns after it asked for.
PICTAVO_PREFETCH_INLINE void StartFourColumns(const BitmapImage& image, std::int32_t x, std::int32_t y,
                                              std::int32_t count, const PixelQuad* (&group)[4]) {
    PrefetchColumn(image, x + kPrefetchColumns, y, count, false);
    PrefetchColumn(image, x + kPrefetchColumns + 1, y, count, false);
    PrefetchColumn(image, x + kPrefetchColumns + 2, y, count, false);
    PrefetchColumn(image, x + kPrefetchColumns + 3, y, count, false);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        group[j] = image.Column(x + j) + y;
    }
}

// Rows i + 3 down to i of each column of a group, at rising addresses as a
// column holds them; TurnFourByFour then gives the four rows, row i + 3
// first.
void LoadFourByFour(const PixelQuad* const (&group)[4], std::int32_t i, __m128i (&pixels)[4]) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        pixels[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group[j] - i - 3));
    }
}

#endif

// Puts the indices of up to eight neighbouring columns' runs (runs[j][0 ..
// count), running up the picture) into the band's rows, which run down it:
// a byte a column. With SSE2 and a whole group of eight, sixteen rows are
// turned at a time by interleaving bytes, then pairs, then fours, so that
// a row costs one store instead of eight.
void PutColumns(const std::uint8_t (*runs)[kMaxBandRows], std::int32_t group, std::int32_t count, std::uint8_t* band,
                std::size_t stride) {
    // Row k of the runs is row count - 1 - k of the band.
    const auto rowOf = [&](std::int32_t k) { return band + static_cast<std::size_t>(count - 1 - k) * stride; };
    std::int32_t i = 0;
#if defined(__SSE2__)
    for (; group == 8 && i + 16 <= count; i += 16) {
        __m128i column[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            column[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs[j] + i));
        }
        __m128i pairs[8];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            pairs[2 * j] = _mm_unpacklo_epi8(column[2 * j], column[2 * j + 1]);
            pairs[2 * j + 1] = _mm_unpackhi_epi8(column[2 * j], column[2 * j + 1]);
        }
        // fours[h][q]: columns 4h to 4h + 3 of run rows 4q to 4q + 3.
        __m128i fours[2][4];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const __m128i* p = pairs + 4 * h;
            fours[h][0] = _mm_unpacklo_epi16(p[0], p[2]);
            fours[h][1] = _mm_unpackhi_epi16(p[0], p[2]);
            fours[h][2] = _mm_unpacklo_epi16(p[1], p[3]);
            fours[h][3] = _mm_unpackhi_epi16(p[1], p[3]);
        }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const __m128i low = _mm_unpacklo_epi32(fours[0][q], fours[1][q]);
            const __m128i high = _mm_unpackhi_epi32(fours[0][q], fours[1][q]);
            const std::int32_t first = i + 4 * q;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rowOf(first)), low);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rowOf(first + 1)), _mm_srli_si128(low, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rowOf(first + 2)), high);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rowOf(first + 3)), _mm_srli_si128(high, 8));
        }
    }
#endif
    for (; i < count; ++i) {
        std::uint8_t* out = rowOf(i);
        for (std::int32_t j = 0; j < group; ++j) {
            out[j] = runs[j][i];
        }
    }
}

// Puts the indices (0 or 1) of up to eight neighbouring columns' runs into
// the band's rows as bits, the leftmost column in bit 7: one byte a row.
// With SSE2, sixteen rows at a time: each column's 0 or 1 made 0x00 or 0xFF
// and its bit kept.
void PutBits(const std::uint8_t (*runs)[kMaxBandRows], std::int32_t group, std::int32_t count, std::uint8_t* band,
             std::size_t stride) {
    // Row k of the runs is row count - 1 - k of the band.
    const auto rowOf = [&](std::int32_t k) { return band + static_cast<std::size_t>(count - 1 - k) * stride; };
    std::int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        __m128i bits = _mm_setzero_si128();
        for (std::int32_t j = 0; j < group; ++j) {
            const __m128i set =
                _mm_sub_epi8(_mm_setzero_si128(), _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs[j] + i)));
            bits = _mm_or_si128(bits, _mm_and_si128(set, _mm_set1_epi8(static_cast<char>(128u >> j))));
        }
        alignas(16) std::uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), bits);
        for (std::int32_t k = 0; k < 16; ++k) {
            *rowOf(i + k) = bytes[k];
        }
    }
#endif
    for (; i < count; ++i) {
        unsigned value = 0;
        for (std::int32_t j = 0; j < group; ++j) {
            value |= unsigned{runs[j][i]} << (7 - j);
        }
        *rowOf(i) = static_cast<std::uint8_t>(value);
    }
}

// The indices of the runs (rows y - count + 1 to y) of up to eight
// columns from x, the next eight columns asked for meanwhile; returns how
// many columns there were.
std::int32_t LookUpEightColumns(const BitmapImage& image, std::int32_t x, std::int32_t y, std::int32_t count,
                                PaletteLookup& lookup, std::uint8_t (*runs)[kMaxBandRows]) {
    const std::int32_t width = image.Width();
    PrefetchEightColumns(image, x + 8, y, count, false);
    const std::int32_t group = width - x < 8 ? width - x : 8;
    for (std::int32_t j = 0; j < group; ++j) {
        lookup.Run(image.Column(x + j) + (y - count + 1), count, runs[j]);
    }
    return group;
}

bool PackRows32(const BitmapImage& image, std::uint8_t* band, std::int32_t length, std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    if (length < 4 * std::int64_t{width}) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    std::int32_t x = HaveAvx2() ? ColumnsToRows32Avx2(image, band, stride, y, count) : 0;
#if defined(__SSE2__)
    // Four columns at a time, four rows of each loaded at once and turned
    // into rows of four pixels: one store a row instead of four.
    for (; x + 4 <= width; x += 4) {
        const PixelQuad* column[4];
        StartFourColumns(image, x, y, count, column);
        std::uint8_t* out = band + 4 * static_cast<std::size_t>(x);
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            __m128i pixels[4];
            LoadFourByFour(column, i, pixels);
            __m128i rows[4];
            TurnFourByFour(pixels, rows);
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(i + 3 - r) * stride),
                                 rows[r]);
            }
        }
        for (; i < count; ++i) {
            for (int j = 0; j < 4; ++j) {
                std::memcpy(out + static_cast<std::size_t>(i) * stride + 4 * j, column[j] - i, sizeof(PixelQuad));
            }
        }
    }
#endif
    for (; x < width; ++x) {
        PrefetchColumn(image, x + kPrefetchColumns, y, count, false);
        const PixelQuad* column = image.Column(x) + y;
        std::uint8_t* out = band + 4 * static_cast<std::size_t>(x);
        for (std::int32_t i = 0; i < count; ++i, out += stride) {
            PutPixelBytes<4>(out, column[-i]);
        }
    }
    return true;
}

bool PackRows24(const BitmapImage& image, std::uint8_t* band, std::int32_t length, std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    if (length < 3 * std::int64_t{width}) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    for (std::int32_t x = HaveAvx2() ? ColumnsToRows24Avx2(image, band, stride, y, count) : 0; x < width; ++x) {
        PrefetchColumn(image, x + kPrefetchColumns, y, count, false);
        const PixelQuad* column = image.Column(x) + y;
        std::uint8_t* out = band + 3 * static_cast<std::size_t>(x);
        if (x + 1 < width) {
            // The whole quad in one store: its alpha lands on the next
            // pixel's blue, which that column writes afterwards.
            for (std::int32_t i = 0; i < count; ++i, out += stride) {
                std::memcpy(out, column - i, sizeof(PixelQuad));
            }
            continue;
        }
        // The last column's fourth byte would be padding or the next row.
        for (std::int32_t i = 0; i < count; ++i, out += stride) {
            PutPixelBytes<3>(out, column[-i]);
        }
    }
    return true;
}

// 5-6-5 words, little-endian; alpha is dropped.
bool PackRows16(const BitmapImage& image, std::uint8_t* band, std::int32_t length, std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    if (length < 2 * std::int64_t{width}) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    const auto wordOf = [](const PixelQuad& pixel) {
        return static_cast<std::uint16_t>(((pixel.red >> 3) << 11) | ((pixel.green >> 2) << 5) | (pixel.blue >> 3));
    };
    std::int32_t x = 0;
#if defined(__SSE2__)
    // Four columns at a time, four rows of each loaded at once: the words
    // are worked out in vectors and turned into rows of four, one store a
    // row. Each lane holds a pixel's bytes, blue lowest.
    const auto bits = [](int mask) { return _mm_set1_epi32(mask); };
    const auto wordsOf = [&bits](__m128i v) {
        const __m128i words = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 8), bits(0xF800)),
                                                        _mm_and_si128(_mm_srli_epi32(v, 5), bits(0x07E0))),
                                           _mm_and_si128(_mm_srli_epi32(v, 3), bits(0x001F)));
        // Sign-extended, so that packing to 16 bits keeps every word as is.
        return _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
    };
    for (; x + 4 <= width; x += 4) {
        const PixelQuad* column[4];
        StartFourColumns(image, x, y, count, column);
        std::uint8_t* out = band + 2 * static_cast<std::size_t>(x);
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            __m128i words[4];
            LoadFourByFour(column, i, words);
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                words[j] = wordsOf(words[j]);
            }
            __m128i rows[4];
            TurnFourByFour(words, rows);
            // Rows i + 3 and i + 2, then rows i + 1 and i, four words each.
            const __m128i farRows = _mm_packs_epi32(rows[0], rows[1]);
            const __m128i nearRows = _mm_packs_epi32(rows[2], rows[3]);
            const auto rowAt = [&](std::int32_t row) {
                return reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(row) * stride);
            };
            _mm_storel_epi64(rowAt(i + 3), farRows);
            _mm_storel_epi64(rowAt(i + 2), _mm_srli_si128(farRows, 8));
            _mm_storel_epi64(rowAt(i + 1), nearRows);
            _mm_storel_epi64(rowAt(i), _mm_srli_si128(nearRows, 8));
        }
        for (; i < count; ++i) {
            for (int j = 0; j < 4; ++j) {
                write_u16le(out + static_cast<std::size_t>(i) * stride + 2 * j, wordOf(column[j][-i]));
            }
        }
    }
#endif
    for (; x < width; ++x) {
        PrefetchColumn(image, x + kPrefetchColumns, y, count, false);
        const PixelQuad* column = image.Column(x) + y;
        std::uint8_t* out = band + 2 * static_cast<std::size_t>(x);
        for (std::int32_t i = 0; i < count; ++i, out += stride) {
            write_u16le(out, wordOf(column[-i]));
        }
    }
    return true;
}

bool PackRows8(const BitmapImage& image, std::uint8_t* band, std::int32_t length, std::int32_t y, std::int32_t count,
               PaletteLookup& lookup) {
    const std::int32_t width = image.Width();
    if (length < width) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    // The runs run up the picture, from row y - count + 1 to row y; the
    // band runs down it.
    std::uint8_t runs[8][kMaxBandRows];
    for (std::int32_t x = 0; x < width; x += 8) {
        const std::int32_t group = LookUpEightColumns(image, x, y, count, lookup, runs);
        PutColumns(runs, group, count, band + x, stride);
    }
    return true;
}

// Two pixels a byte, the left one in the high nibble; an odd width leaves
// the last low nibble zero. Sixteen columns at a time: their indices are
// found a run at a time, paired into eight columns of bytes and put into
// the rows as the 8-bit packer puts its indices.
bool PackRows4(const BitmapImage& image, std::uint8_t* band, std::int32_t length, std::int32_t y, std::int32_t count,
               PaletteLookup& lookup) {
    const std::int32_t width = image.Width();
    if (2 * std::int64_t{length} < width) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    std::uint8_t runs[16][kMaxBandRows];
    std::uint8_t bytes[8][kMaxBandRows];
    for (std::int32_t x = 0; x < width; x += 16) {
        std::int32_t columns = LookUpEightColumns(image, x, y, count, lookup, runs);
        if (x + 8 < width) {
            columns += LookUpEightColumns(image, x + 8, y, count, lookup, runs + 8);
        }
        if (columns % 2 != 0) {
            std::memset(runs[columns], 0, sizeof runs[columns]);
        }
        const std::int32_t pairs = (columns + 1) / 2;
        for (std::int32_t p = 0; p < pairs; ++p) {
            const std::uint8_t* left = runs[2 * p];
            const std::uint8_t* right = runs[2 * p + 1];
            std::int32_t i = 0;
#if defined(__SSE2__)
            // Indices are below 16, so a 16-bit shift moves no bits across.
            for (; i + 16 <= count; i += 16) {
                const __m128i high = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)), 4);
                const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[p] + i), _mm_or_si128(high, low));
            }
#endif
            for (; i < count; ++i) {
                bytes[p][i] = static_cast<std::uint8_t>(16u * left[i] + right[i]);
            }
        }
        PutColumns(bytes, pairs, count, band + x / 2, stride);
    }
    return true;
}

// Eight pixels a byte, the leftmost in bit 7; a partial last group leaves
// the remaining low bits zero. The indices of eight columns' runs are found
// first, each run in one go, and then combined into the rows.
bool PackRows1(const BitmapImage& image, std::uint8_t* band, std::int32_t length, std::int32_t y, std::int32_t count,
               PaletteLookup& lookup) {
    const std::int32_t width = image.Width();
    if (8 * std::int64_t{length} < width) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    std::uint8_t indices[8][kMaxBandRows];
    for (std::int32_t x = 0; x < width; x += 8) {
        const std::int32_t group = LookUpEightColumns(image, x, y, count, lookup, indices);
        PutBits(indices, group, count, band + x / 8, stride);
    }
    return true;
}

// The palette the file gets at a palette depth: the picture's own, or the
// standard one of the depth should the picture have none.
void TakePalette(const BitmapImage& image, PixelQuad (&palette)[256]) {
    const std::int32_t count = image.ColorCount();
    const PixelQuad* standard = StandardPalette(count);
    for (std::int32_t i = 0; i < count; ++i) {
        palette[i] = image.HasPalette() ? image.PaletteEntry(i) : standard[i];
    }
}

// Everything before the rows (head) and then the rows, band by band. A small
// file goes out in a single write, head and rows together: on ext4 each
// further write whose end is not on a page boundary made the sync before
// the file takes its name slower, by as much as the whole packing of a
// small file at 1 bit. Small means below the heap's default threshold for
// a block of its own: a larger buffer had the heap handing its pages back
// and taking fresh ones from the kernel on every call.
constexpr std::int64_t kOneWriteBytes = std::int64_t{128} << 10;

bool WriteRows(const BitmapImage& image, const PixelQuad* palette, const std::uint8_t* head, std::size_t headBytes,
               OutputFile& out) {
    const std::int32_t width = image.Width();
    const std::int32_t height = image.Height();
    const std::int32_t colorDepth = image.ColorDepth();
    const std::int64_t rowLength = StoredRowLength(width, colorDepth);
    const std::int32_t bandRows = BandRows(rowLength, height);
    const bool inOneWrite = static_cast<std::int64_t>(headBytes) + rowLength * height <= kOneWriteBytes;
    const std::size_t lead = inOneWrite ? headBytes : 0;
    const auto rowBytes = static_cast<std::size_t>(rowLength * (inOneWrite ? height : bandRows));
    const LargeBuffer buffer = AllocateLargeBuffer(lead + rowBytes);
    if (!buffer) {
        return false;
    }
    if (!inOneWrite && !out.Write(head, headBytes)) {
        return false;
    }
    std::memcpy(buffer.get(), head, lead);
    // The rows' room is cleared once; the packers write only the bytes that
    // carry pixels, so the padding stays zero in every row.
    std::memset(buffer.get() + lead, 0, rowBytes);
    const auto length = static_cast<std::int32_t>(rowLength);

    // At 16 bits and above nothing is looked up; the palette is then null
    // and the lookup never asked.
    PaletteLookup lookup(palette, colorDepth <= 8 ? image.ColorCount() : 0);

    std::size_t filled = lead;
    for (std::int32_t y = height - 1; y >= 0; y -= bandRows) {
        const std::int32_t count = y + 1 < bandRows ? y + 1 : bandRows;
        std::uint8_t* const band = buffer.get() + filled;
        bool packed = false;
        switch (colorDepth) {
            case 32: packed = PackRows32(image, band, length, y, count); break;
            case 24: packed = PackRows24(image, band, length, y, count); break;
            case 16: packed = PackRows16(image, band, length, y, count); break;
            case 8: packed = PackRows8(image, band, length, y, count, lookup); break;
            case 4: packed = PackRows4(image, band, length, y, count, lookup); break;
            case 1: packed = PackRows1(image, band, length, y, count, lookup); break;
            default: break;
        }
        if (!packed) {
            return false;
        }
        filled += static_cast<std::size_t>(rowLength) * static_cast<std::size_t>(count);
        if (inOneWrite && y >= count) {
            continue;  // the next band goes after this one
        }
        if (!out.Write(buffer.get(), filled)) {
            return false;
        }
        filled = 0;
    }
    return true;
}

bool WriteBody(const BitmapImage& image, OutputFile& out) {
    const std::int32_t width = image.Width();
    const std::int32_t height = image.Height();
    const std::int32_t depth = image.ColorDepth();
    const double bytesPerPixel = depth * 0.125;
    const double bytesPerRow = std::ceil(bytesPerPixel * width);
    double padding = 4 - static_cast<std::int32_t>(bytesPerRow) % 4;
    if (padding == 4) {
        padding = 0;
    }
    const double pixelBytes = height * (bytesPerRow + padding);
    double paletteBytes = 0;
    if (depth <= 8) {
        paletteBytes = 4.0 * IntegerPower(2, depth);
    } else if (depth == 16) {
        paletteBytes = 12;  // the three colour masks
    }

    BITMAPFILEHEADER fileHeader;
    fileHeader.bfSize = TruncateToU32(paletteBytes + pixelBytes + kHeadersSize);
    fileHeader.bfOffBits = TruncateToU32(paletteBytes + kHeadersSize);
    fileHeader.bfReserved1 = 0;
    fileHeader.bfReserved2 = 0;

    BITMAPINFOHEADER infoHeader;
    infoHeader.biSize = kInfoHeaderSize;
    infoHeader.biWidth = width;
    infoHeader.biHeight = height;
    infoHeader.biPlanes = 1;
    infoHeader.biBitCount = static_cast<std::uint16_t>(depth);
    infoHeader.biCompression = depth == 16 ? BI_BITFIELDS : BI_RGB;
    infoHeader.biSizeImage = TruncateToU32(pixelBytes);
    const std::int32_t xPerMeter = image.XPixelsPerMeter();
    const std::int32_t yPerMeter = image.YPixelsPerMeter();
    infoHeader.biXPelsPerMeter = xPerMeter != 0 ? xPerMeter : std::int32_t{kDefaultPelsPerMeter};
    infoHeader.biYPelsPerMeter = yPerMeter != 0 ? yPerMeter : std::int32_t{kDefaultPelsPerMeter};
    infoHeader.biClrUsed = 0;
    infoHeader.biClrImportant = 0;

    // Everything before the rows: the headers, then the colour table or the
    // three masks.
    std::uint8_t head[kFileHeaderSize + kInfoHeaderSize + 4 * 256];
    std::uint8_t fileBytes[kFileHeaderSize];
    std::uint8_t infoBytes[kInfoHeaderSize];
    PutFileHeader(fileBytes, fileHeader);
    PutInfoHeader(infoBytes, infoHeader);
    std::memcpy(head, fileBytes, sizeof fileBytes);
    std::memcpy(head + kFileHeaderSize, infoBytes, sizeof infoBytes);
    std::uint8_t* const table = head + kFileHeaderSize + kInfoHeaderSize;
    std::size_t tableBytes = 0;
    PixelQuad palette[256];
    if (depth <= 8) {
        TakePalette(image, palette);
        const std::int32_t entryCount = IntegerPower(2, depth);
        for (std::int32_t i = 0; i < entryCount; ++i) {
            table[4 * i + 0] = palette[i].blue;
            table[4 * i + 1] = palette[i].green;
            table[4 * i + 2] = palette[i].red;
            table[4 * i + 3] = palette[i].alpha;  // the reserved byte carries alpha
        }
        tableBytes = static_cast<std::size_t>(4 * entryCount);
    } else if (depth == 16) {
        write_u32le(table + 0, 0xF800);  // red, bits 15-11
        write_u32le(table + 4, 0x07E0);  // green, bits 10-5
        write_u32le(table + 8, 0x001F);  // blue, bits 4-0
        tableBytes = 12;
    }
    return WriteRows(image, depth <= 8 ? palette : nullptr, head, kFileHeaderSize + kInfoHeaderSize + tableBytes, out);
}

}  // namespace

bool BitmapImage::SaveBmp(const char* path) const {
    OutputFile out;
    // The file's size is known before a byte is written, so that a file
    // that must be overwritten can have its room reserved first.
    if (!out.Open(path, static_cast<std::uint64_t>(SavedFileSize(width, height, colorDepth)))) {
        return false;
    }
    // Any failed write leaves the OutputFile to throw the file away: the
    // destination is replaced by a complete file or not at all.
    return WriteBody(*this, out) && out.Commit();
}

}  // namespace pictavo
