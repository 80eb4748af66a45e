/*
 * The part of the device's core library that Pictavo and Sandrel call:
 * graphics (display and memory device contexts, DIB sections, block
 * transfer), system metrics, text narrowing, and the BMP file's records.
 *
 * On Windows the system's own <windows.h> is used instead, so every name,
 * type and signature here matches the one code written for the device
 * expects. Handles are opaque; a handle passed in must come from these
 * functions and must not have been released yet.
 *
 * Thread safety: every function may be called from any thread. Nothing is
 * cached between calls, nothing is printed and nothing throws; each thread's
 * last use of the display is kept for GetDisplayBackend alone.
 */
#ifndef PLATFORM_COREDLL_H
#define PLATFORM_COREDLL_H

#ifndef _WIN32

#include <cstddef>
#include <cstdint>

#include "platform/platform_api.h"

typedef char16_t WCHAR;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef unsigned int UINT;
typedef int BOOL;
typedef const WCHAR* LPCWSTR;

// Opaque handle types. The structures behind them are private to the
// library; they are distinct types so that a bitmap cannot be passed where a
// device context is wanted.
struct DevicePlatformModule;
struct DevicePlatformDC;
struct DevicePlatformBitmap;
typedef void* HANDLE;
typedef DevicePlatformModule* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef DevicePlatformDC* HDC;
typedef DevicePlatformBitmap* HBITMAP;
typedef void* HGDIOBJ;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The BMP file's two header records, as the platform's graphics headers
// define them. In memory the fields may be padded: a record never goes to or
// from a file as one block.
struct BITMAPFILEHEADER {
  WORD bfType;  // the bytes 'B', 'M'
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;  // where the pixel rows start
};

struct BITMAPINFOHEADER {
  DWORD biSize;          // 40, the size of this record
  LONG biWidth;          // pixels
  LONG biHeight;         // pixels; positive means rows stored bottom-up
  WORD biPlanes;         // always 1
  WORD biBitCount;       // bits per pixel
  DWORD biCompression;   // BI_RGB for plain pixels
  DWORD biSizeImage;     // bytes of pixel data, may be 0 for BI_RGB
  LONG biXPelsPerMeter;  // resolution, 0 when unknown
  LONG biYPelsPerMeter;
  DWORD biClrUsed;  // colour table entries, 0 for the full set
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// The platform's functions have C linkage, as on the device; only the
// 16-bit wcslen below is a C++ overload of the C library's own.
extern "C" {

/*
 * Opens a device context on the whole display; its (0, 0) is the top-left
 * pixel of the screen. driver must be u"DISPLAY" (ASCII case ignored); device
 * and output must be null; initData is ignored. The context holds its own
 * connection to the display until DeleteDC.
 * Returns null when the driver is not "DISPLAY" or no display is reachable
 * (no compositor or X server answers within 3 seconds, no readable
 * /dev/fb0); GetDisplayBackend then says why.
 */
DEVICE_PLATFORM_API HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output,
                                  const void* initData);

/*
 * Creates a memory device context. reference may be null or any device
 * context; it is not kept. The new context holds a 1 x 1 stock bitmap until
 * another bitmap is selected. Release with DeleteDC. Returns null when out of
 * memory.
 */
DEVICE_PLATFORM_API HDC CreateCompatibleDC(HDC reference);

/*
 * Creates a bitmap whose pixel memory the caller can address. Supported:
 * biBitCount 24, biCompression BI_RGB, biPlanes 1, biSize >= 40,
 * biWidth > 0 and biHeight > 0 (bottom-up rows), usage DIB_RGB_COLORS, no
 * section (null, offset 0). Rows are padded to a multiple of 4 bytes; the
 * memory is zero-filled and belongs to the bitmap until DeleteObject.
 * dc is not used and may be null. bits may be null; otherwise it receives
 * the address of the pixel memory, or null on failure.
 * Returns null for anything unsupported, a size above 2^31 - 1 bytes, or
 * when out of memory.
 */
DEVICE_PLATFORM_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage,
                                             void** bits, HANDLE section, DWORD offset);

/*
 * Selects a bitmap into a memory device context and returns the object it
 * displaced (the stock bitmap the first time). A bitmap can be selected
 * into one context at a time. Returns null when dc is not a memory context,
 * object is not a bitmap, or the bitmap is selected into another context.
 */
DEVICE_PLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

/*
 * Copies a cx x cy rectangle at (x1, y1) of the display context source to
 * (x, y) of the memory context destination, converting to the bitmap's 24
 * bits. Only rop SRCCOPY is supported. Only the part that lies both on the
 * screen (as it is now) and inside the selected bitmap is written; the rest
 * of the bitmap keeps what it held. Returns TRUE when that part was copied
 * (also when it is empty), FALSE on bad arguments or when the display
 * delivered nothing: it did not answer within 3 seconds, failed the read,
 * or reported a screen without pixels (GetDisplayBackend says which).
 */
DEVICE_PLATFORM_API BOOL BitBlt(HDC destination, int x, int y, int cx, int cy, HDC source, int x1,
                                int y1, DWORD rop);

/*
 * Releases a device context and its display connection. A bitmap still
 * selected into it is let go and stays valid until DeleteObject.
 * Returns FALSE for a null handle.
 */
DEVICE_PLATFORM_API BOOL DeleteDC(HDC dc);

/*
 * Releases a bitmap and its pixel memory. Releasing the stock bitmap does
 * nothing and returns TRUE. Returns FALSE, and releases nothing, for a null
 * handle, a device context, or a bitmap still selected into a context.
 */
DEVICE_PLATFORM_API BOOL DeleteObject(HGDIOBJ object);

/*
 * SM_CXSCREEN: the screen width in pixels; SM_CYSCREEN: its height. The
 * display is asked afresh on every call; both come from one answer. 0 when
 * no display answers within 3 seconds (GetDisplayBackend says why) and for
 * any other index.
 */
DEVICE_PLATFORM_API int GetSystemMetrics(int index);

/*
 * Narrows UTF-16 to the multibyte encoding of codePage. CP_ACP (the
 * system's code page) and CP_UTF8 both mean UTF-8 here; other code pages
 * fail. flags must be 0; defaultChar must be null; usedDefault, when not
 * null, receives FALSE (every valid UTF-16 text has a UTF-8 form).
 * wideLength counts 16-bit units; -1 means up to and including the
 * terminator, which is then converted too.
 * multiSize 0 asks for the number of bytes needed (multi is not touched).
 * Otherwise returns the bytes written to multi. Returns 0 on failure: bad
 * arguments, an unpaired surrogate, or a result longer than multiSize (then
 * nothing at all is written).
 */
DEVICE_PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide,
                                            int wideLength, char* multi, int multiSize,
                                            const char* defaultChar, BOOL* usedDefault);

}  // extern "C"

/* The number of 16-bit units before the terminator; 0 for null. */
DEVICE_PLATFORM_API std::size_t wcslen(const WCHAR* text);

#endif /* _WIN32 */

#endif /* PLATFORM_COREDLL_H */
