// What a person sees: a batch run in a real terminal (tmux), read back from
// the screen and its scroll-back and from the bytes the host wrote to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "host_under_test.h"
#include "requirements.h"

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

using test_support::FindProgram;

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
  // Rows that a long line wrapped onto are joined to it when joinWrapped.
  std::string WaitFor(const std::string& text, bool joinWrapped = false) const {
    std::vector<std::string> capture{"capture-pane", "-p", "-S", "-", "-E", "-"};
    if (joinWrapped)
      capture.push_back("-J");
    std::string screen;
    for (int wait = 0; wait < 300; ++wait) {
      screen = Command(capture).out;
      if (screen.find(text) != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return screen;
  }
  // Copies every byte the program in the pane writes, escape sequences and
  // all, to file, from now on.
  bool Record(const std::string& file) const {
    return Command({"pipe-pane", "cat > '" + file + "'"}).exitCode == 0;
  }

 private:
  std::string program_;
  std::string socket_;
};

// The bar as drawn after done of total files: 30 cells, then the count.
std::string ExpectedBar(size_t done, size_t total) {
  const size_t filled = done * 30 / total;
  return "[" + std::string(filled, '#') + std::string(30 - filled, '.') + "] " +
         std::to_string(done) + "/" + std::to_string(total);
}

// What a program wrote to the terminal, cut at each "\r...\033[K" (back to
// the start of the line, text, rest of the line cleared): the texts drawn
// over the current line, empty for a clearing.
std::vector<std::string> RedrawnTexts(const std::string& stream) {
  std::vector<std::string> texts;
  for (size_t clear = stream.find("\033[K"); clear != std::string::npos;
       clear = stream.find("\033[K", clear + 1)) {
    const size_t start = stream.rfind('\r', clear);
    texts.push_back(start == std::string::npos ? "?" : stream.substr(start + 1, clear - start - 1));
  }
  return texts;
}

class ProgressBarTest : public testing::TestWithParam<int> {};

// 200 files on a terminal of some width: every result on a line of its own,
// the progress bar drawn over itself on the line below them, from 0/200 to
// 200/200 (cut short of the last column, so that it never wraps onto a row
// that \r cannot return to) and taken away before the summary.
TEST_P(ProgressBarTest, StaysOnOneLineBelowTheResults) {
  const size_t columns = static_cast<size_t>(GetParam());
  const std::string tmux = FindProgram("tmux");
  REQUIRE_OR_SKIP(!tmux.empty(), "tmux (Debian: tmux)");
  TestFolder folder;
  std::filesystem::create_directory(folder.File("out"));
  constexpr int kFiles = 200;
  std::string sources;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".bmp";
    WriteFile(folder.File(name), MakeBmp({7, 5, 24, 0}));
    sources += " " + name;
  }
  const Tmux session(tmux, folder.File("tmux.socket"));
  // The host starts once the recording runs.
  const std::string script = "cd '" + folder.Path() +
                             "' && while [ ! -e go ]; do sleep 0.05; done; unset NO_COLOR; '" +
                             PICTAVO_HOST_PATH "' convert -d 8 -o out" + sources +
                             "; echo pictavo-exit=$?; exec sleep 600";
  // Scroll-back enough for every result, however many rows each takes.
  const ProcessResult started = session.Command(
      {"start-server", ";", "set-option", "-g", "history-limit", "100000", ";", "new-session", "-d",
       "-x", std::to_string(columns), "-y", "24", "sh", "-c", script});
  ASSERT_EQ(started.exitCode, 0) << started.err;
  ASSERT_TRUE(session.Record(folder.File("stream")));
  WriteFile(folder.File("go"), {});

  const std::string screen = session.WaitFor("pictavo-exit=", true);
  ASSERT_NE(screen.find("pictavo-exit=0"), std::string::npos) << screen;
  std::string stream;
  for (int wait = 0; wait < 100 && stream.find("pictavo-exit=") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Bytes bytes = ReadFile(folder.File("stream"));
    stream.assign(bytes.begin(), bytes.end());
  }

  const std::string result =
      "7 x 5, 8 bits, 256-colour palette, " + std::to_string(ExpectedFileSize(7, 5, 8)) + " bytes";
  int results = 0;
  std::stringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    if (IsResultLine(line, result)) {
      ++results;
    } else {
      EXPECT_TRUE(line.empty() || line == "pictavo: 200 written, 0 failed, 0 skipped" ||
                  line == "pictavo-exit=0")
          << "leftover text on the screen: '" << line << "'";
    }
  }
  EXPECT_EQ(results, kFiles);

  // Each bar drawn is the bar of a count no smaller than the one before.
  size_t done = 0;
  size_t bars = 0;
  std::string last;
  for (const std::string& text : RedrawnTexts(stream)) {
    if (text.empty())
      continue;
    if (++bars == 1) {
      EXPECT_EQ(text, ExpectedBar(0, kFiles).substr(0, columns - 1)) << "the first bar";
    }
    while (done <= kFiles && ExpectedBar(done, kFiles).substr(0, columns - 1) != text)
      ++done;
    ASSERT_LE(done, kFiles) << "not a bar, or a count going back: '" << text << "'";
    last = text;
  }
  if (columns > 1) {
    EXPECT_GT(bars, 0u) << "no bar drawn";
  } else {
    EXPECT_EQ(bars, 0u) << "a bar on a terminal one column wide";
  }
  EXPECT_EQ(last, ExpectedBar(kFiles, kFiles).substr(0, columns - 1));
}

// 80 columns hold the whole bar; at 40 the last draws are cut by one column,
// at 24 and 2 every one is; one column leaves no room for any of it.
INSTANTIATE_TEST_SUITE_P(Widths, ProgressBarTest, testing::Values(80, 40, 24, 2, 1),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::to_string(p.param) + "Columns";
                         });

// Colour and a progress bar on a terminal that shows them; on a dumb one
// (TERM=dumb, an editor's shell buffer, say) not one escape sequence.
TEST(Terminal, DumbTerminalGetsNoEscapeSequences) {
  TestFolder folder;
  WriteFile(folder.File("a.bmp"), MakeBmp({7, 5, 24, 0}));
  WriteFile(folder.File("b.bmp"), Bytes{'n', 'o', 'p', 'e'});
  for (const std::string term : {"xterm", "dumb"}) {
    SCOPED_TRACE("TERM=" + term);
    const RunOptions options{folder.Path(), {{"NO_COLOR", std::nullopt}, {"TERM", term}}};
    const ProcessResult r = RunOnTerminal(
        HostCommand({"convert", "-d", "4", "-o", "out-" + term, "a.bmp", "b.bmp"}), options);
    EXPECT_EQ(r.exitCode, 1);
    if (term == "dumb") {
      EXPECT_NE(r.out.find("pictavo: error: b.bmp: not a picture pictavo reads"), std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("pictavo: \033[1;31merror:\033[0m b.bmp: not a picture pictavo reads"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("] 2/2\033[K"), std::string::npos) << "no progress bar: " << r.out;
    }
  }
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
  REQUIRE_OR_SKIP(!tmux.empty() && !shell.empty(),
                  "tmux and " + c.shell + " (Debian: tmux " + c.shell + ")");
  REQUIRE_OR_SKIP(
      c.shell != "bash-completion" || Exists("/usr/share/bash-completion/bash_completion"),
      "the bash-completion package (Debian: bash-completion)");
  TestFolder folder;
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

// On a terminal the host asks before it replaces a file: an answer that
// starts with y or Y replaces it; anything else (n, Enter alone, the end of
// input with Ctrl-D) leaves it and fails. What follows the question starts
// a line of its own, whether the answer ended with Enter or without it.
TEST(Terminal, AsksBeforeReplacingAFile) {
  const std::string tmux = FindProgram("tmux");
  REQUIRE_OR_SKIP(!tmux.empty(), "tmux (Debian: tmux)");
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({7, 5, 24, 0}));
  const Bytes old = MakeBmp({3, 3, 24, 0});
  const struct {
    const char* name;
    std::vector<std::string> keys;
    bool replaced;
  } cases[] = {
      {"y", {"y", "Enter"}, true},   {"Y", {"Y", "Enter"}, true},
      {"n", {"n", "Enter"}, false},  {"Enter alone", {"Enter"}, false},
      {"Ctrl-D", {"C-d"}, false},
  };
  int sessionNumber = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(folder.File("out.bmp"), old);
    // A server of its own for each answer: the last one may still be going.
    const Tmux session(tmux, folder.File("tmux-" + std::to_string(++sessionNumber) + ".socket"));
    const std::string script =
        "cd '" + folder.Path() +
        "' && NO_COLOR=1 '" PICTAVO_HOST_PATH
        "' convert -d 8 in.bmp out.bmp; echo pictavo-exit=$?; exec sleep 600";
    ASSERT_EQ(
        session.Command({"new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script}).exitCode,
        0);
    const std::string question = session.WaitFor("[y/N]");
    EXPECT_NE(question.find("pictavo: replace out.bmp? [y/N]"), std::string::npos) << question;
    for (const std::string& key : c.keys)
      session.Command({"send-keys", key});
    const std::string screen = session.WaitFor("pictavo-exit=");
    std::vector<std::string> lines;
    std::istringstream rows(screen);
    for (std::string row; std::getline(rows, row);)
      lines.push_back(row);
    const auto lineWith = [&lines](const std::string& text) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos)
          return static_cast<int>(i);
      }
      return -1;
    };
    const int asked = lineWith("[y/N]");
    const int next = lineWith(c.replaced ? "out.bmp: 7 x 5" : "not replaced");
    EXPECT_TRUE(asked >= 0 && next == asked + 1) << screen;
    if (c.replaced) {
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
