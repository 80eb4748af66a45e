// Narrowing text for the device code. The system code page on Linux is
// UTF-8, so CP_ACP and CP_UTF8 mean the same here.
#include <climits>

#include "platform/coredll.h"
#include "utf8.h"

std::size_t wcslen(const WCHAR* text) {
  if (text == nullptr) {
    return 0;
  }
  std::size_t length = 0;
  while (text[length] != 0) {
    ++length;
  }
  return length;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, char* multi,
                        int multiSize, const char* defaultChar, BOOL* usedDefault) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || flags != 0 || defaultChar != nullptr ||
      wide == nullptr || wideLength == 0 || wideLength < -1 || multiSize < 0 ||
      (multiSize > 0 && multi == nullptr)) {
    return 0;
  }
  const std::size_t length =
      wideLength == -1 ? wcslen(wide) + 1 : static_cast<std::size_t>(wideLength);
  const std::size_t needed = device_platform::Utf8Length(wide, length);
  if (needed == device_platform::kBadUtf16 || needed > static_cast<std::size_t>(INT_MAX)) {
    return 0;
  }
  if (usedDefault != nullptr) {
    *usedDefault = FALSE;
  }
  if (multiSize == 0) {
    return static_cast<int>(needed);
  }
  // The platform would fill the buffer and then fail; writing nothing is
  // what a caller with a short buffer can count on here.
  if (needed > static_cast<std::size_t>(multiSize)) {
    return 0;
  }
  return static_cast<int>(device_platform::EncodeUtf8(wide, length, multi));
}
