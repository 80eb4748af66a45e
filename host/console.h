// Where the host's words go: results to stdout, messages to stderr, colour
// and a progress bar only when a person is watching a terminal.
#ifndef PICTAVO_HOST_CONSOLE_H
#define PICTAVO_HOST_CONSOLE_H

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pictavo::host {

// A result names a file and what became of it; a summary closes a batch.
enum class LineKind { kResult, kSummary, kNote, kWarning, kError };

struct Line {
  LineKind kind;
  std::string text;
};

class Console {
 public:
  Console();

  // Writes one line: a result to stdout, anything else to stderr with the
  // program name (and the kind, but for a summary) in front.
  void Write(const Line& line);
  void Result(const std::string& text) { Write({LineKind::kResult, text}); }
  void Note(const std::string& text) { Write({LineKind::kNote, text}); }
  void Warning(const std::string& text) { Write({LineKind::kWarning, text}); }
  void Error(const std::string& text) { Write({LineKind::kError, text}); }

  // A usage mistake: the message and a pointer to the help, exit code 2.
  int Usage(const std::string& text, const std::string& command);

  // A progress bar can be drawn and redrawn in place on stderr.
  bool CanShowProgress() const { return escapes_; }

  // -q: only errors are written; no results, notes, warnings, summary or
  // progress bar.
  void SetQuiet() { quiet_ = true; }
  bool Quiet() const { return quiet_; }

  // Whether a question can be put to a person: standard input and standard
  // error are terminals.
  bool CanAsk() const;
  // Puts question on standard error with " [y/N] " and reads one line of
  // standard input: true for an answer beginning with y or Y.
  bool Confirm(const std::string& question);

  // When standard output carries a picture, results go to stderr instead.
  void SendResultsToStderr() { resultsToStderr_ = true; }

  // Writes out what stdout still holds. A write to stdout that failed at any
  // time (a full disk, a closed pipe) is reported here: kExitFailed then,
  // else exitCode.
  int Finish(int exitCode);

  // The progress bar lives on the last line of stderr; lines written while it
  // shows are put above it.
  void ShowProgress(size_t done, size_t total);
  void HideProgress();

 private:
  void ClearBarLocked();
  void DrawBarLocked();
  void NoteStdoutLocked(bool ok);

  std::mutex mutex_;
  bool stderrTerminal_;
  bool escapes_;
  bool colour_;
  bool quiet_ = false;
  bool resultsToStderr_ = false;
  int stdoutError_ = 0;  // errno of the first failed write to stdout
  bool barShown_ = false;
  size_t barDone_ = 0;
  size_t barTotal_ = 0;
};

// Collects the lines of jobs that finish in any order and writes them in the
// order the jobs were given, each as soon as every job before it is done.
class OrderedReport {
 public:
  OrderedReport(Console& console, size_t jobs, bool progressBar);
  ~OrderedReport();
  OrderedReport(const OrderedReport&) = delete;
  OrderedReport& operator=(const OrderedReport&) = delete;

  void Finish(size_t job, std::vector<Line> lines);

 private:
  Console& console_;
  std::mutex mutex_;
  std::vector<std::optional<std::vector<Line>>> pending_;
  size_t nextToWrite_ = 0;
  size_t finished_ = 0;
  bool progressBar_;
};

}  // namespace pictavo::host

#endif
