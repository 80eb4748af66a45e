#include "scratch_folder.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pictavo::host {

namespace {

// The scratch folders that exist, for the signal thread. Held while a folder
// is made and registered, and while one is removed: a folder is either made
// and known, or not made at all, when a signal comes.
std::mutex& FoldersLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& Folders() {
  static std::set<std::string> folders;
  return folders;
}

// Removes folder and what is in it. A file that another thread (the
// library writing its picture) makes meanwhile keeps it from going, so it
// is tried again; once the folder is gone nothing can be made in it.
void RemoveFolder(const std::string& folder) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::error_code error;  // deliberately ignored: tried again, then given up
    std::filesystem::remove_all(folder, error);
    if (!error)
      return;
  }
}

}  // namespace

void RemoveScratchFoldersOnSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      sigaddset(&signals, signal);
  }
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
    return;
  std::thread([signals] {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0)
      return;
    // Kept until the end: no folder is made or removed by anyone else now.
    FoldersLock().lock();
    for (const std::string& folder : Folders())
      RemoveFolder(folder);
    // Ends the process by the signal that came, its default action.
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of these ends the process
  }).detach();
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty())
    return;
  std::lock_guard<std::mutex> lock(FoldersLock());
  RemoveFolder(path_);  // nothing of the user's is in it
  Folders().erase(path_);
}

std::string ScratchFolder::NewName(const std::string& suffix, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pictavo-XXXXXX";
    std::lock_guard<std::mutex> known(FoldersLock());
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
              std::strerror(errno);
      return {};
    }
    path_ = pattern;
    Folders().insert(path_);
  }
  return path_ + "/" + std::to_string(next_++) + suffix;
}

std::string CopyAll(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got == 0)
      return {};
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::string("cannot read: ") + std::strerror(errno);
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR)
          continue;
        return std::strerror(errno);
      }
      done += put;
    }
  }
}

std::string CopyFileTo(const std::string& path, int to) {
  const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0)
    return std::string("cannot read the converted file: ") + std::strerror(errno);
  std::string error = CopyAll(from, to);
  close(from);  // read-only: nothing to lose
  return error;
}

}  // namespace pictavo::host
