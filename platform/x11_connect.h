// Connecting to the X server DISPLAY names within a call's deadline.
//
// xcb_connect waits for the server without end: for room in a full
// listener's queue in connect, and for the server's answer to the
// handshake in poll. So the socket is connected and the handshake done
// here, each wait taking what is left of the deadline, and only a
// connection whose handshake succeeded goes to xcb (see x11_connect.cpp
// for how).
#ifndef PLATFORM_X11_CONNECT_H
#define PLATFORM_X11_CONNECT_H

#include "deadline.h"
#include "display.h"
#include "xcb_library.h"

namespace device_platform {

struct XServerConnection {
  xcb_connection_t* connection = nullptr;  // null when none was made
  int screen = 0;                          // the screen DISPLAY names
  // The server closed the connection before the handshake was over, as a
  // server does that resets when its last client leaves: another try may
  // well succeed.
  bool closedEarly = false;
};

// Connects to the server of name (DISPLAY's form: [host]:display[.screen];
// a Unix socket for no host or "unix", else TCP) and does the handshake
// with the user's MIT-MAGIC-COOKIE-1 where the authority file has one.
// When no connection is made, why says so.
XServerConnection ConnectXServer(const XcbFunctions& xcb, const char* name,
                                 const Deadline& deadline, DisplayNote& why) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_X11_CONNECT_H
