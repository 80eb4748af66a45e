// xcb makes its connection object only by doing the handshake itself, and
// then waits for the server's answer without end. So the handshake is done
// here, within the deadline, on the server's socket, and xcb is given one
// end of a socket pair that already holds the server's answer: xcb writes
// its own handshake into the pair, where nobody reads it, and reads the
// answer at once. The pair's end is then replaced by the server's socket
// under the same descriptor number (dup3), so that xcb goes on talking to
// the server, which has seen one handshake, this one, as xcb would have
// made it; request numbers start from the handshake on both sides.
//
// The pair keeps record boundaries (SOCK_SEQPACKET), and the answer's
// first 8 bytes, which say how long the rest is, travel in a record of
// their own: while xcb writes its handshake it reads whatever has arrived
// and takes any 32 bytes or more for events, but these 8 it only keeps,
// and the rest it then reads for exactly what it is.
#include "x11_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "socket_io.h"
#include "x11_authority.h"

namespace device_platform {

namespace {

constexpr char kSocketFolder[] = "/tmp/.X11-unix/X";
constexpr int kTcpFirstPort = 6000;

// The handshake's first word: the byte order the client speaks, which the
// server then answers in. The machine's own, as xcb asks for.
constexpr std::uint8_t kOwnByteOrder = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 'B' : 'l';

// The server's answer to the handshake.
constexpr std::uint8_t kSetupFailed = 0;
constexpr std::uint8_t kSetupSuccess = 1;
constexpr std::uint8_t kSetupAuthenticate = 2;

struct FreeDeleter {
  void operator()(void* block) const noexcept { std::free(block); }
};

// Closes a descriptor when it goes, unless given away.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) noexcept : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int Get() const noexcept { return fd_; }
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) noexcept {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

std::uint16_t Native16(const std::uint8_t* bytes) noexcept {
  std::uint16_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void PutNative16(std::uint8_t* bytes, std::size_t value) noexcept {
  const auto narrow = static_cast<std::uint16_t>(value);
  std::memcpy(bytes, &narrow, sizeof narrow);
}

// Connects to the server's Unix socket: the abstract one first, then the
// file, as xcb does. -1 with error from the file's attempt when neither
// takes the connection.
int ConnectLocal(int display, const Deadline& deadline, int& error) noexcept {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "%s%d",
                                   kSocketFolder, display);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof address.sun_path - 1) {
    error = ENAMETOOLONG;
    return -1;
  }
  const auto abstractLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                                     static_cast<std::size_t>(length));
  int fd =
      ConnectWithin(reinterpret_cast<const sockaddr*>(&address), abstractLength, deadline, error);
  if (fd >= 0 || (error != ENOENT && error != ECONNREFUSED)) {
    return fd;
  }
  std::memmove(address.sun_path, address.sun_path + 1, static_cast<std::size_t>(length) + 1);
  return ConnectWithin(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline,
                       error);
}

// Connects to port 6000 + display of host, each of its addresses in turn.
// The name is looked up by the system's resolver, which keeps its own
// time limits.
int ConnectTcp(const char* host, int display, const Deadline& deadline, int& error) noexcept {
  char port[16];
  std::snprintf(port, sizeof port, "%d", kTcpFirstPort + display);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(*host != '\0' ? host : "localhost", port, &hints, &addresses) != 0) {
    error = EHOSTUNREACH;
    return -1;
  }
  int fd = -1;
  error = ECONNREFUSED;
  for (const addrinfo* at = addresses; at != nullptr && fd < 0; at = at->ai_next) {
    fd = ConnectWithin(at->ai_addr, at->ai_addrlen, deadline, error);
  }
  freeaddrinfo(addresses);
  return fd;
}

// The cookie for the server at the other end of fd, looked up as xcb looks
// it up: a Unix socket or the loopback address by this machine's name,
// another address by itself.
bool CookieFor(int fd, int display, XCookie& cookie) noexcept {
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    return false;
  }
  std::uint16_t family = kAuthorityLocal;
  const std::uint8_t* address = nullptr;
  std::size_t addressLength = 0;
  if (peer.ss_family == AF_INET6) {
    const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
      address = in6.s6_addr + 12;
      addressLength = 4;
    } else if (!IN6_IS_ADDR_LOOPBACK(&in6)) {
      family = kAuthorityInternet6;
      address = in6.s6_addr;
      addressLength = 16;
    }
  } else if (peer.ss_family == AF_INET) {
    address = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr);
    addressLength = 4;
  } else if (peer.ss_family != AF_UNIX) {
    return false;
  }
  static constexpr std::uint8_t kLoopback[4] = {127, 0, 0, 1};
  if (addressLength == 4 && std::memcmp(address, kLoopback, 4) != 0) {
    family = kAuthorityInternet;
  }
  char hostName[256];
  if (family == kAuthorityLocal) {
    if (gethostname(hostName, sizeof hostName) != 0) {
      return false;
    }
    hostName[sizeof hostName - 1] = '\0';
    address = reinterpret_cast<const std::uint8_t*>(hostName);
    addressLength = std::strlen(hostName);
  }
  char file[4096];
  char number[16];
  std::snprintf(number, sizeof number, "%d", display);
  return XAuthorityFile(file, sizeof file) &&
         FindXCookie(file, family, address, addressLength, number, cookie);
}

// The handshake's first message: byte order, protocol 11.0 and the
// credentials, each part padded to whole words.
std::size_t SetupRequest(const XCookie* cookie, std::uint8_t* request) noexcept {
  const std::size_t nameLength = cookie != nullptr ? sizeof kMagicCookieName - 1 : 0;
  const std::size_t dataLength = cookie != nullptr ? cookie->length : 0;
  const auto padded = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
  std::memset(request, 0, 12 + padded(nameLength) + padded(dataLength));
  request[0] = kOwnByteOrder;
  PutNative16(request + 2, 11);  // protocol-major-version
  PutNative16(request + 4, 0);   // protocol-minor-version
  PutNative16(request + 6, nameLength);
  PutNative16(request + 8, dataLength);
  if (cookie != nullptr) {
    std::memcpy(request + 12, kMagicCookieName, nameLength);
    std::memcpy(request + 12 + padded(nameLength), cookie->data, dataLength);
  }
  return 12 + padded(nameLength) + padded(dataLength);
}

// Says why a connection or handshake failed: errno value error.
void SayFailure(const char* name, int error, XServerConnection& result, DisplayNote& why) noexcept {
  char text[128];
  switch (error) {
    case ETIMEDOUT:
      why.Set("X display %s did not answer within %lld seconds", name,
              static_cast<long long>(kDisplayAnswerTime.count() / 1000));
      break;
    case ECONNRESET:
    case EPIPE:
      why.Set("X display %s closed the connection during the handshake", name);
      result.closedEarly = true;
      break;
    case ENOENT:
    case ECONNREFUSED: why.Set("X display %s did not answer", name); break;
    default:
      why.Set("X display %s cannot be reached: %s", name, ErrorText(error, text, sizeof text));
  }
}

// The server's answer to the handshake, whole, into block; its length in
// length. False, with why, when it does not come or is a refusal.
bool ReceiveSetup(int fd, const char* name, const Deadline& deadline,
                  std::unique_ptr<std::uint8_t, FreeDeleter>& block, std::size_t& length,
                  XServerConnection& result, DisplayNote& why) noexcept {
  std::uint8_t head[8];
  int error = 0;
  if (!ReceiveWithin(fd, head, sizeof head, deadline, error)) {
    SayFailure(name, error, result, why);
    return false;
  }
  const std::size_t rest = std::size_t{Native16(head + 6)} * 4;
  length = sizeof head + rest;
  block.reset(static_cast<std::uint8_t*>(std::malloc(length)));
  if (!block) {
    why.Set("out of memory for the set-up of X display %s", name);
    return false;
  }
  std::memcpy(block.get(), head, sizeof head);
  if (!ReceiveWithin(fd, block.get() + sizeof head, rest, deadline, error)) {
    SayFailure(name, error, result, why);
    return false;
  }
  if (head[0] == kSetupSuccess) {
    return true;
  }
  // Failed: the reason's length in the second byte; Authenticate: the
  // whole rest. Either is the server's text, shown as such.
  const std::size_t reasonLength =
      head[0] == kSetupFailed ? std::min<std::size_t>(head[1], rest) : rest;
  why.Set("X display %s refused the connection: ", name);
  if (head[0] == kSetupFailed || head[0] == kSetupAuthenticate) {
    why.AppendPeerText(reinterpret_cast<const char*>(block.get() + sizeof head), reasonLength);
  } else {
    why.Append("its answer makes no sense");
  }
  return false;
}

// Hands a connection whose handshake is done to xcb, as the comment at the
// top says. The server's socket is given away on success and closed on
// failure.
xcb_connection_t* HandOver(const XcbFunctions& xcb, OwnedFd& server, const std::uint8_t* setup,
                           std::size_t length) noexcept {
  // The records after the first: small enough for any socket buffer.
  constexpr std::size_t kRecordBytes = 32 * 1024;
  constexpr std::size_t kFirstRecordBytes = 8;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return nullptr;
  }
  OwnedFd xcbEnd(pair[0]);
  const OwnedFd ourEnd(pair[1]);
  // Room for all of it at once, the largest answer (65535 words) included.
  const int room = static_cast<int>(length + kRecordBytes);
  setsockopt(ourEnd.Get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);  // a failure shows below
  for (std::size_t at = 0; at < length;) {
    const std::size_t record = std::min(at == 0 ? kFirstRecordBytes : kRecordBytes, length - at);
    if (send(ourEnd.Get(), setup + at, record, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(record)) {
      return nullptr;
    }
    at += record;
  }
  xcb_connection_t* connection = xcb.connectToFd(xcbEnd.Release(), nullptr);
  if (xcb.connectionHasError(connection) != 0) {
    xcb.disconnect(connection);  // closes the pair's end
    return nullptr;
  }
  const int xcbFd = xcb.getFileDescriptor(connection);
  int duplicated = -1;
  do {
    duplicated = dup3(server.Get(), xcbFd, O_CLOEXEC);
  } while (duplicated < 0 && errno == EINTR);
  if (duplicated < 0) {
    xcb.disconnect(connection);
    return nullptr;
  }
  server.Reset(-1);  // the descriptor xcb holds now carries the connection
  return connection;
}

}  // namespace

XServerConnection ConnectXServer(const XcbFunctions& xcb, const char* name,
                                 const Deadline& deadline, DisplayNote& why) noexcept {
  XServerConnection result;
  char* host = nullptr;
  int display = 0;
  if (xcb.parseDisplay(name, &host, &display, &result.screen) == 0) {
    why.Set("DISPLAY is %s, which names no X display", name);
    return result;
  }
  const std::unique_ptr<char, FreeDeleter> hostName(host);
  int error = 0;
  OwnedFd server;
  if (*host == '\0' || std::strcmp(host, "unix") == 0) {
    server.Reset(ConnectLocal(display, deadline, error));
    // A server that listens on TCP only, as xcb tries it too.
    if (server.Get() < 0 && *host == '\0' && (error == ENOENT || error == ECONNREFUSED)) {
      server.Reset(ConnectTcp("", display, deadline, error));
    }
  } else {
    server.Reset(ConnectTcp(host, display, deadline, error));
  }
  if (server.Get() < 0) {
    SayFailure(name, error, result, why);
    return result;
  }
  XCookie cookie;
  const bool haveCookie = CookieFor(server.Get(), display, cookie);
  std::uint8_t request[12 + 20 + sizeof cookie.data];
  const std::size_t requestLength = SetupRequest(haveCookie ? &cookie : nullptr, request);
  if (!SendWithin(server.Get(), request, requestLength, deadline, error)) {
    SayFailure(name, error, result, why);
    return result;
  }
  std::unique_ptr<std::uint8_t, FreeDeleter> setup;
  std::size_t setupLength = 0;
  if (!ReceiveSetup(server.Get(), name, deadline, setup, setupLength, result, why)) {
    return result;
  }
  result.connection = HandOver(xcb, server, setup.get(), setupLength);
  if (result.connection == nullptr) {
    why.Set("X display %s answered, but its connection could not be set up here", name);
  }
  return result;
}

}  // namespace device_platform
