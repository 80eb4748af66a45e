// The Wayland wire format, as far as the platform's client speaks it.
// A message is a run of 32-bit words in the machine's own byte order: the
// object it is for, then its size in bytes (high 16 bits) and opcode (low
// 16 bits), then its arguments. Numbers and object ids take a word each; a
// string takes a word giving its length with the terminating zero (0 for
// none), then its bytes padded with zeros to whole words. Descriptors
// travel beside the bytes, never in them. Pure, so that every malformed
// message can be tested with made-up bytes.
#ifndef PLATFORM_WAYLAND_WIRE_H
#define PLATFORM_WAYLAND_WIRE_H

#include <cstddef>
#include <cstdint>

namespace device_platform {

constexpr std::size_t kWaylandHeaderSize = 8;
// The size field's largest value, rounded down to whole words.
constexpr std::size_t kWaylandLongestMessage = 0xFFFC;

// One request, built in place. Requests here are a few words long; one
// that would outgrow the room is marked and must not be sent.
class WaylandRequest {
 public:
  WaylandRequest(std::uint32_t object, std::uint16_t opcode) noexcept;

  WaylandRequest& Uint(std::uint32_t value) noexcept;
  WaylandRequest& Int(std::int32_t value) noexcept;
  WaylandRequest& String(const char* text) noexcept;

  bool Fits() const noexcept { return fits_; }
  const std::uint8_t* Bytes() const noexcept { return bytes_; }
  std::size_t Size() const noexcept { return size_; }

 private:
  void Put(const void* data, std::size_t length) noexcept;

  std::uint8_t bytes_[256];
  std::size_t size_ = 0;
  bool fits_ = true;
};

// The arguments of one event, taken in order. Each taker answers false,
// taking nothing, when the argument is missing or malformed.
class WaylandArguments {
 public:
  WaylandArguments(const std::uint8_t* data, std::size_t size) noexcept
      : data_(data), size_(size) {}

  bool Uint(std::uint32_t& value) noexcept;
  bool Int(std::int32_t& value) noexcept;
  // text points into the message, which must outlive its use; null for a
  // null string. A string without its terminating zero is malformed.
  bool String(const char*& text) noexcept;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One event as it arrived.
struct WaylandEvent {
  std::uint32_t object;
  std::uint16_t opcode;
  WaylandArguments arguments;
};

// How much of data (size bytes) the message at its front takes: 0 when it
// has not arrived whole yet, -1 when its header is malformed (shorter than
// a header or not whole words). event then describes it.
long TakeWaylandEvent(const std::uint8_t* data, std::size_t size, WaylandEvent& event) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_WAYLAND_WIRE_H
