// Reading a real Wayland compositor: headless Sway showing a known picture,
// read through the graphics stand-in exactly as the capture does; and a
// compositor without screen copies, which opens no display at all.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "display_environment.h"
#include "display_testing.h"
#include "platform/coredll.h"
#include "requirements.h"
#include "wayland_compositor.h"
#include "xvfb_server.h"

namespace {

using display_test::AskDisplayBackend;
using display_test::Band;
using display_test::Bytes;
using display_test::FirstDifference;
using display_test::Transfer;
using test_support::BareCompositor;
using test_support::SwayCompositor;
using test_support::UseWaylandSocket;

// What a correct transfer gives from an upright screen of width x height
// showing the pattern centred.
Bytes ExpectedShown(const Transfer& transfer, int width, int height) {
  return display_test::Expected(transfer, width, height, [width, height](int x, int y) {
    return SwayCompositor::ShownColor(x, y, width, height);
  });
}

// swaybg draws the background a moment after Sway starts or changes the
// output: reads until the transfer shows it (at most 10 seconds), and says
// where the last read parts from it.
std::string DifferenceOnceShown(const Transfer& transfer, int width, int height) {
  const Bytes want = ExpectedShown(transfer, width, height);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string difference;
  for (;;) {
    std::string why;
    const Bytes have = display_test::TransferBytes(transfer, why);
    difference = have.empty() ? why : FirstDifference(have, want, transfer);
    if (difference.empty() || std::chrono::steady_clock::now() > deadline)
      return difference;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The screen size the graphics stand-in reports, and what GetDisplayBackend
// answers.
void ExpectDisplay(int width, int height, bool answered, const std::string& backend,
                   const std::string& description) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);
  const display_test::BackendAnswer answer = AskDisplayBackend();
  EXPECT_EQ(answer.answered, answered);
  EXPECT_EQ(answer.backend, backend);
  EXPECT_EQ(answer.description, description);
}

// Headless Sway at 480 x 800, read through its socket's path.
class Sway : public ::testing::Test {
 protected:
  void SetUp() override {
    sway_ = std::make_unique<SwayCompositor>(480, 800);
    REQUIRE_OR_SKIP(!sway_->Unavailable(), sway_->Error());
    ASSERT_TRUE(sway_->Started()) << sway_->Error();
    UseWaylandSocket(sway_->SocketPath());
  }

  std::unique_ptr<SwayCompositor> sway_;
};

TEST_F(Sway, CapturesBothBandsByteForByteAndNamesTheOutput) {
  for (const LONG rows : {268, 348}) {
    EXPECT_EQ(DifferenceOnceShown(Band(rows), 480, 800), "") << "band of " << rows << " rows";
  }
  ExpectDisplay(480, 800, true, "wayland",
                "Wayland compositor " + sway_->SocketPath() + ", output HEADLESS-1");

  // Each thread its own connection, all at once.
  const Bytes want = ExpectedShown(Band(348), 480, 800);
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (Bytes& result : results) {
    threads.emplace_back([&result] { result = display_test::Capture(Band(348)); });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (const Bytes& have : results)
    EXPECT_EQ(FirstDifference(have, want, Band(348)), "");
}

// The band comes from the screen as its user sees it, turned or mirrored
// as the output is, and the size is reported the same way round. Scale
// changes neither: both are in the panel's pixels.
TEST_F(Sway, ReadsEveryTransformAsTheUserSeesIt) {
  const struct {
    const char* transform;
    int width;
    int height;
  } cases[] = {
      {"90", 800, 480},          {"180", 480, 800},        {"270", 800, 480},
      {"flipped", 480, 800},     {"flipped-90", 800, 480}, {"flipped-180", 480, 800},
      {"flipped-270", 800, 480}, {"normal", 480, 800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("transform ") + c.transform);
    ASSERT_TRUE(sway_->Command(std::string("output HEADLESS-1 transform ") + c.transform))
        << sway_->Error();
    EXPECT_EQ(DifferenceOnceShown(Band(348), c.width, c.height), "");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
  }
  ASSERT_TRUE(sway_->Command("output HEADLESS-1 scale 2")) << sway_->Error();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
}

// What the band holds beyond a screen smaller than it stays zero.
TEST_F(Sway, ScreenSmallerThanTheBandLeavesTheRestZero) {
  ASSERT_TRUE(sway_->Command("output HEADLESS-1 resolution 240x320")) << sway_->Error();
  EXPECT_EQ(DifferenceOnceShown(Band(348), 240, 320), "");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
}

// With a second output (here made after the first), the display is still
// the first output the compositor lists.
TEST_F(Sway, TheFirstOutputListedIsTheDisplay) {
  ASSERT_TRUE(sway_->Command("create_output")) << sway_->Error();
  ASSERT_TRUE(sway_->Command("output HEADLESS-2 resolution 320x240")) << sway_->Error();
  EXPECT_EQ(DifferenceOnceShown(Band(348), 480, 800), "");
  ExpectDisplay(480, 800, true, "wayland",
                "Wayland compositor " + sway_->SocketPath() + ", output HEADLESS-1");
}

// Every call looks again: the compositor WAYLAND_DISPLAY names (a path, or
// a name in XDG_RUNTIME_DIR), else wayland-0 in XDG_RUNTIME_DIR, else the
// X server DISPLAY names.
TEST_F(Sway, FindsTheDisplayAfreshOnEveryCall) {
  test_support::XvfbServer x(240, 320, 16);
  ASSERT_TRUE(x.Started()) << x.Error();
  // wayland-0, where a client looks when WAYLAND_DISPLAY is not set.
  const std::string folder = sway_->RuntimeFolder();
  ASSERT_EQ(symlink(sway_->SocketPath().c_str(), (folder + "/wayland-0").c_str()), 0);
  struct Step {
    const char* name;
    const char* waylandDisplay;  // null: unset
    const char* runtimeFolder;
    const char* backend;
    int width;
    int height;
  };
  const std::string socketPath = sway_->SocketPath();
  const std::string socketName = sway_->SocketName();
  const Step steps[] = {
      {"a path", socketPath.c_str(), nullptr, "wayland", 480, 800},
      {"nothing named", nullptr, nullptr, "x11", 240, 320},
      {"a name in XDG_RUNTIME_DIR", socketName.c_str(), folder.c_str(), "wayland", 480, 800},
      {"no compositor at the name", "wayland-77", folder.c_str(), "x11", 240, 320},
      {"wayland-0 in XDG_RUNTIME_DIR", nullptr, folder.c_str(), "wayland", 480, 800},
      {"a name without XDG_RUNTIME_DIR", socketName.c_str(), nullptr, "x11", 240, 320},
  };
  setenv("DISPLAY", x.DisplayName().c_str(), 1);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.waylandDisplay != nullptr) {
      setenv("WAYLAND_DISPLAY", step.waylandDisplay, 1);
    } else {
      unsetenv("WAYLAND_DISPLAY");
    }
    if (step.runtimeFolder != nullptr) {
      setenv("XDG_RUNTIME_DIR", step.runtimeFolder, 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), step.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), step.height);
    EXPECT_EQ(AskDisplayBackend().backend, step.backend);
  }
}

// A compositor that offers no screen copies (GNOME's and KDE's offer none
// to clients) is the display all the same: nothing else may stand in for
// it, not even the X server DISPLAY names (under a compositor that is
// XWayland, which shows only the windows running on it).
TEST(WaylandWithoutScreenCopies, OpensNoDisplay) {
  BareCompositor compositor;
  ASSERT_TRUE(compositor.Started()) << compositor.Error();
  test_support::XvfbServer x(480, 800, 24);
  ASSERT_TRUE(x.Started()) << x.Error();
  ASSERT_TRUE(x.PaintPattern()) << x.Error();
  UseWaylandSocket(compositor.SocketPath());
  setenv("DISPLAY", x.DisplayName().c_str(), 1);

  EXPECT_EQ(CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr), nullptr);
  ExpectDisplay(0, 0, false, "none",
                "the Wayland compositor at " + compositor.SocketPath() +
                    " offers no screen copies (zwlr_screencopy_manager_v1), so its screen "
                    "cannot be read");

  // The X server itself answers once no compositor is named.
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
}

}  // namespace
