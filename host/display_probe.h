// What the display did on the host's last call of an export that reads it.
// The capture and the screen metric go through the platform library, which
// remembers for each thread what its last use of the display found; the
// host asks it after the call (GetDisplayBackend) rather than trying
// displays of its own: what the host says is then what the libraries did,
// and no connection is made beyond theirs.
#ifndef PICTAVO_HOST_DISPLAY_PROBE_H
#define PICTAVO_HOST_DISPLAY_PROBE_H

#include <string>

namespace pictavo::host {

struct DisplayFound {
  bool answered = false;  // the display gave what the call asked of it
  std::string backend;    // "wayland", "x11", "framebuffer" or "none"
  // One line: the display and how it was read ("X display :99 (MIT-SHM)",
  // "Wayland compositor wayland-0, output eDP-1", "framebuffer /dev/fb0");
  // for a display that failed, why; for none, what was tried and why each
  // failed.
  std::string description;
  int width = 0;  // the screen as the call saw it; 0 when it saw none
  int height = 0;

  // Why nothing was read, for a message.
  std::string WhyNothing() const;
};

// Asks after a call made on this thread.
DisplayFound LastDisplayUse();

}  // namespace pictavo::host

#endif
