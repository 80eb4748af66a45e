// What the graphics stand-in needs of a display, whatever serves it: the
// current screen size and a rectangle of it as blue-green-red rows.
#ifndef PLATFORM_DISPLAY_H
#define PLATFORM_DISPLAY_H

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

class DisplayConnection {
 public:
  virtual ~DisplayConnection() = default;

  // Asks the display for its size now. False when it cannot answer.
  virtual bool QuerySize(int& width, int& height) noexcept = 0;

  // Reads rect, which the caller has clipped to the screen, converting each
  // pixel to 3 bytes blue, green, red. False when the read fails; rows may
  // then be partly written.
  virtual bool Read(const ScreenRect& rect, const BgrRows& rows) noexcept = 0;
};

using DisplayConnector = std::unique_ptr<DisplayConnection> (*)() noexcept;

// One connector per backend; each gives null when its display is not there.
std::unique_ptr<DisplayConnection> ConnectX11Display() noexcept;
std::unique_ptr<DisplayConnection> ConnectFramebufferDisplay() noexcept;
std::unique_ptr<DisplayConnection> ConnectNoDisplay() noexcept;

// The first backend that connects, or null when none does.
std::unique_ptr<DisplayConnection> ConnectDisplay() noexcept;

}  // namespace device_platform

#endif  // PLATFORM_DISPLAY_H
