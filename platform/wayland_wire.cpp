/*
 * Builds Wayland requests in a fixed buffer and takes events apart without copying them. Each
 * argument goes through WaylandRequest::Put, which also renews the size in the header, so a
 * request that fits is complete after any call. TakeWaylandEvent checks the header and hands the
 * rest to WaylandArguments, whose takers move at_ forward and never past size_.
 */
#include "wayland_wire.h"

#include <cstring>

namespace device_platform {

namespace {

// The wire carries the machine's own byte order: a word is copied as it is.
std::uint32_t WordAt(const std::uint8_t* data) noexcept {
  std::uint32_t word;
  std::memcpy(&word, data, sizeof word);
  return word;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t Padded(std::size_t length) noexcept { return (length + 3) & ~std::size_t{3}; }

}  // namespace

WaylandRequest::WaylandRequest(std::uint32_t object, std::uint16_t opcode) noexcept {
  // The opcode goes in with a size of 0; Put then fills in the size, and can do so only because
  // these 8 bytes come first.
  const std::uint32_t header[2] = {object, opcode};
  Put(header, sizeof header);
}

void WaylandRequest::Put(const void* data, std::size_t length) noexcept {
  const std::size_t padded = Padded(length);
  // size_ never exceeds the buffer, so the subtraction cannot wrap. Once a part has not fitted,
  // later ones are refused too, even if they are small enough, so no argument follows a gap.
  if (!fits_ || padded > sizeof bytes_ - size_) {
    fits_ = false;
    return;
  }
  std::memcpy(bytes_ + size_, data, length);
  std::memset(bytes_ + size_ + length, 0, padded - length);
  size_ += padded;
  // The size shares the second word with the opcode.
  const std::uint32_t sizeAndOpcode =
      static_cast<std::uint32_t>(size_) << 16 | (WordAt(bytes_ + 4) & 0xFFFFU);
  std::memcpy(bytes_ + 4, &sizeAndOpcode, sizeof sizeAndOpcode);
}

WaylandRequest& WaylandRequest::Uint(std::uint32_t value) noexcept {
  Put(&value, sizeof value);
  return *this;
}

WaylandRequest& WaylandRequest::Int(std::int32_t value) noexcept {
  Put(&value, sizeof value);
  return *this;
}

WaylandRequest& WaylandRequest::String(const char* text) noexcept {
  const std::size_t length = std::strlen(text) + 1;
  const std::uint32_t word = static_cast<std::uint32_t>(length);
  Put(&word, sizeof word);
  Put(text, length);
  return *this;
}

bool WaylandArguments::Uint(std::uint32_t& value) noexcept {
  if (size_ - at_ < 4) {
    return false;
  }
  value = WordAt(data_ + at_);
  at_ += 4;
  return true;
}

bool WaylandArguments::Int(std::int32_t& value) noexcept {
  std::uint32_t word = 0;
  if (!Uint(word)) {
    return false;
  }
  std::memcpy(&value, &word, sizeof value);
  return true;
}

bool WaylandArguments::String(const char*& text) noexcept {
  const std::size_t start = at_;
  std::uint32_t length = 0;
  if (!Uint(length)) {
    return false;
  }
  if (length == 0) {
    text = nullptr;
    return true;
  }
  // The room is checked before the last byte is read. Where size_t has 32 bits, a length of
  // 0xFFFFFFFD would pad to 0 and pass the first test; the second catches it. On failure at_ goes
  // back before the length word, which Uint has already taken.
  if (Padded(length) > size_ - at_ || Padded(length) < length || data_[at_ + length - 1] != 0) {
    at_ = start;
    return false;
  }
  text = reinterpret_cast<const char*>(data_ + at_);
  at_ += Padded(length);
  return true;
}

long TakeWaylandEvent(const std::uint8_t* data, std::size_t size, WaylandEvent& event) noexcept {
  if (size < kWaylandHeaderSize) {
    return 0;
  }
  const std::uint32_t sizeAndOpcode = WordAt(data + 4);
  const std::size_t length = sizeAndOpcode >> 16;
  // Also rejects a size of 0, with which a caller would never get past the message.
  if (length < kWaylandHeaderSize || length % 4 != 0) {
    return -1;
  }
  if (length > size) {
    return 0;
  }
  event.object = WordAt(data);
  event.opcode = static_cast<std::uint16_t>(sizeAndOpcode & 0xFFFFU);
  // The arguments point into data, so the event is usable only while those bytes stay in place.
  event.arguments = WaylandArguments(data + kWaylandHeaderSize, length - kWaylandHeaderSize);
  return static_cast<long>(length);
}

}  // namespace device_platform
