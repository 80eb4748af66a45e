#include "memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace pictavo::host {

namespace {

// The library's read band and write buffer, a few hundred KiB together
// unless rows are longer, and what the call needs besides: counted
// generously.
constexpr uint64_t kCallBuffers = uint64_t{2} << 20;
// Per pixel of a row, at most: a 32-bit row in the read band and in the
// write buffer, its colours and its palette indices.
constexpr uint64_t kRowBytesPerPixel = 16;

uint64_t MemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  uint64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> name >> kibibytes >> unit) {
    if (name == "MemAvailable:")
      return kibibytes * 1024;
  }
  return 0;
}

uint64_t ReadNumber(const std::string& path) {
  std::ifstream file(path);
  uint64_t value = 0;
  return file >> value ? value : 0;  // "max" reads as no number: no limit
}

// The room left in the process's memory control group, version 2 or 1;
// 0 when there is no limit or none can be read.
uint64_t ControlGroupRoom() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // "0::/path" (version 2) or "N:memory:/path" (version 1)
    const size_t first = line.find(':');
    const size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos)
      continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    uint64_t limit = 0;
    uint64_t used = 0;
    if (controllers.empty()) {
      limit = ReadNumber("/sys/fs/cgroup" + group + "/memory.max");
      used = ReadNumber("/sys/fs/cgroup" + group + "/memory.current");
    } else if (controllers == "memory") {
      limit = ReadNumber("/sys/fs/cgroup/memory" + group + "/memory.limit_in_bytes");
      used = ReadNumber("/sys/fs/cgroup/memory" + group + "/memory.usage_in_bytes");
    }
    // Version 1 shows "no limit" as a huge page-aligned number.
    if (limit != 0 && limit < (uint64_t{1} << 60))
      return limit > used ? limit - used : 1;
  }
  return 0;
}

}  // namespace

uint64_t LibraryConversionMemory(int64_t width) {
  return kCallBuffers + kRowBytesPerPixel * static_cast<uint64_t>(width);
}

uint64_t DecodingMemory(int64_t width, int64_t height, uint64_t fileBytes) {
  // Blue, green, red and alpha for every pixel, beside the whole file.
  return uint64_t{4} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + fileBytes +
         kCallBuffers;
}

uint64_t AvailableMemory() {
  const uint64_t system = MemAvailable();
  const uint64_t group = ControlGroupRoom();
  if (system == 0 || group == 0)
    return std::max(system, group);
  return std::min(system, group);
}

void MemoryBudget::Take(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return running_ == 0 || inUse_ + bytes <= free_; });
  inUse_ += bytes;
  ++running_;
}

void MemoryBudget::Give(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inUse_ -= bytes;
    --running_;
  }
  changed_.notify_all();
}

}  // namespace pictavo::host
