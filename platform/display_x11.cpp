// The X server named by DISPLAY: its default screen, read with MIT-SHM
// where the server offers it and shares this machine's memory, else with
// GetImage. Both give the same picture; shared memory only saves the copy
// through the socket.
//
// The server is spoken to through libxcb, which lets requests travel
// together: the extension query goes with the first size query, the
// colormap query with the image request. xcb waits for a reply without
// end, so no reply is asked of it before it has arrived: each is awaited
// here, polling the connection's socket with what is left of the call's
// deadline (and the connection itself is made by x11_connect.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "display.h"
#include "memory_file.h"
#include "pixel_format.h"
#include "socket_io.h"
#include "x11_connect.h"
#include "x11_image.h"
#include "signals/sigpipe_held_back.h"
#include "xcb_library.h"

namespace device_platform {

namespace {

// Indexed visuals larger than this (depth 12 and up) are not met in
// practice; refusing them keeps a colormap query small.
constexpr int kMostColormapEntries = 4096;

// An image larger than this (a whole 16K screen and more) is refused
// rather than received.
constexpr std::uint64_t kLargestImage = std::uint64_t{1} << 30;

// Reads go in chunks of about this many bytes, two at a time: for shared
// memory fewer pages for the server to make than the whole image, through
// the socket no more than its buffer holds; and few enough requests that
// their answers cost less than that saves.
constexpr std::size_t kChunkBytes = 96 * 1024;

constexpr std::uint32_t kAllPlanes = 0xFFFFFFFFU;

// How the visual's pixel values become colours.
enum class ColorModel {
  kMasks,     // TrueColor: each channel a field of the value
  kIndexed,   // StaticGray, GrayScale, StaticColor, PseudoColor: the value
              // is a colormap index
  kPerField,  // DirectColor: each field is an index into its own channel
};

const char* ClassName(std::uint8_t visualClass) noexcept {
  switch (visualClass) {
    case XCB_VISUAL_CLASS_STATIC_GRAY: return "StaticGray";
    case XCB_VISUAL_CLASS_GRAY_SCALE: return "GrayScale";
    case XCB_VISUAL_CLASS_STATIC_COLOR: return "StaticColor";
    case XCB_VISUAL_CLASS_PSEUDO_COLOR: return "PseudoColor";
    case XCB_VISUAL_CLASS_TRUE_COLOR: return "TrueColor";
    case XCB_VISUAL_CLASS_DIRECT_COLOR: return "DirectColor";
    default: return "unknown";
  }
}

bool FieldUsable(const ChannelField& field) noexcept {
  return field.length >= 1 && field.length <= 16;
}

// The colour model of visual, or false when its pixels cannot be turned
// into colours exactly.
bool ModelOf(const xcb_visualtype_t& visual, ColorModel& model) noexcept {
  const bool mapFits =
      visual.colormap_entries >= 1 && visual.colormap_entries <= kMostColormapEntries;
  switch (visual._class) {
    case XCB_VISUAL_CLASS_STATIC_GRAY:
    case XCB_VISUAL_CLASS_GRAY_SCALE:
    case XCB_VISUAL_CLASS_STATIC_COLOR:
    case XCB_VISUAL_CLASS_PSEUDO_COLOR: model = ColorModel::kIndexed; return mapFits;
    case XCB_VISUAL_CLASS_TRUE_COLOR:
    case XCB_VISUAL_CLASS_DIRECT_COLOR: {
      model =
          visual._class == XCB_VISUAL_CLASS_TRUE_COLOR ? ColorModel::kMasks : ColorModel::kPerField;
      const bool fields = FieldUsable(ChannelFromMask(visual.red_mask)) &&
                          FieldUsable(ChannelFromMask(visual.green_mask)) &&
                          FieldUsable(ChannelFromMask(visual.blue_mask));
      return fields && (model == ColorModel::kMasks || mapFits);
    }
    default: return false;
  }
}

// What the connection set-up says about the default screen. The visual
// points into the set-up, which lives as long as the connection.
struct ScreenInfo {
  xcb_window_t root = 0;
  xcb_colormap_t colormap = 0;
  std::uint8_t depth = 0;
  const xcb_visualtype_t* visual = nullptr;
  ZPixmapLayout layout{};
  bool formatListed = false;
};

ScreenInfo DescribeScreen(const XcbFunctions& xcb, xcb_connection_t* connection,
                          int screenNumber) noexcept {
  ScreenInfo info;
  const xcb_setup_t* setup = xcb.getSetup(connection);
  xcb_screen_iterator_t screens = xcb.setupRootsIterator(setup);
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
    xcb.screenNext(&screens);
  }
  if (screens.rem <= 0 || screenNumber < 0) {
    return info;
  }
  const xcb_screen_t& screen = *screens.data;
  info.root = screen.root;
  info.colormap = screen.default_colormap;
  info.depth = screen.root_depth;
  for (xcb_depth_iterator_t depths = xcb.allowedDepthsIterator(&screen);
       depths.rem > 0 && info.visual == nullptr; xcb.depthNext(&depths)) {
    for (xcb_visualtype_iterator_t visuals = xcb.depthVisualsIterator(depths.data); visuals.rem > 0;
         xcb.visualtypeNext(&visuals)) {
      if (visuals.data->visual_id == screen.root_visual) {
        info.visual = visuals.data;
        break;
      }
    }
  }
  const xcb_format_t* formats = xcb.setupPixmapFormats(setup);
  for (int i = 0; i < xcb.setupPixmapFormatsLength(setup); ++i) {
    if (formats[i].depth == info.depth) {
      info.layout.bitsPerPixel = formats[i].bits_per_pixel;
      info.layout.scanlinePad = formats[i].scanline_pad;
      info.formatListed = true;
    }
  }
  info.layout.bigEndian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  info.layout.scanlineUnit = setup->bitmap_format_scanline_unit;
  info.layout.msbFirstBits = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_MSB_FIRST;
  return info;
}

// Whether the connection runs through a Unix socket, so that the server
// can map memory this process shares with it.
bool IsLocal(int fd) noexcept {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  return address.ss_family == AF_UNIX;
}

struct FreeDeleter {
  void operator()(void* block) const noexcept { std::free(block); }
};

// A reply or error from xcb, which hands them out from malloc.
template <typename Block>
using XcbBlock = std::unique_ptr<Block, FreeDeleter>;

// A read-only mapping, unmapped when this goes.
class Mapping {
 public:
  Mapping(void* address, std::size_t length) noexcept : address_(address), length_(length) {}
  ~Mapping() {
    if (address_ != MAP_FAILED) {
      munmap(address_, length_);  // deliberately unchecked: nothing to undo
    }
  }

  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  bool Valid() const noexcept { return address_ != MAP_FAILED; }
  const std::uint8_t* Bytes() const noexcept { return static_cast<const std::uint8_t*>(address_); }

 private:
  void* address_;
  std::size_t length_;
};

// The colours of a colormap's entries, one blue-green-red triplet each, 16
// bits a channel scaled to 8 as every other channel is. Asked for before
// the image and received after it, so that both travel together.
class ColormapColors {
 public:
  bool Ask(const XcbFunctions& xcb, xcb_connection_t* connection, xcb_colormap_t colormap,
           const xcb_visualtype_t& visual, ColorModel model) noexcept {
    count_ = visual.colormap_entries;
    std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[count_]);
    bgr_.reset(new (std::nothrow) std::uint8_t[count_ * 3]);
    if (!pixels || !bgr_) {
      return false;
    }
    const ChannelField red = ChannelFromMask(visual.red_mask);
    const ChannelField green = ChannelFromMask(visual.green_mask);
    const ChannelField blue = ChannelFromMask(visual.blue_mask);
    for (std::uint32_t i = 0; i < count_; ++i) {
      pixels[i] = i;
      if (model == ColorModel::kPerField) {
        // Entry i of every channel at once: i in each field.
        pixels[i] = ((i << red.offset) & visual.red_mask) |
                    ((i << green.offset) & visual.green_mask) |
                    ((i << blue.offset) & visual.blue_mask);
      }
    }
    cookie_ = xcb.queryColors(connection, colormap, count_, pixels.get());
    asked_ = true;
    return true;
  }

  // The question sent, whose answer Take wants; none when nothing is
  // asked or the answer is already in.
  bool Awaited() const noexcept { return asked_ && !received_; }
  unsigned int Sequence() const noexcept { return cookie_.sequence; }

  // Takes the answer. False when it does not fit the question.
  bool Take(const XcbFunctions& xcb, const xcb_query_colors_reply_t& reply) noexcept {
    asked_ = false;
    if (xcb.queryColorsColorsLength(&reply) != static_cast<int>(count_)) {
      return false;
    }
    const xcb_rgb_t* colors = xcb.queryColorsColors(&reply);
    for (std::uint32_t i = 0; i < count_; ++i) {
      bgr_[i * 3] = ScaleChannel(colors[i].blue, 16);
      bgr_[i * 3 + 1] = ScaleChannel(colors[i].green, 16);
      bgr_[i * 3 + 2] = ScaleChannel(colors[i].red, 16);
    }
    received_ = true;
    return true;
  }

  bool Received() const noexcept { return received_; }

  // Channel c (0 blue, 1 green, 2 red) of entry index; black beyond the map.
  std::uint8_t Channel(std::uint32_t index, int c) const noexcept {
    return index < count_ ? bgr_[index * 3 + static_cast<std::uint32_t>(c)] : 0;
  }

 private:
  std::uint32_t count_ = 0;
  std::unique_ptr<std::uint8_t[]> bgr_;
  xcb_query_colors_cookie_t cookie_{};
  bool asked_ = false;
  bool received_ = false;
};

// Rows a chunk of a read takes: about kChunkBytes, at least one row.
int ChunkRows(std::size_t rowBytes, int height) noexcept {
  const std::size_t rows = std::max<std::size_t>(kChunkBytes / rowBytes, 1);
  return static_cast<int>(std::min(rows, static_cast<std::size_t>(height)));
}

// Reads height rows in chunks of chunkRows with two requests in flight:
// ask(chunk, first, count) sends the request for rows first to
// first + count - 1, take(chunk, first, count) waits for its answer and
// converts it. A chunk's request goes out once the chunk two before it is
// taken, so that the server works on one while the other is converted.
// False as soon as a take is.
template <typename Ask, typename Take>
bool ReadInChunks(int height, int chunkRows, Ask ask, Take take) noexcept {
  const int chunks = (height + chunkRows - 1) / chunkRows;
  const auto send = [&](int chunk) {
    const int first = chunk * chunkRows;
    ask(chunk, first, std::min(chunkRows, height - first));
  };
  send(0);
  if (chunks > 1) {
    send(1);
  }
  for (int chunk = 0; chunk < chunks; ++chunk) {
    const int first = chunk * chunkRows;
    if (!take(chunk, first, std::min(chunkRows, height - first))) {
      return false;
    }
    if (chunk + 2 < chunks) {
      send(chunk + 2);
    }
  }
  return true;
}

// A connection whose handshake is over. Its first question is always a
// QuerySize (ConnectX11Display asks it), whose answer comes after that of
// the extension query sent with it: so later looks at xcb's extension
// cache, which would wait for that answer without end, find it there.
class X11Connection final : public DisplayConnection {
 public:
  X11Connection(const XcbFunctions& xcb, const XcbShmFunctions* shm, xcb_connection_t* connection,
                const char* name, const ScreenInfo& screen, ColorModel model) noexcept
      : xcb_(xcb),
        shm_(shm),
        connection_(connection),
        screen_(screen),
        model_(model),
        sharedMemory_(shm != nullptr ? SharedMemory::kAsked : SharedMemory::kNotUsed) {
    name_.Set("%s", name);
    if (shm_ != nullptr) {
      // Sent now, answered before the first size query.
      xcb_.prefetchExtensionData(connection_, shm_->id);
    }
  }

  ~X11Connection() override { xcb_.disconnect(connection_); }

  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  const char* Backend() const noexcept override { return "x11"; }

  bool QuerySize(int& width, int& height, const Deadline& deadline,
                 DisplayNote& why) noexcept override {
    // A round trip rather than the size the set-up gave, so that a screen
    // resized since the connection was made is reported as it is now.
    const signals::SigpipeHeldBack held;
    const XcbBlock<xcb_get_geometry_reply_t> geometry = AwaitReply<xcb_get_geometry_reply_t>(
        xcb_.getGeometry(connection_, screen_.root).sequence, deadline);
    if (!geometry) {
      SayWhy(why, "did not tell the size of its screen");
      return false;
    }
    width = geometry->width;
    height = geometry->height;
    return true;
  }

  bool Read(const ScreenRect& rect, const BgrRows& rows, const Deadline& deadline,
            DisplayNote& why) noexcept override {
    if (rect.x < 0 || rect.y < 0 || rect.x > INT16_MAX || rect.y > INT16_MAX || rect.width <= 0 ||
        rect.height <= 0 || rect.width > UINT16_MAX || rect.height > UINT16_MAX) {
      why.Set("X display %s cannot be asked for that part of its screen", name_.Text());
      return false;
    }
    const std::uint64_t rowBytes = RowBytes(screen_.layout, static_cast<std::uint32_t>(rect.width));
    const std::uint64_t size = rowBytes * static_cast<std::uint64_t>(rect.height);
    if (size == 0 || size > kLargestImage) {
      why.Set("X display %s would give too large an image", name_.Text());
      return false;
    }
    const signals::SigpipeHeldBack held;
    ColormapColors colors;
    if (model_ != ColorModel::kMasks &&
        !colors.Ask(xcb_, connection_, screen_.colormap, *screen_.visual, model_)) {
      why.Set("out of memory for the colormap of X display %s", name_.Text());
      return false;
    }
    const std::size_t rowLength = static_cast<std::size_t>(rowBytes);
    if (SharedMemoryOffered()) {
      if (ReadShared(rect, rowLength, rows, colors, deadline, why)) {
        return true;
      }
      if (stalled_ || xcb_.connectionHasError(connection_) != 0) {
        return false;
      }
      // The server could not map the memory (a server older than MIT-SHM
      // 1.2, a socket that carries no descriptors, a connection that only
      // looks local): plain reads from now on.
      sharedMemory_ = SharedMemory::kNotUsed;
    }
    return ReadPlain(rect, rowLength, rows, colors, deadline, why);
  }

  void Describe(DisplayNote& note) const noexcept override {
    const signals::SigpipeHeldBack held;
    const bool shared = SharedMemoryOffered();
    note.Set("X display %s", name_.Text());
    if (model_ != ColorModel::kMasks) {
      note.Append(" (%d-bit %s%s)", screen_.depth, ClassName(screen_.visual->_class),
                  shared ? ", MIT-SHM" : "");
    } else if (shared) {
      note.Append(" (MIT-SHM)");
    }
  }

  // The server closed the connection (rather than keeping silent).
  bool Closed() const noexcept { return !stalled_ && xcb_.connectionHasError(connection_) != 0; }

 private:
  enum class SharedMemory { kAsked, kOffered, kNotUsed };

  // The reply to the request numbered sequence once it has arrived, or
  // null: the server answered with an error, the connection failed, or the
  // deadline passed. After a deadline has passed the connection is not
  // asked again: an answer coming later would belong to no question.
  // Flushing writes the few dozen bytes of a question, which the socket's
  // buffer always takes without waiting.
  template <typename Reply>
  XcbBlock<Reply> AwaitReply(unsigned int sequence, const Deadline& deadline) noexcept {
    if (stalled_ || xcb_.flush(connection_) <= 0) {
      return nullptr;
    }
    const int fd = xcb_.getFileDescriptor(connection_);
    for (;;) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      // Reads what has arrived without waiting; 1 once the reply, an error
      // or the connection's end is in.
      if (xcb_.pollForReply(connection_, sequence, &reply, &error) != 0) {
        std::free(error);
        return XcbBlock<Reply>(static_cast<Reply*>(reply));
      }
      if (!WaitUntilReady(fd, POLLIN, deadline)) {
        stalled_ = true;
        return nullptr;
      }
    }
  }

  // Why a question got no usable answer; what: what the server did
  // instead when it did answer.
  void SayWhy(DisplayNote& why, const char* what) const noexcept {
    if (stalled_) {
      why.Set("X display %s did not answer within %lld seconds", name_.Text(),
              kDisplayAnswerSeconds);
    } else if (xcb_.connectionHasError(connection_) != 0) {
      why.Set("X display %s closed the connection", name_.Text());
    } else {
      why.Set("X display %s %s", name_.Text(), what);
    }
  }

  // Whether MIT-SHM is to be tried: the answer to the query sent at
  // connection, which is in by now (see the class's comment).
  bool SharedMemoryOffered() const noexcept {
    if (sharedMemory_ == SharedMemory::kAsked) {
      const xcb_query_extension_reply_t* extension = xcb_.getExtensionData(connection_, shm_->id);
      sharedMemory_ = extension != nullptr && extension->present != 0 ? SharedMemory::kOffered
                                                                      : SharedMemory::kNotUsed;
    }
    return sharedMemory_ == SharedMemory::kOffered;
  }

  // The server writes the image into a memory file of ours, whose
  // descriptor it is given, one chunk into each of two slots: it fills one
  // while the other is converted here, and only two chunks' pages are ever
  // made, each where the server first writes it. They are read here through
  // a read-only mapping that the kernel fills many pages at a time. False
  // when the server gives no image.
  bool ReadShared(const ScreenRect& rect, std::size_t rowBytes, const BgrRows& rows,
                  ColormapColors& colors, const Deadline& deadline, DisplayNote& why) noexcept {
    const int chunkRows = ChunkRows(rowBytes, rect.height);
    const std::size_t slotBytes = rowBytes * static_cast<std::size_t>(chunkRows);
    const std::size_t size = slotBytes * (chunkRows < rect.height ? 2 : 1);
    const int fd = MakeSealedMemoryFile("pictavo-x11-image", size);
    if (fd < 0) {
      why.Set("no shared memory for the image of X display %s", name_.Text());
      return false;
    }
    const Mapping memory(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0), size);
    if (!memory.Valid()) {
      close(fd);
      why.Set("no shared memory for the image of X display %s", name_.Text());
      return false;
    }
    const xcb_shm_seg_t segment = xcb_.generateId(connection_);
    // xcb closes fd once it is sent, or at once when it cannot send it.
    shm_->attachFd(connection_, segment, fd, 0 /* writable: the server writes */);
    const auto slot = [slotBytes](int chunk) {
      return static_cast<std::size_t>(chunk % 2) * slotBytes;
    };
    xcb_shm_get_image_cookie_t inFlight[2] = {};
    const bool done = ReadInChunks(
        rect.height, chunkRows,
        [&](int chunk, int first, int count) {
          inFlight[chunk % 2] = shm_->getImage(
              connection_, screen_.root, static_cast<std::int16_t>(rect.x),
              static_cast<std::int16_t>(rect.y + first), static_cast<std::uint16_t>(rect.width),
              static_cast<std::uint16_t>(count), kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP, segment,
              static_cast<std::uint32_t>(slot(chunk)));
        },
        [&](int chunk, int first, int count) {
          const XcbBlock<xcb_shm_get_image_reply_t> reply =
              AwaitReply<xcb_shm_get_image_reply_t>(inFlight[chunk % 2].sequence, deadline);
          // A size other than ours would mean rows laid out otherwise.
          if (!reply || reply->depth != screen_.depth ||
              reply->size != rowBytes * static_cast<std::size_t>(count)) {
            SayWhy(why, "gave no image through shared memory");
            return false;
          }
          if (!ColorsReady(colors, deadline, why)) {
            return false;
          }
          Convert(memory.Bytes() + slot(chunk), rowBytes, rect.width, first, count, rows, colors);
          return true;
        });
    // Not waited for: the server lets the segment go at the latest when
    // the connection closes, and the memory goes once both have let go.
    shm_->detach(connection_, segment);
    return done;
  }

  // The same through the socket. Chunks keep what the server has in
  // flight within the socket's buffer, so that it never waits to write,
  // and each answer small enough for the heap rather than a fresh mapping.
  bool ReadPlain(const ScreenRect& rect, std::size_t rowBytes, const BgrRows& rows,
                 ColormapColors& colors, const Deadline& deadline, DisplayNote& why) noexcept {
    xcb_get_image_cookie_t inFlight[2] = {};
    return ReadInChunks(
        rect.height, ChunkRows(rowBytes, rect.height),
        [&](int chunk, int first, int count) {
          inFlight[chunk % 2] = xcb_.getImage(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_.root,
                                              static_cast<std::int16_t>(rect.x),
                                              static_cast<std::int16_t>(rect.y + first),
                                              static_cast<std::uint16_t>(rect.width),
                                              static_cast<std::uint16_t>(count), kAllPlanes);
        },
        [&](int chunk, int first, int count) {
          const XcbBlock<xcb_get_image_reply_t> reply =
              AwaitReply<xcb_get_image_reply_t>(inFlight[chunk % 2].sequence, deadline);
          if (!reply || reply->depth != screen_.depth || xcb_.getImageDataLength(reply.get()) < 0 ||
              static_cast<std::size_t>(xcb_.getImageDataLength(reply.get())) <
                  rowBytes * static_cast<std::size_t>(count)) {
            SayWhy(why, "gave no image of its screen");
            return false;
          }
          if (!ColorsReady(colors, deadline, why)) {
            return false;
          }
          Convert(xcb_.getImageData(reply.get()), rowBytes, rect.width, first, count, rows, colors);
          return true;
        });
  }

  // The colormap's colours, received the first time they are needed.
  bool ColorsReady(ColormapColors& colors, const Deadline& deadline, DisplayNote& why) noexcept {
    if (model_ == ColorModel::kMasks || colors.Received()) {
      return true;
    }
    if (colors.Awaited()) {
      const XcbBlock<xcb_query_colors_reply_t> reply =
          AwaitReply<xcb_query_colors_reply_t>(colors.Sequence(), deadline);
      if (reply && colors.Take(xcb_, *reply)) {
        return true;
      }
    }
    SayWhy(why, "gave no colours for its colormap");
    return false;
  }

  // Converts count rows of width pixels at data, rowBytes apart, into rows
  // first to first + count - 1 of the rectangle.
  void Convert(const std::uint8_t* data, std::size_t rowBytes, int width, int first, int count,
               const BgrRows& rows, const ColormapColors& colors) const noexcept {
    const ZPixmapLayout& layout = screen_.layout;
    const xcb_visualtype_t& visual = *screen_.visual;
    const ChannelField fields[3] = {ChannelFromMask(visual.blue_mask),
                                    ChannelFromMask(visual.green_mask),
                                    ChannelFromMask(visual.red_mask)};
    const PixelFormat format{layout.bitsPerPixel, layout.bigEndian, fields[2], fields[1],
                             fields[0]};
    const bool packed = model_ == ColorModel::kMasks && IsConvertible(format);
    const std::uint32_t pixels = static_cast<std::uint32_t>(width);
    for (int row = 0; row < count; ++row) {
      const std::uint8_t* in = data + static_cast<std::size_t>(row) * rowBytes;
      std::uint8_t* out = rows.firstRow + static_cast<std::ptrdiff_t>(first + row) * rows.rowStep;
      if (packed) {
        ConvertPixels(format, in, pixels, out);
        continue;
      }
      for (std::uint32_t x = 0; x < pixels; ++x, out += 3) {
        // One byte a pixel, the common indexed layout, read directly.
        const std::uint32_t pixel = layout.bitsPerPixel == 8 ? in[x] : PixelValueAt(layout, in, x);
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t field =
              (pixel >> fields[c].offset) & ((std::uint32_t{1} << fields[c].length) - 1);
          switch (model_) {
            case ColorModel::kIndexed: out[c] = colors.Channel(pixel, c); break;
            case ColorModel::kPerField: out[c] = colors.Channel(field, c); break;
            case ColorModel::kMasks: out[c] = ScaleChannel(field, fields[c].length); break;
          }
        }
      }
    }
  }

  const XcbFunctions& xcb_;
  const XcbShmFunctions* shm_;  // null: plain GetImage
  xcb_connection_t* connection_;
  DisplayNote name_;  // as DISPLAY gave it when connecting
  ScreenInfo screen_;
  ColorModel model_;
  // Settled by the first question that needs the server's answer.
  mutable SharedMemory sharedMemory_;
  bool stalled_ = false;  // a deadline passed: the connection is done with
};

// Before another try at a server that closed the connection: a moment for
// it to finish resetting, and none of a spent deadline.
bool PauseBeforeRetry(const Deadline& deadline) noexcept {
  constexpr int kPauseMilliseconds = 20;
  const int left = deadline.PollMilliseconds();
  if (left == 0) {
    return false;
  }
  poll(nullptr, 0, std::min(left, kPauseMilliseconds));
  return !deadline.Passed();
}

}  // namespace

ConnectResult ConnectX11Display(DisplayNote& note, const Deadline& deadline) noexcept {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    note.Set("DISPLAY is not set");
    return ConnectResult{};
  }
  const XcbFunctions* xcb = LoadXcb();
  if (xcb == nullptr) {
    note.Set("DISPLAY is %s but libxcb.so.1 cannot be loaded", name);
    return ConnectResult{};
  }
  const signals::SigpipeHeldBack held;
  // A server started without -noreset (as xvfb-run starts Xvfb) resets
  // each time its last client leaves, closing the connections that arrive
  // meanwhile, before or just after their handshake: those are tried again
  // while the deadline lasts.
  for (;;) {
    const XServerConnection server = ConnectXServer(*xcb, name, deadline, note);
    if (server.connection == nullptr) {
      if (server.closedEarly && PauseBeforeRetry(deadline)) {
        continue;
      }
      return ConnectResult{};
    }
    const ScreenInfo screen = DescribeScreen(*xcb, server.connection, server.screen);
    ColorModel model = ColorModel::kMasks;
    if (screen.visual == nullptr || !screen.formatListed || !IsReadable(screen.layout) ||
        !ModelOf(*screen.visual, model)) {
      // A server that answers is the display; whatever else could be read
      // would not be what it shows.
      note.Set("X display %s shows a %d-bit %s visual, which cannot be read", name, screen.depth,
               screen.visual != nullptr ? ClassName(screen.visual->_class) : "unknown");
      xcb->disconnect(server.connection);
      ConnectResult refused;
      refused.endsSearch = true;
      return refused;
    }
    const XcbShmFunctions* shm = LoadXcbShm();
    if (shm != nullptr && !IsLocal(xcb->getFileDescriptor(server.connection))) {
      shm = nullptr;
    }
    std::unique_ptr<X11Connection> connection(
        new (std::nothrow) X11Connection(*xcb, shm, server.connection, name, screen, model));
    if (!connection) {
      xcb->disconnect(server.connection);
      note.Set("out of memory for the connection to X display %s", name);
      return ConnectResult{};
    }
    int width = 0;
    int height = 0;
    if (!connection->QuerySize(width, height, deadline, note)) {
      if (connection->Closed() && PauseBeforeRetry(deadline)) {
        continue;
      }
      return ConnectResult{};
    }
    ConnectResult result;
    result.connection = std::move(connection);
    return result;
  }
}

}  // namespace device_platform
