/*
 * Forks a process that poses as an X server or a Wayland compositor on a Unix socket and goes
 * wrong in the chosen way. The constructor binds and listens in the parent, builds the X reply and
 * then forks; the child runs the accept loop and forks again for each connection it answers, to
 * play either the X handshake or the compositor's request loop. A line through a pipe tells the
 * parent that the child is set up, and without it the object does not count as started. The server
 * leads a process group, which the destructor kills as a whole.
 */
#include "misbehaving_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "xvfb_server.h"

namespace test_support {

namespace {

// Displays 800 to 899 are tried in turn.
constexpr int kFirstDisplay = 800;
constexpr int kDisplaysTried = 100;

// Shared by the X screen, the output's mode and the copy, which therefore takes 480 * 4 * 800 =
// 1,536,000 bytes.
constexpr int kOutputWidth = 480;
constexpr int kOutputHeight = 800;

// Everything below runs in the server's processes, after fork: system calls
// only, no allocation.

bool ReadExactly(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR)
      continue;
    // The end of the stream counts as failure too, so a client that leaves partway gives false
    // with data partly filled.
    if (got <= 0)
      return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// MSG_NOSIGNAL turns a client that has gone into an error return; SIGPIPE would end the process
// instead. The loop is there because a stream socket may take just part of the data.
void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

// Copied rather than cast, since the bytes need not be aligned. The value is read in the machine's
// byte order.
std::uint16_t Native16(const std::uint8_t* bytes) {
  std::uint16_t value;
  std::memcpy(&value, bytes, 2);
  return value;
}

std::uint32_t Native32(const std::uint8_t* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// Rounds up to a multiple of four, the padding both protocols use: 5 gives 8, while 0 and 8 stay
// as they are.
std::size_t Padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The X server's side: takes the client's handshake, answers with setup,
// then closes or keeps silent until the client leaves.
void ServeX11(int fd, Misbehaviour misbehaviour, const std::string& setup) {
  std::uint8_t request[12];
  if (!ReadExactly(fd, request, sizeof request))
    return;
  std::uint8_t credentials[1024];
  // The lengths of the authorisation's name and data stand at offsets 6 and 8, and each part is
  // padded by itself: 18 and 16 bytes take 20 + 16 = 36.
  const std::size_t rest = Padded(Native16(request + 6)) + Padded(Native16(request + 8));
  if (rest > sizeof credentials || !ReadExactly(fd, credentials, rest))
    return;
  WriteAll(fd, setup.data(), setup.size());
  if (misbehaviour == Misbehaviour::kX11ClosesAfterSetup)
    return;
  // Requests are read and dropped so that the connection stays open; the loop ends when the client
  // closes its side.
  std::uint8_t ignored[4096];
  while (read(fd, ignored, sizeof ignored) > 0) {
  }
}

// One message of a compositor, built in place.
class Event {
 public:
  // Word 1 holds the opcode alone until Send adds the size, which is not known before the
  // arguments are in.
  Event(std::uint32_t object, std::uint16_t opcode) {
    Word(object);
    Word(opcode);
  }
  Event& Word(std::uint32_t word) {
    std::memcpy(bytes_ + size_, &word, 4);
    size_ += 4;
    return *this;
  }
  Event& Int(std::int32_t value) { return Word(static_cast<std::uint32_t>(value)); }
  Event& Text(const char* text) {
    // The length sent counts the terminating zero but not the padding: "wl_shm" goes out as the
    // word 7 followed by 8 bytes.
    const std::size_t length = std::strlen(text) + 1;
    Word(static_cast<std::uint32_t>(length));
    std::memset(bytes_ + size_, 0, Padded(length));
    std::memcpy(bytes_ + size_, text, length);
    size_ += Padded(length);
    return *this;
  }
  // Sends it, with count copies of descriptor fd beside it.
  void Send(int to, int fd = -1, int count = 0) {
    // The size in bytes, header included, goes in the upper half and the opcode in the lower: a
    // 12-byte event with opcode 1 gives 0x000C0001.
    const std::uint32_t sizeAndOpcode =
        static_cast<std::uint32_t>(size_) << 16 | Native32(bytes_ + 4);
    std::memcpy(bytes_ + 4, &sizeAndOpcode, 4);
    if (count == 0) {
      WriteAll(to, bytes_, size_);
      return;
    }
    iovec part{bytes_, size_};
    // Room for 32 descriptors, so count must not exceed that; the flood sends 28 at a time.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 32)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // The buffer's length includes the alignment padding (CMSG_SPACE), the header's own length
    // below does not (CMSG_LEN).
    message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<std::size_t>(count));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<std::size_t>(count));
    // The same number is repeated, yet the receiver gets a separate open descriptor for each copy.
    for (int i = 0; i < count; ++i)
      std::memcpy(CMSG_DATA(header) + static_cast<std::size_t>(i) * sizeof(int), &fd, sizeof fd);
    sendmsg(to, &message, MSG_NOSIGNAL);
  }

 private:
  // Word and Text append as they go, so an event longer than this needs a larger array.
  std::uint8_t bytes_[512];
  std::size_t size_ = 0;
};

// A compositor's side of one connection: wl_shm, one 480 x 800 output and
// screen copies, each copy answered as the misbehaviour says.
class Compositor {
 public:
  Compositor(int fd, Misbehaviour misbehaviour) : fd_(fd), misbehaviour_(misbehaviour) {}

  void Serve() {
    if (misbehaviour_ == Misbehaviour::kWaylandUnknownEvent)
      Event(1, 7).Send(fd_);
    // 40 messages of 28 make 1120 descriptors, beside an event that by the protocol carries none.
    if (misbehaviour_ == Misbehaviour::kWaylandDescriptorFlood) {
      const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      for (int i = 0; i < 40; ++i)
        Event(1, 1).Word(4242).Send(fd_, null, 28);  // wl_display.delete_id
    }
    // Bytes at the front of buffer_ that do not yet make a whole request; the next recvmsg appends
    // behind them.
    std::size_t size = 0;
    for (;;) {
      iovec room{buffer_ + size, sizeof buffer_ - size};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
      msghdr message{};
      message.msg_iov = &room;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t got = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
      if (got <= 0)
        return;
      // Descriptors arrive beside the bytes, not in them, so they are gathered here in order of
      // arrival before the requests are parsed.
      for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
        const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count && received_ < 8; ++i)
          std::memcpy(&descriptors_[received_++], CMSG_DATA(h) + i * sizeof(int), sizeof(int));
      }
      size += static_cast<std::size_t>(got);
      std::size_t at = 0;
      // Handles whole requests only. With 20 bytes in and two 12-byte requests under way, the
      // first is served and the other 8 bytes move to the front to wait for the rest.
      while (size - at >= 8) {
        const std::size_t length = Native32(buffer_ + at + 4) >> 16;
        if (length < 8 || length > size - at)
          break;
        Request(Native32(buffer_ + at), Native32(buffer_ + at + 4) & 0xFFFF, buffer_ + at + 8);
        at += length;
      }
      std::memmove(buffer_, buffer_ + at, size - at);
      size -= at;
    }
  }

 private:
  static std::uint32_t Argument(const std::uint8_t* arguments, int index) {
    return Native32(arguments + 4 * index);
  }

  // Object ids are the client's choice, so each is remembered when a request creates it and later
  // requests are matched against it. That makes the order matter: get_registry, bind, create_pool,
  // capture_output, copy. Requests that match no branch are ignored.
  void Request(std::uint32_t object, std::uint32_t opcode, const std::uint8_t* arguments) {
    if (object == 1 && opcode == 0) {  // wl_display.sync
      const std::uint32_t callback = Argument(arguments, 0);
      Event(callback, 0).Word(0).Send(fd_);
      // delete_id follows the callback's done event and tells the client that the id is free for
      // use again.
      Event(1, 1).Word(callback).Send(fd_);
    } else if (object == 1 && opcode == 1) {  // wl_display.get_registry
      registry_ = Argument(arguments, 0);
      // The first word of each global, 1 to 3, is the name by which bind asks for it below.
      Event(registry_, 0).Word(1).Text("wl_shm").Word(1).Send(fd_);
      Event(registry_, 0).Word(2).Text("wl_output").Word(4).Send(fd_);
      Event(registry_, 0).Word(3).Text("zwlr_screencopy_manager_v1").Word(3).Send(fd_);
    } else if (object == registry_ && opcode == 0) {  // wl_registry.bind
      const std::uint32_t name = Argument(arguments, 0);
      // The interface's text sits between the name and the version, so their places depend on its
      // length. For "wl_shm" the length is 7, padded to 8 or two words: skip is 4, the version is
      // word 4 and the id word 5.
      const std::size_t skip = 2 + Padded(Argument(arguments, 1)) / 4;
      const std::uint32_t version = Argument(arguments, static_cast<int>(skip));
      const std::uint32_t id = Argument(arguments, static_cast<int>(skip) + 1);
      if (name == 1) {
        shm_ = id;
        Event(shm_, 0).Word(1).Send(fd_);  // XRGB8888
      } else if (name == 2) {
        BindOutput(id, version);
      } else if (name == 3) {
        manager_ = id;
      }
    } else if (object == shm_ && opcode == 0 && received_ > 0) {  // wl_shm.create_pool
      // The descriptor takes no word among the arguments, so the size is word 1. The first
      // descriptor received is taken as the pool's, and MAP_SHARED lets the client see what Copy
      // writes.
      pool_ = Argument(arguments, 0);
      poolSize_ = Argument(arguments, 1);
      pixels_ = mmap(nullptr, poolSize_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptors_[0], 0);
    } else if (object == manager_ && opcode == 0) {  // capture_output
      frame_ = Argument(arguments, 0);
      // Describes the buffer the client must supply: format, width, height and a stride of 1920
      // bytes.
      Event(frame_, 0)
          .Word(1)
          .Word(kOutputWidth)
          .Word(kOutputHeight)
          .Word(kOutputWidth * 4)
          .Send(fd_);
      Event(frame_, 6).Send(fd_);                  // buffer_done
    } else if (object == frame_ && opcode == 0) {  // copy
      Copy();
    }
  }

  void BindOutput(std::uint32_t id, std::uint32_t version) {
    Event(id, 0)
        .Int(0)
        .Int(0)
        .Int(50)
        .Int(80)
        .Int(0)
        .Text("pictavo")
        .Text("misbehaving")
        .Int(0)
        .Send(fd_);
    // Flags 3 mean the current and preferred mode; the rate is in millihertz, so 60000 is 60 Hz.
    Event(id, 1).Word(3).Int(kOutputWidth).Int(kOutputHeight).Int(60000).Send(fd_);
    // Events are sent only from the version that introduced them, and done comes last because it
    // closes the batch.
    if (version >= 2)
      Event(id, 3).Int(1).Send(fd_);
    if (version >= 4)
      Event(id, 4).Text("FAKE-1").Send(fd_);
    if (version >= 2)
      Event(id, 2).Send(fd_);
  }

  void Copy() {
    switch (misbehaviour_) {
      case Misbehaviour::kWaylandNeverReady: return;
      case Misbehaviour::kWaylandCopyFails: Event(frame_, 3).Send(fd_); return;
      case Misbehaviour::kWaylandErrorOnCopy:
        Event(1, 0).Word(frame_).Word(0).Text(MisbehavingServer::ErrorText()).Send(fd_);
        return;
      // The misbehaviours that act before the first request reach this point and get a proper
      // copy.
      default: break;
    }
    // Without a mapping large enough for the whole picture nothing is written and no event is
    // sent. The picture starts at the pool's first byte.
    if (pixels_ == MAP_FAILED || poolSize_ < std::size_t{kOutputWidth} * kOutputHeight * 4)
      return;
    // XRGB8888: little-endian words, so blue, green, red, unused in memory.
    auto* out = static_cast<std::uint8_t*>(pixels_);
    for (int y = 0; y < kOutputHeight; ++y) {
      for (int x = 0; x < kOutputWidth; ++x, out += 4) {
        const Rgb c = ExpectedPatternColor(x, y);
        out[0] = c.b;
        out[1] = c.g;
        out[2] = c.r;
        out[3] = 0;
      }
    }
    Event(frame_, 1).Word(0).Send(fd_);                  // flags
    // Sent after the pixels are in place, as the client may read them once it sees this.
    Event(frame_, 2).Word(0).Word(0).Word(0).Send(fd_);  // ready
  }

  int fd_;
  Misbehaviour misbehaviour_;
  // A request's size has 16 bits, so the longest, 65535 bytes, still fits.
  std::uint8_t buffer_[65536];
  int descriptors_[8] = {};
  std::size_t received_ = 0;
  std::uint32_t registry_ = 0;
  std::uint32_t shm_ = 0;
  std::uint32_t manager_ = 0;
  std::uint32_t frame_ = 0;
  std::uint32_t pool_ = 0;
  std::size_t poolSize_ = 0;
  void* pixels_ = MAP_FAILED;
};

// False for kAcceptsOnly and kQueueFull, which fit either kind: the constructor looks at the kind
// for them, and Run deals with them before it asks.
bool IsX11(Misbehaviour misbehaviour) {
  return misbehaviour == Misbehaviour::kX11SetupOnly ||
         misbehaviour == Misbehaviour::kX11ClosesAfterSetup;
}

// The server's main loop: takes each connection and serves it in a process
// of its own, or holds it unanswered.
[[noreturn]] void Run(int listening, const sockaddr_un& address, socklen_t length,
                      Misbehaviour misbehaviour, const std::string& setup, int ready) {
  if (misbehaviour == Misbehaviour::kQueueFull) {
    // One connection waits in a queue of none, which fills it.
    const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connect(filler, reinterpret_cast<const sockaddr*>(&address), length) != 0)
      _exit(1);
  }
  // Written after the filler has connected, so that a test's first client already finds the queue
  // full.
  if (write(ready, "ready\n", 6) != 6)
    _exit(1);
  close(ready);
  if (misbehaviour == Misbehaviour::kQueueFull) {
    // Accepting would free the place in the queue, so the process merely keeps the listening
    // socket open.
    for (;;)
      pause();
  }
  for (;;) {
    const int client = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    // Collects connection processes that have ended, without waiting for those still running.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (client < 0)
      continue;
    if (misbehaviour == Misbehaviour::kAcceptsOnly)
      continue;  // held open, never read
    const pid_t server = fork();
    if (server == 0) {
      // Set again because a forked child does not inherit this setting.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(listening);
      if (IsX11(misbehaviour)) {
        ServeX11(client, misbehaviour, setup);
      } else {
        Compositor(client, misbehaviour).Serve();
      }
      _exit(0);
    }
    // While this copy stayed open, the client would not see the connection close when its process
    // exits.
    close(client);
  }
}

// The answer to an X handshake: one 480 x 800 screen of depth 24, served
// at 32 bits a pixel, in the client's byte order (the machine's own).
std::string X11Setup() {
  // Built before the eight-byte head, which has to state its length.
  std::string rest;
  const auto put8 = [&rest](unsigned value) { rest.push_back(static_cast<char>(value)); };
  const auto put16 = [&rest](std::uint16_t value) {
    rest.append(reinterpret_cast<const char*>(&value), 2);
  };
  const auto put32 = [&rest](std::uint32_t value) {
    rest.append(reinterpret_cast<const char*>(&value), 4);
  };
  const bool bigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  const std::string vendor = "Pictavo test";
  put32(1);           // release-number
  put32(0x00200000);  // resource-id-base
  put32(0x001FFFFF);  // resource-id-mask
  put32(256);         // motion-buffer-size
  put16(static_cast<std::uint16_t>(vendor.size()));
  put16(65535);             // maximum-request-length
  put8(1);                  // screens
  put8(1);                  // pixmap formats
  put8(bigEndian ? 1 : 0);  // image-byte-order
  put8(bigEndian ? 1 : 0);  // bitmap-format-bit-order
  put8(32);                 // bitmap-format-scanline-unit
  put8(32);                 // bitmap-format-scanline-pad
  put8(8);                  // min-keycode
  put8(255);                // max-keycode
  put32(0);                 // unused
  rest += vendor + std::string(Padded(vendor.size()) - vendor.size(), '\0');
  put8(24), put8(32), put8(32), rest.append(5, '\0');  // the format: depth 24 at 32 bits
  put32(0x100);                                        // root
  put32(0x20);                                         // default-colormap
  put32(0xFFFFFF), put32(0);                           // white and black pixels
  put32(0);                                            // current-input-masks
  // The size in millimetres, 127 x 212, comes to about 96 dots per inch.
  put16(kOutputWidth), put16(kOutputHeight), put16(127), put16(212);
  put16(1), put16(1);                         // installed maps
  put32(0x21);                                // root-visual
  put8(0), put8(0), put8(24), put8(1);        // backing-stores, save-unders, root-depth, depths
  put8(24), put8(0), put16(1), put32(0);      // the depth: 24, one visual
  put32(0x21), put8(4), put8(8), put16(256);  // TrueColor, 8 bits a channel, 256 entries
  put32(0xFF0000), put32(0x00FF00), put32(0x0000FF), put32(0);
  std::string setup;
  setup.push_back(1);  // Success
  setup.push_back(0);
  // Protocol 11.0, then the length in four-byte units: the 124 bytes of rest give 31.
  const std::uint16_t head[3] = {11, 0, static_cast<std::uint16_t>(rest.size() / 4)};
  setup.append(reinterpret_cast<const char*>(head), sizeof head);
  return setup + rest;
}

}  // namespace

const char* MisbehavingServer::ErrorText() { return "copy refused \x1B[31mred\x1B[0m \x07 done"; }

MisbehavingServer::MisbehavingServer(Misbehaviour misbehaviour, ServerKind kind) {
  const bool x11 =
      IsX11(misbehaviour) ||
      ((misbehaviour == Misbehaviour::kAcceptsOnly || misbehaviour == Misbehaviour::kQueueFull) &&
       kind == ServerKind::kX11);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socklen_t length = 0;
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (x11) {
    for (int number = kFirstDisplay;
         number < kFirstDisplay + kDisplaysTried && displayName_.empty(); ++number) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      if (access(path.c_str(), F_OK) == 0)
        continue;  // a server that listens only on the file would be reached first
      // A leading zero byte makes the name abstract. Each byte within the length counts as part of
      // such a name, so the length stops right after the path: for X800, 2 + 1 + 19 = 22.
      std::memset(address.sun_path, 0, sizeof address.sun_path);
      std::memcpy(address.sun_path + 1, path.data(), path.size());
      length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (bind(listening, reinterpret_cast<sockaddr*>(&address), length) == 0)
        displayName_ = ":" + std::to_string(number);
    }
  } else {
    folder_ = std::make_unique<TestFolder>();
    socketPath_ = folder_->File("wayland-misbehaving");
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    length = sizeof address;
    // An empty path is how the check below learns that bind failed.
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), length) != 0)
      socketPath_.clear();
  }
  if ((displayName_.empty() && socketPath_.empty()) ||
      listen(listening, misbehaviour == Misbehaviour::kQueueFull ? 0 : 16) != 0) {
    error_ = "cannot listen for a misbehaving server";
    close(listening);
    return;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error_ = "pipe2 failed";
    close(listening);
    return;
  }
  const std::string setup = X11Setup();  // made before fork: no allocation after it
  std::fflush(nullptr);                  // nothing buffered to be written twice
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its connections' processes go with it
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ready[0]);
    Run(listening, address, length, misbehaviour, setup, ready[1]);
  }
  close(listening);
  // With this end closed, a child that dies early ends the wait at once instead of after ten
  // seconds.
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    error_ = "fork failed";
    return;
  }
  pid_ = pid;
  char said[16] = {};
  pollfd waiting{ready[0], POLLIN, 0};
  // The last byte of said is never read into, so strcmp finds a terminating zero.
  started_ = poll(&waiting, 1, 10000) > 0 && read(ready[0], said, sizeof said - 1) == 6 &&
             std::strcmp(said, "ready\n") == 0;
  close(ready[0]);
  if (!started_)
    error_ = "the misbehaving server did not start";
}

MisbehavingServer::~MisbehavingServer() {
  // pid_ stays -1 when nothing was forked, and kill with -1 would signal far more than the server.
  // The second kill covers a child that had not yet made its own group.
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace test_support
