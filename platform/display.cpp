// The one place that decides which display serves the graphics stand-in.
#include "display.h"

namespace device_platform {

namespace {

// In order of preference: an X server if DISPLAY names a reachable one, then
// the Linux framebuffer, then nothing. Each call tries afresh, so a display
// that appears or goes away is noticed on the next call.
constexpr DisplayConnector kConnectors[] = {
#if defined(DEVICE_PLATFORM_WITH_X11)
    ConnectX11Display,
#endif
#if defined(DEVICE_PLATFORM_WITH_FBDEV)
    ConnectFramebufferDisplay,
#endif
    ConnectNoDisplay,
};

}  // namespace

std::unique_ptr<DisplayConnection> ConnectDisplay() noexcept {
  for (DisplayConnector connect : kConnectors) {
    if (std::unique_ptr<DisplayConnection> connection = connect()) {
      return connection;
    }
  }
  return nullptr;
}

}  // namespace device_platform
