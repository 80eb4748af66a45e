// Any picture file the host reads: told apart by its first bytes, decoded,
// and written back as a plain BMP file (bottom-up, 24 bits, or 32 when the
// fourth byte of a pixel means something) that the library reads exactly.
#ifndef PICTAVO_HOST_DECODE_PICTURE_FILE_H
#define PICTAVO_HOST_DECODE_PICTURE_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "decoded_picture.h"

namespace pictavo::host {

enum class PictureFormat { kBmp, kPng, kJpeg, kUnknown };

PictureFormat FormatOf(const uint8_t* data, size_t size);

// Decodes a BMP, PNG or JPEG file, size bytes at data. Returns empty with
// picture filled, or why not (no memory included).
std::string DecodePicture(const uint8_t* data, size_t size, const DecodeLimits& limits,
                          DecodedPicture& picture);

// Bytes of the plain BMP file of picture, handed to write in pieces (the
// two headers, then one stored row at a time); stops at the first piece write
// refuses and returns false then.
bool WritePlainBmp(const DecodedPicture& picture,
                   const std::function<bool(const uint8_t* bytes, size_t count)>& write);

// The size of that file.
uint64_t PlainBmpSize(const DecodedPicture& picture);

}  // namespace pictavo::host

#endif
