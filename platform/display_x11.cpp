// The X server named by DISPLAY. libX11 is loaded when first needed rather
// than linked, so that the libraries load, and everything but the capture
// works, on a machine without it.
#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "display.h"
#include "pixel_format.h"

namespace device_platform {

namespace {

constexpr char kX11Library[] = "libX11.so.6";

struct X11Functions {
  decltype(&::XInitThreads) initThreads;
  decltype(&::XOpenDisplay) openDisplay;
  decltype(&::XCloseDisplay) closeDisplay;
  decltype(&::XDefaultScreen) defaultScreen;
  decltype(&::XRootWindow) rootWindow;
  decltype(&::XDefaultVisual) defaultVisual;
  decltype(&::XGetGeometry) getGeometry;
  decltype(&::XGetImage) getImage;
  decltype(&::XSetErrorHandler) setErrorHandler;
  decltype(&::XSetIOErrorHandler) setIOErrorHandler;
  // Newer libX11 only: lets a dead connection fail calls instead of
  // ending the process.
  decltype(&::XSetIOErrorExitHandler) setIOErrorExitHandler;
};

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

template <typename Function>
bool Bind(void* library, const char* name, Function& function) noexcept {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Loads libX11 once for the process and keeps it: XInitThreads must run
// before the first connection, and the error handlers point into it.
const X11Functions* LoadX11() noexcept {
  static std::once_flag once;
  static X11Functions functions{};
  static bool loaded = false;
  std::call_once(once, [] {
    void* library = dlopen(kX11Library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      return;
    }
    X11Functions f{};
    const bool complete =
        Bind(library, "XInitThreads", f.initThreads) &&
        Bind(library, "XOpenDisplay", f.openDisplay) &&
        Bind(library, "XCloseDisplay", f.closeDisplay) &&
        Bind(library, "XDefaultScreen", f.defaultScreen) &&
        Bind(library, "XRootWindow", f.rootWindow) &&
        Bind(library, "XDefaultVisual", f.defaultVisual) &&
        Bind(library, "XGetGeometry", f.getGeometry) &&
        Bind(library, "XGetImage", f.getImage) &&
        Bind(library, "XSetErrorHandler", f.setErrorHandler) &&
        Bind(library, "XSetIOErrorHandler", f.setIOErrorHandler);
    if (!complete || f.initThreads() == 0) {
      dlclose(library);
      return;
    }
    Bind(library, "XSetIOErrorExitHandler", f.setIOErrorExitHandler);
    previousErrorHandler = f.setErrorHandler(OnError);
    previousIOErrorHandler = f.setIOErrorHandler(OnIOError);
    functions = f;
    loaded = true;
  });
  return loaded ? &functions : nullptr;
}

class X11Connection final : public DisplayConnection {
 public:
  X11Connection(const X11Functions& x11, Display* display) noexcept
      : x11_(x11),
        display_(display),
        root_(x11.rootWindow(display, x11.defaultScreen(display))) {}

  ~X11Connection() override {
    x11_.closeDisplay(display_);
    Forget(display_);
  }

  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  bool QuerySize(int& width, int& height) noexcept override {
    // A round trip rather than the size cached at connection time, so that
    // a screen resized since then is reported as it is now.
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (x11_.getGeometry(display_, root_, &root, &x, &y, &w, &h, &border,
                         &depth) == 0) {
      return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }

  bool Read(const ScreenRect& rect, const BgrRows& rows) noexcept override {
    XImage* image = x11_.getImage(
        display_, root_, rect.x, rect.y, static_cast<unsigned int>(rect.width),
        static_cast<unsigned int>(rect.height), ~0UL /* all planes */,
        ZPixmap);
    if (image == nullptr) {
      return false;
    }
    const bool converted = Convert(*image, rect, rows);
    image->f.destroy_image(image);
    return converted;
  }

 private:
  bool Convert(const XImage& image, const ScreenRect& rect,
               const BgrRows& rows) const noexcept {
    unsigned long redMask = image.red_mask;
    unsigned long greenMask = image.green_mask;
    unsigned long blueMask = image.blue_mask;
    if (redMask == 0 && greenMask == 0 && blueMask == 0) {
      // Some servers leave the image's masks empty; the root window has the
      // default visual.
      const Visual* visual =
          x11_.defaultVisual(display_, x11_.defaultScreen(display_));
      if (visual == nullptr) {
        return false;
      }
      redMask = visual->red_mask;
      greenMask = visual->green_mask;
      blueMask = visual->blue_mask;
    }
    PixelFormat format{};
    format.bitsPerPixel = static_cast<std::uint32_t>(image.bits_per_pixel);
    format.bigEndian = image.byte_order == MSBFirst;
    format.red = ChannelFromMask(static_cast<std::uint32_t>(redMask));
    format.green = ChannelFromMask(static_cast<std::uint32_t>(greenMask));
    format.blue = ChannelFromMask(static_cast<std::uint32_t>(blueMask));
    if (!IsConvertible(format) || image.width < rect.width ||
        image.height < rect.height || image.data == nullptr) {
      return false;
    }
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(image.data);
    for (int row = 0; row < rect.height; ++row) {
      ConvertPixels(format,
                    data + static_cast<std::ptrdiff_t>(row) * image.bytes_per_line,
                    static_cast<std::size_t>(rect.width),
                    rows.firstRow + static_cast<std::ptrdiff_t>(row) * rows.rowStep);
    }
    return true;
  }

  const X11Functions& x11_;
  Display* display_;
  Window root_;
};

}  // namespace

std::unique_ptr<DisplayConnection> ConnectX11Display() noexcept {
  const X11Functions* x11 = LoadX11();
  if (x11 == nullptr) {
    return nullptr;
  }
  Display* display = x11->openDisplay(nullptr);  // the one DISPLAY names
  if (display == nullptr) {
    return nullptr;
  }
  if (x11->setIOErrorExitHandler != nullptr) {
    x11->setIOErrorExitHandler(display, OnIOErrorExit, nullptr);
  }
  try {
    std::lock_guard<std::mutex> lock(openDisplaysMutex);
    openDisplays.push_back(display);
  } catch (...) {
    x11->closeDisplay(display);
    return nullptr;
  }
  std::unique_ptr<DisplayConnection> connection(
      new (std::nothrow) X11Connection(*x11, display));
  if (!connection) {
    x11->closeDisplay(display);
    Forget(display);
  }
  return connection;
}

}  // namespace device_platform
