// A Wayland compositor that offers screen copies (wlr-screencopy: Sway,
// labwc, phoc, river, Wayfire, Hyprland and the rest of the wlroots
// family). The display is the first output the compositor lists; a read
// copies the whole output into shared memory and takes the rectangle from
// the upright picture (output_picture.h).
//
// libwayland-client is loaded when first needed rather than linked, as
// libxcb is. Every connection is this call's own: its own socket, objects
// and event queue, nothing shared with other calls or with the host's own
// connections. The socket is found here rather than by wl_display_connect,
// which would take over a WAYLAND_SOCKET meant for the host.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <wayland-client-core.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display.h"
#include "dynamic_symbols.h"
#include "memory_file.h"
#include "output_picture.h"
#include "wlr_screencopy.h"

namespace device_platform {

namespace {

constexpr char kWaylandLibrary[] = "libwayland-client.so.0";
constexpr char kDefaultSocket[] = "wayland-0";

// How long a compositor may take to answer before the call gives up: a
// stuck compositor must not hang the host.
constexpr std::chrono::milliseconds kAnswerTimeout{3000};

// A copy larger than this (a 16K screen at 4 bytes a pixel and more) is
// refused rather than mapped.
constexpr std::uint64_t kLargestCopy = std::uint64_t{1} << 30;

// Opcodes and versions of the core protocol (wayland.xml) used here.
constexpr std::uint32_t kDisplaySync = 0;
constexpr std::uint32_t kDisplayGetRegistry = 1;
constexpr std::uint32_t kRegistryBind = 0;
constexpr std::uint32_t kShmCreatePool = 0;
constexpr std::uint32_t kShmPoolCreateBuffer = 0;
constexpr std::uint32_t kShmPoolDestroy = 1;
constexpr std::uint32_t kBufferDestroy = 0;
constexpr std::uint32_t kOutputRelease = 0;  // version 3
constexpr std::uint32_t kOutputModeCurrent = 1;
constexpr std::uint32_t kOutputVersion = 4;  // up to name and description

// Event listeners, one function per event in wire order.
struct RegistryListener {
  void (*global)(void* data, wl_proxy* registry, std::uint32_t name, const char* interface,
                 std::uint32_t version);
  void (*globalRemove)(void* data, wl_proxy* registry, std::uint32_t name);
};
struct CallbackListener {
  void (*done)(void* data, wl_proxy* callback, std::uint32_t serial);
};
struct OutputListener {
  void (*geometry)(void* data, wl_proxy* output, std::int32_t x, std::int32_t y,
                   std::int32_t physicalWidth, std::int32_t physicalHeight, std::int32_t subpixel,
                   const char* make, const char* model, std::int32_t transform);
  void (*mode)(void* data, wl_proxy* output, std::uint32_t flags, std::int32_t width,
               std::int32_t height, std::int32_t refresh);
  void (*done)(void* data, wl_proxy* output);
  void (*scale)(void* data, wl_proxy* output, std::int32_t factor);
  void (*name)(void* data, wl_proxy* output, const char* name);
  void (*description)(void* data, wl_proxy* output, const char* description);
};

struct WaylandFunctions {
  decltype(&::wl_display_connect_to_fd) connectToFd;
  decltype(&::wl_display_disconnect) disconnect;
  decltype(&::wl_display_get_fd) getFd;
  decltype(&::wl_display_dispatch_pending) dispatchPending;
  decltype(&::wl_display_prepare_read) prepareRead;
  decltype(&::wl_display_cancel_read) cancelRead;
  decltype(&::wl_display_read_events) readEvents;
  decltype(&::wl_display_flush) flush;
  decltype(&::wl_display_get_error) getError;
  decltype(&::wl_proxy_marshal) marshal;
  decltype(&::wl_proxy_marshal_constructor) marshalConstructor;
  decltype(&::wl_proxy_marshal_constructor_versioned) marshalConstructorVersioned;
  decltype(&::wl_proxy_add_listener) addListener;
  decltype(&::wl_proxy_destroy) destroy;
  const wl_interface* registry;
  const wl_interface* callback;
  const wl_interface* shm;
  const wl_interface* shmPool;
  const wl_interface* buffer;
  const wl_interface* output;
  ScreencopyInterfaces screencopy;
};

// Loads libwayland-client once for the process and keeps it.
const WaylandFunctions* LoadWayland() noexcept {
  return LoadOnce<WaylandFunctions>(kWaylandLibrary, [](void* library, WaylandFunctions& f) {
    // The core interfaces are data the library exports; the header's
    // inline request wrappers would bind them at link time instead.
    const bool complete =
        Bind(library, "wl_display_connect_to_fd", f.connectToFd) &&
        Bind(library, "wl_display_disconnect", f.disconnect) &&
        Bind(library, "wl_display_get_fd", f.getFd) &&
        Bind(library, "wl_display_dispatch_pending", f.dispatchPending) &&
        Bind(library, "wl_display_prepare_read", f.prepareRead) &&
        Bind(library, "wl_display_cancel_read", f.cancelRead) &&
        Bind(library, "wl_display_read_events", f.readEvents) &&
        Bind(library, "wl_display_flush", f.flush) &&
        Bind(library, "wl_display_get_error", f.getError) &&
        Bind(library, "wl_proxy_marshal", f.marshal) &&
        Bind(library, "wl_proxy_marshal_constructor", f.marshalConstructor) &&
        Bind(library, "wl_proxy_marshal_constructor_versioned", f.marshalConstructorVersioned) &&
        Bind(library, "wl_proxy_add_listener", f.addListener) &&
        Bind(library, "wl_proxy_destroy", f.destroy) &&
        Bind(library, "wl_registry_interface", f.registry) &&
        Bind(library, "wl_callback_interface", f.callback) &&
        Bind(library, "wl_shm_interface", f.shm) &&
        Bind(library, "wl_shm_pool_interface", f.shmPool) &&
        Bind(library, "wl_buffer_interface", f.buffer) &&
        Bind(library, "wl_output_interface", f.output);
    if (complete) {
      f.screencopy = DescribeScreencopy(f.output, f.buffer);
    }
    return complete;
  });
}

template <typename Listener>
void Listen(const WaylandFunctions& wl, wl_proxy* proxy, const Listener& listener,
            void* data) noexcept {
  wl.addListener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

// The socket WAYLAND_DISPLAY names (a path, or a name in XDG_RUNTIME_DIR),
// else wayland-0 in XDG_RUNTIME_DIR. False, with a note, when neither
// variable says where to look.
bool FindSocket(sockaddr_un& address, const char*& shownName, DisplayNote& note) noexcept {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  const bool named = name != nullptr && *name != '\0';
  const bool haveFolder = folder != nullptr && *folder != '\0';
  shownName = named ? name : kDefaultSocket;
  int length = 0;
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (named && name[0] == '/') {
    length = std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
  } else if (haveFolder) {
    length = std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", folder, shownName);
  } else {
    if (named) {
      note.Set("WAYLAND_DISPLAY is %s but XDG_RUNTIME_DIR is not set", name);
    } else {
      note.Set("WAYLAND_DISPLAY and XDG_RUNTIME_DIR are not set");
    }
    return false;
  }
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof address.sun_path) {
    note.Set("the Wayland socket path for %s is too long", shownName);
    return false;
  }
  return true;
}

// The objects of one connection to a compositor, and what it told about
// them. Released in reverse order of their making.
class WaylandSession {
 public:
  explicit WaylandSession(const WaylandFunctions& wl) noexcept : wl_(wl) {}

  ~WaylandSession() {
    if (manager_ != nullptr) {
      wl_.marshal(manager_, kScreencopyManagerDestroy);
      wl_.destroy(manager_);
    }
    if (output_ != nullptr) {
      if (outputVersion_ >= 3) {
        wl_.marshal(output_, kOutputRelease);
      }
      wl_.destroy(output_);
    }
    if (shm_ != nullptr) {
      wl_.destroy(shm_);
    }
    if (registry_ != nullptr) {
      wl_.destroy(registry_);
    }
    if (display_ != nullptr) {
      wl_.disconnect(display_);
    }
  }

  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // Takes fd (closed on failure too) and learns the compositor's globals
  // and the first output's mode, transform and name.
  bool Start(int fd) noexcept {
    display_ = wl_.connectToFd(fd);
    if (display_ == nullptr) {
      return false;
    }
    registry_ =
        wl_.marshalConstructor(AsProxy(display_), kDisplayGetRegistry, wl_.registry, nullptr);
    if (registry_ == nullptr) {
      return false;
    }
    static constexpr RegistryListener kListener = {OnGlobal, OnGlobalRemove};
    Listen(wl_, registry_, kListener, this);
    // The first round trip lists the globals and binds them, the second
    // brings the output's description.
    return Roundtrip() && Roundtrip();
  }

  bool HasOutput() const noexcept { return output_ != nullptr; }
  bool HasScreencopy() const noexcept { return manager_ != nullptr; }
  bool HasShm() const noexcept { return shm_ != nullptr; }
  bool HasMode() const noexcept { return modeWidth_ > 0 && modeHeight_ > 0; }

  // Asks again, so that a mode or transform changed since is seen.
  bool Refresh() noexcept { return Roundtrip(); }

  void UprightModeSize(int& width, int& height) const noexcept {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    UprightSize(transform_, static_cast<std::uint32_t>(modeWidth_),
                static_cast<std::uint32_t>(modeHeight_), w, h);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
  }

  const char* OutputName() const noexcept { return outputName_; }

  // Copies the output and reads rect of its upright picture into rows.
  bool ReadRect(const ScreenRect& rect, const BgrRows& rows) noexcept;

 private:
  // The events of one frame.
  struct FrameState {
    bool offered = false;  // a wl_shm buffer was described
    bool offersDone = false;
    bool ready = false;
    bool failed = false;
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t flags = 0;
  };

  static wl_proxy* AsProxy(wl_display* display) noexcept {
    return reinterpret_cast<wl_proxy*>(display);
  }

  static void OnGlobal(void* data, wl_proxy* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    auto* self = static_cast<WaylandSession*>(data);
    const WaylandFunctions& wl = self->wl_;
    const auto bind = [&](const wl_interface* type, std::uint32_t wanted) {
      const std::uint32_t bound = version < wanted ? version : wanted;
      return wl.marshalConstructorVersioned(registry, kRegistryBind, type, bound, name, type->name,
                                            bound, nullptr);
    };
    if (std::strcmp(interface, wl.shm->name) == 0 && self->shm_ == nullptr) {
      self->shm_ = bind(wl.shm, 1);
    } else if (std::strcmp(interface, wl.output->name) == 0 && self->output_ == nullptr) {
      // The first output listed is the display.
      self->outputVersion_ = version < kOutputVersion ? version : kOutputVersion;
      self->output_ = bind(wl.output, kOutputVersion);
      if (self->output_ != nullptr) {
        static constexpr OutputListener kListener = {OnGeometry, OnMode, OnOutputDone,
                                                     OnScale,    OnName, OnDescription};
        Listen(wl, self->output_, kListener, self);
      }
    } else if (std::strcmp(interface, wl.screencopy.manager->name) == 0 &&
               self->manager_ == nullptr) {
      self->managerVersion_ = version < kScreencopyVersion ? version : kScreencopyVersion;
      self->manager_ = bind(wl.screencopy.manager, kScreencopyVersion);
    }
  }
  static void OnGlobalRemove(void*, wl_proxy*, std::uint32_t) {}

  static void OnGeometry(void* data, wl_proxy*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*,
                         std::int32_t transform) {
    static_cast<WaylandSession*>(data)->transform_ = static_cast<std::uint32_t>(transform);
  }
  static void OnMode(void* data, wl_proxy*, std::uint32_t flags, std::int32_t width,
                     std::int32_t height, std::int32_t) {
    if ((flags & kOutputModeCurrent) != 0) {
      auto* self = static_cast<WaylandSession*>(data);
      self->modeWidth_ = width;
      self->modeHeight_ = height;
    }
  }
  static void OnOutputDone(void*, wl_proxy*) {}
  // Scale only maps the compositor's logical space onto the output's
  // pixels; the picture and the size are in pixels, as the panel has them.
  static void OnScale(void*, wl_proxy*, std::int32_t) {}
  static void OnName(void* data, wl_proxy*, const char* name) {
    auto* self = static_cast<WaylandSession*>(data);
    CopyText(name, self->outputName_, sizeof self->outputName_);
  }
  static void OnDescription(void*, wl_proxy*, const char*) {}

  static void OnCallbackDone(void* data, wl_proxy*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
  }

  static void OnFrameBuffer(void* data, ScreencopyFrame*, std::uint32_t format, std::uint32_t width,
                            std::uint32_t height, std::uint32_t stride) {
    auto* frame = static_cast<FrameState*>(data);
    frame->offered = true;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->stride = stride;
  }
  static void OnFrameFlags(void* data, ScreencopyFrame*, std::uint32_t flags) {
    static_cast<FrameState*>(data)->flags = flags;
  }
  static void OnFrameReady(void* data, ScreencopyFrame*, std::uint32_t, std::uint32_t,
                           std::uint32_t) {
    static_cast<FrameState*>(data)->ready = true;
  }
  static void OnFrameFailed(void* data, ScreencopyFrame*) {
    static_cast<FrameState*>(data)->failed = true;
  }
  static void OnFrameDamage(void*, ScreencopyFrame*, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) {}
  static void OnFrameDmabuf(void*, ScreencopyFrame*, std::uint32_t, std::uint32_t, std::uint32_t) {}
  static void OnFrameBufferDone(void* data, ScreencopyFrame*) {
    static_cast<FrameState*>(data)->offersDone = true;
  }

  // Dispatches events until done() holds, the connection fails or the
  // compositor stays silent past the timeout.
  template <typename Done>
  bool WaitFor(Done done) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    const int fd = wl_.getFd(display_);
    for (;;) {
      if (wl_.dispatchPending(display_) < 0) {
        return false;
      }
      if (done()) {
        return true;
      }
      if (wl_.prepareRead(display_) != 0) {
        continue;  // events arrived meanwhile: dispatch them first
      }
      if (wl_.flush(display_) < 0 && errno != EAGAIN) {
        wl_.cancelRead(display_);
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{fd, POLLIN, 0};
      const int polled = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
      if (polled <= 0) {
        wl_.cancelRead(display_);
        if (polled < 0 && errno == EINTR) {
          continue;
        }
        return false;
      }
      if (wl_.readEvents(display_) < 0) {
        return false;
      }
    }
  }

  bool Roundtrip() noexcept {
    bool answered = false;
    wl_proxy* callback =
        wl_.marshalConstructor(AsProxy(display_), kDisplaySync, wl_.callback, nullptr);
    if (callback == nullptr) {
      return false;
    }
    static constexpr CallbackListener kListener = {OnCallbackDone};
    Listen(wl_, callback, kListener, &answered);
    const bool done = WaitFor([&answered] { return answered; });
    wl_.destroy(callback);
    return done && wl_.getError(display_) == 0;
  }

  bool CopyInto(wl_proxy* frame, FrameState& state, int memory, std::size_t size) noexcept;

  const WaylandFunctions& wl_;
  wl_display* display_ = nullptr;
  wl_proxy* registry_ = nullptr;
  wl_proxy* shm_ = nullptr;
  wl_proxy* output_ = nullptr;
  wl_proxy* manager_ = nullptr;
  std::uint32_t outputVersion_ = 0;
  std::uint32_t managerVersion_ = 0;
  std::uint32_t transform_ = kTransformNormal;
  std::int32_t modeWidth_ = 0;
  std::int32_t modeHeight_ = 0;
  char outputName_[64] = "";
};

bool WaylandSession::ReadRect(const ScreenRect& rect, const BgrRows& rows) noexcept {
  FrameState state;
  auto* frame = wl_.marshalConstructor(manager_, kScreencopyCaptureOutput, wl_.screencopy.frame,
                                       nullptr, 0 /* no cursor */, output_);
  if (frame == nullptr) {
    return false;
  }
  static constexpr ScreencopyFrameListener kListener = {
      OnFrameBuffer, OnFrameFlags,  OnFrameReady,     OnFrameFailed,
      OnFrameDamage, OnFrameDmabuf, OnFrameBufferDone};
  Listen(wl_, frame, kListener, &state);
  // From version 3 every kind of buffer is offered before buffer_done.
  const bool offered = WaitFor(
      [&] { return state.failed || (state.offered && (managerVersion_ < 3 || state.offersDone)); });
  bool done = false;
  PixelFormat format{};
  const std::uint64_t size = std::uint64_t{state.stride} * state.height;
  if (offered && !state.failed && state.offered && PixelFormatOfShm(state.format, format) &&
      size > 0 && size <= kLargestCopy) {
    const int memory = MakeSealedMemoryFile("pictavo-screen", static_cast<std::size_t>(size));
    if (memory >= 0) {
      void* pixels =
          mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, memory, 0);
      if (pixels != MAP_FAILED) {
        if (CopyInto(frame, state, memory, static_cast<std::size_t>(size))) {
          const OutputBuffer buffer{static_cast<const std::uint8_t*>(pixels),
                                    static_cast<std::size_t>(size),
                                    state.width,
                                    state.height,
                                    state.stride,
                                    state.format,
                                    (state.flags & kScreencopyFlagYInvert) != 0,
                                    transform_};
          done = ReadOutputRect(buffer, rect, rows);
        }
        munmap(pixels, static_cast<std::size_t>(size));
      }
      close(memory);
    }
  }
  wl_.marshal(frame, kScreencopyFrameDestroy);
  wl_.destroy(frame);
  return done;
}

bool WaylandSession::CopyInto(wl_proxy* frame, FrameState& state, int memory,
                              std::size_t size) noexcept {
  // The pool's file descriptor is duplicated into the request; the pool
  // itself is not needed once the buffer is made.
  wl_proxy* pool = wl_.marshalConstructor(shm_, kShmCreatePool, wl_.shmPool, nullptr, memory,
                                          static_cast<std::int32_t>(size));
  if (pool == nullptr) {
    return false;
  }
  wl_proxy* buffer = wl_.marshalConstructor(pool, kShmPoolCreateBuffer, wl_.buffer, nullptr,
                                            0 /* offset */, static_cast<std::int32_t>(state.width),
                                            static_cast<std::int32_t>(state.height),
                                            static_cast<std::int32_t>(state.stride), state.format);
  wl_.marshal(pool, kShmPoolDestroy);
  wl_.destroy(pool);
  if (buffer == nullptr) {
    return false;
  }
  wl_.marshal(frame, kScreencopyFrameCopy, buffer);
  const bool answered = WaitFor([&state] { return state.ready || state.failed; });
  wl_.marshal(buffer, kBufferDestroy);
  wl_.destroy(buffer);
  return answered && state.ready && wl_.getError(display_) == 0;
}

class WaylandConnection final : public DisplayConnection {
 public:
  WaylandConnection(std::unique_ptr<WaylandSession> session, const char* socketName) noexcept
      : session_(std::move(session)) {
    CopyText(socketName, socketName_, sizeof socketName_);
  }

  bool QuerySize(int& width, int& height) noexcept override {
    if (!session_->Refresh() || !session_->HasMode()) {
      return false;
    }
    session_->UprightModeSize(width, height);
    return true;
  }

  bool Read(const ScreenRect& rect, const BgrRows& rows) noexcept override {
    return session_->ReadRect(rect, rows);
  }

  void Describe(DisplayNote& note) const noexcept override {
    note.Set("Wayland compositor %s, output %s", socketName_,
             *session_->OutputName() != '\0' ? session_->OutputName() : "1");
  }

 private:
  std::unique_ptr<WaylandSession> session_;
  char socketName_[256];
};

}  // namespace

ConnectResult ConnectWaylandDisplay(DisplayNote& note) noexcept {
  sockaddr_un address{};
  const char* name = nullptr;
  if (!FindSocket(address, name, note)) {
    return ConnectResult{};
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    note.Set("no socket for Wayland");
    return ConnectResult{};
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    char error[128];
    note.Set("no Wayland compositor at %s: %s", address.sun_path,
             ErrorText(errno, error, sizeof error));
    close(fd);
    return ConnectResult{};
  }
  // From here a compositor is there: whatever goes wrong, no other backend
  // may stand in for it (under a compositor, X11 is XWayland, which shows
  // only the windows that run on it).
  ConnectResult refused;
  refused.endsSearch = true;
  const WaylandFunctions* wl = LoadWayland();
  if (wl == nullptr) {
    note.Set("a Wayland compositor listens at %s but %s cannot be loaded", address.sun_path,
             kWaylandLibrary);
    close(fd);
    return refused;
  }
  std::unique_ptr<WaylandSession> session(new (std::nothrow) WaylandSession(*wl));
  if (!session) {
    close(fd);
    note.Set("out of memory for the Wayland connection");
    return refused;
  }
  if (!session->Start(fd)) {
    note.Set("the Wayland compositor at %s did not answer", name);
    return refused;
  }
  if (!session->HasScreencopy()) {
    note.Set(
        "the Wayland compositor at %s offers no screen copies "
        "(zwlr_screencopy_manager_v1), so its screen cannot be read",
        name);
    return refused;
  }
  if (!session->HasOutput() || !session->HasShm()) {
    note.Set("the Wayland compositor at %s has no %s", name,
             session->HasOutput() ? "shared memory (wl_shm)" : "output");
    return refused;
  }
  ConnectResult result;
  result.connection.reset(new (std::nothrow) WaylandConnection(std::move(session), name));
  result.endsSearch = !result.connection;
  return result;
}

}  // namespace device_platform
