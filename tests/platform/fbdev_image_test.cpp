// Reading framebuffer memory, with a regular file standing in for the
// device and screen descriptions made up to cover what drivers report, and
// the description made from what a driver's ioctls answer.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "fbdev_image.h"

namespace {

using device_platform::BgrRows;
using device_platform::ChannelField;
using device_platform::FramebufferLayout;
using device_platform::FramebufferLayoutOf;
using device_platform::PixelFormat;
using device_platform::ReadFramebufferRect;
using device_platform::ScreenRect;

using Bytes = std::vector<std::uint8_t>;

// The colour at a position of the virtual screen, so that a read from the
// wrong line, column or panning offset shows.
struct Colour {
  std::uint8_t r, g, b;
};
Colour VirtualColour(std::uint32_t vx, std::uint32_t vy) {
  return Colour{static_cast<std::uint8_t>(vx * 16 + vy), static_cast<std::uint8_t>(vy * 8 + 1),
                static_cast<std::uint8_t>(255 - vx * 3)};
}

// A channel stored as its top bits, and what reading it back must give.
std::uint32_t Stored(std::uint8_t value, const ChannelField& field) {
  return (static_cast<std::uint32_t>(value) >> (8 - field.length)) << field.offset;
}
std::uint8_t ReadBack(std::uint8_t value, const ChannelField& field) {
  const double maximum = std::ldexp(1.0, static_cast<int>(field.length)) - 1;
  return static_cast<std::uint8_t>(std::lround((value >> (8 - field.length)) * 255.0 / maximum));
}

// Framebuffer memory of the whole virtual screen: every pixel of every line
// set, the padding after each line 0xEE.
Bytes MakeMemory(const FramebufferLayout& layout, std::uint32_t virtualWidth,
                 std::uint32_t virtualHeight) {
  const PixelFormat& f = layout.format;
  const std::uint32_t bytes = f.bitsPerPixel / 8;
  Bytes memory(static_cast<std::size_t>(layout.lineLength) * virtualHeight, 0xEE);
  for (std::uint32_t vy = 0; vy < virtualHeight; ++vy) {
    for (std::uint32_t vx = 0; vx < virtualWidth; ++vx) {
      const Colour c = VirtualColour(vx, vy);
      const std::uint32_t pixel = Stored(c.r, f.red) | Stored(c.g, f.green) | Stored(c.b, f.blue);
      std::uint8_t* p = &memory[vy * layout.lineLength + vx * bytes];
      for (std::uint32_t i = 0; i < bytes; ++i) {
        const std::uint32_t shift = 8 * (f.bigEndian ? bytes - 1 - i : i);
        p[i] = static_cast<std::uint8_t>(pixel >> shift);
      }
    }
  }
  return memory;
}

// A regular file holding the given bytes, removed at the end of the test.
class FramebufferFile {
 public:
  explicit FramebufferFile(const Bytes& contents) {
    std::string name = ::testing::TempDir() + "fb-XXXXXX";
    fd_ = mkstemp(name.data());
    path_ = name;
    if (fd_ >= 0 &&
        write(fd_, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FramebufferFile() {
    if (fd_ >= 0) {
      close(fd_);
    }
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

struct LayoutCase {
  const char* name;
  PixelFormat format;
  std::uint32_t width, height;  // visible
  std::uint32_t xoffset, yoffset;
  std::uint32_t padding;  // bytes after each virtual line
  ScreenRect rect;
};

const LayoutCase kLayouts[] = {
    {"32 bits 8/16,8/8,8/0, no offset",
     {32, false, {16, 8}, {8, 8}, {0, 8}},
     8,
     6,
     0,
     0,
     0,
     {0, 0, 8, 6}},
    {"32 bits, padded lines, panned",
     {32, false, {16, 8}, {8, 8}, {0, 8}},
     8,
     6,
     3,
     2,
     12,
     {1, 1, 5, 4}},
    {"16 bits 5/11,6/5,5/0, padded, panned",
     {16, false, {11, 5}, {5, 6}, {0, 5}},
     7,
     5,
     1,
     3,
     6,
     {0, 2, 7, 3}},
    {"24 bits, blue on top, odd line length",
     {24, false, {0, 8}, {8, 8}, {16, 8}},
     5,
     4,
     2,
     1,
     1,
     {2, 0, 3, 4}},
    {"16 bits 5/10,5/5,5/0 big-endian",
     {16, true, {10, 5}, {5, 5}, {0, 5}},
     6,
     6,
     0,
     4,
     2,
     {5, 5, 1, 1}},
};

TEST(ReadFramebufferRect, ReadsTheVisibleRectangleOfEachLayout) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const std::uint32_t bytes = c.format.bitsPerPixel / 8;
    const std::uint32_t virtualWidth = c.xoffset + c.width + 2;
    const std::uint32_t virtualHeight = c.yoffset + c.height + 1;
    FramebufferLayout layout{};
    layout.width = c.width;
    layout.height = c.height;
    layout.xoffset = c.xoffset;
    layout.yoffset = c.yoffset;
    layout.lineLength = virtualWidth * bytes + c.padding;
    layout.format = c.format;
    const Bytes memory = MakeMemory(layout, virtualWidth, virtualHeight);
    layout.memoryLength = memory.size();
    FramebufferFile file(memory);
    ASSERT_GE(file.fd(), 0);

    // Bottom-up, as into a DIB section: the rectangle's top row last.
    const std::size_t rowBytes = static_cast<std::size_t>(c.rect.width) * 3;
    const std::size_t rows = static_cast<std::size_t>(c.rect.height);
    Bytes out(rowBytes * rows + 1, 0xA5);
    const BgrRows target{out.data() + (rows - 1) * rowBytes,
                         -static_cast<std::ptrdiff_t>(rowBytes)};
    ASSERT_TRUE(ReadFramebufferRect(file.fd(), layout, c.rect, target));

    for (std::size_t row = 0; row < rows; ++row) {
      for (int column = 0; column < c.rect.width; ++column) {
        const std::uint32_t vx = c.xoffset + static_cast<std::uint32_t>(c.rect.x + column);
        const std::uint32_t vy =
            c.yoffset + static_cast<std::uint32_t>(c.rect.y) + static_cast<std::uint32_t>(row);
        const Colour want = VirtualColour(vx, vy);
        const std::uint8_t* have =
            &out[(rows - 1 - row) * rowBytes + static_cast<std::size_t>(column) * 3];
        ASSERT_EQ(have[0], ReadBack(want.b, c.format.blue))
            << "blue of screen pixel " << column << "," << row;
        ASSERT_EQ(have[1], ReadBack(want.g, c.format.green))
            << "green of screen pixel " << column << "," << row;
        ASSERT_EQ(have[2], ReadBack(want.r, c.format.red))
            << "red of screen pixel " << column << "," << row;
      }
    }
    EXPECT_EQ(out.back(), 0xA5) << "wrote past the rectangle";
  }
}

// Descriptions that do not match the memory must fail without reading out
// of bounds (a mapped page past the end of a file would raise SIGBUS).
TEST(ReadFramebufferRect, RefusesWhatDoesNotFitAndWritesNothing) {
  const PixelFormat rgb32{32, false, {16, 8}, {8, 8}, {0, 8}};
  FramebufferLayout good{};
  good.width = 4;
  good.height = 4;
  good.lineLength = 16;
  good.format = rgb32;
  const Bytes memory = MakeMemory(good, 4, 4);
  good.memoryLength = memory.size();
  FramebufferFile file(memory);
  ASSERT_GE(file.fd(), 0);

  struct {
    const char* name;
    FramebufferLayout layout;
    ScreenRect rect;
  } cases[] = {
      {"rectangle right of the screen", good, {2, 0, 3, 1}},
      {"rectangle below the screen", good, {0, 3, 1, 2}},
      {"negative position", good, {-1, 0, 1, 1}},
      {"empty rectangle", good, {0, 0, 0, 1}},
      {"no width, away from the corner", good, {2, 0, 0, 1}},
      {"no height, away from the corner", good, {0, 1, 1, 0}},
      {"memory shorter than the screen", good, {0, 0, 4, 4}},
      {"file shorter than memoryLength", good, {0, 0, 4, 4}},
      {"panned past the line", good, {0, 0, 4, 1}},
      {"panned past the memory", good, {0, 0, 4, 4}},
      {"unconvertible format", good, {0, 0, 1, 1}},
  };
  cases[6].layout.memoryLength = memory.size() - 1;
  cases[7].layout.height = 5;
  cases[7].layout.memoryLength = memory.size() + 16;
  cases[7].rect = {0, 0, 4, 5};
  cases[8].layout.xoffset = 1;
  cases[9].layout.yoffset = 1;
  cases[10].layout.format.bitsPerPixel = 8;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(4 * 5 * 3, 0xA5);
    const BgrRows target{out.data(), 4 * 3};
    EXPECT_FALSE(ReadFramebufferRect(file.fd(), c.layout, c.rect, target));
    EXPECT_EQ(out, Bytes(out.size(), 0xA5));
  }
}

// A screen whose lines and memory end exactly where it does is read to its
// last byte; one with room beyond it, in each line and below the last, is
// still read only within the visible screen.
TEST(ReadFramebufferRect, ReadsUpToTheEdgesAndNotBeyond) {
  const PixelFormat rgb32{32, false, {16, 8}, {8, 8}, {0, 8}};
  FramebufferLayout exact{};
  exact.width = 4;
  exact.height = 4;
  exact.lineLength = 16;
  exact.format = rgb32;
  const Bytes exactMemory = MakeMemory(exact, 4, 4);
  exact.memoryLength = exactMemory.size();
  FramebufferFile exactFile(exactMemory);
  ASSERT_GE(exactFile.fd(), 0);
  Bytes out(4 * 4 * 3, 0xA5);
  EXPECT_TRUE(ReadFramebufferRect(exactFile.fd(), exact, {0, 0, 4, 4}, BgrRows{out.data(), 12}));
  // A capture maps the memory for its read only.
  std::ifstream maps("/proc/self/maps");
  for (std::string mapping; std::getline(maps, mapping);)
    EXPECT_EQ(mapping.find(exactFile.path()), std::string::npos) << "still mapped: " << mapping;

  FramebufferLayout roomy = exact;
  roomy.lineLength = 32;
  const Bytes roomyMemory = MakeMemory(roomy, 8, 8);
  roomy.memoryLength = roomyMemory.size();
  FramebufferFile roomyFile(roomyMemory);
  ASSERT_GE(roomyFile.fd(), 0);
  for (const ScreenRect& outside : {ScreenRect{2, 0, 3, 1}, ScreenRect{0, 3, 1, 2}}) {
    SCOPED_TRACE(std::to_string(outside.x) + "," + std::to_string(outside.y));
    Bytes untouched(4 * 4 * 3, 0xA5);
    EXPECT_FALSE(
        ReadFramebufferRect(roomyFile.fd(), roomy, outside, BgrRows{untouched.data(), 12}));
    EXPECT_EQ(untouched, Bytes(untouched.size(), 0xA5));
  }
}

// What a driver answers to FBIOGET_VSCREENINFO and FBIOGET_FSCREENINFO, and
// the bytes per line of its memory (line_length, or for a driver that
// leaves it 0 the virtual width's pixels).
struct DriverCase {
  const char* name;
  std::uint32_t xres, yres, xresVirtual, yresVirtual, xoffset, yoffset, bitsPerPixel;
  fb_bitfield red, green, blue;
  std::uint32_t lineLength;  // as reported
  std::uint32_t stride;      // as the memory is laid out
  ScreenRect rect;
};

const DriverCase kDrivers[] = {
    {"SPI panel 320 x 240 RGB565, double-buffered, showing the second buffer",
     320,
     240,
     320,
     480,
     0,
     240,
     16,
     {11, 5, 0},
     {5, 6, 0},
     {0, 5, 0},
     640,
     640,
     {0, 26, 240, 200}},
    {"firmware framebuffer 800 x 480 XRGB8888, lines padded",
     800,
     480,
     800,
     480,
     0,
     0,
     32,
     {16, 8, 0},
     {8, 8, 0},
     {0, 8, 0},
     3328,
     3328,
     {0, 26, 240, 268}},
    {"480 x 800 XRGB8888 panned right and to the second buffer",
     480,
     800,
     512,
     1600,
     16,
     800,
     32,
     {16, 8, 0},
     {8, 8, 0},
     {0, 8, 0},
     2048,
     2048,
     {0, 26, 240, 348}},
    {"64 x 48 BGR888, no line_length reported, panned",
     64,
     48,
     72,
     96,
     4,
     40,
     24,
     {16, 8, 0},
     {8, 8, 0},
     {0, 8, 0},
     0,
     216,
     {1, 2, 30, 20}},
};

// The visible screen is the part of the virtual one that starts at
// (xoffset, yoffset): pixel (x, y) of the screen is pixel (xoffset + x,
// yoffset + y) of the memory.
TEST(FramebufferLayoutOf, ReadsTheVisiblePartOfWhatTheDriverDescribes) {
  for (const DriverCase& c : kDrivers) {
    SCOPED_TRACE(c.name);
    fb_var_screeninfo screen{};
    screen.xres = c.xres;
    screen.yres = c.yres;
    screen.xres_virtual = c.xresVirtual;
    screen.yres_virtual = c.yresVirtual;
    screen.xoffset = c.xoffset;
    screen.yoffset = c.yoffset;
    screen.bits_per_pixel = c.bitsPerPixel;
    screen.red = c.red;
    screen.green = c.green;
    screen.blue = c.blue;
    fb_fix_screeninfo fixed{};
    fixed.type = FB_TYPE_PACKED_PIXELS;
    fixed.visual = FB_VISUAL_TRUECOLOR;
    fixed.line_length = c.lineLength;
    fixed.smem_len = c.stride * c.yresVirtual;

    // The memory as the driver lays it out, made without the code under test.
    const PixelFormat format{c.bitsPerPixel,
                             __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__,
                             {c.red.offset, c.red.length},
                             {c.green.offset, c.green.length},
                             {c.blue.offset, c.blue.length}};
    FramebufferLayout memoryLayout{};
    memoryLayout.lineLength = c.stride;
    memoryLayout.format = format;
    const Bytes memory = MakeMemory(memoryLayout, c.xresVirtual, c.yresVirtual);
    FramebufferFile file(memory);
    ASSERT_GE(file.fd(), 0);

    FramebufferLayout layout{};
    ASSERT_TRUE(FramebufferLayoutOf(screen, fixed, layout));
    const std::size_t rowBytes = static_cast<std::size_t>(c.rect.width) * 3;
    Bytes out(rowBytes * static_cast<std::size_t>(c.rect.height), 0xA5);
    ASSERT_TRUE(ReadFramebufferRect(file.fd(), layout, c.rect,
                                    BgrRows{out.data(), static_cast<std::ptrdiff_t>(rowBytes)}));
    for (int y = 0; y < c.rect.height; ++y) {
      for (int x = 0; x < c.rect.width; ++x) {
        const Colour want = VirtualColour(c.xoffset + static_cast<std::uint32_t>(c.rect.x + x),
                                          c.yoffset + static_cast<std::uint32_t>(c.rect.y + y));
        const std::uint8_t* have =
            &out[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * 3];
        ASSERT_EQ(have[0], ReadBack(want.b, format.blue)) << "screen pixel " << x << "," << y;
        ASSERT_EQ(have[1], ReadBack(want.g, format.green)) << "screen pixel " << x << "," << y;
        ASSERT_EQ(have[2], ReadBack(want.r, format.red)) << "screen pixel " << x << "," << y;
      }
    }
  }
}

// Planes, a palette, or channels stored back to front: nothing a read can
// turn into colours.
TEST(FramebufferLayoutOf, RefusesWhatIsNotPackedTrueColour) {
  fb_var_screeninfo screen{};
  screen.xres = screen.xres_virtual = 4;
  screen.yres = screen.yres_virtual = 4;
  screen.bits_per_pixel = 32;
  screen.red = {16, 8, 0};
  screen.green = {8, 8, 0};
  screen.blue = {0, 8, 0};
  fb_fix_screeninfo fixed{};
  fixed.line_length = 16;
  fixed.smem_len = 64;

  FramebufferLayout layout{};
  for (const auto& [type, visual, accepted] :
       {std::tuple{std::uint32_t{FB_TYPE_PACKED_PIXELS}, std::uint32_t{FB_VISUAL_TRUECOLOR}, true},
        std::tuple{std::uint32_t{FB_TYPE_PACKED_PIXELS}, std::uint32_t{FB_VISUAL_DIRECTCOLOR},
                   true},
        std::tuple{std::uint32_t{FB_TYPE_PACKED_PIXELS}, std::uint32_t{FB_VISUAL_PSEUDOCOLOR},
                   false},
        std::tuple{std::uint32_t{FB_TYPE_PACKED_PIXELS}, std::uint32_t{FB_VISUAL_MONO01}, false},
        std::tuple{std::uint32_t{FB_TYPE_PLANES}, std::uint32_t{FB_VISUAL_TRUECOLOR}, false},
        std::tuple{std::uint32_t{FB_TYPE_INTERLEAVED_PLANES}, std::uint32_t{FB_VISUAL_TRUECOLOR},
                   false}}) {
    fixed.type = type;
    fixed.visual = visual;
    EXPECT_EQ(FramebufferLayoutOf(screen, fixed, layout), accepted)
        << "type " << type << ", visual " << visual;
  }

  fixed.type = FB_TYPE_PACKED_PIXELS;
  fixed.visual = FB_VISUAL_TRUECOLOR;
  screen.green.msb_right = 1;
  ASSERT_TRUE(FramebufferLayoutOf(screen, fixed, layout));
  const Bytes memory(64, 0x11);
  FramebufferFile file(memory);
  ASSERT_GE(file.fd(), 0);
  Bytes out(3, 0xA5);
  EXPECT_FALSE(ReadFramebufferRect(file.fd(), layout, {0, 0, 1, 1}, BgrRows{out.data(), 3}));
  EXPECT_EQ(out, Bytes(3, 0xA5));
}

}  // namespace
