/*
 * Guides one output through an export call: Prepare picks the path the library writes to,
 * CheckWritten judges the result, and PassOn copies a scratch file to its real destination. They
 * must run in that order around the call, since the later steps use the path, size and stamp that
 * Prepare stored. The constructor decides once between direct writing and scratch file, and each
 * step branches on that choice.
 */
#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paths.h"
#include "write_diagnosis.h"

namespace pictavo::host {

namespace {

// Device and inode identify the file, so another name for standard output, such as /dev/stdout,
// matches as well.
bool SameFileAsStdout(const std::string& path) {
  struct stat out {};
  struct stat named {};
  return fstat(STDOUT_FILENO, &out) == 0 && stat(path.c_str(), &named) == 0 &&
         out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

// A pipe whose reader has gone would block an open for writing forever;
// O_NONBLOCK makes that an error, and is cleared for the writes.
int OpenStream(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0)
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // After a failed open, errno is still the one open set; PassOn reads it to explain the failure.
  return fd;
}

// Standard output, or a device that is a terminal (/dev/tty, a pty).
bool IsTerminal(const std::string& name) {
  if (name == "-")
    return isatty(STDOUT_FILENO) == 1;
  // O_NOCTTY keeps this test from making the terminal the controlling one, and O_NONBLOCK keeps it
  // from hanging on a pipe without a reader.
  const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool terminal = isatty(fd) == 1;
  close(fd);  // nothing was written
  return terminal;
}

}  // namespace

OutputTarget::OutputTarget(const std::string& name)
    : name_(name), shown_(name == "-" ? "standard output" : NormalisePath(name)) {
  const DestinationKind kind = name == "-" ? DestinationKind::kPipe : KindOf(name);
  passedOn_ = name == "-" || kind == DestinationKind::kDevice || kind == DestinationKind::kPipe;
  standardOutput_ = name == "-" || (passedOn_ && SameFileAsStdout(name));
}

std::string OutputTarget::Prepare(uint64_t bytes, ScratchFolder& scratch) {
  bytes_ = bytes;
  if (!passedOn_) {
    if (std::string why = WhyCannotWrite(name_, bytes); !why.empty())
      return why;
    libraryPath_ = name_;
    // Taken just before the export is called, because CheckWritten recognises a write only by a
    // difference from this stamp.
    before_ = StampOf(name_);
    return {};
  }
  // Tested before a scratch name is requested, so a refused terminal uses none.
  if (IsTerminal(name_))
    return "is a terminal, which shows no picture; redirect it to a file or name one";
  std::string error;
  libraryPath_ = scratch.NewName(".bmp", error);
  if (libraryPath_.empty())
    return error;
  // The scratch file must fit where it is made, too.
  if (std::string why = WhyCannotWrite(libraryPath_, bytes); !why.empty()) {
    return "cannot be passed on through " + FolderOf(libraryPath_) + ": " + why;
  }
  return {};
}

std::string OutputTarget::CheckWritten() const {
  if (!passedOn_) {
    // An unchanged stamp means the export left the file alone. The checks below then look for a
    // reason, and the first one found is reported.
    if (!SameStamp(before_, StampOf(name_)))
      return {};
    std::string why = WhyCannotWrite(name_, bytes_);
    if (why.empty())
      why = WhyNotReplaceable(name_);
    if (why.empty())
      why = WhyTheSystemRefuses(name_);
    return why.empty() ? "not written" : "not written: " + why;
  }
  // No stamp was taken for the scratch path, so the file's existence alone counts as written.
  struct stat st {};
  if (stat(libraryPath_.c_str(), &st) == 0)
    return {};
  const std::string why = WhyCannotWrite(libraryPath_, bytes_);
  return "not written: the library wrote no file in " + FolderOf(libraryPath_) +
         (why.empty() ? "" : ": " + why);
}

std::string OutputTarget::PassOn() const {
  if (!passedOn_)
    return {};
  std::string error;
  if (name_ == "-") {
    std::fflush(stdout);  // nothing else is written there, but keep the order
    error = CopyFileTo(libraryPath_, STDOUT_FILENO);
  } else {
    const int fd = OpenStream(name_);
    if (fd < 0) {
      error = errno == ENXIO ? "no process reads from it" : std::strerror(errno);
    } else {
      error = CopyFileTo(libraryPath_, fd);
      // close can report a write error that surfaced late; it is used only if the copy itself
      // succeeded, so the first failure is the one shown.
      if (close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    }
  }
  return error.empty() ? std::string() : "not written: " + error;
}

}  // namespace pictavo::host
