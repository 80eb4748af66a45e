// Which display serves the graphics stand-in, decided in one spot, and the
// function that tells a host which one did.
#include "display.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/display_backend.h"

namespace device_platform {

namespace {

struct DisplayBackend {
  const char* name;
  DisplayConnector connect;
};

// In order of preference: a Wayland compositor, then an X server (which
// under a compositor is XWayland, and shows only what runs on it), then the
// Linux framebuffer. When none connects there is no display: the graphics
// stand-in then refuses the display context and reports every screen metric
// as 0. Each call tries afresh, so a display that appears or goes away is
// noticed on the next call.
constexpr DisplayBackend kBackends[] = {
#if defined(DEVICE_PLATFORM_WITH_WAYLAND)
    {"wayland", ConnectWaylandDisplay},
#endif
#if defined(DEVICE_PLATFORM_WITH_X11)
    {"x11", ConnectX11Display},
#endif
#if defined(DEVICE_PLATFORM_WITH_FBDEV)
    {"framebuffer", ConnectFramebufferDisplay},
#endif
};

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

std::unique_ptr<DisplayConnection> ConnectDisplay(DisplayChoice* choice) noexcept {
  DisplayNote reasons;
  for (const DisplayBackend& backend : kBackends) {
    DisplayNote note;
    ConnectResult result = backend.connect(note);
    if (result.connection) {
      if (choice != nullptr) {
        choice->backend = backend.name;
        result.connection->Describe(choice->description);
      }
      return std::move(result.connection);
    }
    if (!note.Empty()) {
      reasons.Append("%s%s", reasons.Empty() ? "" : "; ", note.Text());
    }
    if (result.endsSearch) {
      break;
    }
  }
  if (choice != nullptr) {
    choice->backend = "none";
    choice->description = reasons;
  }
  return nullptr;
}

}  // namespace device_platform

BOOL GetDisplayBackend(char* backend, int backendSize, char* description, int descriptionSize) {
  device_platform::DisplayChoice choice;
  const std::unique_ptr<device_platform::DisplayConnection> connection =
      device_platform::ConnectDisplay(&choice);
  bool readable = false;
  if (connection) {
    // One pixel read the way a capture reads: the answer then says how the
    // screen is really read (a shared-memory path that fails falls back),
    // or that it cannot be read at all.
    int width = 0;
    int height = 0;
    std::uint8_t pixel[3];
    readable = connection->QuerySize(width, height) && width > 0 && height > 0 &&
               connection->Read(device_platform::ScreenRect{0, 0, 1, 1},
                                device_platform::BgrRows{pixel, 3});
    connection->Describe(choice.description);
    if (!readable) {
      choice.description.Append(", whose screen could not be read");
    }
  }
  if (backendSize > 0) {
    device_platform::CopyText(choice.backend, backend, static_cast<std::size_t>(backendSize));
  }
  if (descriptionSize > 0) {
    device_platform::CopyText(choice.description.Text(), description,
                              static_cast<std::size_t>(descriptionSize));
  }
  return readable ? TRUE : FALSE;
}
