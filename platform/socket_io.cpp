/*
 * Bounds connecting, sending and receiving on a socket by one Deadline, however many system calls
 * that takes. ConnectWithin chooses by address family: a Unix socket connects in blocking mode and
 * is made non-blocking afterwards, any other is non-blocking from the start. SendWithin and
 * ReceiveWithin try the transfer first and turn to WaitUntilReady only when the socket would
 * block, so they rely on a non-blocking descriptor such as ConnectWithin returns. WaitUntilReady
 * reports through errno, which the others copy into error.
 */
#include "socket_io.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace device_platform {

namespace {

// The flags are read first so that F_SETFL adds O_NONBLOCK without dropping those already set.
bool MakeNonBlocking(int fd) noexcept {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A Unix socket's connect waits for room in a full listener's queue, and
// poll cannot wait for that in its place; the wait is bounded instead by
// the socket's send timeout, which Linux applies to connect.
bool ConnectUnixWithin(int fd, const sockaddr* address, socklen_t length, const Deadline& deadline,
                       int& error) noexcept {
  // Each round sets the timeout afresh from the time left, so a signal or a full queue does not
  // start the whole wait again.
  for (;;) {
    const int left = deadline.PollMilliseconds();
    if (left == 0) {
      error = ETIMEDOUT;
      return false;
    }
    // tv_usec must stay below a million, hence the split: 2500 ms left gives 2 s and 500000 us. A
    // left of 0 has returned above, since a zero SO_SNDTIMEO would mean no limit.
    const timeval timeout{left / 1000, static_cast<suseconds_t>(left % 1000) * 1000};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
      error = errno;
      return false;
    }
    if (connect(fd, address, length) == 0) {
      return true;
    }
    // EAGAIN: the queue stayed full for the whole timeout.
    if (errno != EINTR && errno != EAGAIN) {
      error = errno;
      return false;
    }
  }
}

bool ConnectNetworkWithin(int fd, const sockaddr* address, socklen_t length,
                          const Deadline& deadline, int& error) noexcept {
  if (connect(fd, address, length) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) {
    error = errno;
    return false;
  }
  if (!WaitUntilReady(fd, POLLOUT, deadline)) {
    error = errno;
    return false;
  }
  // Writable only means that the attempt has ended; SO_ERROR tells how, 0 for connected or a
  // reason such as ECONNREFUSED.
  int result = 0;
  socklen_t resultLength = sizeof result;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &resultLength) != 0) {
    result = errno;
  }
  error = result;
  return result == 0;
}

}  // namespace

bool WaitUntilReady(int fd, short events, const Deadline& deadline) noexcept {
  for (;;) {
    pollfd waiting{fd, events, 0};
    const int polled = poll(&waiting, 1, deadline.PollMilliseconds());
    if (polled > 0) {
      return true;  // also on a hang-up or error, which the next read or write tells
    }
    if (polled == 0) {
      // poll leaves errno alone when time runs out, and callers take their error from it.
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

int ConnectWithin(const sockaddr* address, socklen_t length, const Deadline& deadline,
                  int& error) noexcept {
  const bool local = address->sa_family == AF_UNIX;
  const int fd =
      socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | (local ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  const bool connected = local ? ConnectUnixWithin(fd, address, length, deadline, error)
                               : ConnectNetworkWithin(fd, address, length, deadline, error);
  if (connected && (!local || MakeNonBlocking(fd))) {
    return fd;
  }
  // Here MakeNonBlocking failed; its errno is saved before close can change it. A failed connect
  // has already set error.
  if (connected) {
    error = errno;
  }
  close(fd);
  return -1;
}

bool SendWithin(int fd, const void* data, std::size_t size, const Deadline& deadline,
                int& error) noexcept {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && errno != EAGAIN) {
      error = errno;
      return false;
    }
    // Reached when the socket has no room. Partial sends have moved bytes and size on, so the next
    // round sends only the remainder.
    if (!WaitUntilReady(fd, POLLOUT, deadline)) {
      error = errno;
      return false;
    }
  }
  return true;
}

bool ReceiveWithin(int fd, void* data, std::size_t size, const Deadline& deadline,
                   int& error) noexcept {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = recv(fd, bytes, size, 0);
    if (got > 0) {
      bytes += got;
      size -= static_cast<std::size_t>(got);
      continue;
    }
    // size is above 0 here, so a result of 0 can only mean that the peer ended the stream before
    // the block was whole.
    if (got == 0) {
      error = ECONNRESET;
      return false;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN) {
      error = errno;
      return false;
    }
    if (!WaitUntilReady(fd, POLLIN, deadline)) {
      error = errno;
      return false;
    }
  }
  return true;
}

}  // namespace device_platform
