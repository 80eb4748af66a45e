// pictavo capture and pictavo screen against a real X server (Xvfb) showing
// the project's sample picture, a real Wayland compositor, with no display
// at all, with displays that do not answer, and with a server that resets
// as its last client leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "files.h"
#include "host_under_test.h"
#include "misbehaving_server.h"
#include "requirements.h"
#include "xvfb_server.h"
#if defined(PICTAVO_TEST_WAYLAND)
#include "wayland_compositor.h"
#endif

namespace host_test {
namespace {

constexpr int kBandTop = 26;
constexpr size_t kRowBytes = 240 * 3;

bool FramebufferPresent() { return Exists("/dev/fb0"); }

// The host reads server, and no Wayland compositor the developer may run.
RunOptions XDisplay(const test_support::XvfbServer& server) {
  return RunOptions{{},
                    {{"DISPLAY", server.DisplayName()},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"XDG_RUNTIME_DIR", std::nullopt}}};
}

// How the host names an Xvfb display: Xvfb offers shared memory.
std::string XName(const test_support::XvfbServer& server) {
  return "X display " + server.DisplayName() + " (MIT-SHM)";
}

// Puts the sample on the server's root window with its top-left corner at
// display row 26, where both bands begin.
void ShowSample(const test_support::XvfbServer& server) {
  const ProcessResult shown =
      Run({PICTAVO_SHOW_BMP_PATH, PICTAVO_SAMPLE_BMP, "0", std::to_string(kBandTop)},
          RunOptions{{}, {{"DISPLAY", server.DisplayName()}}});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
}

struct BandCase {
  std::string band;
  int height;
  uint64_t fileSize;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.band; }

class CaptureTest : public testing::TestWithParam<BandCase> {};

// The band read back is the sample, byte for byte, and the host names the
// display it came from.
TEST_P(CaptureTest, SavesTheBandOfTheDisplayShown) {
  test_support::XvfbServer server(480, 800, 24);
  ASSERT_TRUE(server.Started()) << server.Error();
  ShowSample(server);
  TestFolder folder;
  const BandCase& c = GetParam();

  const ProcessResult r = RunHost({"capture", c.band, "out.bmp"}, folder.Path(), XDisplay(server));

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "out.bmp: 240 x " + std::to_string(c.height) + ", 24 bits, " +
                       std::to_string(c.fileSize) + " bytes, from " + XName(server) + "\n");
  EXPECT_EQ(r.err, "");
  const Bytes captured = ReadFile(folder.File("out.bmp"));
  ASSERT_EQ(captured.size(), c.fileSize);
  // Stored rows run bottom-up in both files: the band's rows are the last
  // c.height stored rows of the 348-row sample.
  const Bytes sample = ReadFile(PICTAVO_SAMPLE_BMP);
  const size_t skipped = static_cast<size_t>(348 - c.height) * kRowBytes;
  ASSERT_EQ(sample.size() - 54 - skipped, captured.size() - 54);
  EXPECT_TRUE(std::equal(captured.begin() + 54, captured.end(),
                         sample.begin() + 54 + static_cast<std::ptrdiff_t>(skipped)))
      << "the captured pixels are not the sample's";
}

INSTANTIATE_TEST_SUITE_P(Bands, CaptureTest,
                         testing::Values(BandCase{"qvga", 268, 193014},
                                         BandCase{"wvga", 348, 250614}),
                         [](const testing::TestParamInfo<BandCase>& p) { return p.param.band; });

// The capture's header differs from the sample's in the resolution alone:
// a capture records none (0), the sample 3780 pixels per metre.
TEST(Capture, HeaderDiffersFromTheSamplesOnlyInResolution) {
  test_support::XvfbServer server(480, 800, 24);
  ASSERT_TRUE(server.Started()) << server.Error();
  ShowSample(server);
  TestFolder folder;
  const ProcessResult r =
      RunHost({"capture", "-y", "wvga", "out.bmp"}, folder.Path(), XDisplay(server));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes captured = ReadFile(folder.File("out.bmp"));
  const Bytes sample = ReadFile(PICTAVO_SAMPLE_BMP);
  ASSERT_EQ(captured.size(), sample.size());
  for (size_t at = 38; at < 46; ++at) {  // biXPelsPerMeter, biYPelsPerMeter
    EXPECT_EQ(captured[at], 0) << at;
  }
  EXPECT_EQ(sample[38] | (sample[39] << 8), 3780);
  std::copy(sample.begin() + 38, sample.begin() + 46, captured.begin() + 38);
  EXPECT_EQ(captured, sample);
}

// "-" sends the capture to standard output, the same bytes as a file.
TEST(Capture, ToStandardOutput) {
  test_support::XvfbServer server(480, 800, 24);
  ASSERT_TRUE(server.Started()) << server.Error();
  ShowSample(server);
  TestFolder folder;
  const RunOptions display = XDisplay(server);
  ASSERT_EQ(RunHost({"capture", "qvga", "file.bmp"}, folder.Path(), display).exitCode, 0);

  const ProcessResult r = RunHost({"capture", "qvga", "-"}, folder.Path(), display);

  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Bytes file = ReadFile(folder.File("file.bmp"));
  EXPECT_EQ(r.out, std::string(file.begin(), file.end()));
  EXPECT_EQ(r.err,
            "standard output: 240 x 268, 24 bits, 193014 bytes, from " + XName(server) + "\n");
}

TEST(Capture, ReplacesAnExistingFile) {
  test_support::XvfbServer server(480, 800, 24);
  ASSERT_TRUE(server.Started()) << server.Error();
  ShowSample(server);
  TestFolder folder;
  WriteText(folder.File("out.bmp"), "an older file");

  const ProcessResult r =
      RunHost({"capture", "-y", "qvga", "out.bmp"}, folder.Path(), XDisplay(server));

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(folder.File("out.bmp")).size(), 193014u);
}

// A screen smaller than the band: the file is still written, and the host
// says which part lies off the screen.
TEST(Capture, SmallScreenWarnsAndStillWrites) {
  test_support::XvfbServer server(240, 320, 16);
  ASSERT_TRUE(server.Started()) << server.Error();
  TestFolder folder;
  const ProcessResult r =
      RunHost({"capture", "-y", "wvga", "out.bmp"}, folder.Path(), XDisplay(server));

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "pictavo: warning: the screen of " + XName(server) +
                       " is 240 x 320; the part of the band beyond it comes out black\n");
  EXPECT_EQ(r.out, "out.bmp: 240 x 348, 24 bits, 250614 bytes, from " + XName(server) + "\n");
}

struct ScreenCase {
  int width;
  int height;
  int depth;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.width << " x " << c.height << " x " << c.depth;
}

class ScreenTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTest, PrintsWidthAndHeight) {
  const ScreenCase& c = GetParam();
  test_support::XvfbServer server(c.width, c.height, c.depth);
  ASSERT_TRUE(server.Started()) << server.Error();

  const ProcessResult r = RunHost({"screen"}, {}, XDisplay(server));

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(c.width) + " x " + std::to_string(c.height) + ", from " +
                       XName(server) + "\n");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenTest,
                         testing::Values(ScreenCase{480, 800, 24}, ScreenCase{240, 320, 16}),
                         [](const testing::TestParamInfo<ScreenCase>& p) {
                           return std::to_string(p.param.width) + "x" +
                                  std::to_string(p.param.height);
                         });

struct NoDisplayCase {
  std::string name;
  std::optional<std::string> display;
  std::string why;  // what the host says about X
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {
 protected:
  void SetUp() override {
    if (FramebufferPresent())
      GTEST_SKIP() << "/dev/fb0 would be read";
  }
  RunOptions Options() const {
    return RunOptions{{},
                      {{"DISPLAY", GetParam().display},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"XDG_RUNTIME_DIR", std::nullopt}}};
  }
  std::string Why() const {
    return "no display could be reached: WAYLAND_DISPLAY and XDG_RUNTIME_DIR are not set; " +
           GetParam().why + "; /dev/fb0: No such file or directory";
  }
};

// No display, no call: the library would write a file of pixels no screen
// showed, so the host calls nothing, writes nothing and says why.
TEST_P(NoDisplayTest, CaptureWritesNothingAndSaysWhy) {
  TestFolder folder;
  WriteText(folder.File("old.bmp"), "an older file");
  for (const std::string output : {"out.bmp", "old.bmp"}) {
    const ProcessResult r = RunHost({"capture", "-y", "qvga", output}, folder.Path(), Options());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pictavo: error: " + output + ": not written: " + Why() + "\n");
  }
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
  EXPECT_EQ(ReadFile(folder.File("old.bmp")),
            (Bytes{'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
}

TEST_P(NoDisplayTest, ScreenSaysSo) {
  const ProcessResult r = RunHost({"screen"}, {}, Options());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pictavo: error: " + Why() + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplayTest,
    testing::Values(NoDisplayCase{"DisplayUnset", std::nullopt, "DISPLAY is not set"},
                    // No server listens on this number: its socket does not exist.
                    NoDisplayCase{"NobodyAnswers", ":31999", "X display :31999 did not answer"}),
    [](const testing::TestParamInfo<NoDisplayCase>& p) { return p.param.name; });

// A display that does not answer holds the host 3 seconds at most; the
// host says which display it was and writes nothing. Each command and
// display is a case of its own, so that their waits run side by side.
struct SilentCase {
  std::string name;
  std::string command;  // "capture" or "screen"
  test_support::Misbehaviour misbehaviour;
  test_support::ServerKind kind;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentDisplayTest : public testing::TestWithParam<SilentCase> {
 protected:
  void SetUp() override {
    if (FramebufferPresent())
      GTEST_SKIP() << "/dev/fb0 would be read";
  }
};

TEST_P(SilentDisplayTest, SaysWhichDisplayDidNotAnswerAndWritesNothing) {
  const SilentCase& c = GetParam();
  test_support::MisbehavingServer server(c.misbehaviour, c.kind);
  ASSERT_TRUE(server.Started()) << server.Error();
  const bool x11 = !server.DisplayName().empty();
  const RunOptions options = x11 ? RunOptions{{},
                                              {{"DISPLAY", server.DisplayName()},
                                               {"WAYLAND_DISPLAY", std::nullopt},
                                               {"XDG_RUNTIME_DIR", std::nullopt}}}
                                 : RunOptions{{},
                                              {{"WAYLAND_DISPLAY", server.SocketPath()},
                                               {"DISPLAY", std::nullopt},
                                               {"XDG_RUNTIME_DIR", std::nullopt}}};
  const std::string why =
      x11 ? "no display could be reached: WAYLAND_DISPLAY and XDG_RUNTIME_DIR are not set; X "
            "display " +
                server.DisplayName() +
                " did not answer within 3 seconds; /dev/fb0: No such file or directory"
          : "the Wayland compositor at " + server.SocketPath() + " did not answer within 3 seconds";
  TestFolder folder;
  WriteText(folder.File("old.bmp"), "an older file");
  const std::vector<std::string> command =
      c.command == "capture" ? std::vector<std::string>{"capture", "-y", "wvga", "old.bmp"}
                             : std::vector<std::string>{"screen"};

  const ProcessResult r = RunHost(command, folder.Path(), options);

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pictavo: error: " +
                       std::string(c.command == "capture" ? "old.bmp: not written: " : "") + why +
                       "\n");
  EXPECT_EQ(ReadFile(folder.File("old.bmp")),
            (Bytes{'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
}

std::vector<SilentCase> SilentCases() {
  using test_support::Misbehaviour;
  using test_support::ServerKind;
  std::vector<SilentCase> cases = {
      {"CaptureFromAnXServerThatAnswersTheHandshakeOnly", "capture", Misbehaviour::kX11SetupOnly,
       ServerKind::kX11},
      {"ScreenOfAnXServerThatAnswersTheHandshakeOnly", "screen", Misbehaviour::kX11SetupOnly,
       ServerKind::kX11},
      {"CaptureFromAnXServerThatTakesConnectionsOnly", "capture", Misbehaviour::kAcceptsOnly,
       ServerKind::kX11},
  };
#if defined(PICTAVO_TEST_WAYLAND)
  cases.push_back({"CaptureFromACompositorWhoseCopyIsNeverReady", "capture",
                   Misbehaviour::kWaylandNeverReady, ServerKind::kWayland});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Displays, SilentDisplayTest, testing::ValuesIn(SilentCases()),
                         [](const testing::TestParamInfo<SilentCase>& p) { return p.param.name; });

// A stopped X server: the same, for both commands.
TEST(SilentDisplay, AStoppedXServerIsNamed) {
  if (FramebufferPresent())
    GTEST_SKIP() << "/dev/fb0 would be read";
  test_support::XvfbServer server(480, 800, 24);
  ASSERT_TRUE(server.Started()) << server.Error();
  server.Pause();
  TestFolder folder;
  const ProcessResult r = RunHost({"capture", "qvga", "out.bmp"}, folder.Path(), XDisplay(server));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "pictavo: error: out.bmp: not written: no display could be reached: WAYLAND_DISPLAY "
            "and XDG_RUNTIME_DIR are not set; X display " +
                server.DisplayName() +
                " did not answer within 3 seconds; /dev/fb0: No such file or directory\n");
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
  server.Resume();
}

// Xvfb as xvfb-run starts it resets each time its last client leaves, and
// closes the connections that arrive meanwhile; each command here is its
// only client, and the next one arrives during the reset. None fails.
TEST(ResettingServer, LosesNoCaptureAndNoScreenSize) {
  test_support::XvfbServer server(480, 800, 24, {}, test_support::Resets::kWhenTheLastClientLeaves);
  ASSERT_TRUE(server.Started()) << server.Error();
  TestFolder folder;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const ProcessResult capture =
        RunHost({"capture", "-y", "wvga", "out.bmp"}, folder.Path(), XDisplay(server));
    EXPECT_EQ(capture.exitCode, 0) << capture.err;
    EXPECT_EQ(capture.out,
              "out.bmp: 240 x 348, 24 bits, 250614 bytes, from " + XName(server) + "\n");
    const ProcessResult screen = RunHost({"screen"}, {}, XDisplay(server));
    EXPECT_EQ(screen.exitCode, 0) << screen.err;
    EXPECT_EQ(screen.out, "480 x 800, from " + XName(server) + "\n");
  }
}

#if defined(PICTAVO_TEST_WAYLAND)

// Under a Wayland compositor that offers screen copies, the host names it.
TEST(Wayland, ScreenAndCaptureNameTheCompositor) {
  test_support::SwayCompositor sway(480, 800);
  REQUIRE_OR_SKIP(!sway.Unavailable(), sway.Error());
  ASSERT_TRUE(sway.Started()) << sway.Error();
  const RunOptions options{{}, {{"WAYLAND_DISPLAY", sway.SocketPath()}, {"DISPLAY", std::nullopt}}};
  const std::string name = "Wayland compositor " + sway.SocketPath() + ", output HEADLESS-1";

  const ProcessResult screen = RunHost({"screen"}, {}, options);
  EXPECT_EQ(screen.exitCode, 0) << screen.err;
  EXPECT_EQ(screen.out, "480 x 800, from " + name + "\n");

  TestFolder folder;
  const ProcessResult capture = RunHost({"capture", "wvga", "out.bmp"}, folder.Path(), options);
  EXPECT_EQ(capture.exitCode, 0) << capture.err;
  EXPECT_EQ(capture.out, "out.bmp: 240 x 348, 24 bits, 250614 bytes, from " + name + "\n");
}

// A compositor without screen copies is not replaced by the X server
// DISPLAY names; the host says why nothing can be read.
TEST(Wayland, WithoutScreenCopiesTheHostSaysWhy) {
  test_support::BareCompositor compositor;
  ASSERT_TRUE(compositor.Started()) << compositor.Error();
  test_support::XvfbServer server(480, 800, 24);
  ASSERT_TRUE(server.Started()) << server.Error();
  const RunOptions options{
      {}, {{"WAYLAND_DISPLAY", compositor.SocketPath()}, {"DISPLAY", server.DisplayName()}}};

  const ProcessResult r = RunHost({"screen"}, {}, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pictavo: error: no display could be reached: the Wayland compositor at " +
                       compositor.SocketPath() +
                       " offers no screen copies (zwlr_screencopy_manager_v1), so its screen "
                       "cannot be read\n");
}

#endif  // PICTAVO_TEST_WAYLAND

TEST(Capture, MissingFolderIsRefusedBeforeTheCall) {
  TestFolder folder;
  const ProcessResult r = RunHost({"capture", "wvga", "nowhere/out.bmp"}, folder.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pictavo: error: nowhere/out.bmp: folder nowhere does not exist\n");
}

}  // namespace
}  // namespace host_test
