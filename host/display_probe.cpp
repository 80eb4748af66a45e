#include "display_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pictavo::host {

namespace {

constexpr const char* kFramebuffer = "/dev/fb0";

// libX11 is loaded only here, so the host runs where X is not installed.
bool ProbeX11(DisplayFound& found, std::string& whyNot) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    whyNot = "DISPLAY is not set";
    return false;
  }
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) {
    whyNot = std::string("DISPLAY is ") + display + " but libX11.so.6 is not installed";
    return false;
  }
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  using ScreenFn = int (*)(void*);
  using SizeFn = int (*)(void*, int);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  auto screen = reinterpret_cast<ScreenFn>(dlsym(x11, "XDefaultScreen"));
  auto width = reinterpret_cast<SizeFn>(dlsym(x11, "XDisplayWidth"));
  auto height = reinterpret_cast<SizeFn>(dlsym(x11, "XDisplayHeight"));
  bool reached = false;
  if (open != nullptr && close != nullptr && screen != nullptr && width != nullptr &&
      height != nullptr) {
    if (void* connection = open(nullptr)) {
      const int s = screen(connection);
      found.width = width(connection, s);
      found.height = height(connection, s);
      found.name = std::string("X display ") + display;
      close(connection);  // deliberately ignored: nothing was drawn
      reached = true;
    } else {
      whyNot = std::string("X display ") + display + " did not answer";
    }
  } else {
    whyNot = "libX11.so.6 lacks XOpenDisplay";
  }
  dlclose(x11);
  return reached;
}

bool ProbeFramebuffer(DisplayFound& found, std::string& whyNot) {
  const int fd = open(kFramebuffer, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    whyNot = std::string(kFramebuffer) + ": " + std::strerror(errno);
    return false;
  }
  fb_var_screeninfo info{};
  const bool ok = ioctl(fd, FBIOGET_VSCREENINFO, &info) == 0;
  if (ok) {
    found.name = std::string("framebuffer ") + kFramebuffer;
    found.width = static_cast<int>(info.xres);
    found.height = static_cast<int>(info.yres);
  } else {
    whyNot = std::string(kFramebuffer) + " is not a framebuffer: " + std::strerror(errno);
  }
  close(fd);
  return ok;
}

}  // namespace

DisplayFound ProbeDisplay() {
  DisplayFound found;
  std::string x11WhyNot;
  std::string fbWhyNot;
  if (ProbeX11(found, x11WhyNot) || ProbeFramebuffer(found, fbWhyNot)) {
    found.reached = true;
    return found;
  }
  found.whyNot = x11WhyNot + "; " + fbWhyNot;
  return found;
}

}  // namespace pictavo::host
