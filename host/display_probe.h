// Which display a capture will read. The platform layer takes the first
// display that answers, the X server named by DISPLAY and then the
// framebuffer; the host asks the same two in the same order so that it can
// tell the user where the picture came from.
#ifndef PICTAVO_HOST_DISPLAY_PROBE_H
#define PICTAVO_HOST_DISPLAY_PROBE_H

#include <string>

namespace pictavo::host {

struct DisplayFound {
  bool reached = false;
  std::string name;  // "X display :99" or "framebuffer /dev/fb0"
  int width = 0;
  int height = 0;
  std::string whyNot;  // when nothing answered: what was tried and why it failed
};

DisplayFound ProbeDisplay();

}  // namespace pictavo::host

#endif
