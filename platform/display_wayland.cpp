// A Wayland compositor that offers screen copies (wlr-screencopy: Sway,
// labwc, phoc, river, Wayfire, Hyprland and the rest of the wlroots
// family). The display is the first output the compositor lists; a read
// copies the whole output into shared memory and takes the rectangle from
// the upright picture (output_picture.h).
//
// The compositor is spoken to directly, in the few messages a screen copy
// takes (wayland_wire.h, wlr_screencopy.h), not through libwayland-client.
// That library writes the compositor's error messages and warnings of its
// own to the process's standard error, through a log handler that is one
// for the whole process (replacing it would silence the host's own use of
// the library, or leave ours speaking through the host's handler); it
// keeps descriptors the compositor sends along with any message until the
// connection closes, up to a thousand of them; and some of its waits have
// no end. Here nothing is printed, a descriptor that no message calls for
// (none of the events asked for carries one) is closed at once and ends
// the connection, and every wait takes what is left of the call's
// deadline.
//
// Every connection is this call's own: its own socket and objects, nothing
// shared with other calls or with the host's own connections. The socket
// is found here rather than taken from WAYLAND_SOCKET, which is meant for
// the host.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "display.h"
#include "memory_file.h"
#include "output_picture.h"
#include "socket_io.h"
#include "wayland_wire.h"
#include "wlr_screencopy.h"

namespace device_platform {

namespace {

constexpr char kDefaultSocket[] = "wayland-0";

// A copy larger than this (a 16K screen at 4 bytes a pixel and more) is
// refused rather than mapped.
constexpr std::uint64_t kLargestCopy = std::uint64_t{1} << 30;

// Descriptors taken from one read before the rest are closed by the
// kernel; any of them ends the connection.
constexpr std::size_t kMostDescriptors = 32;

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

// The globals a screen copy binds, as the registry lists them.
struct Global {
  std::uint32_t name = 0;
  std::uint32_t version = 0;  // 0: not listed
};

// One connection to a compositor: its socket, the objects made on it and
// what the compositor told about them. Once anything fails the session is
// done with, and says why.
class WaylandSession {
 public:
  WaylandSession(int fd, const char* shownName) noexcept : fd_(fd) {
    CopyText(shownName, shownName_, sizeof shownName_);
  }
  ~WaylandSession() { close(fd_); }  // the compositor lets go of every object with it

  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // Learns the compositor's globals, binds those a screen copy needs, and
  // learns the first output's mode, transform and name.
  bool Start(const Deadline& deadline) noexcept;

  bool HasOutput() const noexcept { return output_ != 0; }
  bool HasScreencopy() const noexcept { return manager_ != 0; }
  bool HasShm() const noexcept { return shm_ != 0; }

  // Asks again, so that a mode or transform changed since is seen. False
  // also when the output has no current mode.
  bool QueryModeSize(int& width, int& height, const Deadline& deadline) noexcept;

  // Copies the output and reads rect of its upright picture into rows.
  bool ReadRect(const ScreenRect& rect, const BgrRows& rows, const Deadline& deadline) noexcept;

  const char* SocketName() const noexcept { return shownName_; }
  const char* OutputName() const noexcept { return outputName_; }
  // Why the last step failed.
  const DisplayNote& Failure() const noexcept { return failure_; }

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

  std::uint32_t NewId() noexcept { return nextId_++; }

  // Marks the session failed, unless it already is, saying what the
  // compositor did. Returns false, for the failing step to return.
  bool Fail(const char* what, ...) noexcept __attribute__((format(printf, 2, 3)));

  bool Send(const WaylandRequest& request, const Deadline& deadline, int fd = -1) noexcept;
  bool Receive(const Deadline& deadline) noexcept;
  bool DispatchReceived() noexcept;
  bool Dispatch(WaylandEvent& event) noexcept;
  bool OnDisplayEvent(WaylandEvent& event) noexcept;
  bool OnRegistryEvent(WaylandEvent& event) noexcept;
  bool OnOutputEvent(WaylandEvent& event) noexcept;
  bool OnFrameEvent(WaylandEvent& event) noexcept;
  bool Bind(const Global& global, const char* interface, std::uint32_t wanted, std::uint32_t& id,
            std::uint32_t& version, const Deadline& deadline) noexcept;
  bool CopyInto(int memory, std::size_t size, const Deadline& deadline) noexcept;

  // Dispatches events until done() holds. False when the session fails
  // meanwhile: the compositor stays silent past the deadline, closes the
  // connection or breaks the protocol.
  template <typename Done>
  bool WaitFor(Done done, const Deadline& deadline) noexcept {
    for (;;) {
      if (!DispatchReceived()) {
        return false;
      }
      if (done()) {
        return true;
      }
      if (!Receive(deadline)) {
        return false;
      }
    }
  }

  bool Roundtrip(const Deadline& deadline) noexcept {
    callback_ = NewId();
    callbackDone_ = false;
    return Send(WaylandRequest(kWaylandDisplayId, kDisplaySync).Uint(callback_), deadline) &&
           WaitFor([this] { return callbackDone_; }, deadline);
  }

  int fd_;
  char shownName_[256];
  bool failed_ = false;
  DisplayNote failure_;

  std::uint8_t received_[kWaylandLongestMessage + 4];
  std::size_t receivedSize_ = 0;

  std::uint32_t nextId_ = kWaylandDisplayId + 1;
  std::uint32_t registry_ = 0;
  std::uint32_t callback_ = 0;
  bool callbackDone_ = false;
  Global shmGlobal_;
  Global outputGlobal_;
  Global managerGlobal_;
  std::uint32_t shm_ = 0;
  std::uint32_t output_ = 0;
  std::uint32_t manager_ = 0;
  std::uint32_t outputVersion_ = 0;
  std::uint32_t managerVersion_ = 0;
  std::uint32_t transform_ = kTransformNormal;
  std::int32_t modeWidth_ = 0;
  std::int32_t modeHeight_ = 0;
  char outputName_[64] = "";
  std::uint32_t frame_ = 0;
  FrameState frameState_;
};

bool WaylandSession::Fail(const char* what, ...) noexcept {
  if (!failed_) {
    failed_ = true;
    failure_.Set("the Wayland compositor at %s ", shownName_);
    std::va_list arguments;
    va_start(arguments, what);
    failure_.AppendFormatted(what, arguments);
    va_end(arguments);
  }
  return false;
}

bool WaylandSession::Send(const WaylandRequest& request, const Deadline& deadline,
                          int fd) noexcept {
  if (failed_) {
    return false;
  }
  if (!request.Fits()) {
    return Fail("cannot be sent so long a request");
  }
  const std::uint8_t* bytes = request.Bytes();
  std::size_t left = request.Size();
  while (left > 0) {
    iovec part{const_cast<std::uint8_t*>(bytes), left};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // The descriptor goes with the request's first byte.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    const ssize_t sent = sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes += sent;
      left -= static_cast<std::size_t>(sent);
      fd = -1;
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && errno != EAGAIN) {
      return Fail("closed the connection");
    }
    if (!WaitUntilReady(fd_, POLLOUT, deadline)) {
      return Fail("did not take a request within %lld seconds", kDisplayAnswerSeconds);
    }
  }
  return true;
}

bool WaylandSession::Receive(const Deadline& deadline) noexcept {
  if (!WaitUntilReady(fd_, POLLIN, deadline)) {
    return Fail("did not answer within %lld seconds", kDisplayAnswerSeconds);
  }
  iovec room{received_ + receivedSize_, sizeof received_ - receivedSize_};
  alignas(cmsghdr) char control[CMSG_SPACE(kMostDescriptors * sizeof(int))];
  msghdr message{};
  message.msg_iov = &room;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    got = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  bool descriptors = (message.msg_flags & MSG_CTRUNC) != 0;
  if (got >= 0) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
        continue;
      }
      const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
        close(fd);
      }
      descriptors = true;
    }
  }
  if (descriptors) {
    return Fail("sent file descriptors that no message calls for");
  }
  if (got < 0 && errno == EAGAIN) {
    return true;  // woken for nothing: wait again
  }
  if (got <= 0) {
    return Fail("closed the connection");
  }
  receivedSize_ += static_cast<std::size_t>(got);
  return true;
}

bool WaylandSession::DispatchReceived() noexcept {
  std::size_t at = 0;
  while (!failed_) {
    WaylandEvent event{0, 0, WaylandArguments(nullptr, 0)};
    const long length = TakeWaylandEvent(received_ + at, receivedSize_ - at, event);
    if (length < 0) {
      Fail("sent a malformed message");
      break;
    }
    if (length == 0) {
      break;
    }
    at += static_cast<std::size_t>(length);
    if (!Dispatch(event)) {
      Fail("sent a malformed message");
    }
  }
  std::memmove(received_, received_ + at, receivedSize_ - at);
  receivedSize_ -= at;
  return !failed_;
}

// Events of objects not listened to (wl_shm's formats, a buffer's
// release, a destroyed frame's late events) are passed over.
bool WaylandSession::Dispatch(WaylandEvent& event) noexcept {
  if (event.object == 0) {
    return false;  // the null object has no events
  }
  if (event.object == kWaylandDisplayId) {
    return OnDisplayEvent(event);
  }
  if (event.object == registry_) {
    return OnRegistryEvent(event);
  }
  if (event.object == callback_ && event.opcode == kCallbackDoneEvent) {
    callbackDone_ = true;
    return true;
  }
  if (event.object == output_) {
    return OnOutputEvent(event);
  }
  if (event.object == frame_) {
    return OnFrameEvent(event);
  }
  return true;
}

bool WaylandSession::OnDisplayEvent(WaylandEvent& event) noexcept {
  if (event.opcode != kDisplayErrorEvent) {
    return true;  // delete_id: ids are not reused here
  }
  std::uint32_t object = 0;
  std::uint32_t code = 0;
  const char* text = nullptr;
  if (!event.arguments.Uint(object) || !event.arguments.Uint(code) ||
      !event.arguments.String(text)) {
    return false;
  }
  const bool first = !failed_;
  Fail("reported an error: ");
  if (first && text != nullptr) {
    failure_.AppendPeerText(text, std::strlen(text));
  }
  return true;
}

bool WaylandSession::OnRegistryEvent(WaylandEvent& event) noexcept {
  if (event.opcode != kRegistryGlobalEvent) {
    return true;  // global_remove: nothing bound here goes away within a call
  }
  Global global;
  const char* interface = nullptr;
  if (!event.arguments.Uint(global.name) || !event.arguments.String(interface) ||
      !event.arguments.Uint(global.version) || interface == nullptr) {
    return false;
  }
  global.version = std::max<std::uint32_t>(global.version, 1);
  if (std::strcmp(interface, kShmInterface) == 0 && shmGlobal_.version == 0) {
    shmGlobal_ = global;
  } else if (std::strcmp(interface, kOutputInterface) == 0 && outputGlobal_.version == 0) {
    outputGlobal_ = global;  // the first output listed is the display
  } else if (std::strcmp(interface, kScreencopyInterface) == 0 && managerGlobal_.version == 0) {
    managerGlobal_ = global;
  }
  return true;
}

bool WaylandSession::OnOutputEvent(WaylandEvent& event) noexcept {
  WaylandArguments& arguments = event.arguments;
  switch (event.opcode) {
    case kOutputGeometryEvent: {
      std::int32_t number = 0;
      const char* text = nullptr;
      for (int i = 0; i < 5; ++i) {  // position, physical size, subpixel
        if (!arguments.Int(number)) {
          return false;
        }
      }
      std::int32_t transform = 0;
      if (!arguments.String(text) || !arguments.String(text) || !arguments.Int(transform)) {
        return false;
      }
      transform_ = static_cast<std::uint32_t>(transform);
      return true;
    }
    case kOutputModeEvent: {
      std::uint32_t flags = 0;
      std::int32_t width = 0;
      std::int32_t height = 0;
      std::int32_t refresh = 0;
      if (!arguments.Uint(flags) || !arguments.Int(width) || !arguments.Int(height) ||
          !arguments.Int(refresh)) {
        return false;
      }
      if ((flags & kOutputModeCurrent) != 0) {
        modeWidth_ = width;
        modeHeight_ = height;
      }
      return true;
    }
    case kOutputNameEvent: {
      const char* name = nullptr;
      if (!arguments.String(name)) {
        return false;
      }
      DisplayNote shown;
      if (name != nullptr) {
        shown.AppendPeerText(name, std::strlen(name));
      }
      CopyText(shown.Text(), outputName_, sizeof outputName_);
      return true;
    }
    // done, scale (which only maps the compositor's logical space onto the
    // output's pixels: the picture and the size are in pixels, as the panel
    // has them) and description.
    default: return true;
  }
}

bool WaylandSession::OnFrameEvent(WaylandEvent& event) noexcept {
  FrameState& state = frameState_;
  WaylandArguments& arguments = event.arguments;
  switch (event.opcode) {
    case kFrameBufferEvent:
      state.offered = true;
      return arguments.Uint(state.format) && arguments.Uint(state.width) &&
             arguments.Uint(state.height) && arguments.Uint(state.stride);
    case kFrameFlagsEvent: return arguments.Uint(state.flags);
    case kFrameReadyEvent: state.ready = true; return true;
    case kFrameFailedEvent: state.failed = true; return true;
    case kFrameBufferDoneEvent: state.offersDone = true; return true;
    default: return true;  // damage, a dmabuf offered
  }
}

bool WaylandSession::Bind(const Global& global, const char* interface, std::uint32_t wanted,
                          std::uint32_t& id, std::uint32_t& version,
                          const Deadline& deadline) noexcept {
  if (global.version == 0) {
    return true;  // not offered
  }
  id = NewId();
  version = std::min(global.version, wanted);
  return Send(WaylandRequest(registry_, kRegistryBind)
                  .Uint(global.name)
                  .String(interface)
                  .Uint(version)
                  .Uint(id),
              deadline);
}

bool WaylandSession::Start(const Deadline& deadline) noexcept {
  registry_ = NewId();
  std::uint32_t shmVersion = 0;
  // The first round trip lists the globals, the second brings the
  // output's description once it is bound.
  return Send(WaylandRequest(kWaylandDisplayId, kDisplayGetRegistry).Uint(registry_), deadline) &&
         Roundtrip(deadline) && Bind(shmGlobal_, kShmInterface, 1, shm_, shmVersion, deadline) &&
         Bind(outputGlobal_, kOutputInterface, kOutputVersion, output_, outputVersion_, deadline) &&
         Bind(managerGlobal_, kScreencopyInterface, kScreencopyVersion, manager_, managerVersion_,
              deadline) &&
         Roundtrip(deadline);
}

bool WaylandSession::QueryModeSize(int& width, int& height, const Deadline& deadline) noexcept {
  if (!Roundtrip(deadline)) {
    return false;
  }
  if (modeWidth_ <= 0 || modeHeight_ <= 0) {
    return Fail("shows no mode on output %s", *outputName_ != '\0' ? outputName_ : "1");
  }
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  UprightSize(transform_, static_cast<std::uint32_t>(modeWidth_),
              static_cast<std::uint32_t>(modeHeight_), w, h);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool WaylandSession::ReadRect(const ScreenRect& rect, const BgrRows& rows,
                              const Deadline& deadline) noexcept {
  frame_ = NewId();
  frameState_ = FrameState{};
  const FrameState& state = frameState_;
  // From version 3 every kind of buffer is offered before buffer_done.
  if (!Send(WaylandRequest(manager_, kScreencopyCaptureOutput)
                .Uint(frame_)
                .Int(0 /* no cursor */)
                .Uint(output_),
            deadline) ||
      !WaitFor(
          [&] {
            return state.failed || (state.offered && (managerVersion_ < 3 || state.offersDone));
          },
          deadline)) {
    return false;
  }
  bool done = false;
  PixelFormat format{};
  const std::uint64_t size = std::uint64_t{state.stride} * state.height;
  if (state.failed || !state.offered) {
    Fail("could not copy its screen");
  } else if (!PixelFormatOfShm(state.format, format)) {
    Fail("offers its screen only in a pixel format that cannot be read (wl_shm format 0x%08x)",
         static_cast<unsigned>(state.format));
  } else if (size == 0 || size > kLargestCopy) {
    Fail("offers a copy of %u x %u pixels, %u bytes a row, which is not read", state.width,
         state.height, state.stride);
  } else {
    const int memory = MakeSealedMemoryFile("pictavo-screen", static_cast<std::size_t>(size));
    void* pixels = memory < 0 ? MAP_FAILED
                              : mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED,
                                     memory, 0);
    if (pixels == MAP_FAILED) {
      Fail("cannot be given memory for its screen here");
    } else {
      if (CopyInto(memory, static_cast<std::size_t>(size), deadline)) {
        const OutputBuffer buffer{static_cast<const std::uint8_t*>(pixels),
                                  static_cast<std::size_t>(size),
                                  state.width,
                                  state.height,
                                  state.stride,
                                  state.format,
                                  (state.flags & kScreencopyFlagYInvert) != 0,
                                  transform_};
        done = ReadOutputRect(buffer, rect, rows);
        if (!done) {
          Fail("gave a copy that does not hold the part of the screen asked for");
        }
      }
      munmap(pixels, static_cast<std::size_t>(size));
    }
    if (memory >= 0) {
      close(memory);
    }
  }
  // Nothing more of this frame is listened to.
  Send(WaylandRequest(frame_, kScreencopyFrameDestroy), deadline);
  frame_ = 0;
  return done;
}

bool WaylandSession::CopyInto(int memory, std::size_t size, const Deadline& deadline) noexcept {
  const FrameState& state = frameState_;
  // The pool is not needed once the buffer is made.
  const std::uint32_t pool = NewId();
  const std::uint32_t buffer = NewId();
  const bool copied =
      Send(WaylandRequest(shm_, kShmCreatePool).Uint(pool).Int(static_cast<std::int32_t>(size)),
           deadline, memory) &&
      Send(WaylandRequest(pool, kShmPoolCreateBuffer)
               .Uint(buffer)
               .Int(0 /* offset */)
               .Int(static_cast<std::int32_t>(state.width))
               .Int(static_cast<std::int32_t>(state.height))
               .Int(static_cast<std::int32_t>(state.stride))
               .Uint(state.format),
           deadline) &&
      Send(WaylandRequest(pool, kShmPoolDestroy), deadline) &&
      Send(WaylandRequest(frame_, kScreencopyFrameCopy).Uint(buffer), deadline) &&
      WaitFor([&state] { return state.ready || state.failed; }, deadline);
  Send(WaylandRequest(buffer, kBufferDestroy), deadline);
  if (copied && !state.ready) {
    Fail("could not copy its screen");
  }
  return copied && state.ready;
}

class WaylandConnection final : public DisplayConnection {
 public:
  explicit WaylandConnection(std::unique_ptr<WaylandSession> session) noexcept
      : session_(std::move(session)) {}

  const char* Backend() const noexcept override { return "wayland"; }

  bool QuerySize(int& width, int& height, const Deadline& deadline,
                 DisplayNote& why) noexcept override {
    if (!session_->QueryModeSize(width, height, deadline)) {
      why = session_->Failure();
      return false;
    }
    return true;
  }

  bool Read(const ScreenRect& rect, const BgrRows& rows, const Deadline& deadline,
            DisplayNote& why) noexcept override {
    if (!session_->ReadRect(rect, rows, deadline)) {
      why = session_->Failure();
      return false;
    }
    return true;
  }

  void Describe(DisplayNote& note) const noexcept override {
    note.Set("Wayland compositor %s, output %s", session_->SocketName(),
             *session_->OutputName() != '\0' ? session_->OutputName() : "1");
  }

 private:
  std::unique_ptr<WaylandSession> session_;
};

}  // namespace

ConnectResult ConnectWaylandDisplay(DisplayNote& note, const Deadline& deadline) noexcept {
  sockaddr_un address{};
  const char* name = nullptr;
  if (!FindSocket(address, name, note)) {
    return ConnectResult{};
  }
  int error = 0;
  const int fd =
      ConnectWithin(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline, error);
  // From a socket that takes connections on, a compositor is there:
  // whatever goes wrong, no other backend may stand in for it (under a
  // compositor, X11 is XWayland, which shows only the windows that run on
  // it). One whose queue stays full is there too, and stuck.
  ConnectResult refused;
  refused.endsSearch = true;
  if (fd < 0 && error == ETIMEDOUT) {
    note.Set("the Wayland compositor at %s did not take the connection within %lld seconds", name,
             kDisplayAnswerSeconds);
    return refused;
  }
  if (fd < 0) {
    char text[128];
    note.Set("no Wayland compositor at %s: %s", address.sun_path,
             ErrorText(error, text, sizeof text));
    return ConnectResult{};
  }
  std::unique_ptr<WaylandSession> session(new (std::nothrow) WaylandSession(fd, name));
  if (!session) {
    close(fd);
    note.Set("out of memory for the Wayland connection");
    return refused;
  }
  if (!session->Start(deadline)) {
    note = session->Failure();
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
  result.connection.reset(new (std::nothrow) WaylandConnection(std::move(session)));
  result.endsSearch = !result.connection;
  return result;
}

}  // namespace device_platform
