// libX11, and libXext for shared-memory reads, loaded when first needed
// rather than linked, so that the libraries load, and everything but the
// capture works, on a machine without them. Loaded once per process and
// kept: XInitThreads must run before the first connection, and the error
// handlers installed here point into libX11.
#ifndef PLATFORM_X11_LIBRARY_H
#define PLATFORM_X11_LIBRARY_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <mutex>

namespace device_platform {

struct X11Functions {
  decltype(&::XInitThreads) initThreads;
  decltype(&::XOpenDisplay) openDisplay;
  decltype(&::XCloseDisplay) closeDisplay;
  decltype(&::XDisplayString) displayString;
  decltype(&::XConnectionNumber) connectionNumber;
  decltype(&::XDefaultScreen) defaultScreen;
  decltype(&::XRootWindow) rootWindow;
  decltype(&::XDefaultVisual) defaultVisual;
  decltype(&::XDefaultDepth) defaultDepth;
  decltype(&::XDefaultColormap) defaultColormap;
  decltype(&::XQueryColors) queryColors;
  decltype(&::XGetGeometry) getGeometry;
  decltype(&::XGetImage) getImage;
  decltype(&::XSetErrorHandler) setErrorHandler;
  decltype(&::XSetIOErrorHandler) setIOErrorHandler;
  // Newer libX11 only: lets a dead connection fail calls instead of
  // ending the process.
  decltype(&::XSetIOErrorExitHandler) setIOErrorExitHandler;
};

// The MIT-SHM client calls, from libXext.
struct XShmFunctions {
  decltype(&::XShmQueryExtension) queryExtension;
  decltype(&::XShmCreateImage) createImage;
  decltype(&::XShmAttach) attach;
  decltype(&::XShmDetach) detach;
  decltype(&::XShmGetImage) getImage;
};

// libX11's functions, or null when it is missing or incomplete.
const X11Functions* LoadX11() noexcept;

// libXext's shared-memory functions, or null when it is missing.
const XShmFunctions* LoadXShm() noexcept;

// libXext keeps one list of the displays it has seen per extension, for the
// whole process, and reads the entry it used last without a lock: a
// display closed on one thread frees that entry under a call on another.
// Every call into libXext here, and every close of a display, holds this.
std::mutex& XextMutex() noexcept;

// Opens the display DISPLAY names and registers it as ours: errors on it
// are swallowed (each failed request reports itself through its result)
// and a broken connection fails calls instead of ending the process.
// Errors on the host's own connections still go to the host's handlers.
// Null when the display does not answer.
Display* OpenOwnDisplay(const X11Functions& x11) noexcept;

// Closes a display opened by OpenOwnDisplay.
void CloseOwnDisplay(const X11Functions& x11, Display* display) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_X11_LIBRARY_H
