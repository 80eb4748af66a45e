// The pixel values of a ZPixmap image as an X server hands it out, at any
// depth the protocol allows: the row length and the value at a column.
// Kept apart from the connection so that it can run on bytes made up by
// hand.
#ifndef PLATFORM_X11_IMAGE_H
#define PLATFORM_X11_IMAGE_H

#include <cstddef>
#include <cstdint>

namespace device_platform {

// What the server's connection set-up says about images of one depth.
struct ZPixmapLayout {
  std::uint32_t bitsPerPixel;  // 1, 4, 8, 16, 24 or 32
  std::uint32_t scanlinePad;   // each row padded to this many bits: 8, 16, 32
  bool bigEndian;              // image-byte-order: a value's bytes, or which
                               // half of a byte a 4-bit pixel takes first
  // One bit a pixel only: the bits come in scanline units of this many bits
  // (8, 16 or 32), stored in image-byte-order, and their pixels start at
  // the unit's high bit when msbFirstBits (bitmap-format-bit-order).
  std::uint32_t scanlineUnit;
  bool msbFirstBits;
};

// Whether PixelValueAt can read images of layout.
bool IsReadable(const ZPixmapLayout& layout) noexcept;

// The bytes of one row of width pixels, padding included; 0 when the
// layout is not readable.
std::uint64_t RowBytes(const ZPixmapLayout& layout, std::uint32_t width) noexcept;

// The value of pixel x of row, which must hold RowBytes(layout, x + 1)
// bytes and come from a readable layout.
std::uint32_t PixelValueAt(const ZPixmapLayout& layout, const std::uint8_t* row,
                           std::uint32_t x) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_X11_IMAGE_H
