/*
 * Opens a shared library, looks up its exports by name, and converts UTF-8 text to UTF-16.
 * Failures are collected as text in error_ instead of being thrown.
 */
#include "exports_library.h"

#include <dlfcn.h>

#include <cstdint>

namespace test_support {

LoadedLibrary::LoadedLibrary(const char* path) : path_(path != nullptr ? path : "") {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : path_ + ": dlopen failed";
  }
}

void LoadedLibrary::Close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* LoadedLibrary::Address(const char* name) {
  if (handle_ == nullptr)
    return nullptr;  // why is already in error_
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    // Missing names build up one message: "x.so has no export a, b".
    error_ += (error_.empty() ? path_ + " has no export " : ", ") + name;
  }
  return address;
}

std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Expects well-formed UTF-8. E2 82 AC has two extra bytes, so the lead keeps its low four bits
    // and the result is 20AC.
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
      code =
          (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (code >= 0x10000) {
      // Splits into a surrogate pair: 1F600 becomes D83D DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

}  // namespace test_support
