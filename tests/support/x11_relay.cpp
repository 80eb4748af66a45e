/*
 * Puts a one-thread byte relay between X clients and a server's abstract socket. The constructor
 * claims a display number, opens two pipes and starts the thread, which polls the connections and
 * copies what arrives on one side to the other. Callers steer the thread by one-byte commands on
 * the first pipe, and a refusal is answered on the second. The connection list is local to the
 * thread, so it needs no lock.
 */
#include "x11_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace test_support {

namespace {

constexpr int kFirstDisplay = 700;
constexpr int kDisplaysTried = 100;

constexpr char kStop = 's';
constexpr char kRefuse = 'r';

// The abstract socket of display number, named as xcb names it: a leading
// zero byte, then the path of the display's socket file.
socklen_t AbstractAddress(const std::string& number, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + number;
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  // Every byte counts in an abstract name, trailing zeros too, so the length is exact: "700" gives
  // a 19-byte path and 1 + 19 bytes of name.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    // With MSG_NOSIGNAL a vanished peer gives an EPIPE error here, not a SIGPIPE that could end
    // the process.
    const ssize_t written = send(fd, data, length, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// One client's connection and the relay's own to the server for it.
struct Pair {
  int client;
  int server;
  bool refused;  // no longer read from the client
};

}  // namespace

X11Relay::X11Relay(const std::string& serverDisplay)
    : serverNumber_(serverDisplay.substr(serverDisplay.find(':') + 1)) {
  for (int number = kFirstDisplay; number < kFirstDisplay + kDisplaysTried; ++number) {
    const std::string name = std::to_string(number);
    if (access(("/tmp/.X11-unix/X" + name).c_str(), F_OK) == 0) {
      continue;  // a server that listens only on the file would be reached first
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = AbstractAddress(name, address);
    // bind fails while another socket holds the name, so its success claims the number; otherwise
    // the next is tried, up to 799.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(fd, 8) == 0) {
      listener_ = fd;
      displayName_ = ":" + name;
      break;
    }
    if (fd >= 0)
      close(fd);
  }
  if (listener_ < 0) {
    error_ = "no free display number for the relay";
    return;
  }
  if (pipe2(commands_, O_CLOEXEC) != 0 || pipe2(done_, O_CLOEXEC) != 0) {
    error_ = "pipe2 failed";
    // Started() looks only at the name, so it is emptied although the listener stays open until
    // the destructor.
    displayName_.clear();
    return;
  }
  relay_ = std::thread([this] { Relay(); });
}

X11Relay::~X11Relay() {
  if (relay_.joinable()) {
    if (write(commands_[1], &kStop, 1) != 1) {
      // The thread then runs until its clients leave; nothing else to do.
    }
    // Joined before the closing below, since the thread still polls these descriptors.
    relay_.join();
  }
  for (const int fd : {listener_, commands_[0], commands_[1], done_[0], done_[1]}) {
    if (fd >= 0)
      close(fd);
  }
}

void X11Relay::RefuseRequests() {
  char answer = 0;
  if (!relay_.joinable() || write(commands_[1], &kRefuse, 1) != 1 ||
      read(done_[0], &answer, 1) != 1) {
    error_ = "the relay did not answer";
  }
}

void X11Relay::Relay() {
  std::vector<Pair> pairs;
  for (;;) {
    // Both ends of each pair, then the commands and the listener.
    std::vector<pollfd> waiting;
    for (const Pair& pair : pairs) {
      // poll skips a negative descriptor. The slot stays, so pair i is still at 2i and 2i + 1, and
      // a socket shut for reading does not wake every poll.
      waiting.push_back({pair.refused ? -1 : pair.client, POLLIN, 0});
      waiting.push_back({pair.server, POLLIN, 0});
    }
    waiting.push_back({commands_[0], POLLIN, 0});
    waiting.push_back({listener_, POLLIN, 0});
    if (poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    // Taken before a new client is added, because a pair accepted in this round has no slot in
    // waiting.
    const std::size_t polled = pairs.size();
    if (waiting[polled * 2].revents != 0) {
      char command = kStop;
      if (read(commands_[0], &command, 1) != 1 || command == kStop)
        break;
      for (Pair& pair : pairs) {
        shutdown(pair.client, SHUT_RD);
        pair.refused = true;
      }
      if (write(done_[1], &command, 1) != 1)
        break;
    }
    if (waiting[polled * 2 + 1].revents != 0) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address;
      const socklen_t length = AbstractAddress(serverNumber_, address);
      if (client >= 0 && server >= 0 &&
          connect(server, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        pairs.push_back({client, server, false});
      } else {
        if (client >= 0)
          close(client);
        if (server >= 0)
          close(server);
      }
    }
    std::vector<bool> closing(polled, false);
    for (std::size_t i = 0; i < polled * 2; ++i) {
      const Pair& pair = pairs[i / 2];
      // A pair refused in this round may still carry events from the earlier poll; reading zero
      // bytes there would close it and show the client an end of input.
      if (waiting[i].revents == 0 || closing[i / 2] || (pair.refused && i % 2 == 0))
        continue;
      const int from = i % 2 == 0 ? pair.client : pair.server;
      const int to = i % 2 == 0 ? pair.server : pair.client;
      // read, not recvmsg: descriptors sent along are dropped by the kernel.
      char buffer[65536];
      const ssize_t got = read(from, buffer, sizeof buffer);
      if (got <= 0 || !WriteAll(to, buffer, static_cast<std::size_t>(got))) {
        closing[i / 2] = true;
      }
    }
    // Runs from the back so that erasing leaves lower indexes valid: with 1 and 3 closing, 3 goes
    // first and 1 stays in place.
    for (std::size_t k = polled; k-- > 0;) {
      if (!closing[k])
        continue;
      close(pairs[k].client);
      close(pairs[k].server);
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  for (const Pair& pair : pairs) {
    close(pair.client);
    close(pair.server);
  }
}

}  // namespace test_support
