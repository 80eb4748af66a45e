// UTF-16 to UTF-8, shared by the text conversion and the wide-path file
// open.
#ifndef PLATFORM_UTF8_H
#define PLATFORM_UTF8_H

#include <cstddef>

namespace device_platform {

constexpr std::size_t kBadUtf16 = static_cast<std::size_t>(-1);

// Bytes of the UTF-8 form of the length units at wide, or kBadUtf16 when
// they hold an unpaired surrogate.
std::size_t Utf8Length(const char16_t* wide, std::size_t length) noexcept;

// Writes the UTF-8 form of the length units at wide to out, which must have
// room for Utf8Length(wide, length) bytes, and returns that count. Nothing
// is added: a terminator is written only if the input holds one.
std::size_t EncodeUtf8(const char16_t* wide, std::size_t length, char* out) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_UTF8_H
