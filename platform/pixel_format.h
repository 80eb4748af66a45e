// Conversion of packed true-colour pixels, as a display hands them out, into
// the 24-bit blue-green-red triplets of a DIB section. Shared by every
// display backend; pure, so it can be tested with made-up formats.
#ifndef PLATFORM_PIXEL_FORMAT_H
#define PLATFORM_PIXEL_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace device_platform {

// One colour channel inside a pixel value: its lowest bit and its width.
struct ChannelField {
  std::uint32_t offset;
  std::uint32_t length;
};

struct PixelFormat {
  std::uint32_t bitsPerPixel;  // 16, 24 or 32
  bool bigEndian;              // byte order of one pixel value in memory
  ChannelField red;
  ChannelField green;
  ChannelField blue;
};

// The field of a channel mask such as 0xF800. A mask whose bits are not one
// contiguous run gives a field of length 0, which no format accepts.
ChannelField ChannelFromMask(std::uint32_t mask) noexcept;

// Whether ConvertPixels handles format: 16, 24 or 32 bits per pixel, every
// channel 1 to 16 bits wide and inside the pixel.
bool IsConvertible(const PixelFormat& format) noexcept;

// Scales a channel value of length bits to 0..255, rounding to nearest:
//   (value * 255 + (2^length - 1) / 2) / (2^length - 1)
// e.g. 5 bits: (v * 255 + 15) / 31, 6 bits: (v * 255 + 31) / 63; 8 bits is
// the identity. The maximum always becomes 255 and 0 stays 0. A length of
// 0 (no channel) or over 16 gives 0.
std::uint8_t ScaleChannel(std::uint32_t value, std::uint32_t length) noexcept;

// Converts count pixels at pixels (bitsPerPixel / 8 bytes each, no
// alignment needed) into count blue-green-red triplets at bgr.
// Returns false, writing nothing, when the format is not convertible.
bool ConvertPixels(const PixelFormat& format, const std::uint8_t* pixels, std::size_t count,
                   std::uint8_t* bgr) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_PIXEL_FORMAT_H
