// The Linux framebuffer device, used when no X server is reachable. This
// part talks to the device; fbdev_image.cpp makes sense of what the device
// reports and reads its memory.
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "display.h"
#include "fbdev_image.h"

namespace device_platform {

namespace {

constexpr char kFramebufferDevice[] = "/dev/fb0";

class FramebufferConnection final : public DisplayConnection {
 public:
  explicit FramebufferConnection(int fd) noexcept : fd_(fd) {}
  ~FramebufferConnection() override { close(fd_); }

  FramebufferConnection(const FramebufferConnection&) = delete;
  FramebufferConnection& operator=(const FramebufferConnection&) = delete;

  const char* Backend() const noexcept override { return "framebuffer"; }

  // The device answers at once: no wait for the deadline to bound.
  bool QuerySize(int& width, int& height, const Deadline& /* deadline */,
                 DisplayNote& why) noexcept override {
    fb_var_screeninfo screen{};
    if (ioctl(fd_, FBIOGET_VSCREENINFO, &screen) != 0) {
      SayFailed(why);
      return false;
    }
    width = static_cast<int>(screen.xres);
    height = static_cast<int>(screen.yres);
    return true;
  }

  bool Read(const ScreenRect& rect, const BgrRows& rows, const Deadline& /* deadline */,
            DisplayNote& why) noexcept override {
    // Asked on every read: the mode or the panning offset may have changed.
    fb_var_screeninfo screen{};
    fb_fix_screeninfo fixed{};
    if (ioctl(fd_, FBIOGET_VSCREENINFO, &screen) != 0 ||
        ioctl(fd_, FBIOGET_FSCREENINFO, &fixed) != 0) {
      SayFailed(why);
      return false;
    }
    FramebufferLayout layout{};
    if (!FramebufferLayoutOf(screen, fixed, layout)) {
      why.Set("%s holds no true-colour pixels", kFramebufferDevice);
      return false;
    }
    if (!ReadFramebufferRect(fd_, layout, rect, rows)) {
      why.Set("%s could not be read in that layout", kFramebufferDevice);
      return false;
    }
    return true;
  }

  void Describe(DisplayNote& note) const noexcept override {
    note.Set("framebuffer %s", kFramebufferDevice);
  }

 private:
  static void SayFailed(DisplayNote& why) noexcept {
    char error[128];
    why.Set("%s: %s", kFramebufferDevice, ErrorText(errno, error, sizeof error));
  }

  int fd_;
};

}  // namespace

ConnectResult ConnectFramebufferDisplay(DisplayNote& note,
                                        const Deadline& /* deadline */) noexcept {
  char error[128];
  const int fd = open(kFramebufferDevice, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    note.Set("%s: %s", kFramebufferDevice, ErrorText(errno, error, sizeof error));
    return ConnectResult{};
  }
  fb_var_screeninfo screen{};
  if (ioctl(fd, FBIOGET_VSCREENINFO, &screen) != 0) {
    note.Set("%s is not a framebuffer: %s", kFramebufferDevice,
             ErrorText(errno, error, sizeof error));
    close(fd);
    return ConnectResult{};
  }
  ConnectResult result;
  result.connection.reset(new (std::nothrow) FramebufferConnection(fd));
  if (!result.connection) {
    close(fd);
  }
  return result;
}

}  // namespace device_platform
