// The pixel conversion every display backend relies on, with formats made
// up by hand: the layouts real displays use and some they might.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pixel_format.h"

namespace {

using device_platform::ChannelField;
using device_platform::ChannelFromMask;
using device_platform::ConvertPixels;
using device_platform::IsConvertible;
using device_platform::PixelFormat;
using device_platform::ScaleChannel;

using Bytes = std::vector<std::uint8_t>;

struct ConversionCase {
  const char* name;
  PixelFormat format;
  Bytes pixels;
  Bytes bgr;  // what the pixels must become
};

PixelFormat Format(std::uint32_t bits, bool bigEndian, ChannelField red, ChannelField green,
                   ChannelField blue) {
  return PixelFormat{bits, bigEndian, red, green, blue};
}

const ConversionCase kConversions[] = {
    {"x8r8g8b8 (8/16,8/8,8/0)",
     Format(32, false, {16, 8}, {8, 8}, {0, 8}),
     {0x33, 0x22, 0x11, 0xEE, 0x01, 0x80, 0xFF, 0x00},
     {0x33, 0x22, 0x11, 0x01, 0x80, 0xFF}},
    {"x8r8g8b8, one pixel",
     Format(32, false, {16, 8}, {8, 8}, {0, 8}),
     {0x01, 0x02, 0x03, 0xFF},
     {0x01, 0x02, 0x03}},
    {"x8r8g8b8, five pixels",
     Format(32, false, {16, 8}, {8, 8}, {0, 8}),
     {0x10, 0x11, 0x12, 0xF0, 0x20, 0x21, 0x22, 0xF1, 0x30, 0x31,
      0x32, 0xF2, 0x40, 0x41, 0x42, 0xF3, 0x50, 0x51, 0x52, 0xF4},
     {0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42, 0x50, 0x51, 0x52}},
    {"r8g8b8 packed, 24 bits",
     Format(24, false, {16, 8}, {8, 8}, {0, 8}),
     {0x33, 0x22, 0x11, 0xC0, 0xB0, 0xA0},
     {0x33, 0x22, 0x11, 0xC0, 0xB0, 0xA0}},
    // 5-6-5: (1, 32, 16) scales to (8, 130, 132); full red to 255.
    {"r5g6b5 (5/11,6/5,5/0)",
     Format(16, false, {11, 5}, {5, 6}, {0, 5}),
     {0x10, 0x0C, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00},
     {132, 130, 8, 0, 0, 255, 0, 255, 0, 255, 0, 0}},
    // Whole bytes in the three orders next to the common one (blue, green,
    // red in bytes 0, 1, 2), each one channel moved to byte 3.
    {"bytes 3/1/2 (red 16/8, green 8/8, blue 24/8)",
     Format(32, false, {16, 8}, {8, 8}, {24, 8}),
     {0xEE, 0x22, 0x33, 0x11},
     {0x11, 0x22, 0x33}},
    {"bytes 0/3/2 (red 16/8, green 24/8, blue 0/8)",
     Format(32, false, {16, 8}, {24, 8}, {0, 8}),
     {0x11, 0xEE, 0x33, 0x22},
     {0x11, 0x22, 0x33}},
    {"bytes 0/1/3 (red 24/8, green 8/8, blue 0/8)",
     Format(32, false, {24, 8}, {8, 8}, {0, 8}),
     {0x11, 0x22, 0xEE, 0x33},
     {0x11, 0x22, 0x33}},
    {"x8b8g8r8, blue on top",
     Format(32, false, {0, 8}, {8, 8}, {16, 8}),
     {0x11, 0x22, 0x33, 0x00},
     {0x33, 0x22, 0x11}},
    // 10-10-10: 1023 -> 255, 512 -> 128, 1 -> 0.
    {"x2r10g10b10",
     Format(32, false, {20, 10}, {10, 10}, {0, 10}),
     {0x01, 0x00, 0xF8, 0x3F},
     {0, 128, 255}},
    {"x1r5g5b5", Format(16, false, {10, 5}, {5, 5}, {0, 5}), {0x20, 0x7C}, {0, 8, 255}},
    {"channels of unequal width, 3/13,2/11,1/10",
     Format(16, false, {13, 3}, {11, 2}, {10, 1}),
     // red 5 -> 182, green 2 -> 170, blue 1 -> 255; low bits ignored
     {0xFF, 0xB7},
     {255, 170, 182}},
    // Wider than any table: red 15 of 4095 is 0.93 of 255, so 1.
    {"r12g10b10, red worked out",
     Format(32, false, {20, 12}, {10, 10}, {0, 10}),
     {0x00, 0x00, 0xF0, 0x00},
     {0, 0, 1}},
    // The widest channel taken, 16 bits: red 32768 of 65535 is 128.
    {"r16g8b8, red of 16 bits",
     Format(32, false, {16, 16}, {8, 8}, {0, 8}),
     {0x40, 0x80, 0x00, 0x80},
     {64, 128, 128}},
    // Each channel starts a byte but fills only 4 bits of it: scaled, not
    // copied. 15 -> 255, 8 -> 136, 1 -> 17.
    {"r4g4b4 at byte boundaries (16/4,8/4,0/4)",
     Format(32, false, {16, 4}, {8, 4}, {0, 4}),
     {0xFF, 0xF8, 0xF1, 0x00},
     {255, 136, 17}},
    // Channels of one byte's width that straddle bytes: scaled from the
    // word, not taken from a byte.
    {"x4r8g8b8x4 (20/8,12/8,4/8)",
     Format(32, false, {20, 8}, {12, 8}, {4, 8}),
     {0x60, 0x45, 0x23, 0x01},
     {0x56, 0x34, 0x12}},
    // The same at bits 1, 9 and 17, and at 0, 9 and 18, where a channel
    // may start a byte or none.
    {"x7r8g8b8x1 (17/8,9/8,1/8)",
     Format(32, false, {17, 8}, {9, 8}, {1, 8}),
     {0xAC, 0x68, 0x24, 0x00},
     {0x56, 0x34, 0x12}},
    {"x6r8x1g8x1b8 (18/8,9/8,0/8)",
     Format(32, false, {18, 8}, {9, 8}, {0, 8}),
     {0x56, 0x68, 0x48, 0x00},
     {0x56, 0x34, 0x12}},
    {"x8r8g8b8 stored big-endian",
     Format(32, true, {16, 8}, {8, 8}, {0, 8}),
     {0x00, 0x11, 0x22, 0x33},
     {0x33, 0x22, 0x11}},
    {"r5g6b5 stored big-endian",
     Format(16, true, {11, 5}, {5, 6}, {0, 5}),
     {0xF8, 0x00, 0x00, 0x1F},
     {0, 0, 255, 255, 0, 0}},
    {"r8g8b8 stored big-endian, 24 bits",
     Format(24, true, {16, 8}, {8, 8}, {0, 8}),
     {0x11, 0x22, 0x33},
     {0x33, 0x22, 0x11}},
};

TEST(ConvertPixels, ConvertsEachFormatToBlueGreenRed) {
  for (const ConversionCase& c : kConversions) {
    SCOPED_TRACE(c.name);
    const std::size_t count = c.pixels.size() / (c.format.bitsPerPixel / 8);
    ASSERT_EQ(count * 3, c.bgr.size());
    Bytes out(c.bgr.size() + 1, 0xA5);  // one guard byte
    ASSERT_TRUE(ConvertPixels(c.format, c.pixels.data(), count, out.data()));
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.bgr);
    EXPECT_EQ(out.back(), 0xA5) << "wrote past the last pixel";
  }
}

TEST(ConvertPixels, RefusesFormatsItCannotReadWithoutWriting) {
  const PixelFormat refused[] = {
      Format(8, false, {5, 3}, {2, 3}, {0, 2}),        // palette-sized
      Format(15, false, {10, 5}, {5, 5}, {0, 5}),      // not whole bytes
      Format(64, false, {32, 16}, {16, 16}, {0, 16}),  // wider than 32 bits
      Format(32, false, {16, 0}, {8, 8}, {0, 8}),      // a channel missing
      Format(16, false, {12, 5}, {5, 6}, {0, 5}),      // red past bit 15
      Format(32, false, {0, 17}, {17, 8}, {25, 7}),    // 17-bit channel
      Format(32, false, {32, 1}, {8, 8}, {0, 8}),      // offset outside
  };
  for (const PixelFormat& format : refused) {
    SCOPED_TRACE(::testing::Message() << "bits " << format.bitsPerPixel << " red "
                                      << format.red.offset << "/" << format.red.length);
    EXPECT_FALSE(IsConvertible(format));
    const Bytes pixels(8, 0xFF);
    Bytes out(6, 0xA5);
    EXPECT_FALSE(ConvertPixels(format, pixels.data(), 1, out.data()));
    EXPECT_EQ(out, Bytes(6, 0xA5));
  }
}

// The documented formula against plain rounding of v * 255 / max, for every
// value of every width up to 12 bits, and the ends up to 16.
TEST(ScaleChannel, RoundsToTheNearestOf256Levels) {
  for (std::uint32_t length = 1; length <= 16; ++length) {
    const std::uint32_t maximum = (1U << length) - 1;
    EXPECT_EQ(ScaleChannel(0, length), 0) << length << " bits";
    EXPECT_EQ(ScaleChannel(maximum, length), 255) << length << " bits";
    if (length > 12) {
      continue;
    }
    for (std::uint32_t v = 0; v <= maximum; ++v) {
      const long want = std::lround(v * 255.0 / maximum);
      ASSERT_EQ(ScaleChannel(v, length), want) << v << " of " << length << " bits";
    }
  }
}

TEST(ScaleChannel, NoChannelOrOneWiderThan16BitsGivesZero) {
  const struct {
    std::uint32_t length;
    std::uint32_t value;  // the largest the length holds, or 1
  } cases[] = {{0, 1}, {17, 0x1FFFF}, {32, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleChannel(c.value, c.length), 0) << c.length << " bits";
  }
}

TEST(ScaleChannel, FiveAndSixBitExamples) {
  struct {
    std::uint32_t value;
    std::uint32_t length;
    int scaled;
  } const cases[] = {
      {1, 5, 8},    {15, 5, 123}, {16, 5, 132}, {30, 5, 247},  {1, 6, 4},
      {31, 6, 125}, {32, 6, 130}, {62, 6, 251}, {128, 8, 128}, {1, 1, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleChannel(c.value, c.length), c.scaled)
        << c.value << " of " << c.length << " bits";
  }
}

TEST(ChannelFromMask, FindsOffsetAndLengthOfContiguousMasks) {
  struct {
    std::uint32_t mask;
    std::uint32_t offset;
    std::uint32_t length;
  } const cases[] = {
      {0x00FF0000, 16, 8},
      {0x0000FF00, 8, 8},
      {0x000000FF, 0, 8},
      {0xF800, 11, 5},
      {0x07E0, 5, 6},
      {0x001F, 0, 5},
      {0xFF000000, 24, 8},
      {0x3FF00000, 20, 10},
      {0x1, 0, 1},
      {0, 0, 0},
      {0xF0F, 0, 0} /* hole: unusable */,
  };
  for (const auto& c : cases) {
    const ChannelField field = ChannelFromMask(c.mask);
    EXPECT_EQ(field.length, c.length) << std::hex << c.mask;
    if (c.length != 0) {
      EXPECT_EQ(field.offset, c.offset) << std::hex << c.mask;
    }
  }
}

}  // namespace
