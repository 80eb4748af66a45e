// Fills a BitmapImage from a BMP file. Accepts bottom-up files, BI_RGB at 1,
// 4, 8, 16, 24 or 32 bits and BI_BITFIELDS at 16 bits; refuses the rest. The
// state each exit leaves the image in is part of the contract, because the
// conversion goes on with whatever image the load leaves.

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "bmp/bmp_acceptance.h"
#include "bmp/bmp_layout.h"
#include "bmp/four_by_four.h"
#include "bmp/pixel_bytes.h"
#include "files/open_path.h"
#include "bmp/read_exact.h"
#include "bmp/rows_avx2.h"
#include "image/bitmap_image.h"
#include "image/large_block.h"
#include "image/prefetch.h"

namespace pictavo {

namespace {

// Closes the file on every exit after a successful open, exactly once.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Storage from ::operator new[] goes back to ::operator delete[]: no
// delete-expression ever saw it as an array of objects.
struct RawStorageRelease {
    void operator()(void* storage) const { ::operator delete[](storage); }
};

bool ReadField(std::FILE* file, std::uint16_t& field) {
    std::uint8_t bytes[2];
    if (!ReadExact(bytes, 2, 1, file)) {
        return false;
    }
    field = read_u16le(bytes);
    return true;
}

// SkipExact for counts beyond 32 bits' reach, which a colour table counted
// from the end of a long header can leave.
void SkipLong(std::int64_t count, std::FILE* file) {
    constexpr std::int64_t kChunk = 0x7FFFFFFF;
    for (; count > 0; count -= kChunk) {
        if (!SkipExact(static_cast<std::int32_t>(count < kChunk ? count : kChunk), file)) {
            return;
        }
    }
}

int RightShiftToFiveBits(std::uint16_t mask) {
    int shift = 0;
    while ((mask >> shift) > 31) {
        ++shift;
    }
    return shift;
}

// Depth 1 with its two-entry palette, one white pixel; the resolution stays.
bool Refuse(BitmapImage& image) {
    image.SetDimensions(1, 1);
    image.SetColorDepth(1);
    return false;
}

// Makes rows 0 to rows - 1 white with alpha 0.
void WhitenTopRows(BitmapImage& image, std::int32_t rows) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        std::fill_n(image.Column(x), rows, kDefaultColor);
    }
}

#if defined(__SSE2__)
// The four columns from x, each from picture row y up.
inline void StartFourColumns(BitmapImage& image, std::int32_t x, std::int32_t y, PixelQuad* (&group)[4]) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        group[j] = image.Column(x + j) + y;
    }
}

// Stores four rows of four pixels (rows[0] the lowest in the band, that is
// row i + 3 of it) into the group's columns as their runs hold them.
inline void PutFourByFour(PixelQuad* const (&group)[4], std::int32_t i, const __m128i (&rows)[4]) {
    __m128i columns[4];
    TurnFourByFour(rows, columns);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(group[j] - i - 3), columns[j]);
    }
}

// Four pixels of a row, each in a 32-bit lane; at 24 bits sixteen bytes
// are read for twelve and alpha is set.
template <int kBytes>
inline __m128i LoadFourPixels(const std::uint8_t* in) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (kBytes == 4) {
        return bytes;
    }
    const __m128i lowPair = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
    const __m128i highPair = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
    const __m128i pixels = _mm_unpacklo_epi64(lowPair, highPair);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(std::uint32_t{kDefaultColor.alpha} << 24));
    return _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi32(0x00FFFFFF)), alpha);
}
#endif

// 24- and 32-bit rows: eight columns at a time with AVX2 (rows_avx2.h),
// then four with SSE2 (four rows of four pixels read, turned and stored as
// four runs of the columns), then one at a time.
template <int kBytes>
bool UnpackRowsOfPixels(BitmapImage& image, const std::uint8_t* band, std::int32_t length, std::int32_t y,
                        std::int32_t count) {
    const std::int32_t width = image.Width();
    if (length < kBytes * std::int64_t{width}) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    std::int32_t x = !HaveAvx2()   ? 0
                     : kBytes == 3 ? RowsToColumns24Avx2(image, band, stride, y, count)
                                   : RowsToColumns32Avx2(image, band, stride, y, count);
#if defined(__SSE2__)
    // A group goes this way only while its sixteen-byte loads stay inside
    // the row.
    for (; x + 4 <= width && kBytes * std::int64_t{x} + 16 <= length; x += 4) {
        const std::uint8_t* in = band + kBytes * static_cast<std::size_t>(x);
        PixelQuad* group[4];
        StartFourColumns(image, x, y, group);
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            __m128i rows[4];
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                rows[r] = LoadFourPixels<kBytes>(in + static_cast<std::size_t>(i + 3 - r) * stride);
            }
            PutFourByFour(group, i, rows);
        }
        for (; i < count; ++i) {
            const std::uint8_t* pixel = in + static_cast<std::size_t>(i) * stride;
            for (int j = 0; j < 4; ++j, pixel += kBytes) {
                group[j][-i] = PixelFromBytes<kBytes>(pixel);
            }
        }
    }
#endif
    for (; x < width; ++x) {
        PixelQuad* column = image.Column(x) + y;
        const std::uint8_t* in = band + kBytes * static_cast<std::size_t>(x);
        for (std::int32_t i = 0; i < count; ++i, in += stride) {
            column[-i] = PixelFromBytes<kBytes>(in);
        }
    }
    return true;
}

// Palette depths: each pixel takes the whole entry, alpha included, so an
// entry read from a file passes on its reserved byte. Every index at these
// depths is below ColorCount(), so the entry always comes from the palette.
bool UnpackRows8(BitmapImage& image, const PixelQuad* palette, const std::uint8_t* band, std::int32_t length,
                 std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    if (length < width) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    for (std::int32_t x = 0; x < width; ++x) {
        PrefetchColumn(image, x + kPrefetchColumns, y, count, true);
        PixelQuad* column = image.Column(x) + y;
        const std::uint8_t* in = band + x;
        for (std::int32_t i = 0; i < count; ++i, in += stride) {
            column[-i] = palette[*in];
        }
    }
    return true;
}

bool UnpackRows4(BitmapImage& image, const PixelQuad* palette, const std::uint8_t* band, std::int32_t length,
                 std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    if (2 * std::int64_t{length} < width) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    for (std::int32_t x = 0; x < width; ++x) {
        PrefetchColumn(image, x + kPrefetchColumns, y, count, true);
        PixelQuad* column = image.Column(x) + y;
        const std::uint8_t* in = band + x / 2;
        const int shift = x % 2 == 0 ? 4 : 0;
        for (std::int32_t i = 0; i < count; ++i, in += stride) {
            column[-i] = palette[(*in >> shift) & 0x0F];
        }
    }
    return true;
}

bool UnpackRows1(BitmapImage& image, const PixelQuad* palette, const std::uint8_t* band, std::int32_t length,
                 std::int32_t y, std::int32_t count) {
    const std::int32_t width = image.Width();
    if (8 * std::int64_t{length} < width) {
        return false;
    }
    const auto stride = static_cast<std::size_t>(length);
    for (std::int32_t x = 0; x < width; ++x) {
        PrefetchColumn(image, x + kPrefetchColumns, y, count, true);
        PixelQuad* column = image.Column(x) + y;
        const std::uint8_t* in = band + x / 8;
        const int shift = 7 - x % 8;
        for (std::int32_t i = 0; i < count; ++i, in += stride) {
            column[-i] = palette[(*in >> shift) & 1];
        }
    }
    return true;
}

bool LoadRows(BitmapImage& image, std::FILE* file) {
    const std::int32_t width = image.Width();
    const std::int32_t height = image.Height();
    const std::int32_t colorDepth = image.ColorDepth();
    // The palette as it stands after the colour table was read; at depths
    // without one it is never looked at.
    PixelQuad palette[256];
    for (std::int32_t i = 0; i < 256; ++i) {
        palette[i] = image.PaletteEntry(i);
    }
    const std::int64_t rowLength = StoredRowLength(width, colorDepth);
    const std::int32_t bandRows = BandRows(rowLength, height);
    const LargeBuffer band = AllocateLargeBuffer(static_cast<std::size_t>(rowLength * bandRows));
    if (!band) {
        return false;
    }
    const auto length = static_cast<std::int32_t>(rowLength);
    // Rows from here to the bottom have been unpacked.
    std::int32_t unpackedFrom = height;
    for (std::int32_t y = height - 1; y >= 0; y -= bandRows) {
        // One read for the band; only the rows that arrived whole are
        // unpacked. A row that is only partly there is not unpacked at all,
        // and it and the rows above it stay white.
        const std::int32_t wanted = y + 1 < bandRows ? y + 1 : bandRows;
        const std::size_t got =
            std::fread(band.get(), 1, static_cast<std::size_t>(rowLength) * static_cast<std::size_t>(wanted), file);
        const auto whole = static_cast<std::int32_t>(got / static_cast<std::size_t>(rowLength));
        bool unpacked = true;
        if (whole > 0) {
            switch (colorDepth) {
                case 32: unpacked = UnpackRowsOfPixels<4>(image, band.get(), length, y, whole); break;
                case 24: unpacked = UnpackRowsOfPixels<3>(image, band.get(), length, y, whole); break;
                case 8: unpacked = UnpackRows8(image, palette, band.get(), length, y, whole); break;
                case 4: unpacked = UnpackRows4(image, palette, band.get(), length, y, whole); break;
                case 1: unpacked = UnpackRows1(image, palette, band.get(), length, y, whole); break;
                default: unpacked = false; break;
            }
        }
        if (unpacked) {
            unpackedFrom = y + 1 - whole;
        }
        if (!unpacked || whole < wanted) {
            break;
        }
    }
    WhitenTopRows(image, unpackedFrom);
    return true;
}

// Serves the item reads of a 16-bit load from one large buffer instead of
// one stdio call per pixel word, with ReadExact's rules: an item is taken
// only when all its bytes are there, and once one is not, no later one is.
class ItemReader {
public:
    ItemReader(std::FILE* file, std::uint8_t* buffer, std::size_t capacity)
        : file_(file), buffer_(buffer), capacity_(capacity), ended_(std::feof(file) != 0) {}

    bool Take(std::uint8_t* destination, std::size_t size) {
        if (end_ - next_ < size && !Refill(size)) {
            return false;
        }
        std::memcpy(destination, buffer_ + next_, size);
        next_ += size;
        return true;
    }

    // Bytes that can be taken without a refill.
    std::size_t Ready() const { return end_ - next_; }
    const std::uint8_t* Peek() const { return buffer_ + next_; }
    void Skip(std::size_t size) { next_ += size; }

    bool Refill(std::size_t size) {
        if (ended_) {
            return false;
        }
        const std::size_t kept = end_ - next_;
        std::memmove(buffer_, buffer_ + next_, kept);
        next_ = 0;
        end_ = kept + std::fread(buffer_ + kept, 1, capacity_ - kept, file_);
        if (end_ < size) {
            // What is left is too short for this item: it is used up, as
            // the failed read would have used it, and every later read fails.
            ended_ = true;
            next_ = end_;
            return false;
        }
        return true;
    }

private:
    std::FILE* file_;
    std::uint8_t* buffer_;
    std::size_t capacity_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool ended_;
};

void LoadWords16(BitmapImage& image, std::FILE* file, std::uint32_t compression, std::int32_t gap) {
    const std::int32_t width = image.Width();
    const std::int32_t height = image.Height();
    // Without masks the file is 5-5-5 with bit 15 unused.
    std::uint16_t redMask = 0x7C00;
    std::uint16_t greenMask = 0x03E0;
    std::uint16_t blueMask = 0x001F;
    if (compression != BI_RGB) {
        // Each mask is a 32-bit word on disk; only its low half can select
        // bits of a 16-bit pixel. A mask that cannot be read keeps the 5-5-5
        // one.
        std::uint16_t highHalf = 0;
        ReadField(file, redMask);
        ReadField(file, highHalf);
        ReadField(file, greenMask);
        ReadField(file, highHalf);
        ReadField(file, blueMask);
        ReadField(file, highHalf);
    }
    SkipExact(gap, file);

    const int redShift = RightShiftToFiveBits(redMask);
    const int greenShift = RightShiftToFiveBits(greenMask);
    const int blueShift = RightShiftToFiveBits(blueMask);
    const auto rowEndBytes = static_cast<std::size_t>((4 - (2 * std::int64_t{width}) % 4) % 4);

    // Pixel words of a band of rows, decoded row by row and then stored
    // column by column.
    const std::int32_t bandRows = BandRows(2 * std::int64_t{width}, height);
    const std::size_t bandWords = static_cast<std::size_t>(width) * static_cast<std::size_t>(bandRows);
    constexpr std::size_t kReadBuffer = std::size_t{64} << 10;
    // Not an array new: that checks its size by throwing, even in its
    // nothrow form (bandWords cannot overflow, but the compiler cannot see it).
    std::unique_ptr<std::uint16_t[], RawStorageRelease> words(
        static_cast<std::uint16_t*>(::operator new[](bandWords * sizeof(std::uint16_t), std::nothrow)));
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kReadBuffer]);
    if (!words || !buffer) {
        WhitenTopRows(image, height);  // white, as when no word can be read
        return;
    }
    ItemReader reader(file, buffer.get(), kReadBuffer);

    // A word that cannot be read keeps the last one, so once the
    // file runs out every remaining pixel repeats the last colour read; if
    // not even the first word arrives the pixels stay white.
    std::uint8_t bytes[2];
    if (!reader.Take(bytes, 2)) {
        WhitenTopRows(image, height);
        return;
    }
    std::uint16_t word = read_u16le(bytes);
    bool first = true;
    for (std::int32_t y = height - 1; y >= 0; y -= bandRows) {
        const std::int32_t count = y + 1 < bandRows ? y + 1 : bandRows;
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint16_t* row = words.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
            std::int32_t x = 0;
            if (first) {
                row[x++] = word;
                first = false;
            }
            while (x < width) {
                // Whole words straight from the buffer while it holds them.
                const auto ready = static_cast<std::int32_t>(
                    std::min<std::size_t>(reader.Ready() / 2, static_cast<std::size_t>(width - x)));
                const std::uint8_t* in = reader.Peek();
                for (std::int32_t k = 0; k < ready; ++k) {
                    row[x + k] = read_u16le(in + 2 * k);
                }
                reader.Skip(2 * static_cast<std::size_t>(ready));
                x += ready;
                if (x < width) {
                    if (reader.Take(bytes, 2)) {
                        row[x++] = read_u16le(bytes);
                    } else {
                        const std::uint16_t last = x > 0 ? row[x - 1] : word;
                        std::fill(row + x, row + width, last);
                        x = width;
                    }
                }
            }
            word = row[width - 1];
            // The bytes that end the row, read and dropped one at a time.
            for (std::size_t k = 0; k < rowEndBytes; ++k) {
                reader.Take(bytes, 1);
            }
        }
        for (std::int32_t x = 0; x < width; ++x) {
            PrefetchColumn(image, x + kPrefetchColumns, y, count, true);
            PixelQuad* column = image.Column(x) + y;
            const std::uint16_t* in = words.get() + x;
            for (std::int32_t i = 0; i < count; ++i, in += width) {
                column[-i] =
                    PixelQuad{static_cast<std::uint8_t>(((*in & blueMask) >> blueShift) * 8),
                              static_cast<std::uint8_t>(((*in & greenMask) >> greenShift) * 8),
                              static_cast<std::uint8_t>(((*in & redMask) >> redShift) * 8), kDefaultColor.alpha};
            }
        }
    }
}

}  // namespace

bool BitmapImage::LoadBmp(const char* path) {
    FileHandle file(path != nullptr ? OpenPath(path, "rb") : nullptr);
    if (!file) {
        SetColorDepth(1);
        SetDimensions(1, 1);
        return false;
    }

    // Both headers in one read, then taken apart field by field. A file too
    // short to hold a signature counts as one with a broken header.
    std::uint8_t headerBytes[kHeadersSize];
    const std::size_t got = std::fread(headerBytes, 1, sizeof headerBytes, file.get());
    if (got >= 2 && read_u16le(headerBytes) != kBmpSignature) {
        return false;  // not a BMP file: the image is left alone
    }
    if (got < sizeof headerBytes) {
        return Refuse(*this);
    }
    // Only the first 40 bytes of the info header are read as fields. What a
    // longer one adds falls into the gap below, except at palette depths,
    // where the colour table follows the whole header (see below).
    BITMAPFILEHEADER fileHeader;
    BITMAPINFOHEADER infoHeader;
    GetHeaders(headerBytes, fileHeader, infoHeader);

    SetResolution(infoHeader.biXPelsPerMeter, infoHeader.biYPelsPerMeter);

    const std::uint32_t compression = infoHeader.biCompression;
    const std::int32_t depth = infoHeader.biBitCount;
    if (RefusalOf(infoHeader) != HeaderRefusal::kNone || !SetColorDepth(depth) ||
        !SetDimensionsForOverwrite(infoHeader.biWidth, infoHeader.biHeight)) {
        return Refuse(*this);
    }

    // What lies between the info header's first 40 bytes and the rows, as
    // the file says.
    std::int64_t between = static_cast<std::int32_t>(fileHeader.bfOffBits - std::uint32_t{kHeadersSize});

    std::int64_t gap = between;
    if (depth <= 8) {
        // Writers of longer headers (108 and 124 bytes) put the colour table
        // after the whole header: its extra bytes are skipped, and the table
        // and the gap after it are counted from its end. A biSize that runs
        // past bfOffBits is not believed.
        const std::int64_t headerEnd = std::int64_t{kFileHeaderSize} + infoHeader.biSize;
        if (infoHeader.biSize > std::uint32_t{kInfoHeaderSize} && headerEnd <= fileHeader.bfOffBits) {
            SkipLong(std::int64_t{infoHeader.biSize} - kInfoHeaderSize, file.get());
            between = fileHeader.bfOffBits - headerEnd;
        }
        const std::int32_t fullTable = IntegerPower(2, depth);
        const auto entries = static_cast<std::int32_t>(std::clamp<std::int64_t>(between / 4, 0, fullTable));
        for (std::int32_t i = 0; i < entries; ++i) {
            // An entry that cannot be read keeps its standard colour.
            std::uint8_t quad[4];
            if (ReadExact(quad, 4, 1, file.get())) {
                SetPaletteEntry(i, PixelQuad{quad[0], quad[1], quad[2], quad[3]});
            }
        }
        for (std::int32_t i = entries; i < ColorCount(); ++i) {
            SetPaletteEntry(i, kDefaultColor);
        }
        gap = between - 4 * std::int64_t{fullTable};
    } else if (depth == 16 && compression == BI_BITFIELDS) {
        gap -= 12;
    }
    if (gap < 0) {
        gap = 0;
    }

    if (depth == 16) {
        LoadWords16(*this, file.get(), compression, static_cast<std::int32_t>(gap));
        return true;
    }
    SkipLong(gap, file.get());
    if (!LoadRows(*this, file.get())) {
        return Refuse(*this);
    }
    return true;
}

}  // namespace pictavo
