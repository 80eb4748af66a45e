#include "x11_library.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "dynamic_symbols.h"

namespace device_platform {

namespace {

constexpr char kX11Library[] = "libX11.so.6";
constexpr char kXextLibrary[] = "libXext.so.6";

// Displays opened here. Errors on them are ours to swallow; errors on the
// host's own connections go to the handler the host had.
std::mutex openDisplaysMutex;
std::vector<Display*> openDisplays;
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

bool IsOurs(Display* display) noexcept {
  std::lock_guard<std::mutex> lock(openDisplaysMutex);
  return std::find(openDisplays.begin(), openDisplays.end(), display) !=
         openDisplays.end();
}

// Removes one entry only: once closed, the same address may already have
// been handed out again to a connection opened on another thread.
void Forget(Display* display) noexcept {
  std::lock_guard<std::mutex> lock(openDisplaysMutex);
  const auto found =
      std::find(openDisplays.begin(), openDisplays.end(), display);
  if (found != openDisplays.end()) {
    openDisplays.erase(found);
  }
}

int OnError(Display* display, XErrorEvent* event) {
  if (IsOurs(display)) {
    return 0;  // the failed request reports itself through its result
  }
  return previousErrorHandler != nullptr ? previousErrorHandler(display, event)
                                         : 0;
}

int OnIOError(Display* display) {
  if (IsOurs(display)) {
    return 0;
  }
  return previousIOErrorHandler != nullptr ? previousIOErrorHandler(display)
                                           : 0;
}

void OnIOErrorExit(Display*, void*) {
  // Returning instead of exiting: the connection is dead and every later
  // request on it fails, which the caller sees as a failed read.
}

}  // namespace

const X11Functions* LoadX11() noexcept {
  return LoadOnce<X11Functions>(kX11Library, [](void* library, X11Functions& f) {
    const bool complete =
        Bind(library, "XInitThreads", f.initThreads) &&
        Bind(library, "XOpenDisplay", f.openDisplay) &&
        Bind(library, "XCloseDisplay", f.closeDisplay) &&
        Bind(library, "XDisplayString", f.displayString) &&
        Bind(library, "XConnectionNumber", f.connectionNumber) &&
        Bind(library, "XDefaultScreen", f.defaultScreen) &&
        Bind(library, "XRootWindow", f.rootWindow) &&
        Bind(library, "XDefaultVisual", f.defaultVisual) &&
        Bind(library, "XDefaultDepth", f.defaultDepth) &&
        Bind(library, "XDefaultColormap", f.defaultColormap) &&
        Bind(library, "XQueryColors", f.queryColors) &&
        Bind(library, "XGetGeometry", f.getGeometry) &&
        Bind(library, "XGetImage", f.getImage) &&
        Bind(library, "XSetErrorHandler", f.setErrorHandler) &&
        Bind(library, "XSetIOErrorHandler", f.setIOErrorHandler);
    // XInitThreads must come before the first connection.
    if (!complete || f.initThreads() == 0) {
      return false;
    }
    Bind(library, "XSetIOErrorExitHandler", f.setIOErrorExitHandler);
    previousErrorHandler = f.setErrorHandler(OnError);
    previousIOErrorHandler = f.setIOErrorHandler(OnIOError);
    return true;
  });
}

const XShmFunctions* LoadXShm() noexcept {
  // libXext links libX11 itself; the same libX11 is already loaded.
  return LoadOnce<XShmFunctions>(kXextLibrary, [](void* library, XShmFunctions& f) {
    return Bind(library, "XShmQueryExtension", f.queryExtension) &&
           Bind(library, "XShmCreateImage", f.createImage) &&
           Bind(library, "XShmAttach", f.attach) &&
           Bind(library, "XShmDetach", f.detach) &&
           Bind(library, "XShmGetImage", f.getImage);
  });
}

std::mutex& XextMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

Display* OpenOwnDisplay(const X11Functions& x11) noexcept {
  Display* display = x11.openDisplay(nullptr);  // the one DISPLAY names
  if (display == nullptr) {
    return nullptr;
  }
  if (x11.setIOErrorExitHandler != nullptr) {
    x11.setIOErrorExitHandler(display, OnIOErrorExit, nullptr);
  }
  try {
    std::lock_guard<std::mutex> lock(openDisplaysMutex);
    openDisplays.push_back(display);
  } catch (...) {
    x11.closeDisplay(display);
    return nullptr;
  }
  return display;
}

void CloseOwnDisplay(const X11Functions& x11, Display* display) noexcept {
  {
    std::lock_guard<std::mutex> lock(XextMutex());
    x11.closeDisplay(display);
  }
  Forget(display);
}

}  // namespace device_platform
