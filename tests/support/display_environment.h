// Which display a test's calls read: the environment variables that name
// it, set so that no other display (one the developer runs, say) is read
// instead.
#ifndef TEST_SUPPORT_DISPLAY_ENVIRONMENT_H
#define TEST_SUPPORT_DISPLAY_ENVIRONMENT_H

#include <stdlib.h>

#include <string>

namespace test_support {

// The X display name names (":N"), and no Wayland compositor.
inline void UseXDisplay(const std::string& name) {
  setenv("DISPLAY", name.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_RUNTIME_DIR");
}

// The compositor whose socket is at path, and no X server.
inline void UseWaylandSocket(const std::string& path) {
  setenv("WAYLAND_DISPLAY", path.c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("DISPLAY");
}

}  // namespace test_support

#endif  // TEST_SUPPORT_DISPLAY_ENVIRONMENT_H
