/*
 * Finds the authority file's path and searches that file for the cookie of one display.
 * FindXCookie reads entry after entry in file order: a family number, then the address, display
 * number, kind and data as counted Fields. It stops at the first match, or when a read fails,
 * which is also how the end of the file shows.
 */
#include "x11_authority.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace device_platform {

namespace {

// One counted field of an entry: a big-endian 16-bit length, then its
// bytes. Fields longer than a buffer can match nothing looked for here and
// are skipped.
struct Field {
  std::uint8_t bytes[256];
  std::size_t length = 0;
  bool whole = true;  // false: longer than bytes, skipped

  // The lengths are compared first, so memcmp stays within both buffers; a skipped field equals
  // nothing, as its bytes were not read.
  bool Equals(const void* other, std::size_t otherLength) const noexcept {
    return whole && length == otherLength && std::memcmp(bytes, other, length) == 0;
  }
};

bool ReadBigEndian16(std::FILE* file, std::size_t& value) noexcept {
  std::uint8_t bytes[2];
  if (std::fread(bytes, 1, 2, file) != 2) {
    return false;
  }
  // The bytes 01 00 give 256, which is kAuthorityLocal, on a machine of either byte order.
  value = static_cast<std::size_t>(bytes[0]) << 8 | bytes[1];
  return true;
}

bool ReadField(std::FILE* file, Field& field) noexcept {
  if (!ReadBigEndian16(file, field.length)) {
    return false;
  }
  field.whole = field.length <= sizeof field.bytes;
  if (!field.whole) {
    // Skipping exactly the field's length keeps the file position at the start of the next field.
    return std::fseek(file, static_cast<long>(field.length), SEEK_CUR) == 0;
  }
  return std::fread(field.bytes, 1, field.length, file) == field.length;
}

}  // namespace

bool FindXCookie(const char* authorityFile, std::uint16_t family, const std::uint8_t* address,
                 std::size_t addressLength, const char* displayNumber, XCookie& cookie) noexcept {
  std::FILE* file = std::fopen(authorityFile, "rbe");
  if (file == nullptr) {
    return false;
  }
  const std::size_t numberLength = std::strlen(displayNumber);
  bool found = false;
  for (;;) {
    std::size_t entryFamily = 0;
    Field entryAddress;
    Field number;
    Field name;
    Field data;
    // All five parts are read before anything is compared, because the next entry can be found
    // only by passing over the whole of this one.
    if (!ReadBigEndian16(file, entryFamily) || !ReadField(file, entryAddress) ||
        !ReadField(file, number) || !ReadField(file, name) || !ReadField(file, data)) {
      break;
    }
    const bool addressMatches =
        entryFamily == kAuthorityWild ||
        (entryFamily == family && entryAddress.Equals(address, addressLength));
    const bool numberMatches = number.length == 0 || number.Equals(displayNumber, numberLength);
    // The file stores the kind without a terminator, hence the - 1. A Field holds 256 bytes but a
    // cookie only 64, so an entry with longer data is passed over and the search goes on.
    if (addressMatches && numberMatches &&
        name.Equals(kMagicCookieName, sizeof kMagicCookieName - 1) && data.whole &&
        data.length <= sizeof cookie.data) {
      std::memcpy(cookie.data, data.bytes, data.length);
      cookie.length = data.length;
      found = true;
      break;
    }
  }
  std::fclose(file);
  return found;
}

bool XAuthorityFile(char* path, std::size_t size) noexcept {
  const char* named = std::getenv("XAUTHORITY");
  if (named != nullptr) {
    // snprintf returns the length the whole name needs without its terminator, so a result equal
    // to size already means it was cut: 4096 bytes hold at most 4095 characters.
    return std::snprintf(path, size, "%s", named) < static_cast<int>(size);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr) {
    return false;
  }
  // A home of "/" gives "/.Xauthority", not "//.Xauthority".
  const char* separator = std::strcmp(home, "/") == 0 ? "" : "/";
  return std::snprintf(path, size, "%s%s.Xauthority", home, separator) < static_cast<int>(size);
}

}  // namespace device_platform
