// The upright picture out of a copy of a Wayland output: every transform,
// with and without y-inversion, on a small picture unlike itself turned or
// mirrored; the pixel formats; and the copies refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output_picture.h"

namespace {

using device_platform::BgrRows;
using device_platform::FourCc;
using device_platform::OutputBuffer;
using device_platform::ReadOutputRect;
using device_platform::ScreenRect;

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture as the user sees it: rows from the top, each pixel its own
// colour.
struct Picture {
  int width;
  int height;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture Upright(int width, int height) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.pixels.push_back(Rgb{static_cast<std::uint8_t>(10 * x + 1),
                             static_cast<std::uint8_t>(20 * y + 2),
                             static_cast<std::uint8_t>(x * y + 3)});
    }
  }
  return p;
}

Picture MirroredLeftToRight(const Picture& p) {
  Picture m{p.width, p.height, {}};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x)
      m.pixels.push_back(p.At(p.width - 1 - x, y));
  }
  return m;
}

// A quarter turn counter-clockwise as seen on the screen: the top row
// becomes the left column, read upwards.
Picture TurnedCounterClockwise(const Picture& p) {
  Picture t{p.height, p.width, {}};
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x)
      t.pixels.push_back(p.At(p.width - 1 - y, x));
  }
  return t;
}

Picture UpsideDown(const Picture& p) {
  Picture u{p.width, p.height, {}};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x)
      u.pixels.push_back(p.At(x, p.height - 1 - y));
  }
  return u;
}

// What the compositor's copy holds for an upright picture: mirrored for a
// flipped transform, turned by its quarter turns, upside down when
// y-inverted; XRGB8888 with 8 bytes of padding after each row.
Bytes CopyOf(const Picture& upright, std::uint32_t transform, bool yInverted, std::uint32_t& width,
             std::uint32_t& height, std::uint32_t& stride) {
  Picture p = (transform & 4U) != 0 ? MirroredLeftToRight(upright) : upright;
  for (std::uint32_t turn = 0; turn < (transform & 3U); ++turn)
    p = TurnedCounterClockwise(p);
  if (yInverted)
    p = UpsideDown(p);
  width = static_cast<std::uint32_t>(p.width);
  height = static_cast<std::uint32_t>(p.height);
  stride = width * 4 + 8;
  Bytes bytes(stride * height, 0xEE);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Rgb c = p.At(x, y);
      const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      bytes[at] = c.b;  // a little-endian word 0xXXRRGGBB
      bytes[at + 1] = c.g;
      bytes[at + 2] = c.r;
      bytes[at + 3] = 0x77;
    }
  }
  return bytes;
}

// Reads rect into top-down rows of 3 bytes a pixel; empty when refused.
std::vector<Rgb> Read(const OutputBuffer& buffer, const ScreenRect& rect) {
  Bytes rows(static_cast<std::size_t>(rect.width * rect.height * 3), 0);
  if (!ReadOutputRect(buffer, rect, BgrRows{rows.data(), rect.width * 3}))
    return {};
  std::vector<Rgb> pixels;
  for (std::size_t i = 0; i < rows.size(); i += 3)
    pixels.push_back(Rgb{rows[i + 2], rows[i + 1], rows[i]});
  return pixels;
}

std::vector<Rgb> Part(const Picture& p, const ScreenRect& rect) {
  std::vector<Rgb> pixels;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x)
      pixels.push_back(p.At(x, y));
  }
  return pixels;
}

const char* const kTransformNames[] = {"normal",  "90",         "180",         "270",
                                       "flipped", "flipped-90", "flipped-180", "flipped-270"};

TEST(OutputPicture, UndoesEveryTransformAndTheInversion) {
  const Picture upright = Upright(5, 3);
  const ScreenRect whole{0, 0, 5, 3};
  const ScreenRect part{1, 1, 3, 2};
  for (std::uint32_t transform = 0; transform < 8; ++transform) {
    for (const bool yInverted : {false, true}) {
      SCOPED_TRACE(std::string(kTransformNames[transform]) + (yInverted ? ", y-inverted" : ""));
      std::uint32_t width = 0, height = 0, stride = 0;
      const Bytes copy = CopyOf(upright, transform, yInverted, width, height, stride);
      const OutputBuffer buffer{copy.data(), copy.size(), width,
                                height,      stride,      device_platform::kShmXrgb8888,
                                yInverted,   transform};
      std::uint32_t uprightWidth = 0, uprightHeight = 0;
      device_platform::UprightSize(transform, width, height, uprightWidth, uprightHeight);
      EXPECT_EQ(uprightWidth, 5u);
      EXPECT_EQ(uprightHeight, 3u);
      EXPECT_EQ(Read(buffer, whole), upright.pixels);
      EXPECT_EQ(Read(buffer, part), Part(upright, part));
    }
  }
}

// One pixel of each layout the table names, stored as the little-endian
// word the format's DRM description gives (fields from the most significant
// bit), holding red 0xC3 (or its top bits), green 0x5A, blue 0x0F; the
// alpha of an A format all ones but at 8 bits (0x80), an X format's unused
// bits 0.
TEST(OutputPicture, ReadsEachPixelFormatAsALittleEndianWord) {
  const struct {
    const char* name;
    std::uint32_t format;
    Bytes pixel;
    Rgb want;
  } cases[] = {
      {"ARGB8888", device_platform::kShmArgb8888, {0x0F, 0x5A, 0xC3, 0x80}, {0xC3, 0x5A, 0x0F}},
      {"XRGB8888", device_platform::kShmXrgb8888, {0x0F, 0x5A, 0xC3, 0x00}, {0xC3, 0x5A, 0x0F}},
      {"ABGR8888", FourCc('A', 'B', '2', '4'), {0xC3, 0x5A, 0x0F, 0x80}, {0xC3, 0x5A, 0x0F}},
      {"XBGR8888", FourCc('X', 'B', '2', '4'), {0xC3, 0x5A, 0x0F, 0x00}, {0xC3, 0x5A, 0x0F}},
      {"RGBA8888", FourCc('R', 'A', '2', '4'), {0x80, 0x0F, 0x5A, 0xC3}, {0xC3, 0x5A, 0x0F}},
      {"RGBX8888", FourCc('R', 'X', '2', '4'), {0x00, 0x0F, 0x5A, 0xC3}, {0xC3, 0x5A, 0x0F}},
      {"BGRA8888", FourCc('B', 'A', '2', '4'), {0x80, 0xC3, 0x5A, 0x0F}, {0xC3, 0x5A, 0x0F}},
      {"BGRX8888", FourCc('B', 'X', '2', '4'), {0x00, 0xC3, 0x5A, 0x0F}, {0xC3, 0x5A, 0x0F}},
      {"RGB888", FourCc('R', 'G', '2', '4'), {0x0F, 0x5A, 0xC3}, {0xC3, 0x5A, 0x0F}},
      {"BGR888", FourCc('B', 'G', '2', '4'), {0xC3, 0x5A, 0x0F}, {0xC3, 0x5A, 0x0F}},
      // 5-6-5: red 11000, green 010110, blue 00001, scaled to 0..255.
      {"RGB565", FourCc('R', 'G', '1', '6'), {0xC1, 0xC2}, {197, 89, 8}},
      {"BGR565", FourCc('B', 'G', '1', '6'), {0xD8, 0x0A}, {197, 89, 8}},
      // 1-5-5-5: red 11000, green 01011, blue 00001.
      {"ARGB1555", FourCc('A', 'R', '1', '5'), {0x61, 0xE1}, {197, 90, 8}},
      {"XRGB1555", FourCc('X', 'R', '1', '5'), {0x61, 0x61}, {197, 90, 8}},
      {"ABGR1555", FourCc('A', 'B', '1', '5'), {0x78, 0x85}, {197, 90, 8}},
      {"XBGR1555", FourCc('X', 'B', '1', '5'), {0x78, 0x05}, {197, 90, 8}},
      // 10 bits a channel: red 0x30C, green 0x168, blue 0x03C; 2 bits more.
      {"ARGB2101010", FourCc('A', 'R', '3', '0'), {0x3C, 0xA0, 0xC5, 0xF0}, {194, 90, 15}},
      {"XRGB2101010", FourCc('X', 'R', '3', '0'), {0x3C, 0xA0, 0xC5, 0x30}, {194, 90, 15}},
      {"ABGR2101010", FourCc('A', 'B', '3', '0'), {0x0C, 0xA3, 0xC5, 0xC3}, {194, 90, 15}},
      {"XBGR2101010", FourCc('X', 'B', '3', '0'), {0x0C, 0xA3, 0xC5, 0x03}, {194, 90, 15}},
      {"RGBA1010102", FourCc('R', 'A', '3', '0'), {0xF3, 0x80, 0x16, 0xC3}, {194, 90, 15}},
      {"RGBX1010102", FourCc('R', 'X', '3', '0'), {0xF0, 0x80, 0x16, 0xC3}, {194, 90, 15}},
      {"BGRA1010102", FourCc('B', 'A', '3', '0'), {0x33, 0x8C, 0x16, 0x0F}, {194, 90, 15}},
      {"BGRX1010102", FourCc('B', 'X', '3', '0'), {0x30, 0x8C, 0x16, 0x0F}, {194, 90, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = static_cast<std::uint32_t>(c.pixel.size());
    const OutputBuffer buffer{c.pixel.data(), c.pixel.size(), 1, 1, bytes, c.format, false, 0};
    EXPECT_EQ(Read(buffer, ScreenRect{0, 0, 1, 1}), std::vector<Rgb>{c.want});
  }
}

TEST(OutputPicture, RefusesWhatItCannotReadWhole) {
  std::uint32_t width = 0, height = 0, stride = 0;
  const Bytes copy = CopyOf(Upright(5, 3), 1, false, width, height, stride);  // 3 x 5
  const OutputBuffer good{
      copy.data(), copy.size(), width, height, stride, device_platform::kShmXrgb8888, false, 1};
  ASSERT_FALSE(Read(good, ScreenRect{0, 0, 5, 3}).empty());
  const auto with = [&good](auto change) {
    OutputBuffer b = good;
    change(b);
    return b;
  };
  const struct {
    const char* name;
    OutputBuffer buffer;
    ScreenRect rect;
  } cases[] = {
      {"unknown format",
       with([](OutputBuffer& b) { b.shmFormat = FourCc('Y', 'U', 'Y', 'V'); }),
       {0, 0, 5, 3}},
      {"unknown transform", with([](OutputBuffer& b) { b.transform = 8; }), {0, 0, 5, 3}},
      {"stride shorter than a row", with([](OutputBuffer& b) { b.stride = 11; }), {0, 0, 5, 3}},
      {"fewer bytes than rows", with([](OutputBuffer& b) { b.size -= 1; }), {0, 0, 5, 3}},
      {"no pixels", with([](OutputBuffer& b) { b.pixels = nullptr; }), {0, 0, 5, 3}},
      {"wider than the upright picture", good, {1, 0, 5, 3}},
      {"taller than the upright picture", good, {0, 0, 5, 4}},
      {"above the picture", good, {0, -1, 5, 3}},
      {"left of the picture", good, {-1, 0, 5, 3}},
      {"no width", good, {0, 0, 0, 3}},
      {"no height", good, {0, 0, 5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asked directly: an empty rectangle reads back empty either way.
    Bytes out(5 * 3 * 3, 0xA5);
    EXPECT_FALSE(ReadOutputRect(c.buffer, c.rect, BgrRows{out.data(), 5 * 3}));
    EXPECT_EQ(out, Bytes(out.size(), 0xA5)) << "written although refused";
  }
}

}  // namespace
