// Reading a real X server: Xvfb with a known picture, read through the
// graphics stand-in exactly as the capture does.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/X.h>

#include "display_testing.h"
#include "child_exit.h"
#include "platform/coredll.h"
#include "requirements.h"
#include "x11_relay.h"
#include "xvfb_server.h"

namespace {

using display_test::AskDisplayBackend;
using display_test::Band;
using display_test::Bytes;
using display_test::Capture;
using display_test::FirstDifference;
using display_test::Transfer;
using test_support::ExpectedCapturedColor;
using test_support::XvfbServer;

// What a correct transfer from server gives.
Bytes Expected(const XvfbServer& server, const Transfer& transfer) {
  return display_test::Expected(transfer, server.Width(), server.Height(),
                                [&server](int x, int y) { return server.ExpectedColor(x, y); });
}

struct ServerSize {
  int width;
  int height;
  int depth;
  bool trueColor = false;  // a TrueColor visual where the depth's default differs
};

std::string NameOf(const ServerSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + "x" +
         std::to_string(size.depth) + (size.trueColor ? "_TrueColor" : "");
}

void PrintTo(const ServerSize& size, std::ostream* out) { *out << NameOf(size); }

class XServer : public ::testing::TestWithParam<ServerSize> {
 protected:
  void SetUp() override {
    const ServerSize size = GetParam();
    std::vector<std::string> arguments;
    if (size.trueColor)
      arguments = {"-cc", "4"};
    server_ = std::make_unique<XvfbServer>(size.width, size.height, size.depth, arguments);
    ASSERT_TRUE(server_->Started()) << server_->Error();
    ASSERT_TRUE(server_->PaintPattern()) << server_->Error();
    test_support::UseXDisplay(*server_);
  }

  std::unique_ptr<XvfbServer> server_;
};

// The capture's band: 240 columns from display row 26, 268 or 348 rows.
TEST_P(XServer, CapturesTheBandByteForByte) {
  for (const LONG rows : {268, 348}) {
    SCOPED_TRACE(::testing::Message() << "band of " << rows << " rows");
    const Bytes have = Capture(Band(rows));
    ASSERT_EQ(have.size(), static_cast<std::size_t>(720 * rows));
    EXPECT_EQ(FirstDifference(have, Expected(*server_, Band(rows)), Band(rows)), "");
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
      {"over the right and bottom edges", 0, 0, 13, 9, screen.width - 5, screen.height - 3},
      {"entirely off the screen", 0, 0, 13, 9, screen.width, 0},
      {"negative destination", -3, -2, 13, 9, 20, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Transfer transfer{13, 9, c.x, c.y, c.cx, c.cy, c.x1, c.y1};
    EXPECT_EQ(FirstDifference(Capture(transfer), Expected(*server_, transfer), transfer), "");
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
  const Bytes want = Expected(*server_, Band(348));
  std::vector<Bytes> results(6);
  std::vector<std::thread> threads;
  for (Bytes& result : results) {
    threads.emplace_back([&result] { result = Capture(Band(348)); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const Bytes& have : results) {
    EXPECT_EQ(FirstDifference(have, want, Band(348)), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, XServer,
                         ::testing::Values(ServerSize{480, 800, 24},  // served at 32 bits
                                           ServerSize{240, 320, 16},  // 5-6-5, shorter than a band
                                           // 3-3-2 in one byte a pixel: each channel scaled
                                           ServerSize{480, 800, 8, true}),
                         [](const ::testing::TestParamInfo<ServerSize>& screen) {
                           return NameOf(screen.param);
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
    test_support::UseXDisplay(*step.server);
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
  test_support::UseXDisplay(server);
  HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  unsetenv("DISPLAY");

  HDC memory = CreateCompatibleDC(display);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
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

// The two ways of reading give the same band, and GetDisplayBackend says
// which one the read took: shared memory where the server offers it, else
// XGetImage.
TEST(SharedMemory, AndPlainReadsGiveTheSameBand) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* how;
  } cases[] = {
      {"with MIT-SHM", {}, " (MIT-SHM)"},
      {"without MIT-SHM", {"-extension", "MIT-SHM"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XvfbServer server(480, 800, 24, c.arguments);
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_TRUE(server.PaintPattern()) << server.Error();
    test_support::UseXDisplay(server);
    for (const LONG rows : {268, 348}) {
      EXPECT_EQ(FirstDifference(Capture(Band(rows)), Expected(server, Band(rows)), Band(rows)), "");
    }
    const display_test::BackendAnswer answer = AskDisplayBackend();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.backend, "x11");
    EXPECT_EQ(answer.description, "X display " + server.DisplayName() + c.how);
  }
}

// What a forked child reports: the backend's description, why a transfer
// failed, the transfer's bytes.
struct ChildReport {
  bool skipped = false;
  std::string description;
  std::string why;
  Bytes band;
};

// Runs prepare, then the band's transfer and GetDisplayBackend, in a forked
// child. A false prepare makes it a skip.
template <typename Prepare>
ChildReport ReadBandInChild(const Transfer& transfer, Prepare prepare) {
  ChildReport result;
  result.skipped = true;
  int channel[2];
  if (pipe(channel) != 0)
    return result;
  const pid_t child = fork();
  if (child < 0)
    return result;
  if (child == 0) {
    close(channel[0]);
    std::string report = "skip";
    if (prepare()) {
      std::string why;
      const Bytes band = display_test::TransferBytes(transfer, why);
      report = AskDisplayBackend().description + '\n' + why + '\n' +
               std::string(band.begin(), band.end());
    }
    const char* data = report.data();
    std::size_t left = report.size();
    while (left > 0) {
      const ssize_t written = write(channel[1], data, left);
      if (written <= 0)
        break;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    test_support::ExitChild(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[65536];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.skipped = report == "skip";
  const std::size_t first = report.find('\n');
  const std::size_t second = report.find('\n', first + 1);
  if (!result.skipped && second != std::string::npos) {
    result.description = report.substr(0, first);
    result.why = report.substr(first + 1, second - first - 1);
    result.band.assign(report.begin() + static_cast<std::ptrdiff_t>(second) + 1, report.end());
  }
  return result;
}

// The shared memory is a file whose descriptor goes to the server, not a
// System V segment: a reader in an IPC namespace of its own (as in some
// containers) still reads through it.
TEST(SharedMemory, ReachesTheServerFromAnIpcNamespaceOfItsOwn) {
  XvfbServer server(240, 320, 16);
  ASSERT_TRUE(server.Started()) << server.Error();
  ASSERT_TRUE(server.PaintPattern()) << server.Error();
  test_support::UseXDisplay(server);
  const ChildReport report = ReadBandInChild(Band(268), [] {
    // A new IPC namespace needs root, or user namespaces where allowed.
    return unshare(CLONE_NEWIPC) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWIPC) == 0;
  });
  REQUIRE_OR_SKIP(!report.skipped, "root or user namespaces, to make an IPC namespace");
  EXPECT_EQ(report.description, "X display " + server.DisplayName() + " (MIT-SHM)");
  EXPECT_EQ(report.why, "");
  EXPECT_EQ(FirstDifference(report.band, Expected(server, Band(268)), Band(268)), "");
}

// A connection that looks local but whose server never receives the
// memory (here a relay that passes bytes and no descriptors, as between a
// sandbox and its server) falls back to GetImage and still reads the band.
TEST(SharedMemory, ThatTheServerCannotMapFallsBackToPlainReads) {
  XvfbServer server(480, 800, 24);
  ASSERT_TRUE(server.Started()) << server.Error();
  ASSERT_TRUE(server.PaintPattern()) << server.Error();
  test_support::X11Relay relay(server.DisplayName());
  ASSERT_TRUE(relay.Started()) << relay.Error();
  test_support::UseXDisplay(server);
  setenv("DISPLAY", relay.DisplayName().c_str(), 1);
  for (const LONG rows : {268, 348}) {
    EXPECT_EQ(FirstDifference(Capture(Band(rows)), Expected(server, Band(rows)), Band(rows)), "");
  }
  const display_test::BackendAnswer answer = AskDisplayBackend();
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.description, "X display " + relay.DisplayName());
}

// A write to a server that has gone away fails the read and raises no
// SIGPIPE in the host, which by default would end its process; the
// thread's signal mask is left as it was. Run in a child with SIGPIPE's
// default action.
TEST(ServerGone, FailsTheReadAndLeavesTheProcessRunning) {
  XvfbServer server(240, 320, 16);
  ASSERT_TRUE(server.Started()) << server.Error();
  ASSERT_TRUE(server.PaintPattern()) << server.Error();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    test_support::X11Relay relay(server.DisplayName());
    if (!relay.Started())
      test_support::ExitChild(10);
    test_support::UseXDisplay(server);
    setenv("DISPLAY", relay.DisplayName().c_str(), 1);
    HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    if (display == nullptr)
      test_support::ExitChild(11);
    relay.RefuseRequests();
    HDC memory = CreateCompatibleDC(display);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ displaced = SelectObject(memory, bitmap);
    const BOOL copied = BitBlt(memory, 0, 0, 4, 4, display, 10, 10, SRCCOPY);
    DeleteDC(memory);
    DeleteDC(display);
    DeleteObject(bitmap);
    DeleteObject(displaced);
    sigset_t blocked;
    sigset_t pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigpending(&pending);
    if (copied != FALSE)
      test_support::ExitChild(12);
    if (sigismember(&blocked, SIGPIPE) == 1)
      test_support::ExitChild(13);
    if (sigismember(&pending, SIGPIPE) == 1)
      test_support::ExitChild(14);
    test_support::ExitChild(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  // 10 no relay, 11 no display context, 12 the read succeeded, 13 SIGPIPE
  // left blocked, 14 SIGPIPE left pending.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct VisualCase {
  const char* name;
  int depth;
  const char* classNumber;  // Xvfb -cc: the default visual's class
  int visualClass;
};

void PrintTo(const VisualCase& c, std::ostream* out) { *out << c.name; }

class ColormappedScreen : public ::testing::TestWithParam<VisualCase> {};

// Pixel values go through the server's colormap, each colour exactly as the
// colormap holds it; the visual is named.
TEST_P(ColormappedScreen, CapturesTheBandThroughTheColormap) {
  const VisualCase& c = GetParam();
  XvfbServer server(480, 800, c.depth, {"-cc", c.classNumber});
  ASSERT_TRUE(server.Started()) << server.Error();
  ASSERT_TRUE(server.PaintPattern()) << server.Error();
  ASSERT_EQ(server.VisualClass(), c.visualClass);
  test_support::UseXDisplay(server);
  for (const LONG rows : {268, 348}) {
    SCOPED_TRACE(::testing::Message() << "band of " << rows << " rows");
    EXPECT_EQ(FirstDifference(Capture(Band(rows)), Expected(server, Band(rows)), Band(rows)), "");
  }
  EXPECT_EQ(AskDisplayBackend().description, "X display " + server.DisplayName() + " (" +
                                                 std::to_string(c.depth) + "-bit " + c.name +
                                                 ", MIT-SHM)");
}

INSTANTIATE_TEST_SUITE_P(Visuals, ColormappedScreen,
                         ::testing::Values(VisualCase{"StaticGray", 8, "0", StaticGray},
                                           VisualCase{"GrayScale", 8, "1", GrayScale},
                                           VisualCase{"StaticColor", 8, "2", StaticColor},
                                           VisualCase{"PseudoColor", 8, "3", PseudoColor},
                                           VisualCase{"DirectColor", 24, "5", DirectColor}),
                         [](const ::testing::TestParamInfo<VisualCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
