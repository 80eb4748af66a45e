// Fills a BitmapImage from a BMP file. Accepts bottom-up files, BI_RGB at 1,
// 4, 8, 16, 24 or 32 bits and BI_BITFIELDS at 16 bits; refuses the rest. The
// state each exit leaves the image in is part of the contract, because the
// conversion goes on with whatever image the load leaves.

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bmp/bmp_layout.h"
#include "bmp/open_path.h"
#include "bmp/read_exact.h"
#include "image/bitmap_image.h"

namespace pictavo {

namespace {

// Closes the file on every exit after a successful open, exactly once.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool ReadField(std::FILE* file, std::uint16_t& field) {
    std::uint8_t bytes[2];
    if (!ReadExact(bytes, 2, 1, file)) {
        return false;
    }
    field = read_u16le(bytes);
    return true;
}

bool ReadField(std::FILE* file, std::uint32_t& field) {
    std::uint8_t bytes[4];
    if (!ReadExact(bytes, 4, 1, file)) {
        return false;
    }
    field = read_u32le(bytes);
    return true;
}

bool ReadField(std::FILE* file, std::int32_t& field) {
    std::uint32_t raw = 0;
    if (!ReadField(file, raw)) {
        return false;
    }
    field = static_cast<std::int32_t>(raw);
    return true;
}

int RightShiftToFiveBits(std::uint16_t mask) {
    int shift = 0;
    while ((mask >> shift) > 31) {
        ++shift;
    }
    return shift;
}

}  // namespace

// Depth 1 with its two-entry palette, one white pixel; the resolution stays.
bool BitmapImage::Refuse() {
    SetDimensions(1, 1);
    SetColorDepth(1);
    return false;
}

bool BitmapImage::LoadBmp(const char* path) {
    FileHandle file(path != nullptr ? OpenPath(path, "rb") : nullptr);
    if (!file) {
        SetColorDepth(1);
        SetDimensions(1, 1);
        return false;
    }

    // A fresh record already holds the signature, so a file too short to
    // give one passes here and fails as a broken header below.
    BITMAPFILEHEADER fileHeader;
    bool intact = ReadField(file.get(), fileHeader.bfType);
    if (fileHeader.bfType != kBmpSignature) {
        return false;  // not a BMP file: the image is left alone
    }
    // Every field is read whatever became of the ones before it.
    intact &= ReadField(file.get(), fileHeader.bfSize);
    intact &= ReadField(file.get(), fileHeader.bfReserved1);
    intact &= ReadField(file.get(), fileHeader.bfReserved2);
    intact &= ReadField(file.get(), fileHeader.bfOffBits);

    // biSize is read but not believed: the info header is always taken to
    // be 40 bytes, and what a longer one adds falls into the gap below.
    BITMAPINFOHEADER infoHeader;
    intact &= ReadField(file.get(), infoHeader.biSize);
    intact &= ReadField(file.get(), infoHeader.biWidth);
    intact &= ReadField(file.get(), infoHeader.biHeight);
    intact &= ReadField(file.get(), infoHeader.biPlanes);
    intact &= ReadField(file.get(), infoHeader.biBitCount);
    intact &= ReadField(file.get(), infoHeader.biCompression);
    intact &= ReadField(file.get(), infoHeader.biSizeImage);
    intact &= ReadField(file.get(), infoHeader.biXPelsPerMeter);
    intact &= ReadField(file.get(), infoHeader.biYPelsPerMeter);
    intact &= ReadField(file.get(), infoHeader.biClrUsed);
    intact &= ReadField(file.get(), infoHeader.biClrImportant);
    if (!intact) {
        return Refuse();
    }

    xPixelsPerMeter = infoHeader.biXPelsPerMeter;
    yPixelsPerMeter = infoHeader.biYPelsPerMeter;

    const std::uint32_t compression = infoHeader.biCompression;
    if (compression == BI_RLE8 || compression == BI_RLE4 || compression > BI_BITFIELDS ||
        (compression == BI_BITFIELDS && infoHeader.biBitCount != 16)) {
        return Refuse();
    }
    const std::int32_t depth = infoHeader.biBitCount;
    if (!SetColorDepth(depth)) {
        return Refuse();
    }
    // A negative height (a top-down file) is refused here as well.
    if (infoHeader.biWidth <= 0 || infoHeader.biHeight <= 0 ||
        !SetDimensions(infoHeader.biWidth, infoHeader.biHeight)) {
        return Refuse();
    }

    // What lies between the info header and the rows, as the file says.
    const auto between = static_cast<std::int32_t>(fileHeader.bfOffBits - std::uint32_t{kHeadersSize});

    std::int64_t gap = between;
    if (depth <= 8) {
        const std::int32_t fullTable = IntegerPower(2, depth);
        std::int32_t entries = between / 4;
        if (entries > fullTable) {
            entries = fullTable;
        }
        if (entries < 0) {
            entries = 0;
        }
        for (std::int32_t i = 0; i < entries; ++i) {
            // An entry that cannot be read keeps its standard colour.
            std::uint8_t quad[4];
            if (ReadExact(quad, 4, 1, file.get())) {
                palette[i] = PixelQuad{quad[0], quad[1], quad[2], quad[3]};
            }
        }
        for (std::int32_t i = entries; i < ColorCount(); ++i) {
            SetPaletteEntry(i, kDefaultColor);
        }
        gap -= 4 * std::int64_t{fullTable};
    } else if (depth == 16 && compression == BI_BITFIELDS) {
        gap -= 12;
    }
    if (gap < 0) {
        gap = 0;
    }

    if (depth == 16) {
        LoadWords16(file.get(), compression, static_cast<std::int32_t>(gap));
        return true;
    }
    SkipExact(static_cast<std::int32_t>(gap), file.get());
    if (!LoadRows(file.get())) {
        return Refuse();
    }
    return true;
}

bool BitmapImage::LoadRows(std::FILE* file) {
    const std::int64_t rowLength = StoredRowLength(width, colorDepth);
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rowLength)]);
    if (!row) {
        return false;
    }
    const auto length = static_cast<std::int32_t>(rowLength);
    for (std::int32_t y = height - 1; y >= 0; --y) {
        // A row that is only partly there is not unpacked at all; it and the
        // rows above it stay white.
        if (std::fread(row.get(), 1, static_cast<std::size_t>(rowLength), file) <
            static_cast<std::size_t>(rowLength)) {
            break;
        }
        bool unpacked = false;
        switch (colorDepth) {
            case 32: unpacked = UnpackRow32(row.get(), length, y); break;
            case 24: unpacked = UnpackRow24(row.get(), length, y); break;
            case 8: unpacked = UnpackRow8(row.get(), length, y); break;
            case 4: unpacked = UnpackRow4(row.get(), length, y); break;
            case 1: unpacked = UnpackRow1(row.get(), length, y); break;
            default: break;
        }
        if (!unpacked) {
            break;
        }
    }
    return true;
}

void BitmapImage::LoadWords16(std::FILE* file, std::uint32_t compression, std::int32_t gap) {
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
    const std::int64_t rowEndBytes = (4 - (2 * std::int64_t{width}) % 4) % 4;

    // A word that cannot be read leaves the last one in place, so once the
    // file runs out every remaining pixel repeats the last colour read; if
    // not even one word arrived the pixels stay white.
    std::uint16_t word = 0;
    bool haveWord = false;
    for (std::int32_t y = height - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < width; ++x) {
            haveWord |= ReadField(file, word);
            if (!haveWord) {
                continue;
            }
            PixelQuad& pixel = columns[x][y];
            pixel.red = static_cast<std::uint8_t>(((word & redMask) >> redShift) * 8);
            pixel.green = static_cast<std::uint8_t>(((word & greenMask) >> greenShift) * 8);
            pixel.blue = static_cast<std::uint8_t>(((word & blueMask) >> blueShift) * 8);
        }
        for (std::int64_t i = 0; i < rowEndBytes; ++i) {
            std::uint8_t discarded;
            ReadExact(&discarded, 1, 1, file);
        }
    }
}

bool BitmapImage::UnpackRow32(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    if (length < 4 * std::int64_t{width}) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        columns[x][y] = PixelQuad{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    }
    return true;
}

bool BitmapImage::UnpackRow24(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    if (length < 3 * std::int64_t{width}) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        PixelQuad& pixel = columns[x][y];  // alpha stays as it was
        pixel.blue = row[3 * x];
        pixel.green = row[3 * x + 1];
        pixel.red = row[3 * x + 2];
    }
    return true;
}

// Palette depths: each pixel takes the whole entry, alpha included, so an
// entry read from a file passes on its reserved byte.
bool BitmapImage::UnpackRow8(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    if (length < width) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        PixelRef(x, y) = PaletteEntry(row[x]);
    }
    return true;
}

bool BitmapImage::UnpackRow4(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    if (2 * std::int64_t{length} < width) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t packed = row[x / 2];
        PixelRef(x, y) = PaletteEntry((x % 2 == 0) ? packed >> 4 : packed & 0x0F);
    }
    return true;
}

bool BitmapImage::UnpackRow1(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    if (8 * std::int64_t{length} < width) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        PixelRef(x, y) = PaletteEntry((row[x / 8] >> (7 - x % 8)) & 1);
    }
    return true;
}

}  // namespace pictavo
