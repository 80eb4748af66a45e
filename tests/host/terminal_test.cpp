// What a person sees: a batch run in a real terminal (tmux, 80 columns),
// read back from the screen and its scroll-back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

bool AllOf(const std::string& text, size_t from, size_t count, const char* allowed) {
  return text.size() >= from + count && text.find_first_not_of(allowed, from) >= from + count;
}

// "out/f1DDD.bmp: " and then want.
bool IsResultLine(const std::string& line, const std::string& want) {
  return line.rfind("out/f1", 0) == 0 && AllOf(line, 6, 3, "0123456789") &&
         line.compare(9, std::string::npos, ".bmp: " + want) == 0;
}

// "[" 30 of '#' or '.', "] ", then done/total.
bool IsProgressBar(const std::string& line, const std::string& total) {
  const size_t slash = line.find('/');
  return line.size() > 34 && line[0] == '[' && AllOf(line, 1, 30, "#.") &&
         line.compare(31, 2, "] ") == 0 && slash != std::string::npos && slash > 33 &&
         AllOf(line, 33, slash - 33, "0123456789") && line.substr(slash + 1) == total;
}

// The long options a help text names ("--depth"), in order.
std::vector<std::string> LongOptions(const std::string& help) {
  std::vector<std::string> options;
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    const size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    if (end > at + 2)
      options.push_back(help.substr(at, end - at));
  }
  return options;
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
  // The screen and its scroll-back once it shows text, or after 30 s.
  std::string WaitFor(const std::string& text) const {
    std::string screen;
    for (int wait = 0; wait < 300; ++wait) {
      screen = Command({"capture-pane", "-p", "-S", "-", "-E", "-"}).out;
      if (screen.find(text) != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return screen;
  }

 private:
  std::string program_;
  std::string socket_;
};

// 200 files on an 80-column terminal: every result on a line of its own,
// the progress bar redrawn over itself (at most one bar on the whole screen and
// scroll-back), the summary last.
TEST(Terminal, ProgressBarStaysOnOneLineBelowTheResults) {
  const std::string tmux = FindProgram("tmux");
  if (tmux.empty())
    GTEST_SKIP() << "tmux is not installed";
  ScratchFolder folder;
  std::filesystem::create_directory(folder.File("out"));
  constexpr int kFiles = 200;
  std::string sources;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".bmp";
    WriteFile(folder.File(name), MakeBmp({7, 5, 24, 0}));
    sources += " " + name;
  }
  const Tmux session(tmux, folder.File("tmux.socket"));
  const std::string script = "cd '" + folder.Path() +
                             "' && unset NO_COLOR && '" PICTAVO_HOST_PATH "' convert -d 8 -o out" +
                             sources + "; echo pictavo-exit=$?; exec sleep 600";
  const ProcessResult started =
      session.Command({"new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script});
  ASSERT_EQ(started.exitCode, 0) << started.err;

  const std::string screen = session.WaitFor("pictavo-exit=");
  ASSERT_NE(screen.find("pictavo-exit=0"), std::string::npos) << screen;

  const std::string result =
      "7 x 5, 8 bits, 256-colour palette, " + std::to_string(ExpectedFileSize(7, 5, 8)) + " bytes";
  int results = 0;
  int bars = 0;
  std::stringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    if (IsResultLine(line, result)) {
      ++results;
    } else if (IsProgressBar(line, "200")) {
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

struct ShellCase {
  std::string shell;
  std::vector<std::string> start;  // the shell, with no start-up files
  std::string load;                // makes the installed completion known
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.shell; }

class CompletionTest : public testing::TestWithParam<ShellCase> {};

// The completion as a person meets it: typed into the shell, Tab pressed.
TEST_P(CompletionTest, TabCompletesOptionsDepthsAndBands) {
  const ShellCase& c = GetParam();
  const std::string tmux = FindProgram("tmux");
  const std::string shell = FindProgram(c.shell == "zsh" ? "zsh" : "bash");
  if (tmux.empty() || shell.empty())
    GTEST_SKIP() << "tmux or " << c.shell << " is not installed";
  if (c.shell == "bash-completion" && !Exists("/usr/share/bash-completion/bash_completion")) {
    if (geteuid() == 0)
      FAIL() << "the bash-completion package is not installed";
    GTEST_SKIP() << "the bash-completion package is not installed";
  }
  ScratchFolder folder;
  WriteText(folder.File("photo.png"), "");
  WriteText(folder.File("phone.txt"), "");
  std::filesystem::create_directory(folder.File("pics"));
  // bash-completion loads completions on demand from this folder.
  std::filesystem::create_directory(folder.File("completions"));
  std::filesystem::create_symlink(PICTAVO_SOURCE_DIR "/host/completion/pictavo.bash",
                                  folder.File("completions/pictavo"));
  const Tmux session(tmux, folder.File("tmux.socket"));
  std::vector<std::string> start{"new-session",
                                 "-d",
                                 "-x",
                                 "100",
                                 "-y",
                                 "30",
                                 "-c",
                                 folder.Path(),
                                 "env",
                                 "HOME=" + folder.Path(),
                                 "BASH_COMPLETION_USER_DIR=" + folder.Path(),
                                 "PS1=$ ",
                                 shell};
  start.insert(start.end(), c.start.begin(), c.start.end());
  ASSERT_EQ(session.Command(start).exitCode, 0);
  session.Command({"send-keys", c.load + "; echo completion-ready", "Enter"});
  ASSERT_NE(session.WaitFor("\ncompletion-ready").find("\ncompletion-ready"), std::string::npos);
  // Each line is typed, completed with Tab, marked and left unrun.
  const std::vector<std::pair<std::string, std::string>> typed{
      {"pictavo convert --dep", "pictavo convert --depth"},
      {"pictavo convert --replace-s", "pictavo convert --replace-sources"},
      {"pictavo convert --allow-t", "pictavo convert --allow-truncated"},
      {"pictavo capture wv", "pictavo capture wvga"},
      {"pictavo con", "pictavo convert"},
      {"pictavo convert --depth=3", "pictavo convert --depth=32"},
      {"pictavo convert -d 8 pho", "pictavo convert -d 8 photo.png"},
      // zsh takes back the slash when a space follows.
      {"pictavo convert -d 8 -o pi", "pictavo convert -d 8 -o pics"},
      {"pictavo convert --ov", "pictavo convert --overwrite"},
  };
  for (const auto& [line, completed] : typed) {
    session.Command({"send-keys", line, "Tab"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.Command({"send-keys", " #done", "C-a", "# ", "Enter"});
    const std::string screen = session.WaitFor("# " + completed);
    EXPECT_NE(screen.find("# " + completed), std::string::npos) << "typed '" << line << "':\n"
                                                                << screen;
  }
}

// bash alone, with extglob off as it is by default; and with the
// bash-completion package, which turns extglob on and loads the completion
// itself from BASH_COMPLETION_USER_DIR when Tab is first pressed.
INSTANTIATE_TEST_SUITE_P(
    Shells, CompletionTest,
    testing::Values(ShellCase{"bash",
                              {"--norc", "--noprofile", "-i"},
                              "shopt -u extglob; source '" PICTAVO_SOURCE_DIR
                              "/host/completion/pictavo.bash'"},
                    ShellCase{"bash-completion",
                              {"--norc", "--noprofile", "-i"},
                              "source /usr/share/bash-completion/bash_completion"},
                    ShellCase{"zsh",
                              {"-f", "-i"},
                              "bindkey -e; setopt interactive_comments; fpath=('" PICTAVO_SOURCE_DIR
                              "/host/completion' $fpath); autoload -U compinit; compinit -u"}),
    [](const testing::TestParamInfo<ShellCase>& p) {
      return p.param.shell == "bash-completion" ? std::string("bash_completion") : p.param.shell;
    });

// On a terminal the host asks before it replaces a file: yes replaces it,
// anything else (Enter alone) leaves it and fails.
TEST(Terminal, AsksBeforeReplacingAFile) {
  const std::string tmux = FindProgram("tmux");
  if (tmux.empty())
    GTEST_SKIP() << "tmux is not installed";
  ScratchFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({7, 5, 24, 0}));
  const Bytes old = MakeBmp({3, 3, 24, 0});
  for (const std::string answer : {"y", ""}) {
    WriteFile(folder.File("out.bmp"), old);
    // A server of its own for each answer: the last one may still be going.
    const Tmux session(tmux, folder.File(answer.empty() ? "tmux-no.socket" : "tmux-yes.socket"));
    const std::string script =
        "cd '" + folder.Path() +
        "' && NO_COLOR=1 '" PICTAVO_HOST_PATH
        "' convert -d 8 in.bmp out.bmp; echo pictavo-exit=$?; exec sleep 600";
    ASSERT_EQ(
        session.Command({"new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script}).exitCode,
        0);
    const std::string question = session.WaitFor("[y/N]");
    EXPECT_NE(question.find("pictavo: replace out.bmp? [y/N]"), std::string::npos) << question;
    if (!answer.empty())
      session.Command({"send-keys", answer});
    session.Command({"send-keys", "Enter"});
    const std::string screen = session.WaitFor("pictavo-exit=");
    if (answer == "y") {
      EXPECT_NE(screen.find("out.bmp: 7 x 5, 8 bits"), std::string::npos) << screen;
      EXPECT_NE(screen.find("pictavo-exit=0"), std::string::npos) << screen;
      EXPECT_EQ(HeadersOf(ReadFile(folder.File("out.bmp"))).width, 7);
    } else {
      EXPECT_NE(screen.find("pictavo: note: out.bmp: not replaced"), std::string::npos) << screen;
      EXPECT_NE(screen.find("pictavo-exit=1"), std::string::npos) << screen;
      EXPECT_EQ(ReadFile(folder.File("out.bmp")), old);
    }
  }
}

// Every option the help names is in the manual page and both completions.
TEST(Documentation, ManualAndCompletionsNameEveryOption) {
  const ProcessResult help = RunHost({"convert", "--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> options = LongOptions(help.out);
  ASSERT_GE(options.size(), 5u) << help.out;
  for (const std::string file :
       {"host/doc/pictavo.1.scd", "host/completion/pictavo.bash", "host/completion/_pictavo"}) {
    const Bytes bytes = ReadFile(PICTAVO_SOURCE_DIR "/" + file);
    const std::string text(bytes.begin(), bytes.end());
    for (const std::string& name : options) {
      EXPECT_NE(text.find(name), std::string::npos) << file << " does not name " << name;
    }
  }
}

}  // namespace
}  // namespace host_test
