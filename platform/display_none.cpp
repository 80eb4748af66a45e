// The last resort: no screen is reachable, so there is nothing to connect
// to. The graphics stand-in then refuses the display context and reports
// every screen metric as 0.
#include "display.h"

namespace device_platform {

ConnectResult ConnectNoDisplay(DisplayNote& /* note: the others said why */) noexcept {
  return ConnectResult{};
}

}  // namespace device_platform
