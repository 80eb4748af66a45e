/*
 * Finds a pixel's value in a row of raw image bytes by arithmetic alone, keeping no state between
 * calls. IsReadable is the gate: RowBytes asks it and gives 0 on refusal, while PixelValueAt
 * relies on its caller having asked. Multi-byte values and bitmap units both go through ReadValue,
 * which settles byte order.
 */
#include "x11_image.h"

namespace device_platform {

namespace {

bool IsUnit(std::uint32_t bits) noexcept { return bits == 8 || bits == 16 || bits == 32; }

// bytes bytes at p as one value in the given byte order.
std::uint32_t ReadValue(const std::uint8_t* p, std::uint32_t bytes, bool bigEndian) noexcept {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < bytes; ++i) {
    // Takes the most significant byte first: little-endian 34 12 gives 0x12, then 0x1234.
    value = (value << 8) | p[bigEndian ? i : bytes - 1 - i];
  }
  return value;
}

}  // namespace

bool IsReadable(const ZPixmapLayout& layout) noexcept {
  if (!IsUnit(layout.scanlinePad)) {
    return false;
  }
  switch (layout.bitsPerPixel) {
    case 1:
      // A unit never crosses the end of a padded row.
      return IsUnit(layout.scanlineUnit) && layout.scanlinePad % layout.scanlineUnit == 0;
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
  }
}

std::uint64_t RowBytes(const ZPixmapLayout& layout, std::uint32_t width) noexcept {
  if (!IsReadable(layout)) {
    return 0;
  }
  const std::uint64_t pad = layout.scanlinePad;
  const std::uint64_t bits = std::uint64_t{width} * layout.bitsPerPixel;
  // Rounds up to whole pads: 3 pixels of 24 bits are 72 bits, which a 32-bit pad makes 96, so 12
  // bytes.
  return (bits + pad - 1) / pad * pad / 8;
}

std::uint32_t PixelValueAt(const ZPixmapLayout& layout, const std::uint8_t* row,
                           std::uint32_t x) noexcept {
  switch (layout.bitsPerPixel) {
    case 1: {
      const std::uint32_t unitBytes = layout.scanlineUnit / 8;
      // Column 40 with 32-bit units lies in the second unit, at byte 4, as its bit 8.
      const std::uint32_t unit =
          ReadValue(row + x / layout.scanlineUnit * unitBytes, unitBytes, layout.bigEndian);
      const std::uint32_t bit = x % layout.scanlineUnit;
      return (unit >> (layout.msbFirstBits ? layout.scanlineUnit - 1 - bit : bit)) & 1U;
    }
    case 4: {
      const std::uint8_t pair = row[x / 2];
      // Big-endian puts even columns in the high half, little-endian odd ones.
      const bool highHalf = ((x % 2) == 0) == layout.bigEndian;
      return highHalf ? pair >> 4U : pair & 0x0FU;
    }
    default: {
      const std::uint32_t bytes = layout.bitsPerPixel / 8;
      return ReadValue(row + std::size_t{x} * bytes, bytes, layout.bigEndian);
    }
  }
}

}  // namespace device_platform
