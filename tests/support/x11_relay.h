// A local X display that relays every byte between its clients and a real
// server but no file descriptor, as a relay between a sandbox and the
// server may. The connection looks local (a Unix socket), yet the server
// never receives memory a client passes it (MIT-SHM 1.2 AttachFd).
//
//   test_support::X11Relay relay(server.DisplayName());
//   ASSERT_TRUE(relay.Started()) << relay.Error();
//   setenv("DISPLAY", relay.DisplayName().c_str(), 1);
//
// It listens on the abstract socket of the first free display number from
// 700 on, where xcb looks first. The destructor closes every relayed
// connection.
#ifndef TEST_SUPPORT_X11_RELAY_H
#define TEST_SUPPORT_X11_RELAY_H

#include <string>
#include <thread>

namespace test_support {

class X11Relay {
 public:
  // serverDisplay: ":N", the display to relay to.
  explicit X11Relay(const std::string& serverDisplay);
  ~X11Relay();

  X11Relay(const X11Relay&) = delete;
  X11Relay& operator=(const X11Relay&) = delete;

  bool Started() const { return !displayName_.empty(); }
  const std::string& Error() const { return error_; }

  // ":N", for DISPLAY. Empty when not started.
  const std::string& DisplayName() const { return displayName_; }

  // Stops reading from every client connected now, shutting the relay's
  // side for reading but leaving it open: a client's next write fails with
  // EPIPE without the client seeing an end of its input first, as a write
  // does to a server that went away after the client's last poll. Returns
  // once done.
  void RefuseRequests();

 private:
  void Relay();

  std::string serverNumber_;
  int listener_ = -1;
  int commands_[2] = {-1, -1};  // to the relay thread
  int done_[2] = {-1, -1};      // its answers
  std::thread relay_;
  std::string displayName_;
  std::string error_;
};

}  // namespace test_support

#endif  // TEST_SUPPORT_X11_RELAY_H
