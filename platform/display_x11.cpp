// The X server named by DISPLAY: its default screen, read with MIT-SHM
// where the server offers it and shares this machine's memory, else with
// XGetImage. Both give the same picture; shared memory only saves the
// copy through the socket.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "display.h"
#include "pixel_format.h"
#include "x11_library.h"

namespace device_platform {

namespace {

// Indexed visuals larger than this (depth 12 and up) are not met in
// practice; refusing them keeps a colormap query small.
constexpr int kMostColormapEntries = 4096;

// How the visual's pixel values become colours.
enum class ColorModel {
  kMasks,     // TrueColor: each channel a field of the value
  kIndexed,   // StaticGray, GrayScale, StaticColor, PseudoColor: the value
              // is a colormap index
  kPerField,  // DirectColor: each field is an index into its own channel
};

const char* ClassName(int visualClass) noexcept {
  switch (visualClass) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    default: return "unknown";
  }
}

bool FieldUsable(const ChannelField& field) noexcept {
  return field.length >= 1 && field.length <= 16;
}

// The colour model of visual, or false when its pixels cannot be turned
// into colours exactly.
bool ModelOf(const Visual& visual, ColorModel& model) noexcept {
  switch (visual.c_class) {
    case StaticGray:
    case GrayScale:
    case StaticColor:
    case PseudoColor:
      model = ColorModel::kIndexed;
      return visual.map_entries >= 1 &&
             visual.map_entries <= kMostColormapEntries;
    case TrueColor:
    case DirectColor: {
      model = visual.c_class == TrueColor ? ColorModel::kMasks
                                          : ColorModel::kPerField;
      const bool fields =
          FieldUsable(ChannelFromMask(static_cast<std::uint32_t>(visual.red_mask))) &&
          FieldUsable(ChannelFromMask(static_cast<std::uint32_t>(visual.green_mask))) &&
          FieldUsable(ChannelFromMask(static_cast<std::uint32_t>(visual.blue_mask)));
      return fields && (model == ColorModel::kMasks ||
                        (visual.map_entries >= 1 &&
                         visual.map_entries <= kMostColormapEntries));
    }
    default:
      return false;
  }
}

// Whether the connection runs through a Unix socket, so that the server
// can attach memory this process shares with it.
bool IsLocal(const X11Functions& x11, Display* display) noexcept {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(x11.connectionNumber(display),
                  reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  return address.ss_family == AF_UNIX;
}

// The colours of a colormap's entries, one blue-green-red triplet each, 16
// bits a channel scaled to 8 as every other channel is.
class ColormapColors {
 public:
  bool Load(const X11Functions& x11, Display* display, Colormap colormap,
            const Visual& visual, ColorModel model) noexcept {
    count_ = static_cast<std::size_t>(visual.map_entries);
    std::unique_ptr<XColor[]> colors(new (std::nothrow) XColor[count_]);
    bgr_.reset(new (std::nothrow) std::uint8_t[count_ * 3]);
    if (!colors || !bgr_) {
      return false;
    }
    const ChannelField red = ChannelFromMask(static_cast<std::uint32_t>(visual.red_mask));
    const ChannelField green = ChannelFromMask(static_cast<std::uint32_t>(visual.green_mask));
    const ChannelField blue = ChannelFromMask(static_cast<std::uint32_t>(visual.blue_mask));
    for (std::size_t i = 0; i < count_; ++i) {
      unsigned long pixel = i;
      if (model == ColorModel::kPerField) {
        // Entry i of every channel at once: i in each field.
        pixel = ((i << red.offset) & visual.red_mask) |
                ((i << green.offset) & visual.green_mask) |
                ((i << blue.offset) & visual.blue_mask);
      }
      // Black unless the server answers: a failed query only reaches the
      // error handler and leaves the colours as they were.
      colors[i] = XColor{};
      colors[i].pixel = pixel;
      colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    x11.queryColors(display, colormap, colors.get(), static_cast<int>(count_));
    for (std::size_t i = 0; i < count_; ++i) {
      bgr_[i * 3] = ScaleChannel(colors[i].blue, 16);
      bgr_[i * 3 + 1] = ScaleChannel(colors[i].green, 16);
      bgr_[i * 3 + 2] = ScaleChannel(colors[i].red, 16);
    }
    return true;
  }

  // Channel c (0 blue, 1 green, 2 red) of entry index; black beyond the map.
  std::uint8_t Channel(unsigned long index, int c) const noexcept {
    return index < count_ ? bgr_[index * 3 + static_cast<std::size_t>(c)] : 0;
  }

 private:
  std::size_t count_ = 0;
  std::unique_ptr<std::uint8_t[]> bgr_;
};

class X11Connection final : public DisplayConnection {
 public:
  X11Connection(const X11Functions& x11, const XShmFunctions* shm,
                Display* display, ColorModel model) noexcept
      : x11_(x11),
        shm_(shm),
        display_(display),
        screen_(x11.defaultScreen(display)),
        root_(x11.rootWindow(display, screen_)),
        visual_(x11.defaultVisual(display, screen_)),
        depth_(x11.defaultDepth(display, screen_)),
        model_(model) {}

  ~X11Connection() override { CloseOwnDisplay(x11_, display_); }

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
    ColormapColors colors;
    if (model_ != ColorModel::kMasks &&
        !colors.Load(x11_, display_, x11_.defaultColormap(display_, screen_),
                     *visual_, model_)) {
      return false;
    }
    if (shm_ != nullptr) {
      if (ReadShared(rect, rows, colors)) {
        return true;
      }
      // The server could not attach the memory (another IPC namespace, a
      // connection that only looks local): plain reads from now on.
      shm_ = nullptr;
    }
    XImage* image = x11_.getImage(
        display_, root_, rect.x, rect.y, static_cast<unsigned int>(rect.width),
        static_cast<unsigned int>(rect.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
      return false;
    }
    const bool converted = Convert(*image, rect, rows, colors);
    image->f.destroy_image(image);
    return converted;
  }

  void Describe(DisplayNote& note) const noexcept override {
    note.Set("X display %s", x11_.displayString(display_));
    if (model_ != ColorModel::kMasks) {
      note.Append(" (%d-bit %s%s)", depth_, ClassName(visual_->c_class),
                  shm_ != nullptr ? ", MIT-SHM" : "");
    } else if (shm_ != nullptr) {
      note.Append(" (MIT-SHM)");
    }
  }

 private:
  bool ReadShared(const ScreenRect& rect, const BgrRows& rows,
                  const ColormapColors& colors) noexcept {
    std::lock_guard<std::mutex> lock(XextMutex());
    XShmSegmentInfo segment{};
    XImage* image = shm_->createImage(
        display_, visual_, static_cast<unsigned int>(depth_), ZPixmap, nullptr,
        &segment, static_cast<unsigned int>(rect.width),
        static_cast<unsigned int>(rect.height));
    if (image == nullptr) {
      return false;
    }
    const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) *
                             static_cast<std::size_t>(image->height);
    segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    bool done = false;
    if (segment.shmid >= 0) {
      void* address = shmat(segment.shmid, nullptr, 0);
      // Marked for removal at once: the segment lives while the server or
      // this process has it attached and can never be left behind. Linux
      // lets the server attach it all the same.
      shmctl(segment.shmid, IPC_RMID, nullptr);
      if (address != reinterpret_cast<void*>(-1)) {
        segment.shmaddr = static_cast<char*>(address);
        segment.readOnly = False;
        image->data = segment.shmaddr;
        // An attach the server refuses shows as a failed XShmGetImage,
        // which waits for the server's answer.
        if (shm_->attach(display_, &segment) != 0 &&
            shm_->getImage(display_, root_, image, rect.x, rect.y, AllPlanes) != 0) {
          done = Convert(*image, rect, rows, colors);
        }
        // Not waited for: the server detaches at the latest when the
        // connection closes, and the segment is gone once it has.
        shm_->detach(display_, &segment);
        shmdt(address);
      }
    }
    // Neither the segment nor its description is the image's to free, and
    // Xlib versions differ in which of its pointers destroying an image
    // frees.
    image->data = nullptr;
    image->obdata = nullptr;
    image->f.destroy_image(image);
    return done;
  }

  bool Convert(const XImage& image, const ScreenRect& rect, const BgrRows& rows,
               const ColormapColors& colors) const noexcept {
    if (image.width < rect.width || image.height < rect.height ||
        image.data == nullptr) {
      return false;
    }
    if (model_ == ColorModel::kMasks) {
      return ConvertMasked(image, rect, rows);
    }
    const ChannelField fields[3] = {
        ChannelFromMask(static_cast<std::uint32_t>(visual_->blue_mask)),
        ChannelFromMask(static_cast<std::uint32_t>(visual_->green_mask)),
        ChannelFromMask(static_cast<std::uint32_t>(visual_->red_mask))};
    const auto* data = reinterpret_cast<const std::uint8_t*>(image.data);
    XImage& source = const_cast<XImage&>(image);  // get_pixel only reads
    for (int row = 0; row < rect.height; ++row) {
      std::uint8_t* out = rows.firstRow + static_cast<std::ptrdiff_t>(row) * rows.rowStep;
      const std::uint8_t* in = data + static_cast<std::ptrdiff_t>(row) * image.bytes_per_line;
      for (int x = 0; x < rect.width; ++x, out += 3) {
        // One byte a pixel, the common indexed layout, read directly; any
        // other through Xlib's own pixel access.
        const unsigned long pixel =
            image.bits_per_pixel == 8 ? in[x] : source.f.get_pixel(&source, x, row);
        for (int c = 0; c < 3; ++c) {
          const unsigned long index =
              model_ == ColorModel::kIndexed
                  ? pixel
                  : (pixel >> fields[c].offset) & ((1UL << fields[c].length) - 1);
          out[c] = colors.Channel(index, c);
        }
      }
    }
    return true;
  }

  bool ConvertMasked(const XImage& image, const ScreenRect& rect,
                     const BgrRows& rows) const noexcept {
    PixelFormat format{};
    format.bitsPerPixel = static_cast<std::uint32_t>(image.bits_per_pixel);
    format.bigEndian = image.byte_order == MSBFirst;
    // The visual's masks, not the image's: some servers leave the image's
    // empty, and the root window has the default visual.
    format.red = ChannelFromMask(static_cast<std::uint32_t>(visual_->red_mask));
    format.green = ChannelFromMask(static_cast<std::uint32_t>(visual_->green_mask));
    format.blue = ChannelFromMask(static_cast<std::uint32_t>(visual_->blue_mask));
    if (!IsConvertible(format)) {
      return false;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(image.data);
    for (int row = 0; row < rect.height; ++row) {
      ConvertPixels(format,
                    data + static_cast<std::ptrdiff_t>(row) * image.bytes_per_line,
                    static_cast<std::size_t>(rect.width),
                    rows.firstRow + static_cast<std::ptrdiff_t>(row) * rows.rowStep);
    }
    return true;
  }

  const X11Functions& x11_;
  const XShmFunctions* shm_;  // null: plain XGetImage
  Display* display_;
  int screen_;
  Window root_;
  Visual* visual_;
  int depth_;
  ColorModel model_;
};

}  // namespace

ConnectResult ConnectX11Display(DisplayNote& note) noexcept {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    note.Set("DISPLAY is not set");
    return ConnectResult{};
  }
  const X11Functions* x11 = LoadX11();
  if (x11 == nullptr) {
    note.Set("DISPLAY is %s but libX11.so.6 cannot be loaded", name);
    return ConnectResult{};
  }
  Display* display = OpenOwnDisplay(*x11);
  if (display == nullptr) {
    note.Set("X display %s did not answer", name);
    return ConnectResult{};
  }
  const int screen = x11->defaultScreen(display);
  const Visual* visual = x11->defaultVisual(display, screen);
  ColorModel model = ColorModel::kMasks;
  if (visual == nullptr || !ModelOf(*visual, model)) {
    // A server that answers is the display; whatever else could be read
    // would not be what it shows.
    note.Set("X display %s shows a %d-bit %s visual, which cannot be read",
             x11->displayString(display), x11->defaultDepth(display, screen),
             visual != nullptr ? ClassName(visual->c_class) : "unknown");
    CloseOwnDisplay(*x11, display);
    ConnectResult refused;
    refused.endsSearch = true;
    return refused;
  }
  const XShmFunctions* shm = LoadXShm();
  if (shm != nullptr && !IsLocal(*x11, display)) {
    shm = nullptr;
  }
  if (shm != nullptr) {
    std::lock_guard<std::mutex> lock(XextMutex());
    if (shm->queryExtension(display) == 0) {
      shm = nullptr;
    }
  }
  ConnectResult result;
  result.connection.reset(new (std::nothrow) X11Connection(*x11, shm, display, model));
  if (!result.connection) {
    CloseOwnDisplay(*x11, display);
  }
  return result;
}

}  // namespace device_platform
