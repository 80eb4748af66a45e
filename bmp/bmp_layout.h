#pragma once
// The BMP file as this system writes and reads it: a 14-byte file header, a
// 40-byte info header, a colour table (1, 4, 8 bits) or three colour masks
// (16 bits), then the pixel rows, bottom row first.

#include <cstdint>

#include "bmp/byte_order.h"

namespace pictavo {

constexpr std::uint16_t kBmpSignature = 0x4D42;  // the bytes 'B', 'M'
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::uint32_t kDefaultPelsPerMeter = 3780;  // about 96 pixels per inch

// In memory the fields may be padded, so a record never goes to or from a
// file as one block: see PutFileHeader and PutInfoHeader.
struct BITMAPFILEHEADER {
    std::uint16_t bfType = kBmpSignature;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = BI_RGB;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = kDefaultPelsPerMeter;
    std::int32_t biYPelsPerMeter = kDefaultPelsPerMeter;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// Stored row length: width x depth bits in whole bytes, padded to 4 bytes.
constexpr std::int64_t StoredRowLength(std::int64_t width, std::int64_t depth) {
    return (width * depth + 31) / 32 * 4;
}

// Bytes of the whole file the writer makes at depth: headers, the colour
// table (1, 4, 8 bits) or masks (16 bits), and the rows.
constexpr std::int64_t SavedFileSize(std::int64_t width, std::int64_t height, std::int64_t depth) {
    const std::int64_t between = depth <= 8 ? std::int64_t{4} << depth : depth == 16 ? 12 : 0;
    return kHeadersSize + between + StoredRowLength(width, depth) * height;
}

// Stored rows moved per band by the reader and the writer: as many as fit in
// 1 MiB, up to 64. Each band visits every column once, so taller bands mean
// fewer visits and longer runs of whole cache lines per visit; the band
// itself is read or written in order and needs no more of the cache than a
// few of its lines per column. Never fewer than one row.
constexpr std::int64_t kBandBytes = std::int64_t{1} << 20;
constexpr std::int64_t kMaxBandRows = 64;
constexpr std::int32_t BandRows(std::int64_t rowLength, std::int32_t height) {
    const std::int64_t fit = rowLength > 0 ? kBandBytes / rowLength : kMaxBandRows;
    const std::int64_t rows = fit < 1 ? 1 : fit > kMaxBandRows ? kMaxBandRows : fit;
    return static_cast<std::int32_t>(rows < height ? rows : height);
}

// Field by field, little-endian, in file order. Templates so that the display
// capture can put the platform's own info header record the same way.
template <class FileHeader>
void PutFileHeader(std::uint8_t (&out)[kFileHeaderSize], const FileHeader& header) {
    write_u16le(out + 0, static_cast<std::uint16_t>(header.bfType));
    write_u32le(out + 2, static_cast<std::uint32_t>(header.bfSize));
    write_u16le(out + 6, static_cast<std::uint16_t>(header.bfReserved1));
    write_u16le(out + 8, static_cast<std::uint16_t>(header.bfReserved2));
    write_u32le(out + 10, static_cast<std::uint32_t>(header.bfOffBits));
}

template <class InfoHeader>
void PutInfoHeader(std::uint8_t (&out)[kInfoHeaderSize], const InfoHeader& header) {
    write_u32le(out + 0, static_cast<std::uint32_t>(header.biSize));
    write_u32le(out + 4, static_cast<std::uint32_t>(header.biWidth));
    write_u32le(out + 8, static_cast<std::uint32_t>(header.biHeight));
    write_u16le(out + 12, static_cast<std::uint16_t>(header.biPlanes));
    write_u16le(out + 14, static_cast<std::uint16_t>(header.biBitCount));
    write_u32le(out + 16, static_cast<std::uint32_t>(header.biCompression));
    write_u32le(out + 20, static_cast<std::uint32_t>(header.biSizeImage));
    write_u32le(out + 24, static_cast<std::uint32_t>(header.biXPelsPerMeter));
    write_u32le(out + 28, static_cast<std::uint32_t>(header.biYPelsPerMeter));
    write_u32le(out + 32, static_cast<std::uint32_t>(header.biClrUsed));
    write_u32le(out + 36, static_cast<std::uint32_t>(header.biClrImportant));
}

}  // namespace pictavo
