// The pixel values of ZPixmap rows in every layout the protocol allows,
// checked against Xlib's own pixel access (XGetPixel) on the same bytes:
// the orders of bytes, of bits and of the halves of a byte that servers on
// other machines use, which Xvfb here never shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// After gtest, whose own names Xlib's macros (None) would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_image.h"

namespace {

using device_platform::IsReadable;
using device_platform::PixelValueAt;
using device_platform::RowBytes;
using device_platform::ZPixmapLayout;

// An odd width, so that rows end inside a byte, a unit and a pad.
constexpr std::uint32_t kWidth = 37;

std::string Describe(const ZPixmapLayout& layout) {
  return std::to_string(layout.bitsPerPixel) + " bits a pixel, pad " +
         std::to_string(layout.scanlinePad) + ", " + (layout.bigEndian ? "MSBFirst" : "LSBFirst") +
         " bytes, unit " + std::to_string(layout.scanlineUnit) + ", " +
         (layout.msbFirstBits ? "MSBFirst" : "LSBFirst") + " bits";
}

TEST(ZPixmapRows, GiveTheValuesXlibReadsInEveryLayout) {
  std::mt19937 random(16);
  for (const std::uint32_t bits : {1U, 4U, 8U, 16U, 24U, 32U}) {
    // Units and bit orders matter at one bit a pixel only.
    const std::vector<std::uint32_t> units =
        bits == 1 ? std::vector<std::uint32_t>{8, 16, 32} : std::vector<std::uint32_t>{32};
    const std::vector<bool> bitOrders =
        bits == 1 ? std::vector<bool>{false, true} : std::vector<bool>{false};
    for (const std::uint32_t pad : {8U, 16U, 32U}) {
      for (const bool bigEndian : {false, true}) {
        for (const std::uint32_t unit : units) {
          for (const bool msbFirstBits : bitOrders) {
            if (bits == 1 && unit > pad)
              continue;  // the pad holds whole units
            const ZPixmapLayout layout{bits, pad, bigEndian, unit, msbFirstBits};
            SCOPED_TRACE(Describe(layout));
            ASSERT_TRUE(IsReadable(layout));
            const std::uint64_t rowBytes = RowBytes(layout, kWidth);
            ASSERT_EQ(rowBytes % (pad / 8), 0U);
            ASSERT_GE(rowBytes * 8, std::uint64_t{kWidth} * bits);
            std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
            for (std::uint8_t& byte : row)
              byte = static_cast<std::uint8_t>(random());

            XImage image{};
            image.width = kWidth;
            image.height = 1;
            image.format = ZPixmap;
            image.data = reinterpret_cast<char*>(row.data());
            image.byte_order = bigEndian ? MSBFirst : LSBFirst;
            image.bitmap_unit = static_cast<int>(unit);
            image.bitmap_bit_order = msbFirstBits ? MSBFirst : LSBFirst;
            image.bitmap_pad = static_cast<int>(pad);
            image.depth = static_cast<int>(bits);
            image.bits_per_pixel = static_cast<int>(bits);
            image.bytes_per_line = static_cast<int>(rowBytes);
            ASSERT_NE(XInitImage(&image), 0);
            for (std::uint32_t x = 0; x < kWidth; ++x) {
              EXPECT_EQ(PixelValueAt(layout, row.data(), x),
                        XGetPixel(&image, static_cast<int>(x), 0))
                  << "pixel " << x;
            }
          }
        }
      }
    }
  }
}

// Row lengths as Xlib works them out itself (XInitImage with no
// bytes_per_line), for every width up to past two pads.
TEST(ZPixmapRows, AreAsLongAsXlibMakesThem) {
  for (const std::uint32_t bits : {1U, 4U, 8U, 16U, 24U, 32U}) {
    for (const std::uint32_t pad : {8U, 16U, 32U}) {
      const ZPixmapLayout layout{bits, pad, false, 8, false};
      for (std::uint32_t width = 1; width <= 2 * pad + 1; ++width) {
        XImage image{};
        image.width = static_cast<int>(width);
        image.height = 1;
        image.format = ZPixmap;
        image.byte_order = LSBFirst;
        image.bitmap_unit = 8;
        image.bitmap_bit_order = LSBFirst;
        image.bitmap_pad = static_cast<int>(pad);
        image.depth = static_cast<int>(bits);
        image.bits_per_pixel = static_cast<int>(bits);
        ASSERT_NE(XInitImage(&image), 0);
        EXPECT_EQ(RowBytes(layout, width), static_cast<std::uint64_t>(image.bytes_per_line))
            << Describe(layout) << ", " << width << " pixels";
      }
    }
  }
}

TEST(ZPixmapRows, RefuseLayoutsTheProtocolDoesNotHave) {
  const ZPixmapLayout refused[] = {
      {2, 32, false, 32, false},                              // no such bits per pixel
      {12, 32, false, 32, false}, {8, 24, false, 32, false},  // no such pad
      {1, 8, false, 32, false},                               // a unit longer than the pad
      {1, 32, false, 24, false},                              // no such unit
  };
  for (const ZPixmapLayout& layout : refused) {
    SCOPED_TRACE(Describe(layout));
    EXPECT_FALSE(IsReadable(layout));
    EXPECT_EQ(RowBytes(layout, kWidth), 0U);
  }
}

}  // namespace
