// Opening a file by wide path: the C library opens by narrow path only.
#include <memory>
#include <new>

#include "platform/coredll.h"
#include "utf8.h"

namespace {

// The UTF-8 form of a zero-terminated wide string on the heap (paths may be
// long), or null when it cannot be narrowed or memory runs out.
std::unique_ptr<char[]> Narrow(const WCHAR* wide) noexcept {
  if (wide == nullptr) {
    return nullptr;
  }
  const std::size_t length = wcslen(wide) + 1;  // with the terminator
  const std::size_t bytes = device_platform::Utf8Length(wide, length);
  if (bytes == device_platform::kBadUtf16) {
    return nullptr;
  }
  std::unique_ptr<char[]> narrow(new (std::nothrow) char[bytes]);
  if (narrow) {
    device_platform::EncodeUtf8(wide, length, narrow.get());
  }
  return narrow;
}

}  // namespace

std::FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  const std::unique_ptr<char[]> narrowPath = Narrow(path);
  const std::unique_ptr<char[]> narrowMode = Narrow(mode);
  if (!narrowPath || !narrowMode) {
    return nullptr;
  }
  return std::fopen(narrowPath.get(), narrowMode.get());
}
