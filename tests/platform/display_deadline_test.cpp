// No display holds a call past its deadline, whatever it does: a stopped X
// server, servers that take connections and never answer or answer only
// the handshake, listeners whose queue is full, a compositor whose copy is
// never ready. The cases run in child processes all at once, so that their
// waits overlap. And a server that resets as its last client leaves loses
// no call; a compositor's descriptors are closed at once.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display_environment.h"
#include "display_testing.h"
#include "misbehaving_server.h"
#include "parallel_children.h"
#include "platform/coredll.h"
#include "xvfb_server.h"

namespace {

using display_test::AskDisplayBackend;
using display_test::Band;
using display_test::Bytes;
using test_support::MisbehavingServer;
using test_support::Misbehaviour;
using test_support::ServerKind;
using test_support::UseWaylandSocket;
using test_support::UseXDisplay;
using test_support::XvfbServer;

// The deadline of a call, and what a call may take beyond it to let go.
constexpr auto kDeadline = std::chrono::milliseconds(3000);
constexpr auto kLettingGo = std::chrono::milliseconds(1500);

int OpenDescriptors() {
  int count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    ++count;
  }
  return count;
}

// What one call did, as a child reports it.
struct Outcome {
  std::string answer;  // the width, or "band" / "no band"
  long long milliseconds = 0;
  std::string backend;
  std::string description;
  bool leaked = false;
};

enum class Call { kScreenWidth, kBand };

// The child's side: makes the call with the environment use sets, and says
// what came of it, one field a line.
std::string MakeCall(const std::function<void()>& use, Call call) {
  use();
  const int before = OpenDescriptors();
  const auto start = std::chrono::steady_clock::now();
  std::string answer;
  if (call == Call::kScreenWidth) {
    answer = std::to_string(GetSystemMetrics(SM_CXSCREEN));
  } else {
    std::string why;
    answer = display_test::TransferBytes(Band(348), why).empty() ? "no band" : "band";
  }
  const auto took = std::chrono::steady_clock::now() - start;
  const display_test::BackendAnswer said = AskDisplayBackend();
  std::ostringstream report;
  report << answer << '\n'
         << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << '\n'
         << said.backend << '\n'
         << said.description << '\n'
         << (OpenDescriptors() != before ? "leaked" : "");
  return report.str();
}

Outcome Parse(const std::string& report) {
  std::istringstream in(report);
  Outcome outcome;
  std::string milliseconds;
  std::string leaked;
  std::getline(in, outcome.answer);
  std::getline(in, milliseconds);
  std::getline(in, outcome.backend);
  std::getline(in, outcome.description);
  std::getline(in, leaked);
  outcome.milliseconds = std::atoll(milliseconds.c_str());
  outcome.leaked = leaked == "leaked";
  return outcome;
}

struct StuckCase {
  std::string name;
  std::function<void()> use;
  std::string widthAnswer;  // what GetSystemMetrics answers
  std::string backend;      // what the band's transfer leaves GetDisplayBackend saying
  std::string said;         // part of its description
};

TEST(Deadline, EveryWaitOfACallEndsAtTheDeadline) {
  XvfbServer stopped(480, 800, 24);
  ASSERT_TRUE(stopped.Started()) << stopped.Error();
  stopped.Pause();
  std::vector<std::unique_ptr<MisbehavingServer>> servers;
  const auto server = [&servers](Misbehaviour misbehaviour, ServerKind kind) {
    servers.push_back(std::make_unique<MisbehavingServer>(misbehaviour, kind));
    return servers.back().get();
  };
  const MisbehavingServer* xAccepts = server(Misbehaviour::kAcceptsOnly, ServerKind::kX11);
  const MisbehavingServer* xSetup = server(Misbehaviour::kX11SetupOnly, ServerKind::kX11);
  const MisbehavingServer* xFull = server(Misbehaviour::kQueueFull, ServerKind::kX11);
  std::vector<StuckCase> cases = {
      {"a stopped X server", [&] { UseXDisplay(stopped.DisplayName()); }, "0", "none",
       "X display " + stopped.DisplayName() + " did not answer within 3 seconds"},
      {"an X server that takes connections only", [=] { UseXDisplay(xAccepts->DisplayName()); },
       "0", "none", "X display " + xAccepts->DisplayName() + " did not answer within 3 seconds"},
      {"an X server that answers the handshake only", [=] { UseXDisplay(xSetup->DisplayName()); },
       "0", "none", "X display " + xSetup->DisplayName() + " did not answer within 3 seconds"},
      {"an X server whose queue is full", [=] { UseXDisplay(xFull->DisplayName()); }, "0", "none",
       "X display " + xFull->DisplayName() + " did not answer within 3 seconds"},
  };
#if defined(PICTAVO_TEST_WAYLAND)
  const MisbehavingServer* wAccepts = server(Misbehaviour::kAcceptsOnly, ServerKind::kWayland);
  const MisbehavingServer* wFull = server(Misbehaviour::kQueueFull, ServerKind::kWayland);
  const MisbehavingServer* wNever = server(Misbehaviour::kWaylandNeverReady, ServerKind::kWayland);
  cases.push_back(
      {"a compositor that takes connections only",
       [=] { UseWaylandSocket(wAccepts->SocketPath()); }, "0", "none",
       "the Wayland compositor at " + wAccepts->SocketPath() + " did not answer within 3 seconds"});
  cases.push_back({"a compositor whose queue is full",
                   [=] { UseWaylandSocket(wFull->SocketPath()); }, "0", "none",
                   "the Wayland compositor at " + wFull->SocketPath() +
                       " did not take the connection within 3 seconds"});
  cases.push_back(
      {"a compositor whose copy is never ready", [=] { UseWaylandSocket(wNever->SocketPath()); },
       "480", "wayland",
       "the Wayland compositor at " + wNever->SocketPath() + " did not answer within 3 seconds"});
#endif
  for (const auto& s : servers)
    ASSERT_TRUE(s->Started()) << s->Error();

  std::vector<std::function<std::string()>> work;
  for (const StuckCase& c : cases) {
    work.push_back([&c] { return MakeCall(c.use, Call::kScreenWidth); });
    work.push_back([&c] { return MakeCall(c.use, Call::kBand); });
  }
  const std::vector<std::string> reports =
      test_support::ReportsFromChildren(work, std::chrono::seconds(30));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome width = Parse(reports[2 * i]);
    const Outcome band = Parse(reports[2 * i + 1]);
    EXPECT_EQ(width.answer, cases[i].widthAnswer) << reports[2 * i];
    EXPECT_EQ(band.answer, "no band") << reports[2 * i + 1];
    EXPECT_EQ(band.backend, cases[i].backend);
    EXPECT_NE(band.description.find(cases[i].said), std::string::npos) << band.description;
    for (const Outcome* call : {&width, &band}) {
      EXPECT_LE(call->milliseconds, (kDeadline + kLettingGo).count());
      EXPECT_FALSE(call->leaked) << "a descriptor was left open";
    }
  }
  stopped.Resume();
}

// Xvfb as xvfb-run starts it resets each time its last client leaves and
// closes the connections that arrive meanwhile: every call here is the
// only client, and the next one arrives during the reset. None is lost,
// and both sizes come whole.
TEST(Deadline, AServerThatResetsWhenItsLastClientLeavesLosesNoCall) {
  XvfbServer server(480, 800, 24, {}, test_support::Resets::kWhenTheLastClientLeaves);
  ASSERT_TRUE(server.Started()) << server.Error();
  test_support::UseXDisplay(server);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480) << AskDisplayBackend().description;
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800) << AskDisplayBackend().description;
    std::string why;
    EXPECT_EQ(display_test::TransferBytes(Band(348), why).size(), 720u * 348u)
        << why << "; " << AskDisplayBackend().description;
  }
}

#if defined(PICTAVO_TEST_WAYLAND)

// A compositor that sends descriptors with its messages, which no message
// here calls for, has them closed at once and the call ended: the
// process's descriptors stay as they were, and another thread opening
// files meanwhile never runs out, even under a limit of 64.
TEST(Deadline, DescriptorsAFloodingCompositorSendsAreClosedAtOnce) {
  MisbehavingServer compositor(Misbehaviour::kWaylandDescriptorFlood, ServerKind::kWayland);
  ASSERT_TRUE(compositor.Started()) << compositor.Error();
  const std::vector<std::string> reports = test_support::ReportsFromChildren(
      {[&] {
        UseWaylandSocket(compositor.SocketPath());
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
          return std::string("setrlimit failed");
        const int before = OpenDescriptors();
        std::atomic<bool> done{false};
        std::atomic<int> refused{0};
        std::thread opener([&] {
          while (!done) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
              ++refused;
            else
              close(fd);
          }
        });
        std::string why;
        const Bytes band = display_test::TransferBytes(Band(348), why);
        done = true;
        opener.join();
        std::string report;
        if (!band.empty())
          report += "a band was read; ";
        if (refused > 0)
          report += std::to_string(refused) + " opens refused; ";
        if (OpenDescriptors() != before)
          report += std::to_string(OpenDescriptors() - before) + " descriptors more; ";
        const std::string said = AskDisplayBackend().description;
        if (said != "the Wayland compositor at " + compositor.SocketPath() +
                        " sent file descriptors that no message calls for")
          report += "said: " + said;
        return report;
      }},
      std::chrono::seconds(30));
  EXPECT_EQ(reports[0], "");
}

// A compositor that sends an event the client does not know (wl_display
// has no event 7) is not refused for it: the copy it makes is read.
TEST(Deadline, AnEventOfNoKnownKindIsPassedOver) {
  MisbehavingServer compositor(Misbehaviour::kWaylandUnknownEvent, ServerKind::kWayland);
  ASSERT_TRUE(compositor.Started()) << compositor.Error();
  UseWaylandSocket(compositor.SocketPath());
  const Bytes want =
      display_test::Expected(Band(348), 480, 800, test_support::ExpectedPatternColor);
  EXPECT_EQ(display_test::FirstDifference(display_test::Capture(Band(348)), want, Band(348)), "");
  EXPECT_EQ(AskDisplayBackend().description,
            "Wayland compositor " + compositor.SocketPath() + ", output FAKE-1");
}

#endif  // PICTAVO_TEST_WAYLAND

}  // namespace
