// JPEG files, through libjpeg-turbo.
#ifndef PICTAVO_HOST_DECODE_JPEG_FILE_H
#define PICTAVO_HOST_DECODE_JPEG_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoded_picture.h"

namespace pictavo::host {

// Colour and grey files, baseline and progressive, decoded with the
// library's defaults (the accurate integer transform, smooth upsampling),
// as djpeg and most viewers show them; no colour profile is applied and
// the EXIF orientation is not. CMYK files are refused: their colours need
// a profile. Returns empty, with picture filled (truncated set when the
// file ends early, warnings for damage the decoder got past), or why the
// file cannot be decoded.
std::string DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits,
                       DecodedPicture& picture);

}  // namespace pictavo::host

#endif
