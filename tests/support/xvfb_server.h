// A private X server for tests that need a real display.
//
//   test_support::XvfbServer server(480, 800, 24);
//   ASSERT_TRUE(server.Started()) << server.Error();
//   ASSERT_TRUE(server.PaintPattern()) << server.Error();
//   setenv("DISPLAY", server.DisplayName().c_str(), 1);
//   ... capture, then compare with ExpectedCapturedColor(x, y, 24) ...
//
// The server is Xvfb, started on a display number it picks itself
// (-displayfd), with -noreset so that what is painted survives the painting
// client's disconnect (unless asked to reset, as xvfb-run starts it), and
// -nolisten tcp. A missing Xvfb is an error with a message that says so,
// never a silent skip. The destructor stops the server.
//
// Depth 24 is served at 32 bits per pixel (masks 0xFF0000, 0x00FF00,
// 0x0000FF); depth 16 is 5-6-5. Extra arguments reach Xvfb as given, e.g.
// {"-cc", "3"} for another default visual class or {"-extension", "MIT-SHM"}
// to take shared memory away.
#ifndef TEST_SUPPORT_XVFB_SERVER_H
#define TEST_SUPPORT_XVFB_SERVER_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Rgb {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

inline bool operator==(const Rgb& a, const Rgb& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The colour of the test pattern at display pixel (x, y), 8 bits a channel:
//   red (3x + y) mod 256, green (x + 7y) mod 256, blue (5x + 2y + 128) mod 256.
// Every channel changes from one pixel to the next in x and in y, red and
// blue differ, and the pattern is unlike itself mirrored or shifted, so that
// offsets, flips and channel swaps all show; each channel runs through all
// 256 values, so every step of a 5- or 6-bit scale is exercised.
Rgb ExpectedPatternColor(int x, int y);

// The colour a correct capture gives for pattern pixel (x, y) on a server of
// this depth: the pattern itself at 24 and 32, and at 16 each channel cut to
// its top 5, 6, 5 bits and scaled back to 0..255 with
// (v * 255 + (2^n - 1) / 2) / (2^n - 1).
Rgb ExpectedCapturedColor(int x, int y, int depth);

// Whether the server resets each time its last client leaves, closing the
// connections that arrive meanwhile.
enum class Resets { kNever, kWhenTheLastClientLeaves };

class XvfbServer {
 public:
  // Starts Xvfb with one screen of width x height x depth and waits until it
  // accepts connections (at most 30 seconds).
  XvfbServer(int width, int height, int depth, std::vector<std::string> extraArguments = {},
             Resets resets = Resets::kNever);
  ~XvfbServer();

  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Started() const { return !displayName_.empty(); }

  // What went wrong in the constructor or the last PaintPattern.
  const std::string& Error() const { return error_; }

  // ":N", for DISPLAY or XOpenDisplay. Empty when not started.
  const std::string& DisplayName() const { return displayName_; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Depth() const { return depth_; }

  // Paints a known picture over the whole root window, connecting with
  // libX11 and waiting until the server has done it. False (see Error) when
  // not started or the server cannot be reached.
  // TrueColor: ExpectedPatternColor. Colormapped visuals (the indexed
  // classes and DirectColor): a pattern of pixel values, each a colormap
  // cell; where the visual lets cells be written, up to 200 cells are
  // given colours of their own first.
  bool PaintPattern();

  // The colour a correct capture gives for display pixel (x, y) after
  // PaintPattern: for TrueColor the pattern with each channel cut to the
  // top bits its mask holds and scaled back as ExpectedCapturedColor does
  // (the pattern itself at 8 bits a channel); for a colormapped
  // visual the colour the server's colormap holds for the pixel painted
  // there (asked with XQueryColors), 16 bits a channel scaled to 8 with
  // (v * 255 + 32767) / 65535.
  Rgb ExpectedColor(int x, int y) const;

  // The default visual's class (TrueColor, PseudoColor, ...) after
  // PaintPattern.
  int VisualClass() const { return visualClass_; }

  // Stops the server's process (SIGSTOP), as a debugger or a suspended
  // session does: the kernel still takes connections, nobody answers.
  // Resume, or the destructor, lets it run again.
  void Pause();
  void Resume();

 private:
  void Start();

  int width_;
  int height_;
  int depth_;
  std::vector<std::string> extraArguments_;
  Resets resets_;
  int visualClass_ = -1;
  // TrueColor: the bits of each channel's mask, after PaintPattern.
  Rgb channelLengths_{8, 8, 8};
  // Colormapped visuals: the pixel values painted, and their colours.
  std::vector<Rgb> cellColors_;
  pid_t pid_ = -1;
  std::string displayName_;
  std::string error_;
};

// Points DISPLAY at server and clears WAYLAND_DISPLAY and XDG_RUNTIME_DIR,
// so that a Wayland compositor the developer runs is not read instead.
void UseXDisplay(const XvfbServer& server);

}  // namespace test_support

#endif  // TEST_SUPPORT_XVFB_SERVER_H
