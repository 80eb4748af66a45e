// A private folder for the host's own files: standard input kept as a file
// and pictures on their way to standard output, a device or a pipe, since
// the exports take only paths and the host must see a file before it passes
// it on.
#ifndef PICTAVO_HOST_SCRATCH_FOLDER_H
#define PICTAVO_HOST_SCRATCH_FOLDER_H

#include <mutex>
#include <string>

namespace pictavo::host {

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();  // removes the folder and everything in it
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // A fresh name in the folder, which is made under TMPDIR (else /tmp) on
  // first use; empty, with error set, when it cannot be made.
  std::string NewName(const std::string& suffix, std::string& error);

 private:
  std::mutex mutex_;
  std::string path_;
  unsigned next_ = 0;
};

// From now on SIGINT, SIGTERM and SIGHUP remove every scratch folder of the
// process and then end it by the same signal, as it would have ended
// without the host's help. A signal the process was started ignoring (nohup,
// a background job) stays ignored. Called once, before any other thread
// starts: the signals are blocked in every thread and taken by one of its
// own, so that the folders are removed in an ordinary thread, not inside a
// signal handler.
void RemoveScratchFoldersOnSignals();

// Copies everything from one descriptor to another, every write checked.
// Returns empty when done, else the system's reason.
std::string CopyAll(int from, int to);

// Copies a file to an open descriptor.
std::string CopyFileTo(const std::string& path, int to);

}  // namespace pictavo::host

#endif
