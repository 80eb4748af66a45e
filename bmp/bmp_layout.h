#pragma once
// The BMP file as this system writes and reads it: a 14-byte file header, a
// 40-byte info header, a colour table (1, 4, 8 bits) or three colour masks
// (16 bits), then the pixel rows, bottom row first.

#include <cstdint>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "platform/coredll.h"
#endif

#include "bmp/byte_order.h"

namespace pictavo {

// The two header records and the compression values are the platform's
// own (BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS), as code for the device
// expects them. In memory the fields may be padded, so a record never goes
// to or from a file as one block: see PutFileHeader and PutInfoHeader.
using ::BITMAPFILEHEADER;
using ::BITMAPINFOHEADER;

constexpr std::uint16_t kBmpSignature = 0x4D42;  // the bytes 'B', 'M'
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::int32_t kDefaultPelsPerMeter = 3780;  // about 96 pixels per inch

// The records as freshly made: the file header with its signature, the
// info header with one plane, no compression, 3780 pixels per metre (about
// 96 pixels per inch) and the full colour table; the rest is for whoever
// fills them.
inline BITMAPFILEHEADER NewFileHeader() {
    BITMAPFILEHEADER header{};
    header.bfType = kBmpSignature;
    return header;
}

inline BITMAPINFOHEADER NewInfoHeader() {
    BITMAPINFOHEADER header{};
    header.biPlanes = 1;
    header.biCompression = BI_RGB;
    header.biXPelsPerMeter = kDefaultPelsPerMeter;
    header.biYPelsPerMeter = kDefaultPelsPerMeter;
    return header;
}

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

// Where each field lies, in bytes from the start of its record.
namespace file_header_offset {
constexpr int kType = 0;
constexpr int kSize = 2;
constexpr int kReserved1 = 6;
constexpr int kReserved2 = 8;
constexpr int kOffBits = 10;
}  // namespace file_header_offset

namespace info_header_offset {
constexpr int kSize = 0;
constexpr int kWidth = 4;
constexpr int kHeight = 8;
constexpr int kPlanes = 12;
constexpr int kBitCount = 14;
constexpr int kCompression = 16;
constexpr int kSizeImage = 20;
constexpr int kXPelsPerMeter = 24;
constexpr int kYPelsPerMeter = 28;
constexpr int kClrUsed = 32;
constexpr int kClrImportant = 36;
}  // namespace info_header_offset

// Field by field, little-endian, in file order. Templates so that the display
// capture can put the platform's own info header record the same way.
template <class FileHeader>
void PutFileHeader(std::uint8_t (&out)[kFileHeaderSize], const FileHeader& header) {
    namespace at = file_header_offset;
    write_u16le(out + at::kType, static_cast<std::uint16_t>(header.bfType));
    write_u32le(out + at::kSize, static_cast<std::uint32_t>(header.bfSize));
    write_u16le(out + at::kReserved1, static_cast<std::uint16_t>(header.bfReserved1));
    write_u16le(out + at::kReserved2, static_cast<std::uint16_t>(header.bfReserved2));
    write_u32le(out + at::kOffBits, static_cast<std::uint32_t>(header.bfOffBits));
}

template <class InfoHeader>
void PutInfoHeader(std::uint8_t (&out)[kInfoHeaderSize], const InfoHeader& header) {
    namespace at = info_header_offset;
    write_u32le(out + at::kSize, static_cast<std::uint32_t>(header.biSize));
    write_u32le(out + at::kWidth, static_cast<std::uint32_t>(header.biWidth));
    write_u32le(out + at::kHeight, static_cast<std::uint32_t>(header.biHeight));
    write_u16le(out + at::kPlanes, static_cast<std::uint16_t>(header.biPlanes));
    write_u16le(out + at::kBitCount, static_cast<std::uint16_t>(header.biBitCount));
    write_u32le(out + at::kCompression, static_cast<std::uint32_t>(header.biCompression));
    write_u32le(out + at::kSizeImage, static_cast<std::uint32_t>(header.biSizeImage));
    write_u32le(out + at::kXPelsPerMeter, static_cast<std::uint32_t>(header.biXPelsPerMeter));
    write_u32le(out + at::kYPelsPerMeter, static_cast<std::uint32_t>(header.biYPelsPerMeter));
    write_u32le(out + at::kClrUsed, static_cast<std::uint32_t>(header.biClrUsed));
    write_u32le(out + at::kClrImportant, static_cast<std::uint32_t>(header.biClrImportant));
}

// The reverse of PutFileHeader and PutInfoHeader: both records from the
// first kHeadersSize bytes of a file, every field set.
inline void GetHeaders(const std::uint8_t (&bytes)[kHeadersSize], BITMAPFILEHEADER& fileHeader,
                       BITMAPINFOHEADER& infoHeader) {
    namespace file = file_header_offset;
    fileHeader.bfType = read_u16le(bytes + file::kType);
    fileHeader.bfSize = read_u32le(bytes + file::kSize);
    fileHeader.bfReserved1 = read_u16le(bytes + file::kReserved1);
    fileHeader.bfReserved2 = read_u16le(bytes + file::kReserved2);
    fileHeader.bfOffBits = read_u32le(bytes + file::kOffBits);

    namespace info = info_header_offset;
    const std::uint8_t* in = bytes + kFileHeaderSize;
    infoHeader.biSize = read_u32le(in + info::kSize);
    infoHeader.biWidth = static_cast<std::int32_t>(read_u32le(in + info::kWidth));
    infoHeader.biHeight = static_cast<std::int32_t>(read_u32le(in + info::kHeight));
    infoHeader.biPlanes = read_u16le(in + info::kPlanes);
    infoHeader.biBitCount = read_u16le(in + info::kBitCount);
    infoHeader.biCompression = read_u32le(in + info::kCompression);
    infoHeader.biSizeImage = read_u32le(in + info::kSizeImage);
    infoHeader.biXPelsPerMeter = static_cast<std::int32_t>(read_u32le(in + info::kXPelsPerMeter));
    infoHeader.biYPelsPerMeter = static_cast<std::int32_t>(read_u32le(in + info::kYPelsPerMeter));
    infoHeader.biClrUsed = read_u32le(in + info::kClrUsed);
    infoHeader.biClrImportant = read_u32le(in + info::kClrImportant);
}

}  // namespace pictavo
