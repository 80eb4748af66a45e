// Which display serves the graphics stand-in, decided in one spot, and the
// function that tells a host which one did.
#include "display.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/display_backend.h"

namespace device_platform {

namespace {

// In order of preference: a Wayland compositor, then an X server (which
// under a compositor is XWayland, and shows only what runs on it), then the
// Linux framebuffer. When none connects there is no display: the graphics
// stand-in then refuses the display context and reports every screen metric
// as 0. Each call tries afresh, so a display that appears or goes away is
// noticed on the next call.
constexpr DisplayConnector kConnectors[] = {
#if defined(DEVICE_PLATFORM_WITH_WAYLAND)
    ConnectWaylandDisplay,
#endif
#if defined(DEVICE_PLATFORM_WITH_X11)
    ConnectX11Display,
#endif
#if defined(DEVICE_PLATFORM_WITH_FBDEV)
    ConnectFramebufferDisplay,
#endif
};

// What GetDisplayBackend tells: this thread's last use of the display, as
// a system's last error is kept for each thread.
struct DisplayUse {
  const char* backend = "none";  // a string literal
  DisplayNote description;
  bool answered = false;
  int width = 0;
  int height = 0;
};

// Kept under a thread-specific key rather than in a thread_local: the C
// library makes a loaded library's thread_local storage the first time a
// thread touches it, and ends the process when it has no memory for it.
// Here a thread that cannot have a record simply has none.
pthread_once_t useKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t useKey;
bool useKeyMade = false;

void MakeUseKey() noexcept {
  useKeyMade =
      pthread_key_create(&useKey, [](void* use) { delete static_cast<DisplayUse*>(use); }) == 0;
}

// Unloading the library lets go of the key, so that threads ending later
// call nothing of it; records still held are not freed.
__attribute__((destructor)) void ForgetUseKey() {
  if (useKeyMade) {
    pthread_key_delete(useKey);
  }
}

// This thread's record; when make, made if missing. Null when there is
// none (and none could be made).
DisplayUse* ThreadDisplayUse(bool make) noexcept {
  pthread_once(&useKeyOnce, MakeUseKey);
  if (!useKeyMade) {
    return nullptr;
  }
  auto* use = static_cast<DisplayUse*>(pthread_getspecific(useKey));
  if (use == nullptr && make) {
    use = new (std::nothrow) DisplayUse;
    if (use != nullptr && pthread_setspecific(useKey, use) != 0) {
      delete use;
      use = nullptr;
    }
  }
  return use;
}

// Replaces this thread's record, when it has one or can have one.
void Remember(const DisplayUse& what) noexcept {
  DisplayUse* use = ThreadDisplayUse(true);
  if (use != nullptr) {
    *use = what;
  }
}

// The length of the longest prefix of text, at most limit bytes, that does
// not end inside a UTF-8 sequence.
std::size_t WholeCharacters(const char* text, std::size_t limit) noexcept {
  std::size_t length = strnlen(text, limit + 1);
  if (length <= limit) {
    return length;
  }
  length = limit;
  // Back off over continuation bytes to the lead byte, which is dropped too.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  return length;
}

// Interpreting the two strerror_r flavours: GNU returns the text, XSI an
// error code with the text in the buffer.
[[maybe_unused]] const char* StrerrorText(const char* text, const char* /* buffer */) noexcept {
  return text;
}
[[maybe_unused]] const char* StrerrorText(int result, const char* buffer) noexcept {
  return result == 0 ? buffer : "unknown error";
}

}  // namespace

void DisplayNote::Set(const char* format, ...) noexcept {
  text_[0] = '\0';
  std::va_list arguments;
  va_start(arguments, format);
  AppendFormatted(format, arguments);
  va_end(arguments);
}

void DisplayNote::Append(const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  AppendFormatted(format, arguments);
  va_end(arguments);
}

void DisplayNote::AppendFormatted(const char* format, std::va_list arguments) noexcept {
  char text[kCapacity];
  std::vsnprintf(text, sizeof text, format, arguments);
  const std::size_t used = std::strlen(text_);
  CopyText(text, text_ + used, sizeof text_ - used);
}

void CopyText(const char* text, char* buffer, std::size_t size) noexcept {
  if (buffer == nullptr || size == 0) {
    return;
  }
  const std::size_t length = WholeCharacters(text, size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

const char* ErrorText(int error, char* buffer, std::size_t size) noexcept {
  buffer[0] = '\0';
  return StrerrorText(strerror_r(error, buffer, size), buffer);
}

void DisplayNote::AppendPeerText(const char* text, std::size_t length) noexcept {
  // A line's end (X servers end their reasons with one) is no part of it.
  while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 0x20) {
    --length;
  }
  std::size_t used = std::strlen(text_);
  for (std::size_t i = 0; i < length && used + 1 < sizeof text_; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    text_[used++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  text_[used] = '\0';
}

std::unique_ptr<DisplayConnection> ConnectDisplay(const Deadline& deadline) noexcept {
  DisplayNote reasons;
  for (const DisplayConnector connect : kConnectors) {
    DisplayNote note;
    ConnectResult result = connect(note, deadline);
    if (result.connection) {
      DisplayUse use;  // not asked anything yet
      use.backend = result.connection->Backend();
      result.connection->Describe(use.description);
      Remember(use);
      return std::move(result.connection);
    }
    if (!note.Empty()) {
      reasons.Append("%s%s", reasons.Empty() ? "" : "; ", note.Text());
    }
    if (result.endsSearch) {
      break;
    }
  }
  DisplayUse none;
  none.description = reasons;
  Remember(none);
  return nullptr;
}

void RememberDisplayAnswer(const DisplayConnection& display, int width, int height) noexcept {
  DisplayUse use;
  use.backend = display.Backend();
  display.Describe(use.description);
  use.answered = true;
  use.width = width;
  use.height = height;
  Remember(use);
}

void RememberDisplayFailure(const DisplayConnection& display, const DisplayNote& why) noexcept {
  DisplayUse use;
  use.backend = display.Backend();
  use.description = why;
  Remember(use);
}

}  // namespace device_platform

BOOL GetDisplayBackend(char* backend, int backendSize, char* description, int descriptionSize,
                       int* width, int* height) {
  const device_platform::DisplayUse* used = device_platform::ThreadDisplayUse(false);
  device_platform::DisplayUse none;
  none.description.Set("no display has been asked for on this thread");
  const device_platform::DisplayUse& use = used != nullptr ? *used : none;
  if (backendSize > 0) {
    device_platform::CopyText(use.backend, backend, static_cast<std::size_t>(backendSize));
  }
  if (descriptionSize > 0) {
    device_platform::CopyText(use.description.Text(), description,
                              static_cast<std::size_t>(descriptionSize));
  }
  if (width != nullptr) {
    *width = use.width;
  }
  if (height != nullptr) {
    *height = use.height;
  }
  return use.answered ? TRUE : FALSE;
}
