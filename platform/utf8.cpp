/*
 * Turns UTF-16 into UTF-8 in two passes over the same input: Utf8Length validates and measures,
 * then EncodeUtf8 writes into a buffer of that size. Both step through the text with Decode and
 * size each code point with Utf8Bytes, so the measured and written counts agree for well-formed
 * input.
 */
#include "utf8.h"

namespace device_platform {

namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

bool IsLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point starting at wide[i] and how many units it takes; 0 units
// for an unpaired surrogate.
char32_t Decode(const char16_t* wide, std::size_t length, std::size_t i,
                std::size_t& units) noexcept {
  const char16_t unit = wide[i];
  if (IsHighSurrogate(unit)) {
    if (i + 1 < length && IsLowSurrogate(wide[i + 1])) {
      units = 2;
      // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
    }
    units = 0;
    return 0;
  }
  if (IsLowSurrogate(unit)) {
    units = 0;
    return 0;
  }
  units = 1;
  return unit;
}

std::size_t Utf8Bytes(char32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

std::size_t Utf8Length(const char16_t* wide, std::size_t length) noexcept {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < length;) {
    std::size_t units = 0;
    const char32_t c = Decode(wide, length, i, units);
    // 0 units would also leave i where it is and the loop without an end.
    if (units == 0) {
      return kBadUtf16;
    }
    bytes += Utf8Bytes(c);
    i += units;
  }
  return bytes;
}

std::size_t EncodeUtf8(const char16_t* wide, std::size_t length, char* out) noexcept {
  std::size_t written = 0;
  for (std::size_t i = 0; i < length;) {
    std::size_t units = 0;
    const char32_t c = Decode(wide, length, i, units);
    if (units == 0) {
      return written;  // callers measure first; not reached for them
    }
    i += units;
    const std::size_t bytes = Utf8Bytes(c);
    if (bytes == 1) {
      out[written++] = static_cast<char>(c);
      continue;
    }
    // Lead byte: as many high one bits as the sequence has bytes.
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // For U+20AC, 3 bytes: the lead is 0xE0 | 0x2 = E2, then the loop adds six bits at a time,
    // highest first, giving 82 and AC.
    out[written++] = static_cast<char>(kLead[bytes] | (c >> (6 * (bytes - 1))));
    for (std::size_t k = bytes - 1; k > 0; --k) {
      out[written++] = static_cast<char>(0x80 | ((c >> (6 * (k - 1))) & 0x3F));
    }
  }
  return written;
}

}  // namespace device_platform
