// Saves a band of the display, 240 pixels wide from display row 26, as a
// 24-bit BMP file. The band goes through the platform's graphics interface
// into off-screen memory that already has the file's pixel layout (bottom-up
// rows of blue, green, red), which the BMP writer then writes in one piece
// after the headers.

#include <cstring>

#include "bmp/bmp_layout.h"
#include "bmp/bmp_writer.h"
#include "files/output_file.h"
#include "image/bitmap_image.h"
#include "pictavo/capture_band.h"
#include "pictavo/narrow_path.h"
#include "pictavo/pictavo.h"
#include "platform/coredll.h"

namespace {

using pictavo::kBandTop;
using pictavo::kBandWidth;

// The four graphics handles of one capture, released together when the
// capture ends, whether or not a file was written, in the one order the
// platform expects: the memory context, the display context, the bitmap,
// then the object the bitmap displaced. A handle that was never made is
// null, and releasing null is harmless.
struct CaptureHandles {
    HDC display = nullptr;
    HDC memory = nullptr;
    HBITMAP section = nullptr;
    HGDIOBJ displaced = nullptr;

    CaptureHandles() = default;
    CaptureHandles(const CaptureHandles&) = delete;
    CaptureHandles& operator=(const CaptureHandles&) = delete;
    ~CaptureHandles() {
        DeleteDC(memory);
        DeleteDC(display);
        DeleteObject(section);
        DeleteObject(displaced);
    }
};

void SaveDisplayBand(const WCHAR* path, int32_t bandHeight) {
    CaptureHandles handles;
#if defined(_WIN32)
    handles.display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
#else
    handles.display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
#endif
    handles.memory = CreateCompatibleDC(handles.display);

    BITMAPINFO bitmapInfo;
    std::memset(&bitmapInfo, 0, sizeof bitmapInfo);
    BITMAPINFOHEADER& info = bitmapInfo.bmiHeader;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = kBandWidth;
    info.biHeight = bandHeight;  // positive: bottom-up rows, as the file stores them
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(pictavo::kBandRowBytes * bandHeight);
    info.biXPelsPerMeter = 0;  // no resolution is recorded
    info.biYPelsPerMeter = 0;
    info.biClrUsed = 0;
    info.biClrImportant = 0;

    void* pixels = nullptr;
    handles.section = CreateDIBSection(handles.memory, &bitmapInfo, DIB_RGB_COLORS, &pixels, nullptr, 0);
    handles.displaced = SelectObject(handles.memory, handles.section);
    const BOOL copied = BitBlt(handles.memory, 0, 0, kBandWidth, bandHeight, handles.display, 0, kBandTop, SRCCOPY);

    // Without a display there was nothing to copy, without a bitmap there is
    // no pixel memory to write from, and a display that did not deliver the
    // band left that memory empty: in each case no file, so that a picture
    // already at path is not replaced by an empty band. (A display smaller
    // than the band delivers what it has; the rest stays black.)
    if (handles.display == nullptr || pixels == nullptr || copied == FALSE) {
        return;
    }
    // The file's headers are the bitmap's own: the band at 24 bits, no
    // resolution recorded. The pixel memory already holds its stored rows.
    pictavo::BitmapImage band;
    band.SetDimensions(kBandWidth, bandHeight);
    const pictavo::NarrowPath narrowPath(path);
    pictavo::OutputFile out;
    pictavo::BmpWriter writer;
    if (out.Open(narrowPath.Get(), static_cast<std::uint64_t>(pictavo::SavedFileSize(kBandWidth, bandHeight, 24))) &&
        writer.Open(out, band) && writer.Put(static_cast<const std::uint8_t*>(pixels), bandHeight)) {
        writer.Commit();  // a failure leaves no file; nothing to report it to
    }
}

}  // namespace

extern "C" PICTAVO_API int32_t SaveDisplayQVGA(const PICTAVO_WCHAR* path) {
    SaveDisplayBand(path, pictavo::kQvgaBandHeight);
    return PICTAVO_DONE;
}

extern "C" PICTAVO_API int32_t SaveDisplayWVGA(const PICTAVO_WCHAR* path) {
    SaveDisplayBand(path, pictavo::kWvgaBandHeight);
    return PICTAVO_DONE;
}
