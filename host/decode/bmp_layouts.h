// The BMP layouts the library's reader refuses and the host decodes itself:
// rows stored top-down, run-length coded rows (BI_RLE8, BI_RLE4), colour
// masks at 32 bits (BI_BITFIELDS) and masks with alpha (BI_ALPHABITFIELDS),
// and 2-bit palettes. Plain bottom-up files decode too, so that a decoded
// picture written back as a plain file decodes to itself.
#ifndef PICTAVO_HOST_DECODE_BMP_LAYOUTS_H
#define PICTAVO_HOST_DECODE_BMP_LAYOUTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoded_picture.h"

namespace pictavo::host {

// Decodes the whole file, size bytes at data. Returns empty, with picture
// filled (truncated set when the pixel data ends early), or why the file
// cannot be decoded.
std::string DecodeBmp(const uint8_t* data, size_t size, const DecodeLimits& limits,
                      DecodedPicture& picture);

}  // namespace pictavo::host

#endif
