// Device contexts and DIB sections, the part of the graphics stand-in that
// works without a display, and what happens when there is none.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/coredll.h"

namespace {

// Starts from a zeroed structure, so the header fields not assigned here stay 0. The height is
// passed on with its sign: a positive one describes bottom-up rows, and the refusal test passes -4
// to describe a top-down bitmap.
BITMAPINFO Info24(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The header's biSize is filled from sizeof, so these sizes are also what CreateDIBSection is
// told. BITMAPINFO is the 40-byte header plus one 4-byte colour entry, 44 in all, which leaves no
// room for padding between them.
TEST(BitmapInfo, HasTheFileLayoutSizes) {
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40U);
  EXPECT_EQ(sizeof(RGBQUAD), 4U);
  EXPECT_EQ(sizeof(BITMAPINFO), 44U);
}

// Rows are padded to 4 bytes and all of the memory is there and zero: under
// AddressSanitizer a short allocation fails the write of the last byte.
TEST(CreateDIBSection, GivesZeroedMemoryWithRowsPaddedToFourBytes) {
  // The strides are written out rather than computed, so that the test does not share a rounding
  // mistake with the code it checks. A width of 13 takes 13 * 3 = 39 bytes, rounded up to 40; 240
  // takes exactly 720 and gets no padding; 241 takes 723, rounded up to 724.
  struct {
    LONG width;
    LONG height;
    std::size_t stride;
  } const cases[] = {{1, 1, 4},   {2, 3, 8},       {3, 2, 12},   {5, 1, 16},
                     {13, 9, 40}, {240, 348, 720}, {241, 2, 724}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    const BITMAPINFO info = Info24(c.width, c.height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    std::uint8_t* bytes = static_cast<std::uint8_t*>(bits);
    const std::size_t size = c.stride * static_cast<std::size_t>(c.height);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    // For 13 x 9 this is byte 359 of 40 * 9 = 360, the last padding byte of the last row, so an
    // allocation that leaves out the final row's padding is caught too.
    bytes[size - 1] = 0xFF;
    EXPECT_NE(DeleteObject(bitmap), FALSE);
  }
}

TEST(CreateDIBSection, RefusesWhatItDoesNotSupport) {
  struct Case {
    const char* name;
    BITMAPINFO info;
    UINT usage;
    HANDLE section;
    DWORD offset;
  };
  // Each case is meant to differ from an acceptable request in one respect. Those that Info24
  // cannot express are altered below by index, so inserting or reordering entries means
  // renumbering those assignments.
  Case cases[] = {
      {"32 bits", Info24(4, 4), DIB_RGB_COLORS, nullptr, 0},
      {"16 bits", Info24(4, 4), DIB_RGB_COLORS, nullptr, 0},
      {"8 bits", Info24(4, 4), DIB_RGB_COLORS, nullptr, 0},
      {"bit fields", Info24(4, 4), DIB_RGB_COLORS, nullptr, 0},
      {"top-down", Info24(4, -4), DIB_RGB_COLORS, nullptr, 0},
      {"zero width", Info24(0, 4), DIB_RGB_COLORS, nullptr, 0},
      {"zero height", Info24(4, 0), DIB_RGB_COLORS, nullptr, 0},
      {"negative width", Info24(-4, 4), DIB_RGB_COLORS, nullptr, 0},
      {"two planes", Info24(4, 4), DIB_RGB_COLORS, nullptr, 0},
      {"short header", Info24(4, 4), DIB_RGB_COLORS, nullptr, 0},
      {"palette colours", Info24(4, 4), 1, nullptr, 0},
      {"file-mapping section", Info24(4, 4), DIB_RGB_COLORS, reinterpret_cast<HANDLE>(&cases), 0},
      {"section offset", Info24(4, 4), DIB_RGB_COLORS, nullptr, 4},
      {"over 2^31 bytes", Info24(30000, 30000), DIB_RGB_COLORS, nullptr, 0},
  };
  cases[0].info.bmiHeader.biBitCount = 32;
  cases[1].info.bmiHeader.biBitCount = 16;
  cases[2].info.bmiHeader.biBitCount = 8;
  cases[3].info.bmiHeader.biCompression = 3;
  cases[8].info.bmiHeader.biPlanes = 2;
  cases[9].info.bmiHeader.biSize = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any non-null address serves here: it shows that a refused call clears the caller's pointer
    // instead of leaving it as it was.
    void* bits = &cases;  // must come back null
    EXPECT_EQ(CreateDIBSection(nullptr, &c.info, c.usage, &bits, c.section, c.offset), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
  void* bits = &cases;
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
}

// The release order of the capture: memory context, display context, DIB
// section, then the object the section displaced.
TEST(GraphicsObjects, ReleaseInTheCaptureOrder) {
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_NE(memory, nullptr);
  const BITMAPINFO info = Info24(3, 2);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ displaced = SelectObject(memory, bitmap);
  ASSERT_NE(displaced, nullptr) << "a fresh context holds a stock bitmap";

  EXPECT_EQ(DeleteObject(bitmap), FALSE) << "still selected";
  EXPECT_NE(DeleteDC(memory), FALSE);
  // A 3 x 2 bitmap has rows of 9 bytes padded to 12, so byte 11 is the end of the first stored
  // row. Writing it after DeleteDC shows that deleting the context ended the selection without
  // freeing the pixels.
  static_cast<std::uint8_t*>(bits)[11] = 7;  // memory lives on with the bitmap
  EXPECT_NE(DeleteObject(bitmap), FALSE);
  EXPECT_NE(DeleteObject(displaced), FALSE) << "stock: harmless";
  EXPECT_NE(DeleteObject(displaced), FALSE) << "stock: harmless again";
}

TEST(GraphicsObjects, SelectingHandsBackWhatWasSelected) {
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(first);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const BITMAPINFO info = Info24(2, 2);
  // The null fourth argument also checks that a caller who does not want the address of the pixels
  // still gets a bitmap.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);

  HGDIOBJ stock = SelectObject(first, bitmap);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "one context at a time";
  EXPECT_EQ(SelectObject(first, bitmap), bitmap) << "selecting it again";
  EXPECT_EQ(SelectObject(first, stock), bitmap);
  // Getting the same handle that the first context gave up shows two things: the contexts share
  // one stock bitmap, and the refused selection above left the second context's own selection
  // alone.
  EXPECT_EQ(SelectObject(second, bitmap), stock) << "free once deselected";
  EXPECT_EQ(SelectObject(second, first), nullptr) << "a context is no bitmap";
  EXPECT_EQ(SelectObject(nullptr, bitmap), nullptr);
  EXPECT_EQ(SelectObject(first, nullptr), nullptr);

  // The bitmap is still selected into this context, as the refused calls changed nothing. Deleting
  // the context releases it, which the successful DeleteObject below depends on.
  EXPECT_NE(DeleteDC(second), FALSE);
  EXPECT_NE(DeleteDC(first), FALSE);
  EXPECT_NE(DeleteObject(bitmap), FALSE);
}

TEST(GraphicsObjects, ReleaseRoutinesRefuseWhatTheyDoNotOwn) {
  EXPECT_EQ(DeleteDC(nullptr), FALSE);
  EXPECT_EQ(DeleteObject(nullptr), FALSE);
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_NE(memory, nullptr);
  // The refusal must also leave the context intact, since DeleteDC has to succeed on it
  // afterwards.
  EXPECT_EQ(DeleteObject(memory), FALSE) << "contexts go to DeleteDC";
  EXPECT_NE(DeleteDC(memory), FALSE);
}

TEST(BitBlt, NeedsADisplaySourceAMemoryTargetAndACopy) {
  HDC memory = CreateCompatibleDC(nullptr);
  HDC other = CreateCompatibleDC(nullptr);
  const BITMAPINFO info = Info24(2, 2);
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  // Gives the target a real bitmap, so that the first two refusals below come from the source and
  // not from an unprepared target. DeleteDC must later come before DeleteObject, because a
  // selected bitmap cannot be deleted.
  SelectObject(memory, bitmap);
  EXPECT_EQ(BitBlt(memory, 0, 0, 2, 2, other, 0, 0, SRCCOPY), FALSE);
  EXPECT_EQ(BitBlt(memory, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY), FALSE);
  EXPECT_EQ(BitBlt(nullptr, 0, 0, 2, 2, memory, 0, 0, SRCCOPY), FALSE);
  DeleteDC(other);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

TEST(CreateDCW, RefusesAnyDriverButTheDisplay) {
  // One name is longer than the accepted one and one is shorter, so comparing only a common prefix
  // would let one of them through; the empty string covers a prefix of no length.
  const WCHAR* const refused[] = {u"PRINTER", u"DISPLAYS", u"DISPLA", u""};
  for (const WCHAR* driver : refused) {
    EXPECT_EQ(CreateDCW(driver, nullptr, nullptr, nullptr), nullptr);
  }
  EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY2", nullptr, nullptr), nullptr);
}

// With no X server named and no framebuffer to read there is no display:
// no context, every metric 0, and nothing crashes.
TEST(NoDisplay, NoContextAndZeroMetrics) {
  // This changes the environment of the whole process and is not undone, so tests that run later
  // in the same process see no DISPLAY either.
  unsetenv("DISPLAY");
  // Clearing the variable rules out only the X server. A readable framebuffer could still supply a
  // context and real metrics, so the expectations below hold only without one.
  if (access("/dev/fb0", R_OK) == 0) {
    GTEST_SKIP() << "this machine has a readable framebuffer device";
  }
  EXPECT_EQ(CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 0);
}

}  // namespace
