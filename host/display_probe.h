// Which display a capture will read. The platform library the capture and
// the screen metric go through is the one that decides, so the host asks it
// (GetDisplayBackend) rather than trying displays of its own: what the host
// says is then what the libraries did.
#ifndef PICTAVO_HOST_DISPLAY_PROBE_H
#define PICTAVO_HOST_DISPLAY_PROBE_H

#include <string>

namespace pictavo::host {

struct DisplayFound {
  bool reached = false;  // a display answered and can be read
  // The display and how it is read: "X display :99 (MIT-SHM)", "Wayland
  // compositor wayland-0, output eDP-1", "framebuffer /dev/fb0".
  std::string name;
  std::string backend;  // "wayland", "x11", "framebuffer" or "none"
  int width = 0;
  int height = 0;
  std::string whyNot;  // when nothing can be read: what was tried and why it failed
};

DisplayFound ProbeDisplay();

}  // namespace pictavo::host

#endif
