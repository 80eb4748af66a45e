#include "output_picture.h"

#include <cstring>
#include <memory>
#include <new>

namespace device_platform {

namespace {

struct ShmLayout {
  std::uint32_t code;
  std::uint32_t bitsPerPixel;
  ChannelField red;
  ChannelField green;
  ChannelField blue;
};

// Alpha, where a format has it, is left out: the screen shows the output
// opaque. Each layout names the bits of one little-endian word.
constexpr ShmLayout kShmLayouts[] = {
    {kShmArgb8888, 32, {16, 8}, {8, 8}, {0, 8}},
    {kShmXrgb8888, 32, {16, 8}, {8, 8}, {0, 8}},
    {FourCc('A', 'B', '2', '4'), 32, {0, 8}, {8, 8}, {16, 8}},
    {FourCc('X', 'B', '2', '4'), 32, {0, 8}, {8, 8}, {16, 8}},
    {FourCc('R', 'A', '2', '4'), 32, {24, 8}, {16, 8}, {8, 8}},
    {FourCc('R', 'X', '2', '4'), 32, {24, 8}, {16, 8}, {8, 8}},
    {FourCc('B', 'A', '2', '4'), 32, {8, 8}, {16, 8}, {24, 8}},
    {FourCc('B', 'X', '2', '4'), 32, {8, 8}, {16, 8}, {24, 8}},
    {FourCc('A', 'R', '3', '0'), 32, {20, 10}, {10, 10}, {0, 10}},
    {FourCc('X', 'R', '3', '0'), 32, {20, 10}, {10, 10}, {0, 10}},
    {FourCc('A', 'B', '3', '0'), 32, {0, 10}, {10, 10}, {20, 10}},
    {FourCc('X', 'B', '3', '0'), 32, {0, 10}, {10, 10}, {20, 10}},
    {FourCc('R', 'A', '3', '0'), 32, {22, 10}, {12, 10}, {2, 10}},
    {FourCc('R', 'X', '3', '0'), 32, {22, 10}, {12, 10}, {2, 10}},
    {FourCc('B', 'A', '3', '0'), 32, {2, 10}, {12, 10}, {22, 10}},
    {FourCc('B', 'X', '3', '0'), 32, {2, 10}, {12, 10}, {22, 10}},
    {FourCc('R', 'G', '2', '4'), 24, {16, 8}, {8, 8}, {0, 8}},
    {FourCc('B', 'G', '2', '4'), 24, {0, 8}, {8, 8}, {16, 8}},
    {FourCc('R', 'G', '1', '6'), 16, {11, 5}, {5, 6}, {0, 5}},
    {FourCc('B', 'G', '1', '6'), 16, {0, 5}, {5, 6}, {11, 5}},
    {FourCc('A', 'R', '1', '5'), 16, {10, 5}, {5, 5}, {0, 5}},
    {FourCc('X', 'R', '1', '5'), 16, {10, 5}, {5, 5}, {0, 5}},
    {FourCc('A', 'B', '1', '5'), 16, {0, 5}, {5, 5}, {10, 5}},
    {FourCc('X', 'B', '1', '5'), 16, {0, 5}, {5, 5}, {10, 5}},
};

bool IsQuarterTurn(std::uint32_t transform) noexcept { return (transform & 1U) != 0; }

// Where upright pixel (u, v) lies in the buffer: origin + u * across +
// v * down, each step one pixel along a buffer axis.
struct Walk {
  long long originX;
  long long originY;
  int acrossX;
  int acrossY;
  int downX;
  int downY;
};

// A flipped transform mirrors the upright picture around its vertical axis
// and then turns it; the output's buffer holds the result, upside down
// when the copy is y-inverted. Reading goes from an upright pixel to the
// buffer along the same way: mirror, turn, invert, all about the centres.
Walk WalkOf(std::uint32_t transform, bool yInverted, std::uint32_t bufferWidth,
            std::uint32_t bufferHeight) noexcept {
  // The turn as a matrix of cosines and sines of the quarter turns, each
  // counter-clockwise on the screen.
  static constexpr int kTurn[4][4] = {
      {1, 0, 0, 1},    // none
      {0, 1, -1, 0},   // one quarter
      {-1, 0, 0, -1},  // half
      {0, -1, 1, 0},   // three quarters
  };
  const int* turn = kTurn[transform & 3U];
  const int mirrorX = (transform & kTransformFlipped) != 0 ? -1 : 1;
  const int invertY = yInverted ? -1 : 1;
  // invert * turn * mirror: the mirror scales the columns, the inversion
  // the rows.
  const int m00 = turn[0] * mirrorX;
  const int m01 = turn[1];
  const int m10 = invertY * turn[2] * mirrorX;
  const int m11 = invertY * turn[3];
  std::uint32_t uprightWidth = 0;
  std::uint32_t uprightHeight = 0;
  UprightSize(transform, bufferWidth, bufferHeight, uprightWidth, uprightHeight);
  // Pixel centres about the picture's centre: b + 1/2 - B/2 = M (u + 1/2 -
  // U/2), so pixel (0, 0) of the upright picture sits at
  // (M (1 - U) + B - 1) / 2, which is whole because M maps U onto B.
  const long long oneMinusW = 1 - static_cast<long long>(uprightWidth);
  const long long oneMinusH = 1 - static_cast<long long>(uprightHeight);
  Walk walk{};
  walk.originX = (m00 * oneMinusW + m01 * oneMinusH + bufferWidth - 1) / 2;
  walk.originY = (m10 * oneMinusW + m11 * oneMinusH + bufferHeight - 1) / 2;
  walk.acrossX = m00;
  walk.acrossY = m10;
  walk.downX = m01;
  walk.downY = m11;
  return walk;
}

}  // namespace

bool PixelFormatOfShm(std::uint32_t shmFormat, PixelFormat& format) noexcept {
  for (const ShmLayout& layout : kShmLayouts) {
    if (layout.code == shmFormat) {
      format.bitsPerPixel = layout.bitsPerPixel;
      format.bigEndian = false;
      format.red = layout.red;
      format.green = layout.green;
      format.blue = layout.blue;
      return true;
    }
  }
  return false;
}

void UprightSize(std::uint32_t transform, std::uint32_t width, std::uint32_t height,
                 std::uint32_t& uprightWidth, std::uint32_t& uprightHeight) noexcept {
  uprightWidth = IsQuarterTurn(transform) ? height : width;
  uprightHeight = IsQuarterTurn(transform) ? width : height;
}

bool ReadOutputRect(const OutputBuffer& buffer, const ScreenRect& rect,
                    const BgrRows& rows) noexcept {
  PixelFormat format{};
  if (!PixelFormatOfShm(buffer.shmFormat, format) || buffer.transform > kTransformFlipped270 ||
      rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || buffer.pixels == nullptr) {
    return false;
  }
  const std::size_t bytesPerPixel = format.bitsPerPixel / 8;
  // In 64 bits: the sizes come from the compositor and may be anything.
  if (buffer.width == 0 || buffer.height == 0 ||
      std::uint64_t{buffer.width} * bytesPerPixel > buffer.stride ||
      std::uint64_t{buffer.stride} * buffer.height > buffer.size) {
    return false;
  }
  std::uint32_t uprightWidth = 0;
  std::uint32_t uprightHeight = 0;
  UprightSize(buffer.transform, buffer.width, buffer.height, uprightWidth, uprightHeight);
  if (static_cast<std::uint64_t>(rect.x) + static_cast<std::uint64_t>(rect.width) > uprightWidth ||
      static_cast<std::uint64_t>(rect.y) + static_cast<std::uint64_t>(rect.height) >
          uprightHeight) {
    return false;
  }
  const Walk walk = WalkOf(buffer.transform, buffer.yInverted, buffer.width, buffer.height);
  const std::size_t width = static_cast<std::size_t>(rect.width);
  // A row of the upright picture runs along a buffer row only without a
  // quarter turn; otherwise its pixels are gathered first.
  std::unique_ptr<std::uint8_t[]> gathered;
  if (walk.acrossX != 1) {
    gathered.reset(new (std::nothrow) std::uint8_t[width * bytesPerPixel]);
    if (!gathered) {
      return false;
    }
  }
  for (int row = 0; row < rect.height; ++row) {
    const long long v = rect.y + row;
    long long x = walk.originX + rect.x * walk.acrossX + v * walk.downX;
    long long y = walk.originY + rect.x * walk.acrossY + v * walk.downY;
    const std::uint8_t* source = nullptr;
    if (gathered) {
      for (std::size_t i = 0; i < width; ++i) {
        std::memcpy(&gathered[i * bytesPerPixel],
                    buffer.pixels + static_cast<std::size_t>(y) * buffer.stride +
                        static_cast<std::size_t>(x) * bytesPerPixel,
                    bytesPerPixel);
        x += walk.acrossX;
        y += walk.acrossY;
      }
      source = gathered.get();
    } else {
      source = buffer.pixels + static_cast<std::size_t>(y) * buffer.stride +
               static_cast<std::size_t>(x) * bytesPerPixel;
    }
    ConvertPixels(format, source, width,
                  rows.firstRow + static_cast<std::ptrdiff_t>(row) * rows.rowStep);
  }
  return true;
}

}  // namespace device_platform
