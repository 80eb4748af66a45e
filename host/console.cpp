/*
 * Prints the program's lines, questions and progress bar so that threads do not mix their output.
 * Write, Confirm and the progress calls take the mutex, and the functions ending in Locked expect
 * it to be held. Printing wipes the bar first and redraws it afterwards. A failed write to stdout
 * is only remembered at first; Console::Finish turns it into an error and an exit code, so it
 * belongs after the last result. OrderedReport sits on top, taking each job's lines in any order
 * and releasing them in job order.
 */
#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "visible_text.h"

namespace pictavo::host {

namespace {

constexpr const char* kProgram = "pictavo";
constexpr size_t kBarWidth = 30;

const char* KindWord(LineKind kind) {
  switch (kind) {
    case LineKind::kError: return "error";
    case LineKind::kWarning: return "warning";
    case LineKind::kNote: return "note";
    case LineKind::kResult:
    case LineKind::kSummary: break;
  }
  return "";
}

const char* KindColour(LineKind kind) {
  switch (kind) {
    case LineKind::kError: return "\033[1;31m";
    case LineKind::kWarning: return "\033[1;33m";
    case LineKind::kNote: return "\033[1;36m";
    case LineKind::kResult:
    case LineKind::kSummary: break;
  }
  return "";
}

// Columns of the terminal on stderr; 80 when it does not say.
size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

}  // namespace

// Members are initialised in the order the class declares them, and each of these uses the one
// before, so that order has to stay.
Console::Console()
    : stderrTerminal_(isatty(STDERR_FILENO) == 1),
      // A TERM=dumb terminal (an editor's shell buffer, say) shows escape
      // sequences as text: neither colour nor a bar redrawn in place.
      escapes_(stderrTerminal_ &&
               std::string(std::getenv("TERM") ? std::getenv("TERM") : "") != "dumb"),
      // NO_COLOR (any value) is the common way to ask for plain text.
      colour_(escapes_ && std::getenv("NO_COLOR") == nullptr) {}

void Console::Write(const Line& line) {
  // Read without the mutex, so SetQuiet has to be called before other threads start writing.
  if (quiet_ && line.kind != LineKind::kError)
    return;
  // Lines carry file names and what displays say: shown escaped, whatever
  // they hold.
  const std::string text = Visible(line.text);
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBarLocked();
  if (line.kind == LineKind::kResult && !resultsToStderr_) {
    // Flushing each result makes a full disk show up here, and the chain stops at the first
    // failure, while errno still belongs to it.
    const bool ok = std::fputs(text.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF &&
                    std::fflush(stdout) == 0;
    NoteStdoutLocked(ok);
  } else if (line.kind == LineKind::kResult) {
    std::fprintf(stderr, "%s\n", text.c_str());
  } else if (line.kind == LineKind::kSummary) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  } else if (colour_) {
    std::fprintf(stderr, "%s: %s%s:\033[0m %s\n", kProgram, KindColour(line.kind),
                 KindWord(line.kind), text.c_str());
  } else {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, KindWord(line.kind), text.c_str());
  }
  std::fflush(stderr);
  DrawBarLocked();
}

bool Console::CanAsk() const { return isatty(STDIN_FILENO) == 1 && stderrTerminal_; }

// Holds the mutex while waiting, so lines from other threads stay back until the answer is in.
bool Console::Confirm(const std::string& question) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBarLocked();
  std::fprintf(stderr, "%s: %s [y/N] ", kProgram, Visible(question).c_str());
  std::fflush(stderr);
  std::string answer;
  char c = 0;
  ssize_t got = 0;
  for (;;) {
    // Reading single bytes past stdio takes nothing beyond the newline, which leaves later input
    // for the next reader.
    got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got != 1 || c == '\n')
      break;
    answer += c;
  }
  if (got != 1)
    std::fputc('\n', stderr);  // the answer ended without a newline
  DrawBarLocked();
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int Console::Usage(const std::string& text, const std::string& command) {
  Error(text);
  std::fprintf(stderr, "Try 'pictavo %s--help'.\n", command.empty() ? "" : (command + " ").c_str());
  return 2;
}

int Console::Finish(int exitCode) {
  int error = 0;
  {
    // This scope releases the mutex before Error, which locks it again through Write and would
    // otherwise deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    NoteStdoutLocked(std::fflush(stdout) == 0 && std::ferror(stdout) == 0);
    error = stdoutError_;
  }
  if (error == 0)
    return exitCode;
  Error(std::string("standard output: ") + std::strerror(error));
  return 1;
}

void Console::NoteStdoutLocked(bool ok) {
  // Keeps the first failure only. EIO fills in for an errno of 0, because 0 here means that
  // nothing failed.
  if (!ok && stdoutError_ == 0)
    stdoutError_ = errno != 0 ? errno : EIO;
}

void Console::ShowProgress(size_t done, size_t total) {
  if (quiet_)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  barShown_ = true;
  barDone_ = done;
  barTotal_ = total;
  DrawBarLocked();
}

void Console::HideProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Has to come before the flag is cleared, since ClearBarLocked does nothing once barShown_ is
  // false.
  ClearBarLocked();
  barShown_ = false;
}

void Console::ClearBarLocked() {
  if (barShown_)
    std::fputs("\r\033[K", stderr);
}

// The bar is redrawn from the start of its line and never reaches the last
// column, so that it never wraps onto a second row that \r cannot return to.
void Console::DrawBarLocked() {
  if (!barShown_ || barTotal_ == 0)
    return;
  // 7 of 20 jobs fill 7 * 30 / 20 = 10 cells. done must not exceed total, or the count of dots
  // would wrap around.
  const size_t filled = barDone_ * kBarWidth / barTotal_;
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                    std::to_string(barDone_) + "/" + std::to_string(barTotal_);
  const size_t columns = TerminalColumns();
  if (bar.size() >= columns)
    bar.resize(columns > 1 ? columns - 1 : 0);
  std::fprintf(stderr, "\r%s\033[K", bar.c_str());
  std::fflush(stderr);
}

OrderedReport::OrderedReport(Console& console, size_t jobs, bool progressBar)
    : console_(console), pending_(jobs), progressBar_(progressBar) {
  if (progressBar_)
    console_.ShowProgress(0, jobs);
}

OrderedReport::~OrderedReport() {
  if (progressBar_)
    console_.HideProgress();
}

void OrderedReport::Finish(size_t job, std::vector<Line> lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_[job] = std::move(lines);
  ++finished_;
  // If job 2 of 0 to 2 finishes first, it waits; job 0 is written at once, and job 1 then releases
  // both itself and job 2.
  while (nextToWrite_ < pending_.size() && pending_[nextToWrite_].has_value()) {
    for (const Line& line : *pending_[nextToWrite_])
      console_.Write(line);
    pending_[nextToWrite_].reset();
    ++nextToWrite_;
  }
  if (progressBar_)
    console_.ShowProgress(finished_, pending_.size());
}

}  // namespace pictavo::host
