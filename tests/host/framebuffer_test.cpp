// pictavo screen and pictavo capture on the Linux framebuffer. No machine
// the tests run on has one, so the host runs with a stand-in in LD_PRELOAD
// (framebuffer_stand_in.cpp): /dev/fb0 opens a file of the test's own, and
// the driver's answers are the test's. The rest, from the platform's
// choice of backend to the file written, is the real host's.
#include <gtest/gtest.h>
#include <linux/fb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

// A 480 x 800 panel in a 512-pixel-wide virtual screen twice its height,
// panned 16 pixels right and to its second half, in XRGB8888.
constexpr uint32_t kWidth = 480, kHeight = 800, kVirtualWidth = 512, kVirtualHeight = 1600;
constexpr uint32_t kXOffset = 16, kYOffset = 800;
constexpr uint32_t kLineLength = kVirtualWidth * 4;

// The colour of a pixel of the virtual screen, different for every one.
void VirtualColour(uint32_t vx, uint32_t vy, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>((vx >> 8) | ((vy >> 8) << 4));
  bgr[1] = static_cast<uint8_t>(vy);
  bgr[2] = static_cast<uint8_t>(vx);
}

Bytes FramebufferMemory() {
  Bytes memory(static_cast<size_t>(kLineLength) * kVirtualHeight);
  for (uint32_t vy = 0; vy < kVirtualHeight; ++vy) {
    for (uint32_t vx = 0; vx < kVirtualWidth; ++vx) {
      uint8_t* p = &memory[vy * kLineLength + vx * 4];
      VirtualColour(vx, vy, p);  // bytes 0, 1, 2 of a little-endian XRGB word
      p[3] = 0xFF;
    }
  }
  return memory;
}

RunOptions OnTheFramebuffer(const TestFolder& folder, uint32_t visual) {
  const std::string var = std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                          std::to_string(kVirtualWidth) + "," + std::to_string(kVirtualHeight) +
                          "," + std::to_string(kXOffset) + "," + std::to_string(kYOffset) +
                          ",32,16,8,8,8,0,8";
  const std::string fix = std::to_string(kLineLength) + "," +
                          std::to_string(kLineLength * kVirtualHeight) + "," +
                          std::to_string(FB_TYPE_PACKED_PIXELS) + "," + std::to_string(visual);
  // An instrumented host wants its sanitizer's library first in line.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return RunOptions{
      folder.Path(),
      {{"LD_PRELOAD", PICTAVO_FRAMEBUFFER_STAND_IN},
       {"PICTAVO_TEST_FB_MEMORY", folder.File("fb0")},
       {"PICTAVO_TEST_FB_VAR", var},
       {"PICTAVO_TEST_FB_FIX", fix},
       {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
       {"DISPLAY", std::nullopt},
       {"WAYLAND_DISPLAY", std::nullopt},
       {"XDG_RUNTIME_DIR", std::nullopt}}};
}

// The band is the visible screen's rows 26 to 373, which the panning puts
// at (16, 826) of the framebuffer memory.
TEST(Framebuffer, CaptureSavesTheBandOfTheVisibleScreen) {
  TestFolder folder;
  WriteFile(folder.File("fb0"), FramebufferMemory());
  const RunOptions options = OnTheFramebuffer(folder, FB_VISUAL_TRUECOLOR);

  const ProcessResult screen = RunHost({"screen"}, folder.Path(), options);
  EXPECT_EQ(screen.exitCode, 0) << screen.err;
  EXPECT_EQ(screen.out, "480 x 800, from framebuffer /dev/fb0\n");

  RunOptions counted = options;
  counted.environment["PICTAVO_TEST_FB_OPEN_AT_EXIT"] = folder.File("open-at-exit");
  const ProcessResult r = RunHost({"capture", "wvga", "band.bmp"}, folder.Path(), counted);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes open = ReadFile(folder.File("open-at-exit"));
  EXPECT_EQ(std::string(open.begin(), open.end()), "0\n") << "descriptors of /dev/fb0 left open";
  EXPECT_EQ(r.out, "band.bmp: 240 x 348, 24 bits, 250614 bytes, from framebuffer /dev/fb0\n");
  const Bytes file = ReadFile(folder.File("band.bmp"));
  ASSERT_EQ(file.size(), 250614u);
  for (uint32_t row = 0; row < 348; ++row) {  // bottom-up: the band's last row first
    const uint32_t y = 26 + 347 - row;
    for (uint32_t x = 0; x < 240; ++x) {
      uint8_t want[3];
      VirtualColour(kXOffset + x, kYOffset + y, want);
      const uint8_t* have = &file[54 + row * 720 + x * 3];
      ASSERT_TRUE(have[0] == want[0] && have[1] == want[1] && have[2] == want[2])
          << "pixel " << x << " of screen row " << y;
    }
  }
}

// With standard input closed, the framebuffer device is opened as file
// descriptor 0, which is as good as any.
TEST(Framebuffer, ScreenWithStandardInputClosed) {
  TestFolder folder;
  WriteFile(folder.File("fb0"), FramebufferMemory());
  RunOptions options = OnTheFramebuffer(folder, FB_VISUAL_TRUECOLOR);
  options.folder = folder.Path();
  const ProcessResult r = host_test::Run(
      {"/bin/sh", "-c", "exec 0<&- && exec \"$0\" screen", PICTAVO_HOST_PATH}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "480 x 800, from framebuffer /dev/fb0\n");
}

// A device that does not answer as a framebuffer is no display, and is
// closed again.
TEST(Framebuffer, DeviceThatIsNotAFramebufferIsNoDisplay) {
  TestFolder folder;
  WriteFile(folder.File("fb0"), FramebufferMemory());
  RunOptions options = OnTheFramebuffer(folder, FB_VISUAL_TRUECOLOR);
  options.environment["PICTAVO_TEST_FB_VAR"] = std::nullopt;  // the ioctl fails
  options.environment["PICTAVO_TEST_FB_OPEN_AT_EXIT"] = folder.File("open-at-exit");
  const ProcessResult r = RunHost({"screen"}, folder.Path(), options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "pictavo: error: no display could be reached: WAYLAND_DISPLAY and XDG_RUNTIME_DIR are "
            "not set; DISPLAY is not set; /dev/fb0 is not a framebuffer: Invalid argument\n");
  const Bytes open = ReadFile(folder.File("open-at-exit"));
  EXPECT_EQ(std::string(open.begin(), open.end()), "0\n") << "descriptors of /dev/fb0 left open";
}

// A palette display cannot be read exactly: the capture writes nothing.
TEST(Framebuffer, PaletteFramebufferIsNotCaptured) {
  TestFolder folder;
  WriteFile(folder.File("fb0"), FramebufferMemory());
  const ProcessResult r = RunHost({"capture", "qvga", "band.bmp"}, folder.Path(),
                                  OnTheFramebuffer(folder, FB_VISUAL_PSEUDOCOLOR));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pictavo: error: band.bmp: not written: /dev/fb0 holds no true-colour pixels\n");
  EXPECT_FALSE(Exists(folder.File("band.bmp")));
}

}  // namespace
}  // namespace host_test
