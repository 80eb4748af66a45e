// Display servers that misbehave in the ways a real one can, for the tests
// of what the platform does then: never answering, answering part of the
// way, refusing to copy, sending what no client asked for.
//
//   test_support::MisbehavingServer x(test_support::Misbehaviour::kX11SetupOnly);
//   ASSERT_TRUE(x.Started()) << x.Error();
//   setenv("DISPLAY", x.DisplayName().c_str(), 1);
//
//   test_support::MisbehavingServer wayland(test_support::Misbehaviour::kWaylandNeverReady);
//   setenv("WAYLAND_DISPLAY", wayland.SocketPath().c_str(), 1);
//
// Each runs in a process of its own (forked, serving each connection in a
// process of its own again), so that the connections it holds are never
// shared with a test's other children, and is stopped by its process id
// when the object goes. An X server listens on the abstract socket of the
// first free display number from 800 on, where xcb looks first; a
// compositor on a socket in a folder of its own.
//
// The compositors speak the wire protocol themselves, as far as a screen
// copy takes it, independently of the platform's client. One that copies
// fills the copy with ExpectedPatternColor on a 480 x 800 output.
#ifndef TEST_SUPPORT_MISBEHAVING_SERVER_H
#define TEST_SUPPORT_MISBEHAVING_SERVER_H

#include <sys/types.h>

#include <memory>
#include <string>

#include "test_folder.h"

namespace test_support {

enum class Misbehaviour {
  // Either kind, as the constructor's kind says.
  kAcceptsOnly,  // takes connections and never reads or answers
  kQueueFull,    // takes no connection, and its queue of waiting ones is full
  // X servers.
  kX11SetupOnly,         // answers the handshake (a 480 x 800 screen), then nothing
  kX11ClosesAfterSetup,  // answers the handshake, then closes the connection
  // Wayland compositors that offer screen copies.
  kWaylandNeverReady,    // never says a copy is ready
  kWaylandCopyFails,     // says each copy failed
  kWaylandErrorOnCopy,   // answers a copy with a protocol error whose text holds escape sequences
  kWaylandUnknownEvent,  // first sends an event that wl_display does not have, then copies
  kWaylandDescriptorFlood,  // first sends 40 messages with 28 descriptors each, then copies
};

enum class ServerKind { kX11, kWayland };

class MisbehavingServer {
 public:
  // The kind is needed for kAcceptsOnly and kQueueFull only; the others
  // say it themselves.
  explicit MisbehavingServer(Misbehaviour misbehaviour, ServerKind kind = ServerKind::kX11);
  ~MisbehavingServer();

  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }

  // ":N", for DISPLAY (X servers).
  const std::string& DisplayName() const { return displayName_; }
  // The socket's absolute path, for WAYLAND_DISPLAY (compositors).
  const std::string& SocketPath() const { return socketPath_; }

  // What a compositor's error says, escape sequences and all.
  static const char* ErrorText();

 private:
  pid_t pid_ = -1;
  bool started_ = false;
  std::unique_ptr<TestFolder> folder_;  // a compositor's socket's
  std::string displayName_;
  std::string socketPath_;
  std::string error_;
};

}  // namespace test_support

#endif  // TEST_SUPPORT_MISBEHAVING_SERVER_H
