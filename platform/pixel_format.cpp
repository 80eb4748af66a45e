#include "pixel_format.h"

#include <cstring>

namespace device_platform {

namespace {

std::uint32_t ReadPixel(const std::uint8_t* p, std::uint32_t bytes, bool bigEndian) noexcept {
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

// A channel's value scaled to 0..255, looked up in a table made once per
// conversion where the channel is narrow enough for one, else worked out.
class ChannelScale {
 public:
  explicit ChannelScale(const ChannelField& field) noexcept
      : offset_(field.offset),
        mask_((std::uint32_t{1} << field.length) - 1),
        length_(field.length),
        tabled_(field.length <= kLongestTabled) {
    if (tabled_) {
      for (std::uint32_t value = 0; value <= mask_; ++value) {
        table_[value] = ScaleChannel(value, length_);
      }
    }
  }

  std::uint8_t operator()(std::uint32_t pixel) const noexcept {
    const std::uint32_t value = (pixel >> offset_) & mask_;
    return tabled_ ? table_[value] : ScaleChannel(value, length_);
  }

 private:
  static constexpr std::uint32_t kLongestTabled = 10;

  std::uint32_t offset_;
  std::uint32_t mask_;
  std::uint32_t length_;
  bool tabled_;
  std::uint8_t table_[std::uint32_t{1} << kLongestTabled];
};

// Where a channel of exactly one whole byte sits among the pixel's bytes in
// memory; false for any other channel.
bool ByteOf(const ChannelField& field, std::uint32_t bytes, bool bigEndian,
            std::uint32_t& index) noexcept {
  if (field.length != 8 || field.offset % 8 != 0) {
    return false;
  }
  const std::uint32_t fromLow = field.offset / 8;
  index = bigEndian ? bytes - 1 - fromLow : fromLow;
  return true;
}

// Pixels of four bytes that start with blue, green and red, as little-endian
// X servers and Wayland's XRGB8888 store them: four bytes copied a pixel,
// the fourth overwritten by the next pixel's blue, which takes half the
// time of three single bytes. The last pixel copies only its three.
void CopyLeadingTriplets(const std::uint8_t* pixels, std::size_t count,
                         std::uint8_t* bgr) noexcept {
  for (std::size_t i = 1; i < count; ++i) {
    std::memcpy(bgr, pixels, 4);
    pixels += 4;
    bgr += 3;
  }
  if (count > 0) {
    std::memcpy(bgr, pixels, 3);
  }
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

bool ConvertPixels(const PixelFormat& format, const std::uint8_t* pixels, std::size_t count,
                   std::uint8_t* bgr) noexcept {
  if (!IsConvertible(format)) {
    return false;
  }
  const std::uint32_t bytes = format.bitsPerPixel / 8;
  // Channels of one whole byte each, what most displays use, are copied:
  // scaling 8 bits to 8 bits changes nothing.
  std::uint32_t blue = 0;
  std::uint32_t green = 0;
  std::uint32_t red = 0;
  if (ByteOf(format.blue, bytes, format.bigEndian, blue) &&
      ByteOf(format.green, bytes, format.bigEndian, green) &&
      ByteOf(format.red, bytes, format.bigEndian, red)) {
    if (bytes == 4 && blue == 0 && green == 1 && red == 2) {
      CopyLeadingTriplets(pixels, count, bgr);
      return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
      bgr[0] = pixels[blue];
      bgr[1] = pixels[green];
      bgr[2] = pixels[red];
      pixels += bytes;
      bgr += 3;
    }
    return true;
  }
  const ChannelScale scaleBlue(format.blue);
  const ChannelScale scaleGreen(format.green);
  const ChannelScale scaleRed(format.red);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t pixel = ReadPixel(pixels, bytes, format.bigEndian);
    bgr[0] = scaleBlue(pixel);
    bgr[1] = scaleGreen(pixel);
    bgr[2] = scaleRed(pixel);
    pixels += bytes;
    bgr += 3;
  }
  return true;
}

}  // namespace device_platform
