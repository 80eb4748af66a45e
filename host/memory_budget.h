// How many conversions may run at once: together they must fit in the
// memory the system has free, or a batch of large pictures drives the
// machine into swap or the OOM killer. The library converts a BMP file row
// by row, in a few MiB whatever its height; a picture the host decodes
// first (PNG, JPEG) is held whole while it is decoded.
#ifndef PICTAVO_HOST_MEMORY_BUDGET_H
#define PICTAVO_HOST_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pictavo::host {

// Bytes the library holds while it converts a picture width pixels wide.
uint64_t LibraryConversionMemory(int64_t width);

// Bytes the host holds while it decodes a width x height picture from a
// file of fileBytes bytes.
uint64_t DecodingMemory(int64_t width, int64_t height, uint64_t fileBytes);

// MemAvailable from /proc/meminfo, lowered to what the process's memory
// control group still allows; 0 when neither can be read.
uint64_t AvailableMemory();

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : free_(bytes) {}

  // Waits until bytes fit beside what is in use. A conversion larger than the
  // whole budget still runs, alone.
  void Take(uint64_t bytes);
  void Give(uint64_t bytes);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t free_;
  uint64_t inUse_ = 0;
  unsigned running_ = 0;
};

}  // namespace pictavo::host

#endif
