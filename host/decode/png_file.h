// PNG files, through libpng.
#ifndef PICTAVO_HOST_DECODE_PNG_FILE_H
#define PICTAVO_HOST_DECODE_PNG_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoded_picture.h"

namespace pictavo::host {

// Every colour type and depth: palettes and grey widened to colour,
// transparency to an alpha channel, 16-bit samples rounded to 8 bits,
// interlaced files put together. Samples are taken as they are stored: no
// gamma or colour profile is applied, as other converters do by default.
// Returns empty, with picture filled (truncated set when the file ends
// within its pixel data), or why the file cannot be decoded.
std::string DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits,
                      DecodedPicture& picture);

}  // namespace pictavo::host

#endif
