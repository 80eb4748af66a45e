// Reading a real X server: Xvfb with a known picture, read through the
// graphics stand-in exactly as the capture does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/coredll.h"
#include "xvfb_server.h"

namespace {

using test_support::ExpectedCapturedColor;
using test_support::XvfbServer;

using Bytes = std::vector<std::uint8_t>;

struct ServerSize {
  int width;
  int height;
  int depth;
};

// One block transfer into a fresh width x height DIB section, the steps and
// release order of the capture. Empty when a step failed; the failure is
// recorded.
Bytes Capture(LONG width, LONG height, int x, int y, int cx, int cy, int x1,
              int y1) {
  HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (display == nullptr) {
    ADD_FAILURE() << "CreateDCW gave no display context";
    return Bytes();
  }
  HDC memory = CreateCompatibleDC(display);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ displaced = SelectObject(memory, bitmap);
  const BOOL copied = BitBlt(memory, x, y, cx, cy, display, x1, y1, SRCCOPY);
  Bytes result;
  if (bitmap == nullptr || displaced == nullptr || copied == FALSE) {
    ADD_FAILURE() << "bitmap " << bitmap << ", displaced " << displaced
                  << ", BitBlt " << copied;
  } else {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::uint8_t* begin = static_cast<const std::uint8_t*>(bits);
    result.assign(begin, begin + stride * static_cast<std::size_t>(height));
  }
  DeleteDC(memory);
  DeleteDC(display);
  DeleteObject(bitmap);
  DeleteObject(displaced);
  return result;
}

// What a correct transfer leaves in the bitmap, worked out pixel by pixel:
// a bitmap pixel gets the screen's colour when it lies in the requested
// rectangle and its source pixel lies on the screen; all else stays zero.
Bytes Expected(const ServerSize& screen, LONG width, LONG height, int x, int y,
               int cx, int cy, int x1, int y1) {
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  Bytes bytes(stride * static_cast<std::size_t>(height), 0);
  for (int row = 0; row < height; ++row) {  // from the top
    for (int column = 0; column < width; ++column) {
      const int sx = x1 + column - x;
      const int sy = y1 + row - y;
      if (column < x || column >= x + cx || row < y || row >= y + cy ||
          sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) {
        continue;
      }
      const test_support::Rgb c = ExpectedCapturedColor(sx, sy, screen.depth);
      const std::size_t at =
          static_cast<std::size_t>(height - 1 - row) * stride +
          static_cast<std::size_t>(column) * 3;
      bytes[at] = c.b;
      bytes[at + 1] = c.g;
      bytes[at + 2] = c.r;
    }
  }
  return bytes;
}

// The first differing byte, said as a place in the bitmap.
std::string FirstDifference(const Bytes& have, const Bytes& want, LONG width,
                            LONG height) {
  if (have.size() != want.size()) {
    return "have " + std::to_string(have.size()) + " bytes, want " +
           std::to_string(want.size());
  }
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  for (std::size_t i = 0; i < have.size(); ++i) {
    if (have[i] != want[i]) {
      std::ostringstream out;
      const std::size_t storedRow = i / stride;
      out << "byte " << i << " (stored row " << storedRow << " = bitmap row "
          << static_cast<std::size_t>(height) - 1 - storedRow << " from the top, "
          << "byte " << i % stride << " of the row): have "
          << static_cast<int>(have[i]) << ", want " << static_cast<int>(want[i]);
      return out.str();
    }
  }
  return std::string();
}

void PrintTo(const ServerSize& size, std::ostream* out) {
  *out << size.width << "x" << size.height << "x" << size.depth;
}

class XServer : public ::testing::TestWithParam<ServerSize> {
 protected:
  void SetUp() override {
    const ServerSize size = GetParam();
    server_ = std::make_unique<XvfbServer>(size.width, size.height, size.depth);
    ASSERT_TRUE(server_->Started()) << server_->Error();
    ASSERT_TRUE(server_->PaintPattern()) << server_->Error();
    setenv("DISPLAY", server_->DisplayName().c_str(), 1);
  }

  std::unique_ptr<XvfbServer> server_;
};

// The capture's band: 240 columns from display row 26, 268 or 348 rows.
TEST_P(XServer, CapturesTheBandByteForByte) {
  const ServerSize screen = GetParam();
  for (const LONG rows : {268, 348}) {
    SCOPED_TRACE(::testing::Message() << "band of " << rows << " rows");
    const Bytes have = Capture(240, rows, 0, 0, 240, rows, 0, 26);
    const Bytes want = Expected(screen, 240, rows, 0, 0, 240, rows, 0, 26);
    ASSERT_EQ(have.size(), static_cast<std::size_t>(720 * rows));
    EXPECT_EQ(FirstDifference(have, want, 240, rows), "");
  }
}

// Transfers that hang over an edge of the screen or of the bitmap, into a
// bitmap whose rows carry a padding byte.
TEST_P(XServer, CopiesOnlyWhatLiesOnTheScreenAndInTheBitmap) {
  const ServerSize screen = GetParam();
  struct {
    const char* name;
    int x, y, cx, cy, x1, y1;
  } const cases[] = {
      {"inside", 0, 0, 13, 9, 100, 200},
      {"moved inside the bitmap", 2, 3, 13, 9, 0, 0},
      {"smaller than the bitmap", 1, 1, 5, 4, 7, 11},
      {"over the left and top edges", 0, 0, 13, 9, -4, -2},
      {"over the right and bottom edges", 0, 0, 13, 9, screen.width - 5,
       screen.height - 3},
      {"entirely off the screen", 0, 0, 13, 9, screen.width, 0},
      {"negative destination", -3, -2, 13, 9, 20, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes have = Capture(13, 9, c.x, c.y, c.cx, c.cy, c.x1, c.y1);
    const Bytes want = Expected(screen, 13, 9, c.x, c.y, c.cx, c.cy, c.x1, c.y1);
    EXPECT_EQ(FirstDifference(have, want, 13, 9), "");
  }
}

TEST_P(XServer, ReportsTheScreenSize) {
  const ServerSize screen = GetParam();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.height);
  for (const int other : {2, -1, 1000}) {
    EXPECT_EQ(GetSystemMetrics(other), 0) << "index " << other;
  }
}

// Each thread its own display context, all at once.
TEST_P(XServer, CapturesFromSeveralThreadsAtOnce) {
  const ServerSize screen = GetParam();
  const Bytes want = Expected(screen, 240, 348, 0, 0, 240, 348, 0, 26);
  std::vector<Bytes> results(6);
  std::vector<std::thread> threads;
  for (Bytes& result : results) {
    threads.emplace_back(
        [&result] { result = Capture(240, 348, 0, 0, 240, 348, 0, 26); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const Bytes& have : results) {
    EXPECT_EQ(FirstDifference(have, want, 240, 348), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, XServer,
    ::testing::Values(ServerSize{480, 800, 24},  // served at 32 bits
                      ServerSize{240, 320, 16}),  // 5-6-5, shorter than a band
    [](const ::testing::TestParamInfo<ServerSize>& screen) {
      return std::to_string(screen.param.width) + "x" +
             std::to_string(screen.param.height) + "x" +
             std::to_string(screen.param.depth);
    });

// Metrics are asked afresh: pointing DISPLAY at another server between two
// calls changes the answer.
TEST(SystemMetrics, AskTheDisplayOnEveryCall) {
  XvfbServer large(480, 800, 24);
  XvfbServer small(240, 320, 16);
  ASSERT_TRUE(large.Started()) << large.Error();
  ASSERT_TRUE(small.Started()) << small.Error();
  const struct {
    const XvfbServer* server;
    int width;
    int height;
  } steps[] = {{&large, 480, 800}, {&small, 240, 320}, {&large, 480, 800}};
  for (const auto& step : steps) {
    setenv("DISPLAY", step.server->DisplayName().c_str(), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), step.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), step.height);
  }
}

// A display context keeps the server it connected to, even when DISPLAY
// changes under it.
TEST(DisplayContext, HoldsItsConnectionForItsLife) {
  XvfbServer server(240, 320, 16);
  ASSERT_TRUE(server.Started()) << server.Error();
  ASSERT_TRUE(server.PaintPattern()) << server.Error();
  setenv("DISPLAY", server.DisplayName().c_str(), 1);
  HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  unsetenv("DISPLAY");

  HDC memory = CreateCompatibleDC(display);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ displaced = SelectObject(memory, bitmap);
  EXPECT_NE(BitBlt(memory, 0, 0, 4, 4, display, 10, 10, SRCCOPY), FALSE);
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(bits);
  const test_support::Rgb c = ExpectedCapturedColor(10, 13, 16);
  EXPECT_EQ(bytes[0], c.b);
  EXPECT_EQ(bytes[1], c.g);
  EXPECT_EQ(bytes[2], c.r);
  DeleteDC(memory);
  DeleteDC(display);
  DeleteObject(bitmap);
  DeleteObject(displaced);
}

}  // namespace
