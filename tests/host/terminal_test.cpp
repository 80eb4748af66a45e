// What a person sees: a batch run in a real terminal (tmux, 80 columns),
// read back from the screen and its scroll-back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A tmux server of the test's own, on a socket in the scratch folder.
class Tmux {
 public:
  Tmux(std::string program, std::string socket)
      : program_(std::move(program)), socket_(std::move(socket)) {}
  ~Tmux() { Command({"kill-server"}); }
  ProcessResult Command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{program_, "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
  }

 private:
  std::string program_;
  std::string socket_;
};

// 200 files on an 80-column terminal: every result on a line of its own,
// the progress bar redrawn in place (at most one bar on the whole screen and
// scroll-back), the summary last.
TEST(Terminal, ProgressBarStaysOnOneLineBelowTheResults) {
  const std::string tmux = FindProgram("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "out");
  constexpr int kFiles = 200;
  std::string sources;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".bmp";
    WriteFile(folder / name, MakeBmp({7, 5, 24, 0}));
    sources += " " + name;
  }
  const Tmux session(tmux, folder / "tmux.socket");
  const std::string script = "cd '" + folder.Path() + "' && unset NO_COLOR && '" PICTAVO_HOST_PATH
                             "' convert -d 8 -o out" + sources +
                             "; echo pictavo-exit=$?; exec sleep 600";
  const ProcessResult started =
      session.Command({"new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script});
  ASSERT_EQ(started.exitCode, 0) << started.err;

  std::string screen;
  for (int wait = 0; wait < 300; ++wait) {
    screen = session.Command({"capture-pane", "-p", "-S", "-", "-E", "-"}).out;
    if (screen.find("pictavo-exit=") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(screen.find("pictavo-exit=0"), std::string::npos) << screen;

  const std::regex result(R"(out/f1\d\d\d\.bmp: 7 x 5, 8 bits, 256-colour palette, )" +
                          std::to_string(ExpectedFileSize(7, 5, 8)) + " bytes");
  const std::regex bar(R"(\[[#.]{30}\] \d+/200)");
  int results = 0;
  int bars = 0;
  std::stringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (std::regex_match(line, result)) {
      ++results;
    } else if (std::regex_match(line, bar)) {
      ++bars;
    } else {
      EXPECT_TRUE(line.empty() || line == "pictavo: 200 written, 0 failed, 0 skipped" ||
                  line == "pictavo-exit=0")
          << "leftover text on the screen: '" << line << "'";
    }
  }
  EXPECT_EQ(results, kFiles);
  EXPECT_LE(bars, 1);
}

}  // namespace
}  // namespace host_test
