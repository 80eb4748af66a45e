// How many conversions may run at once: each holds its picture, 4 bytes a
// pixel, and its file buffers, and together they must fit in the memory the
// system has free, or a batch of large pictures drives the machine into swap
// or the OOM killer.
#ifndef PICTAVO_HOST_MEMORY_BUDGET_H
#define PICTAVO_HOST_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pictavo::host {

// Bytes a conversion of a width x height picture holds while it runs.
uint64_t ConversionMemory(int64_t width, int64_t height);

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
