/*
 * Recognises a picture by its leading bytes, hands it to the matching decoder, and can turn
 * decoded pixels back into an uncompressed BMP stream. DecodePicture chooses through FormatOf and
 * reports failure as text, while WritePlainBmp sends headers and rows to a callback. PlainBmpSize
 * and WritePlainBmp rest on the same row arithmetic, so the size announced matches the bytes
 * handed over only while the picture stays unchanged between the two calls.
 */
#include "picture_file.h"

#include <cstring>
#include <new>
#include <vector>

#include "bmp/bmp_layout.h"
#include "bmp_layouts.h"
#include "jpeg_file.h"
#include "png_file.h"

namespace pictavo::host {

namespace {

uint32_t BytesPerPixel(const DecodedPicture& picture) { return picture.keepsFourthByte ? 4 : 3; }

// BMP rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, and (15 + 3) / 4 *
// 4 gives 16. The 64-bit operands keep a wide row from overflowing.
uint64_t RowLength(const DecodedPicture& picture) {
  return (uint64_t{BytesPerPixel(picture)} * static_cast<uint64_t>(picture.width) + 3) / 4 * 4;
}

}  // namespace

PictureFormat FormatOf(const uint8_t* data, size_t size) {
  static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each size test comes before the bytes it guards, so an empty or very short file falls through
  // to kUnknown without data being read.
  if (size >= 2 && data[0] == 'B' && data[1] == 'M')
    return PictureFormat::kBmp;
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
    return PictureFormat::kPng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return PictureFormat::kJpeg;
  return PictureFormat::kUnknown;
}

std::string DecodePicture(const uint8_t* data, size_t size, const DecodeLimits& limits,
                          DecodedPicture& picture) {
  try {
    switch (FormatOf(data, size)) {
      case PictureFormat::kBmp: return DecodeBmp(data, size, limits, picture);
#if defined(PICTAVO_HOST_WITH_PNG)
      case PictureFormat::kPng: return DecodePng(data, size, limits, picture);
#else
      case PictureFormat::kPng: return "this build of pictavo reads no PNG files";
#endif
#if defined(PICTAVO_HOST_WITH_JPEG)
      case PictureFormat::kJpeg: return DecodeJpeg(data, size, limits, picture);
#else
      case PictureFormat::kJpeg: return "this build of pictavo reads no JPEG files";
#endif
      case PictureFormat::kUnknown: break;
    }
    return "not a picture pictavo reads (BMP, PNG or JPEG)";
  } catch (const std::bad_alloc&) {
    // A decoder may have filled part of picture before memory ran out; resetting it keeps the
    // caller from seeing a half-decoded one.
    picture = DecodedPicture();
    return "no memory to decode it";
  }
}

uint64_t PlainBmpSize(const DecodedPicture& picture) {
  return kHeadersSize + RowLength(picture) * static_cast<uint64_t>(picture.height);
}

bool WritePlainBmp(const DecodedPicture& picture,
                   const std::function<bool(const uint8_t* bytes, size_t count)>& write) {
  const uint64_t rowLength = RowLength(picture);
  BITMAPFILEHEADER file = NewFileHeader();
  file.bfSize = static_cast<uint32_t>(PlainBmpSize(picture));
  file.bfOffBits = kHeadersSize;
  BITMAPINFOHEADER info = NewInfoHeader();
  info.biSize = kInfoHeaderSize;
  info.biWidth = picture.width;
  info.biHeight = picture.height;  // bottom-up
  info.biBitCount = static_cast<uint16_t>(8 * BytesPerPixel(picture));
  info.biSizeImage = static_cast<uint32_t>(rowLength * static_cast<uint64_t>(picture.height));
  info.biXPelsPerMeter = picture.xPelsPerMeter;
  info.biYPelsPerMeter = picture.yPelsPerMeter;
  uint8_t fileBytes[kFileHeaderSize];
  uint8_t infoBytes[kInfoHeaderSize];
  PutFileHeader(fileBytes, file);
  PutInfoHeader(infoBytes, info);
  if (!write(fileBytes, sizeof fileBytes) || !write(infoBytes, sizeof infoBytes))
    return false;
  // The padding is zeroed once here; the pixel copies stop at step * width, so it stays zero for
  // every row.
  std::vector<uint8_t> row(static_cast<size_t>(rowLength), 0);
  const size_t step = BytesPerPixel(picture);
  for (int32_t y = picture.height - 1; y >= 0; --y) {
    const uint8_t* in =
        picture.pixels.data() + 4 * static_cast<size_t>(picture.width) * static_cast<size_t>(y);
    // Decoded pixels take four bytes each, stored ones step bytes. With step 3, pixel 2 moves from
    // offset 8 to offset 6 and its fourth byte is dropped.
    for (size_t x = 0; x < static_cast<size_t>(picture.width); ++x)
      std::memcpy(row.data() + step * x, in + 4 * x, step);
    if (!write(row.data(), row.size()))
      return false;
  }
  return true;
}

}  // namespace pictavo::host
