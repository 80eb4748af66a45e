// Device contexts, DIB sections and the block transfer from the display.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "display.h"
#include "platform/coredll.h"

namespace device_platform {

enum class ObjectKind { DisplayContext, MemoryContext, Bitmap, StockBitmap };

}  // namespace device_platform

using device_platform::ObjectKind;

// Every handle points at one of these two records; both start with their
// kind, so a release routine given either can tell which it holds.
struct DevicePlatformBitmap {
  ObjectKind kind;
  int width;
  int height;
  std::size_t stride;
  std::unique_ptr<std::uint8_t[]> bits;
  DevicePlatformDC* selectedInto;
};

struct DevicePlatformDC {
  ObjectKind kind;
  std::unique_ptr<device_platform::DisplayConnection> display;
  DevicePlatformBitmap* selected;
};

namespace {

// What a fresh memory context holds, as on the platform: a 1 x 1 bitmap
// without pixel memory that is shared by all contexts and never released.
DevicePlatformBitmap stockBitmap{ObjectKind::StockBitmap, 1, 1, 0, nullptr, nullptr};

ObjectKind KindOf(const void* object) noexcept {
  ObjectKind kind;
  std::memcpy(&kind, object, sizeof kind);
  return kind;
}

bool EqualsAsciiIgnoringCase(const WCHAR* text, const char* ascii) noexcept {
  for (;; ++text, ++ascii) {
    char16_t c = *text;
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - u'a' + u'A');
    }
    if (c != static_cast<unsigned char>(*ascii)) {
      return false;
    }
    if (c == 0) {
      return true;
    }
  }
}

// One axis of a block transfer: how far into the request the copied part
// starts, and how long it is, given the destination and source extents.
struct Span {
  int skip;
  int length;
};

// The screen's size, both from one answer. A screen without pixels is no
// answer: nothing could be read from it. False, remembered with why, when
// the display gives none.
bool AskScreenSize(device_platform::DisplayConnection& display, int& width, int& height,
                   const device_platform::Deadline& deadline,
                   device_platform::DisplayNote& why) noexcept {
  if (!display.QuerySize(width, height, deadline, why)) {
    device_platform::RememberDisplayFailure(display, why);
    return false;
  }
  if (width <= 0 || height <= 0) {
    display.Describe(why);
    why.Append(" reports a screen of %d x %d", width, height);
    device_platform::RememberDisplayFailure(display, why);
    return false;
  }
  return true;
}

Span Clip(int destination, int source, int length, int destinationExtent,
          int sourceExtent) noexcept {
  long long skip = 0;
  skip = std::max<long long>(skip, -static_cast<long long>(destination));
  skip = std::max<long long>(skip, -static_cast<long long>(source));
  long long end = length;
  end = std::min<long long>(end, static_cast<long long>(destinationExtent) - destination);
  end = std::min<long long>(end, static_cast<long long>(sourceExtent) - source);
  if (end <= skip) {
    return Span{0, 0};
  }
  return Span{static_cast<int>(skip), static_cast<int>(end - skip)};
}

}  // namespace

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output,
              const void* /* initData: no display settings to apply */) {
  if (driver == nullptr || !EqualsAsciiIgnoringCase(driver, "DISPLAY") || device != nullptr ||
      output != nullptr) {
    return nullptr;
  }
  std::unique_ptr<device_platform::DisplayConnection> display =
      device_platform::ConnectDisplay(device_platform::Deadline());
  if (!display) {
    return nullptr;
  }
  return new (std::nothrow)
      DevicePlatformDC{ObjectKind::DisplayContext, std::move(display), nullptr};
}

HDC CreateCompatibleDC(HDC /* reference: all memory contexts are alike */) {
  return new (std::nothrow) DevicePlatformDC{ObjectKind::MemoryContext, nullptr, &stockBitmap};
}

HBITMAP CreateDIBSection(HDC /* dc: only needed for palette colours */, const BITMAPINFO* info,
                         UINT usage, void** bits, HANDLE section, DWORD offset) {
  if (bits != nullptr) {
    *bits = nullptr;
  }
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0) {
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biBitCount != 24 ||
      header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight <= 0) {
    return nullptr;
  }
  const std::uint64_t stride = (static_cast<std::uint64_t>(header.biWidth) * 24 + 31) / 32 * 4;
  const std::uint64_t size = stride * static_cast<std::uint64_t>(header.biHeight);
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return nullptr;
  }
  // Value-initialised: the memory starts zero-filled, as the platform's does.
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow)
                                             std::uint8_t[static_cast<std::size_t>(size)]());
  if (!memory) {
    return nullptr;
  }
  std::uint8_t* address = memory.get();
  DevicePlatformBitmap* bitmap = new (std::nothrow) DevicePlatformBitmap{
      ObjectKind::Bitmap, header.biWidth, header.biHeight, static_cast<std::size_t>(stride),
      std::move(memory),  nullptr};
  if (bitmap != nullptr && bits != nullptr) {
    *bits = address;
  }
  return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (dc == nullptr || object == nullptr || dc->kind != ObjectKind::MemoryContext) {
    return nullptr;
  }
  const ObjectKind kind = KindOf(object);
  if (kind != ObjectKind::Bitmap && kind != ObjectKind::StockBitmap) {
    return nullptr;
  }
  DevicePlatformBitmap* bitmap = static_cast<DevicePlatformBitmap*>(object);
  if (kind == ObjectKind::Bitmap && bitmap->selectedInto != nullptr && bitmap->selectedInto != dc) {
    return nullptr;
  }
  DevicePlatformBitmap* previous = dc->selected;
  if (previous != nullptr && previous->kind == ObjectKind::Bitmap) {
    previous->selectedInto = nullptr;
  }
  if (kind == ObjectKind::Bitmap) {
    bitmap->selectedInto = dc;
  }
  dc->selected = bitmap;
  return previous;
}

BOOL BitBlt(HDC destination, int x, int y, int cx, int cy, HDC source, int x1, int y1, DWORD rop) {
  if (destination == nullptr || source == nullptr || rop != SRCCOPY ||
      destination->kind != ObjectKind::MemoryContext ||
      source->kind != ObjectKind::DisplayContext || cx < 0 || cy < 0) {
    return FALSE;
  }
  DevicePlatformBitmap* bitmap = destination->selected;
  if (bitmap == nullptr || bitmap->kind != ObjectKind::Bitmap) {
    return FALSE;
  }
  const device_platform::Deadline deadline;
  device_platform::DisplayConnection& display = *source->display;
  int screenWidth = 0;
  int screenHeight = 0;
  device_platform::DisplayNote why;
  if (!AskScreenSize(display, screenWidth, screenHeight, deadline, why)) {
    return FALSE;
  }
  const Span columns = Clip(x, x1, cx, bitmap->width, screenWidth);
  const Span rows = Clip(y, y1, cy, bitmap->height, screenHeight);
  if (columns.length > 0 && rows.length > 0) {
    // The bitmap is bottom-up: its row r (from the top) is stored at
    // height - 1 - r.
    const std::size_t topRow = static_cast<std::size_t>(bitmap->height - 1 - (y + rows.skip));
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(bitmap->stride);
    const device_platform::BgrRows target{bitmap->bits.get() + topRow * bitmap->stride +
                                              static_cast<std::size_t>(x + columns.skip) * 3,
                                          -stride};
    const device_platform::ScreenRect rect{x1 + columns.skip, y1 + rows.skip, columns.length,
                                           rows.length};
    if (!display.Read(rect, target, deadline, why)) {
      device_platform::RememberDisplayFailure(display, why);
      return FALSE;
    }
  }
  // Also when nothing of the request lies on both: nothing to copy.
  device_platform::RememberDisplayAnswer(display, screenWidth, screenHeight);
  return TRUE;
}

BOOL DeleteDC(HDC dc) {
  if (dc == nullptr) {
    return FALSE;
  }
  if (dc->selected != nullptr && dc->selected->kind == ObjectKind::Bitmap) {
    dc->selected->selectedInto = nullptr;
  }
  delete dc;
  return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (object == nullptr) {
    return FALSE;
  }
  const ObjectKind kind = KindOf(object);
  if (kind == ObjectKind::StockBitmap) {
    return TRUE;  // stock objects outlive every caller
  }
  if (kind != ObjectKind::Bitmap) {
    return FALSE;
  }
  DevicePlatformBitmap* bitmap = static_cast<DevicePlatformBitmap*>(object);
  if (bitmap->selectedInto != nullptr) {
    return FALSE;
  }
  delete bitmap;
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) {
    return 0;
  }
  const device_platform::Deadline deadline;
  std::unique_ptr<device_platform::DisplayConnection> display =
      device_platform::ConnectDisplay(deadline);
  int width = 0;
  int height = 0;
  device_platform::DisplayNote why;
  if (!display || !AskScreenSize(*display, width, height, deadline, why)) {
    return 0;
  }
  device_platform::RememberDisplayAnswer(*display, width, height);
  return index == SM_CXSCREEN ? width : height;
}
