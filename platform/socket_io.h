// Talking to a display server through a socket without ever waiting past
// a call's deadline: connecting (also to a listener whose queue is full),
// and sending and receiving whole blocks.
#ifndef PLATFORM_SOCKET_IO_H
#define PLATFORM_SOCKET_IO_H

#include <poll.h>
#include <sys/socket.h>

#include <cstddef>

#include "deadline.h"

namespace device_platform {

// Waits until fd is ready for events (POLLIN, POLLOUT), has hung up or
// failed. False when the deadline passes first (errno ETIMEDOUT) or poll
// fails.
bool WaitUntilReady(int fd, short events, const Deadline& deadline) noexcept;

// A stream socket connected to address, close-on-exec and non-blocking.
// -1 when it cannot be made or connected, with error the errno value:
// ETIMEDOUT when the listener's queue stayed full (a Unix socket) or the
// connection did not complete (TCP) before the deadline.
int ConnectWithin(const sockaddr* address, socklen_t length, const Deadline& deadline,
                  int& error) noexcept;

// Sends size bytes on the non-blocking socket fd, without SIGPIPE. False
// with error EPIPE or ECONNRESET when the peer has gone, ETIMEDOUT when it
// took no more before the deadline.
bool SendWithin(int fd, const void* data, std::size_t size, const Deadline& deadline,
                int& error) noexcept;

// Receives exactly size bytes from the non-blocking socket fd. False with
// error ECONNRESET when the peer closed first, ETIMEDOUT when they did not
// all come before the deadline.
bool ReceiveWithin(int fd, void* data, std::size_t size, const Deadline& deadline,
                   int& error) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_SOCKET_IO_H
