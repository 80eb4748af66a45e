#include "scratch_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pictavo::host {

ScratchFolder::~ScratchFolder() {
  if (path_.empty())
    return;
  std::error_code ignored;  // deliberately ignored: nothing of the user's is in it
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::NewName(const std::string& suffix, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pictavo-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
              std::strerror(errno);
      return {};
    }
    path_ = pattern;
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
