// The Linux framebuffer device, used when no X server is reachable. This
// part talks to the device; fbdev_image.cpp reads its memory.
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

ChannelField FieldOf(const fb_bitfield& bitfield) noexcept {
  // A channel stored with its most significant bit on the right is too rare
  // to be worth reversing bits for; a zero length makes it unconvertible.
  if (bitfield.msb_right != 0) {
    return ChannelField{bitfield.offset, 0};
  }
  return ChannelField{bitfield.offset, bitfield.length};
}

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
    if (fixed.type != FB_TYPE_PACKED_PIXELS ||
        (fixed.visual != FB_VISUAL_TRUECOLOR && fixed.visual != FB_VISUAL_DIRECTCOLOR)) {
      why.Set("%s holds no true-colour pixels", kFramebufferDevice);
      return false;
    }
    FramebufferLayout layout{};
    layout.width = screen.xres;
    layout.height = screen.yres;
    layout.xoffset = screen.xoffset;
    layout.yoffset = screen.yoffset;
    layout.lineLength = fixed.line_length != 0 ? fixed.line_length
                                               : screen.xres_virtual * (screen.bits_per_pixel / 8);
    layout.memoryLength = fixed.smem_len;
    layout.format.bitsPerPixel = screen.bits_per_pixel;
    // Framebuffer memory holds pixels in the machine's own byte order.
    layout.format.bigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    layout.format.red = FieldOf(screen.red);
    layout.format.green = FieldOf(screen.green);
    layout.format.blue = FieldOf(screen.blue);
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
