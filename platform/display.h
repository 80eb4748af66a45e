// What the graphics stand-in needs of a display, whatever serves it: the
// current screen size and a rectangle of it as blue-green-red rows.
#ifndef PLATFORM_DISPLAY_H
#define PLATFORM_DISPLAY_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "deadline.h"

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
  // Appends length bytes of text a display server sent (an error message,
  // an output's name), each byte but printable ASCII as '?', so that what
  // the server chose cannot drive the terminal the note is shown on; white
  // space and control bytes at its end are left off.
  void AppendPeerText(const char* text, std::size_t length) noexcept;
  void AppendFormatted(const char* format, std::va_list arguments) noexcept;
  const char* Text() const noexcept { return text_; }
  bool Empty() const noexcept { return text_[0] == '\0'; }

 private:
  char text_[kCapacity] = "";
};

// One connection to a display. Every wait of a question takes what is left
// of the deadline given; a display that lets it pass fails the question,
// and the connection is not asked again.
class DisplayConnection {
 public:
  virtual ~DisplayConnection() = default;

  // The backend's name: "wayland", "x11" or "framebuffer".
  virtual const char* Backend() const noexcept = 0;

  // Asks the display for its size now. False, with why, when it cannot
  // answer.
  virtual bool QuerySize(int& width, int& height, const Deadline& deadline,
                         DisplayNote& why) noexcept = 0;

  // Reads rect, which the caller has clipped to the screen, converting each
  // pixel to 3 bytes blue, green, red. False, with why, when the read fails;
  // rows may then be partly written.
  virtual bool Read(const ScreenRect& rect, const BgrRows& rows, const Deadline& deadline,
                    DisplayNote& why) noexcept = 0;

  // Names the display and how it is read now, e.g. "X display :0 (MIT-SHM)".
  // Asks the display nothing.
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

using DisplayConnector = ConnectResult (*)(DisplayNote& note, const Deadline& deadline) noexcept;

// One connector per backend.
ConnectResult ConnectWaylandDisplay(DisplayNote& note, const Deadline& deadline) noexcept;
ConnectResult ConnectX11Display(DisplayNote& note, const Deadline& deadline) noexcept;
ConnectResult ConnectFramebufferDisplay(DisplayNote& note, const Deadline& deadline) noexcept;

// The first backend that connects before the deadline, or null when none
// does (or one that ends the search fails); then the reason of each
// backend, in order, is remembered as this thread's last use of the
// display.
std::unique_ptr<DisplayConnection> ConnectDisplay(const Deadline& deadline) noexcept;

// This thread's last use of the display, which GetDisplayBackend reports
// (display_backend.h): a display that answered, with the screen's size, or
// one that failed, with why.
void RememberDisplayAnswer(const DisplayConnection& display, int width, int height) noexcept;
void RememberDisplayFailure(const DisplayConnection& display, const DisplayNote& why) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_DISPLAY_H
