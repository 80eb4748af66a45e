// Private Wayland compositors for tests that need a real one.
//
//   test_support::SwayCompositor sway(480, 800);
//   REQUIRE_OR_SKIP(!sway.Unavailable(), sway.Error());
//   ASSERT_TRUE(sway.Started()) << sway.Error();
//   setenv("WAYLAND_DISPLAY", sway.SocketPath().c_str(), 1);
//   ASSERT_TRUE(sway.Command("output HEADLESS-1 transform 90")) << sway.Error();
//
// SwayCompositor is a headless Sway (pixman renderer, no input devices, no
// XWayland) with one output, HEADLESS-1, that shows the picture of
// ExpectedPatternColor, kPatternWidth x kPatternHeight, centred on black
// (drawn by swaybg, a moment after start or after a change of the output).
// Sway refuses to run as root; a root process runs it as the system user
// pictavo-test, created when missing. Each compositor has a runtime folder
// of its own and is stopped by its process id.
//
// BareCompositor is a compositor of this project's own: one 480 x 800
// output and shared memory, but no screen copies, as GNOME's and KDE's look
// to a client.
#ifndef TEST_SUPPORT_WAYLAND_COMPOSITOR_H
#define TEST_SUPPORT_WAYLAND_COMPOSITOR_H

#include <sys/types.h>

#include <string>

#include "xvfb_server.h"

namespace test_support {

constexpr int kPatternWidth = 480;
constexpr int kPatternHeight = 800;

class SwayCompositor {
 public:
  // Starts Sway with its output at width x height and waits until it takes
  // connections (at most 30 seconds).
  SwayCompositor(int width, int height);
  ~SwayCompositor();

  SwayCompositor(const SwayCompositor&) = delete;
  SwayCompositor& operator=(const SwayCompositor&) = delete;

  bool Started() const { return !socketPath_.empty(); }

  // Sway cannot run here (not installed, or no user to run it as) and
  // this run may skip what needs it (see requirements.h): a reason to skip,
  // said by Error(). Where requirements are mandatory it is never true, and
  // Started() fails instead.
  bool Unavailable() const { return unavailable_; }

  const std::string& Error() const { return error_; }

  // The absolute path of its Wayland socket, for WAYLAND_DISPLAY.
  const std::string& SocketPath() const { return socketPath_; }
  // The folder the socket is in, and the socket's name there.
  const std::string& RuntimeFolder() const { return folder_; }
  std::string SocketName() const;

  // Runs a Sway command through swaymsg. False, with Error set, when Sway
  // refuses it.
  bool Command(const std::string& command);

  // The colour shown at (x, y) of an upright screen of width x height: the
  // pattern centred, black around it.
  static Rgb ShownColor(int x, int y, int width, int height);

 private:
  void Start(int width, int height);
  bool WaitForSockets();

  pid_t pid_ = -1;
  bool unavailable_ = false;
  std::string folder_;
  std::string socketPath_;
  std::string ipcSocketPath_;
  std::string error_;
};

class BareCompositor {
 public:
  // Starts it listening in a folder of its own and waits until it does.
  BareCompositor();
  ~BareCompositor();

  BareCompositor(const BareCompositor&) = delete;
  BareCompositor& operator=(const BareCompositor&) = delete;

  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  // The absolute path of its Wayland socket, for WAYLAND_DISPLAY.
  const std::string& SocketPath() const { return socketPath_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
  std::string folder_;
  std::string socketPath_;
  std::string error_;
};

}  // namespace test_support

#endif  // TEST_SUPPORT_WAYLAND_COMPOSITOR_H
