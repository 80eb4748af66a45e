// The moment a call's waiting on a display ends. A display server that is
// stopped, accepts and never answers, or answers part of the way must not
// hang the host: every wait of one call (connecting, the handshake, every
// reply) takes what is left of the call's one deadline.
#ifndef PLATFORM_DEADLINE_H
#define PLATFORM_DEADLINE_H

#include <chrono>

namespace device_platform {

// How long one call of the platform may wait for a display in all.
constexpr std::chrono::milliseconds kDisplayAnswerTime{3000};
// The same in whole seconds, for what a person reads.
constexpr long long kDisplayAnswerSeconds = kDisplayAnswerTime.count() / 1000;

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(std::chrono::milliseconds budget = kDisplayAnswerTime) noexcept
      : end_(Clock::now() + budget) {}

  bool Passed() const noexcept { return Clock::now() >= end_; }

  // What is left, in whole milliseconds rounded up, for poll; 0 once passed.
  int PollMilliseconds() const noexcept {
    const auto left = end_ - Clock::now();
    if (left <= Clock::duration::zero()) {
      return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

 private:
  Clock::time_point end_;
};

}  // namespace device_platform

#endif  // PLATFORM_DEADLINE_H
