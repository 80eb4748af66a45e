/*
 * Gets the bytes a real transfer leaves in a bitmap, works out the bytes it should leave from a
 * colour function, and names the first place they part. Both sides share one layout, 24-bit rows
 * padded to four bytes with the bottom row first, so they compare byte by byte, padding included.
 * A failed transfer comes back as empty bytes and a reason, which Capture turns into a test
 * failure.
 */
#include "display_testing.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/display_backend.h"

namespace display_test {

namespace {

// Rounds a row up to a multiple of four bytes: width 13 needs 39 and takes 40, width 240 takes 720
// with no padding.
std::size_t Stride(LONG width) { return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4; }

}  // namespace

Transfer Band(LONG rows) { return Transfer{240, rows, 0, 0, 240, static_cast<int>(rows), 0, 26}; }

Bytes TransferBytes(const Transfer& t, std::string& why) {
  HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (display == nullptr) {
    why = "CreateDCW gave no display context";
    return Bytes();
  }
  HDC memory = CreateCompatibleDC(display);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = t.width;
  // A positive height makes the section bottom-up, which Expected mirrors.
  info.bmiHeader.biHeight = t.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ displaced = SelectObject(memory, bitmap);
  const BOOL copied = BitBlt(memory, t.x, t.y, t.cx, t.cy, display, t.x1, t.y1, SRCCOPY);
  Bytes result;
  if (bitmap == nullptr || displaced == nullptr || copied == FALSE) {
    std::ostringstream out;
    out << "bitmap " << bitmap << ", displaced " << displaced << ", BitBlt " << copied;
    why = out.str();
  } else {
    const std::uint8_t* begin = static_cast<const std::uint8_t*>(bits);
    // Copied out here because the pixels belong to the bitmap, which is deleted below.
    result.assign(begin, begin + Stride(t.width) * static_cast<std::size_t>(t.height));
  }
  // The contexts go first, since a bitmap still selected into one cannot be deleted.
  DeleteDC(memory);
  DeleteDC(display);
  DeleteObject(bitmap);
  DeleteObject(displaced);
  return result;
}

Bytes Capture(const Transfer& transfer) {
  std::string why;
  Bytes bytes = TransferBytes(transfer, why);
  if (bytes.empty()) {
    ADD_FAILURE() << why;
  }
  return bytes;
}

Bytes Expected(const Transfer& t, int screenWidth, int screenHeight, const ColorAt& colorAt) {
  const std::size_t stride = Stride(t.width);
  Bytes bytes(stride * static_cast<std::size_t>(t.height), 0);
  for (int row = 0; row < t.height; ++row) {  // from the top
    for (int column = 0; column < t.width; ++column) {
      // With x 0 and x1 -4, columns 0 to 3 fall left of the screen and stay zero; column 4 reads
      // screen column 0.
      const int sx = t.x1 + column - t.x;
      const int sy = t.y1 + row - t.y;
      if (column < t.x || column >= t.x + t.cx || row < t.y || row >= t.y + t.cy || sx < 0 ||
          sy < 0 || sx >= screenWidth || sy >= screenHeight) {
        continue;
      }
      const test_support::Rgb c = colorAt(sx, sy);
      // In a 13 x 9 bitmap the top row is stored last, from byte 8 * 40 = 320.
      const std::size_t at = static_cast<std::size_t>(t.height - 1 - row) * stride +
                             static_cast<std::size_t>(column) * 3;
      bytes[at] = c.b;
      bytes[at + 1] = c.g;
      bytes[at + 2] = c.r;
    }
  }
  return bytes;
}

std::string FirstDifference(const Bytes& have, const Bytes& want, const Transfer& t) {
  if (have.size() != want.size()) {
    return "have " + std::to_string(have.size()) + " bytes, want " + std::to_string(want.size());
  }
  const std::size_t stride = Stride(t.width);
  for (std::size_t i = 0; i < have.size(); ++i) {
    if (have[i] != want[i]) {
      std::ostringstream out;
      const std::size_t storedRow = i / stride;
      out << "byte " << i << " (stored row " << storedRow << " = bitmap row "
          << static_cast<std::size_t>(t.height) - 1 - storedRow << " from the top, byte "
          << i % stride << " of the row): have " << static_cast<int>(have[i]) << ", want "
          << static_cast<int>(want[i]);
      return out.str();
    }
  }
  return std::string();
}

BackendAnswer AskDisplayBackend() {
  char backend[32] = "unset";
  char description[600] = "unset";
  const BOOL answered =
      GetDisplayBackend(backend, sizeof backend, description, sizeof description, nullptr, nullptr);
  return BackendAnswer{answered != FALSE, backend, description};
}

}  // namespace display_test
