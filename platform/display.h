// What the graphics stand-in needs of a display, whatever serves it: the
// current screen size and a rectangle of it as blue-green-red rows.
#ifndef PLATFORM_DISPLAY_H
#define PLATFORM_DISPLAY_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace device_platform {

struct ScreenRect {
  int x;
  int y;
  int width;
  int height;
};

// Where converted rows go: row 0 of the rectangle at firstRow, each next row
// rowStep bytes further (negative for a bottom-up bitmap).
struct BgrRows {
  std::uint8_t* firstRow;
  std::ptrdiff_t rowStep;
};

// One line of text for a person, written without allocating so that a
// connector can say what it found from noexcept code. Text that does not
// fit is cut at a character boundary.
class DisplayNote {
 public:
  static constexpr std::size_t kCapacity = 512;

  void Set(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  void Append(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  const char* Text() const noexcept { return text_; }
  bool Empty() const noexcept { return text_[0] == '\0'; }

 private:
  void AppendFormatted(const char* format, std::va_list arguments) noexcept;

  char text_[kCapacity] = "";
};

class DisplayConnection {
 public:
  virtual ~DisplayConnection() = default;

  // Asks the display for its size now. False when it cannot answer.
  virtual bool QuerySize(int& width, int& height) noexcept = 0;

  // Reads rect, which the caller has clipped to the screen, converting each
  // pixel to 3 bytes blue, green, red. False when the read fails; rows may
  // then be partly written.
  virtual bool Read(const ScreenRect& rect, const BgrRows& rows) noexcept = 0;

  // Names the display and how it is read now, e.g. "X display :0 (MIT-SHM)".
  virtual void Describe(DisplayNote& note) const noexcept = 0;
};

// Copies text into a caller's buffer of size bytes, always terminated when
// size > 0, cut at a UTF-8 character boundary when it does not fit.
void CopyText(const char* text, char* buffer, std::size_t size) noexcept;

// The text of errno value error, safe from any thread.
const char* ErrorText(int error, char* buffer, std::size_t size) noexcept;

// What one backend's connector found. When it finds no display it says why
// in its note.
struct ConnectResult {
  std::unique_ptr<DisplayConnection> connection;
  // A display is there but cannot be read: no later backend may stand in
  // for it, since whatever that one shows is not what the user sees.
  bool endsSearch = false;
};

using DisplayConnector = ConnectResult (*)(DisplayNote& note) noexcept;

// One connector per backend.
ConnectResult ConnectWaylandDisplay(DisplayNote& note) noexcept;
ConnectResult ConnectX11Display(DisplayNote& note) noexcept;
ConnectResult ConnectFramebufferDisplay(DisplayNote& note) noexcept;

// The choice ConnectDisplay made: the backend's name ("wayland", "x11",
// "framebuffer", or "none") and a line that names the display, or, for
// none, gives every backend's reason.
struct DisplayChoice {
  const char* backend = "none";
  DisplayNote description;
};

// The first backend that connects, or null when none does (or one that
// ends the search fails). Fills choice when given.
std::unique_ptr<DisplayConnection> ConnectDisplay(DisplayChoice* choice = nullptr) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_DISPLAY_H
