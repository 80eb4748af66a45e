// The picture a user sees, taken out of a copy of a Wayland output's buffer.
// The buffer holds the output's pixels as the hardware scans them out; the
// output's transform says how its panel is turned or mirrored, and a
// y-inverted copy has its rows upside down. Undoing both gives the screen
// upright, in the orientation its size is reported in. Pure, so that every
// transform can be tested with made-up buffers.
#ifndef PLATFORM_OUTPUT_PICTURE_H
#define PLATFORM_OUTPUT_PICTURE_H

#include <cstddef>
#include <cstdint>

#include "display.h"
#include "pixel_format.h"

namespace device_platform {

// wl_output.transform: a quarter turn count in the low two bits, a mirror
// around the vertical axis (applied before the turn) in bit 2.
enum OutputTransform : std::uint32_t {
  kTransformNormal = 0,
  kTransform90 = 1,
  kTransform180 = 2,
  kTransform270 = 3,
  kTransformFlipped = 4,
  kTransformFlipped90 = 5,
  kTransformFlipped180 = 6,
  kTransformFlipped270 = 7,
};

// wl_shm format codes handled: the two the protocol guarantees and the DRM
// four-character codes of other 16-, 24- and 32-bit RGB layouts.
constexpr std::uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
constexpr std::uint32_t kShmArgb8888 = 0;
constexpr std::uint32_t kShmXrgb8888 = 1;

// The pixel layout of a wl_shm format, false for formats not handled. The
// formats name little-endian words whatever the host's byte order.
bool PixelFormatOfShm(std::uint32_t shmFormat, PixelFormat& format) noexcept;

// A copy of an output, as the compositor filled it.
struct OutputBuffer {
  const std::uint8_t* pixels;
  std::size_t size;     // bytes at pixels
  std::uint32_t width;  // in the buffer's own orientation
  std::uint32_t height;
  std::uint32_t stride;  // bytes from one row to the next
  std::uint32_t shmFormat;
  bool yInverted;
  std::uint32_t transform;  // wl_output.transform of the output
};

// The size of the upright picture of a buffer or mode of width x height:
// the two swapped for a quarter turn.
void UprightSize(std::uint32_t transform, std::uint32_t width, std::uint32_t height,
                 std::uint32_t& uprightWidth, std::uint32_t& uprightHeight) noexcept;

// Reads rect of the upright picture into rows, each pixel as blue, green,
// red. False, writing nothing, when the format is not handled, the
// transform is unknown, the rectangle is empty or leaves the picture, or
// the rows do not fit size.
bool ReadOutputRect(const OutputBuffer& buffer, const ScreenRect& rect,
                    const BgrRows& rows) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_OUTPUT_PICTURE_H
