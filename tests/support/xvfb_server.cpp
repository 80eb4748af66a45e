#include "xvfb_server.h"

#include "display_environment.h"
#include "programs.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace test_support {

namespace {

constexpr int kStartTimeoutMs = 30000;

// A channel of bits bits widened to 0..255 as a reader must widen it: the
// nearest of the 256 levels to value / maximum, worked out in floating
// point rather than in the backends' integer formula.
std::uint8_t Scale(unsigned value, unsigned bits) {
  const unsigned maximum = (1U << bits) - 1;
  return static_cast<std::uint8_t>(std::lround(value * 255.0 / maximum));
}

unsigned MaskShift(unsigned long mask) {
  unsigned shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

unsigned MaskLength(unsigned long mask) {
  mask >>= MaskShift(mask);
  unsigned length = 0;
  while ((mask & 1UL) != 0) {
    mask >>= 1;
    ++length;
  }
  return length;
}

// A channel's 8-bit value as the visual stores it: its top bits.
unsigned long Place(std::uint8_t value, unsigned long mask) {
  const unsigned length = MaskLength(mask);
  return (static_cast<unsigned long>(value) >> (8 - length)) << MaskShift(mask);
}

}  // namespace

Rgb ExpectedPatternColor(int x, int y) {
  return Rgb{static_cast<std::uint8_t>((3 * x + y) & 0xFF),
             static_cast<std::uint8_t>((x + 7 * y) & 0xFF),
             static_cast<std::uint8_t>((5 * x + 2 * y + 128) & 0xFF)};
}

Rgb ExpectedCapturedColor(int x, int y, int depth) {
  const Rgb pattern = ExpectedPatternColor(x, y);
  if (depth != 16) {
    return pattern;
  }
  return Rgb{Scale(pattern.r >> 3U, 5), Scale(pattern.g >> 2U, 6), Scale(pattern.b >> 3U, 5)};
}

XvfbServer::XvfbServer(int width, int height, int depth, std::vector<std::string> extraArguments,
                       Resets resets)
    : width_(width),
      height_(height),
      depth_(depth),
      extraArguments_(std::move(extraArguments)),
      resets_(resets) {
  Start();
}

void XvfbServer::Start() {
  const std::string xvfb = FindOnPath("Xvfb");
  if (xvfb.empty()) {
    error_ =
        "Xvfb is not installed (no Xvfb on PATH); install the Debian "
        "package xvfb: apt-get install -y xvfb";
    return;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error_ = "pipe2 failed";
    return;
  }
  std::string logPath = (std::filesystem::temp_directory_path() / "xvfb-test-XXXXXX").string();
  std::vector<char> logTemplate(logPath.begin(), logPath.end());
  logTemplate.push_back('\0');
  const int log = mkstemp(logTemplate.data());
  logPath = logTemplate.data();

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  const std::string fd = std::to_string(ready[1]);
  const std::string screen =
      std::to_string(width_) + "x" + std::to_string(height_) + "x" + std::to_string(depth_);
  std::vector<std::string> arguments = {"Xvfb", "-displayfd", fd,          "-screen",
                                        "0",    screen,       "-nolisten", "tcp"};
  if (resets_ == Resets::kNever)
    arguments.push_back("-noreset");
  arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
  std::vector<char*> argv = PointersTo(arguments);

  const pid_t pid = fork();
  if (pid == 0) {
    // Stop the server if the test process dies without running destructors.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    fcntl(ready[1], F_SETFD, 0);  // the server writes its number here
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    execv(xvfb.c_str(), argv.data());
    _exit(127);
  }
  close(ready[1]);
  if (log >= 0) {
    close(log);
  }
  if (pid < 0) {
    close(ready[0]);
    error_ = "fork failed";
    return;
  }
  pid_ = pid;

  std::string number;
  bool complete = false;
  while (!complete) {
    pollfd waiting{ready[0], POLLIN, 0};
    const int polled = poll(&waiting, 1, kStartTimeoutMs);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled <= 0) {
      break;
    }
    char c = 0;
    const ssize_t got = read(ready[0], &c, 1);
    if (got <= 0) {
      break;
    }
    if (c == '\n') {
      complete = !number.empty();
      break;
    }
    number.push_back(c);
  }
  close(ready[0]);

  if (complete) {
    displayName_ = ":" + number;
  } else {
    error_ = "Xvfb " + screen + " did not report a display number; its output:\n" +
             ReadTextFile(logPath);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove(logPath, ignored);
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGCONT);  // a paused server could not end
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void XvfbServer::Pause() {
  if (pid_ > 0)
    kill(pid_, SIGSTOP);
}

void XvfbServer::Resume() {
  if (pid_ > 0)
    kill(pid_, SIGCONT);
}

namespace {

std::uint8_t Scale16(unsigned short value) {
  return static_cast<std::uint8_t>((value * 255U + 32767U) / 65535U);
}

// Which of count cells a colormapped pattern paints at (x, y): a walk that
// changes with every step in x and in y and differs when mirrored.
std::size_t CellAt(int x, int y, std::size_t count) {
  return static_cast<std::size_t>(3 * x + 7 * y) % count;
}

// The pixel values to paint on a colormapped visual. Where cells can be
// written (PseudoColor, GrayScale, DirectColor) up to 200 are taken and
// given colours of their own, 8 bits a channel stored as v * 257; the
// static classes keep the colours the server gave every cell.
std::vector<unsigned long> TakeCells(Display* display, Colormap colormap, const Visual* visual) {
  std::vector<unsigned long> pixels;
  if (visual->c_class == StaticGray || visual->c_class == StaticColor) {
    for (int i = 0; i < visual->map_entries; ++i) {
      pixels.push_back(static_cast<unsigned long>(i));
    }
    return pixels;
  }
  for (unsigned count = 200; count > 0 && pixels.empty(); count /= 2) {
    std::vector<unsigned long> taken(count);
    if (XAllocColorCells(display, colormap, False, nullptr, 0, taken.data(), count) != 0) {
      pixels = taken;
    }
  }
  std::vector<XColor> colors(pixels.size());
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    colors[k].pixel = pixels[k];
    colors[k].red = static_cast<unsigned short>(((k * 37) & 0xFF) * 257);
    colors[k].green = static_cast<unsigned short>(((k * 11 + 50) & 0xFF) * 257);
    colors[k].blue = static_cast<unsigned short>(((255 - k * 5) & 0xFF) * 257);
    colors[k].flags = DoRed | DoGreen | DoBlue;
  }
  XStoreColors(display, colormap, colors.data(), static_cast<int>(colors.size()));
  return pixels;
}

}  // namespace

bool XvfbServer::PaintPattern() {
  if (!Started()) {
    error_ = "Xvfb is not running: " + error_;
    return false;
  }
  Display* display = XOpenDisplay(displayName_.c_str());
  if (display == nullptr) {
    error_ = "cannot connect to Xvfb at " + displayName_;
    return false;
  }
  const int screen = XDefaultScreen(display);
  Visual* visual = XDefaultVisual(display, screen);
  const int depth = XDefaultDepth(display, screen);
  visualClass_ = visual->c_class;
  channelLengths_ = Rgb{static_cast<std::uint8_t>(MaskLength(visual->red_mask)),
                        static_cast<std::uint8_t>(MaskLength(visual->green_mask)),
                        static_cast<std::uint8_t>(MaskLength(visual->blue_mask))};
  std::vector<unsigned long> cells;
  cellColors_.clear();
  if (visualClass_ != TrueColor) {
    const Colormap colormap = XDefaultColormap(display, screen);
    cells = TakeCells(display, colormap, visual);
    if (cells.empty()) {
      XCloseDisplay(display);
      error_ = "no colormap cells to paint with";
      return false;
    }
    // The colours as the server keeps them, which is what a capture must
    // give back.
    std::vector<XColor> stored(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      stored[k].pixel = cells[k];
    }
    XQueryColors(display, colormap, stored.data(), static_cast<int>(stored.size()));
    for (const XColor& c : stored) {
      cellColors_.push_back(Rgb{Scale16(c.red), Scale16(c.green), Scale16(c.blue)});
    }
  }
  XImage* image =
      XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                   static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
  if (image == nullptr) {
    XCloseDisplay(display);
    error_ = "XCreateImage failed";
    return false;
  }
  // Freed by the image's destroy function.
  image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line),
                                               static_cast<std::size_t>(height_)));
  if (image->data == nullptr) {
    image->f.destroy_image(image);
    XCloseDisplay(display);
    error_ = "out of memory for the pattern";
    return false;
  }
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      unsigned long pixel = 0;
      if (visualClass_ == TrueColor) {
        const Rgb c = ExpectedPatternColor(x, y);
        pixel = Place(c.r, visual->red_mask) | Place(c.g, visual->green_mask) |
                Place(c.b, visual->blue_mask);
      } else {
        pixel = cells[CellAt(x, y, cells.size())];
      }
      image->f.put_pixel(image, x, y, pixel);
    }
  }
  XPutImage(display, XRootWindow(display, screen), XDefaultGC(display, screen), image, 0, 0, 0, 0,
            static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  XSync(display, False);
  image->f.destroy_image(image);
  if (!cells.empty()) {
    // The cells stay taken after this client leaves, so that nobody gives
    // them other colours.
    XSetCloseDownMode(display, RetainPermanent);
  }
  XCloseDisplay(display);
  return true;
}

void UseXDisplay(const XvfbServer& server) { UseXDisplay(server.DisplayName()); }

Rgb XvfbServer::ExpectedColor(int x, int y) const {
  if (!cellColors_.empty()) {
    return cellColors_[CellAt(x, y, cellColors_.size())];
  }
  if (visualClass_ != TrueColor) {
    return ExpectedCapturedColor(x, y, depth_);
  }
  // Each channel cut to its top bits by Place, then scaled back.
  const Rgb pattern = ExpectedPatternColor(x, y);
  const auto captured = [](std::uint8_t value, unsigned length) {
    return length >= 8 ? value : Scale(unsigned{value} >> (8 - length), length);
  };
  return Rgb{captured(pattern.r, channelLengths_.r), captured(pattern.g, channelLengths_.g),
             captured(pattern.b, channelLengths_.b)};
}

}  // namespace test_support
