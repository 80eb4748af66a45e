// Writes a BitmapImage as an uncompressed BMP file at its current depth.

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "bmp/bmp_layout.h"
#include "bmp/output_file.h"
#include "image/bitmap_image.h"

namespace pictavo {

namespace {

std::uint32_t TruncateToU32(double value) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

}  // namespace

bool BitmapImage::SaveBmp(const char* path) {
    OutputFile out;
    if (!out.Open(path)) {
        return false;
    }
    // Any failed write leaves the OutputFile to throw the file away: the
    // destination is replaced by a complete file or not at all.
    return WriteBody(out) && out.Commit();
}

bool BitmapImage::WriteBody(OutputFile& out) {
    const std::int32_t depth = colorDepth;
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
    infoHeader.biXPelsPerMeter = xPixelsPerMeter != 0 ? xPixelsPerMeter : std::int32_t{kDefaultPelsPerMeter};
    infoHeader.biYPelsPerMeter = yPixelsPerMeter != 0 ? yPixelsPerMeter : std::int32_t{kDefaultPelsPerMeter};
    infoHeader.biClrUsed = 0;
    infoHeader.biClrImportant = 0;

    std::uint8_t fileBytes[kFileHeaderSize];
    std::uint8_t infoBytes[kInfoHeaderSize];
    PutFileHeader(fileBytes, fileHeader);
    PutInfoHeader(infoBytes, infoHeader);
    if (!out.Write(fileBytes, sizeof fileBytes) || !out.Write(infoBytes, sizeof infoBytes)) {
        return false;
    }

    if (depth <= 8) {
        const std::int32_t entryCount = IntegerPower(2, depth);
        if (palette == nullptr) {
            // An image that lost its palette is written, and left, with the
            // standard one of its depth.
            palette = new (std::nothrow) PixelQuad[static_cast<std::size_t>(entryCount)];
            if (palette == nullptr) {
                return false;
            }
            FillStandardPalette();
        }
        std::uint8_t table[4 * 256];
        for (std::int32_t i = 0; i < entryCount; ++i) {
            table[4 * i + 0] = palette[i].blue;
            table[4 * i + 1] = palette[i].green;
            table[4 * i + 2] = palette[i].red;
            table[4 * i + 3] = palette[i].alpha;  // the reserved byte carries alpha
        }
        if (!out.Write(table, static_cast<std::size_t>(4 * entryCount))) {
            return false;
        }
    } else if (depth == 16) {
        std::uint8_t masks[12];
        write_u32le(masks + 0, 0xF800);  // red, bits 15-11
        write_u32le(masks + 4, 0x07E0);  // green, bits 10-5
        write_u32le(masks + 8, 0x001F);  // blue, bits 4-0
        if (!out.Write(masks, sizeof masks)) {
            return false;
        }
    }
    return WriteRows(out);
}

bool BitmapImage::WriteRows(OutputFile& out) {
    // The buffer is cleared once; the packers write only the bytes that carry
    // pixels, so the padding stays zero in every row.
    const std::int64_t rowLength = StoredRowLength(width, colorDepth);
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rowLength)]);
    if (!row) {
        return false;
    }
    std::memset(row.get(), 0, static_cast<std::size_t>(rowLength));
    const auto length = static_cast<std::int32_t>(rowLength);

    for (std::int32_t y = height - 1; y >= 0; --y) {
        bool packed = false;
        switch (colorDepth) {
            case 32: packed = PackRow32(row.get(), length, y); break;
            case 24: packed = PackRow24(row.get(), length, y); break;
            case 16: packed = PackRow16(row.get(), length, y); break;
            case 8: packed = PackRow8(row.get(), length, y); break;
            case 4: packed = PackRow4(row.get(), length, y); break;
            case 1: packed = PackRow1(row.get(), length, y); break;
            default: break;
        }
        if (!packed || !out.Write(row.get(), static_cast<std::size_t>(rowLength))) {
            return false;
        }
    }
    return true;
}

bool BitmapImage::PackRow32(std::uint8_t* buffer, std::int32_t length, std::int32_t y) const {
    if (length < 4 * std::int64_t{width}) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        const PixelQuad& pixel = columns[x][y];
        buffer[4 * x + 0] = pixel.blue;
        buffer[4 * x + 1] = pixel.green;
        buffer[4 * x + 2] = pixel.red;
        buffer[4 * x + 3] = pixel.alpha;
    }
    return true;
}

bool BitmapImage::PackRow24(std::uint8_t* buffer, std::int32_t length, std::int32_t y) const {
    if (length < 3 * std::int64_t{width}) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        const PixelQuad& pixel = columns[x][y];
        buffer[3 * x + 0] = pixel.blue;
        buffer[3 * x + 1] = pixel.green;
        buffer[3 * x + 2] = pixel.red;
    }
    return true;
}

// 5-6-5 words, little-endian; alpha is dropped.
bool BitmapImage::PackRow16(std::uint8_t* buffer, std::int32_t length, std::int32_t y) const {
    if (length < 2 * std::int64_t{width}) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        const PixelQuad& pixel = columns[x][y];
        const auto word = static_cast<std::uint16_t>(((pixel.red >> 3) << 11) | ((pixel.green >> 2) << 5) |
                                                     (pixel.blue >> 3));
        write_u16le(buffer + 2 * x, word);
    }
    return true;
}

bool BitmapImage::PackRow8(std::uint8_t* buffer, std::int32_t length, std::int32_t y) const {
    if (length < width) {
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        buffer[x] = NearestPaletteIndex(columns[x][y]);
    }
    return true;
}

// Two pixels a byte, the left one in the high nibble.
bool BitmapImage::PackRow4(std::uint8_t* buffer, std::int32_t length, std::int32_t y) const {
    if (2 * std::int64_t{length} < width) {
        return false;
    }
    for (std::int32_t x = 0; x < width; x += 2) {
        unsigned value = 16u * NearestPaletteIndex(columns[x][y]);
        if (x + 1 < width) {
            value += NearestPaletteIndex(columns[x + 1][y]);
        }
        buffer[x / 2] = static_cast<std::uint8_t>(value);
    }
    return true;
}

// Eight pixels a byte, the leftmost in bit 7.
bool BitmapImage::PackRow1(std::uint8_t* buffer, std::int32_t length, std::int32_t y) const {
    if (8 * std::int64_t{length} < width) {
        return false;
    }
    for (std::int32_t x = 0; x < width; x += 8) {
        unsigned value = 0;
        for (std::int32_t j = 0; j < 8 && x + j < width; ++j) {
            value += (128u >> j) * NearestPaletteIndex(columns[x + j][y]);
        }
        buffer[x / 8] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace pictavo
