#include "pixel_format.h"

namespace device_platform {

namespace {

std::uint32_t ReadPixel(const std::uint8_t* p, std::uint32_t bytes,
                        bool bigEndian) noexcept {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < bytes; ++i) {
    const std::uint32_t byte = p[bigEndian ? i : bytes - 1 - i];
    value = (value << 8) | byte;
  }
  return value;
}

bool FieldFits(const ChannelField& field, std::uint32_t bits) noexcept {
  return field.length >= 1 && field.length <= 16 && field.offset < bits &&
         field.length <= bits - field.offset;
}

std::uint8_t Extract(std::uint32_t pixel, const ChannelField& field) noexcept {
  const std::uint32_t value =
      (pixel >> field.offset) & ((std::uint32_t{1} << field.length) - 1);
  return ScaleChannel(value, field.length);
}

}  // namespace

ChannelField ChannelFromMask(std::uint32_t mask) noexcept {
  if (mask == 0) {
    return ChannelField{0, 0};
  }
  std::uint32_t offset = 0;
  while ((mask & 1U) == 0) {
    mask >>= 1;
    ++offset;
  }
  std::uint32_t length = 0;
  while ((mask & 1U) != 0) {
    mask >>= 1;
    ++length;
  }
  if (mask != 0) {
    return ChannelField{offset, 0};  // holes in the mask
  }
  return ChannelField{offset, length};
}

bool IsConvertible(const PixelFormat& format) noexcept {
  const std::uint32_t bits = format.bitsPerPixel;
  if (bits != 16 && bits != 24 && bits != 32) {
    return false;
  }
  return FieldFits(format.red, bits) && FieldFits(format.green, bits) &&
         FieldFits(format.blue, bits);
}

std::uint8_t ScaleChannel(std::uint32_t value, std::uint32_t length) noexcept {
  if (length == 0 || length > 16) {
    return 0;
  }
  const std::uint64_t maximum = (std::uint64_t{1} << length) - 1;
  const std::uint64_t v = value > maximum ? maximum : value;
  return static_cast<std::uint8_t>((v * 255 + maximum / 2) / maximum);
}

bool ConvertPixels(const PixelFormat& format, const std::uint8_t* pixels,
                   std::size_t count, std::uint8_t* bgr) noexcept {
  if (!IsConvertible(format)) {
    return false;
  }
  const std::uint32_t bytes = format.bitsPerPixel / 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t pixel = ReadPixel(pixels, bytes, format.bigEndian);
    bgr[0] = Extract(pixel, format.blue);
    bgr[1] = Extract(pixel, format.green);
    bgr[2] = Extract(pixel, format.red);
    pixels += bytes;
    bgr += 3;
  }
  return true;
}

}  // namespace device_platform
