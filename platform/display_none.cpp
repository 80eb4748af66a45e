// The last resort: no screen is reachable, so there is nothing to connect
// to. The graphics stand-in then refuses the display context and reports
// every screen metric as 0.
#include "display.h"

namespace device_platform {

std::unique_ptr<DisplayConnection> ConnectNoDisplay() noexcept {
  return nullptr;
}

}  // namespace device_platform
