#pragma once
// The export tests shared by every target: the same cases and the same
// expectations on Linux (native, ARM, s390x, loaded with dlopen) and on
// Windows (loaded with LoadLibraryW, run under Wine). Each target's harness
// file provides the functions declared here.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace cross {

// The exports' 16-bit character type on this target.
#if defined(_WIN32)
using Unit = wchar_t;
#define CROSS_TEXT(s) L##s
#else
using Unit = char16_t;
#define CROSS_TEXT(s) u##s
#endif
using Text = std::basic_string<Unit>;

using ConvertBitsFn = std::int32_t (*)(const Unit*, const Unit*, std::int32_t);
using SaveDisplayFn = std::int32_t (*)(const Unit*);
using ScreenMetricFn = std::int32_t (*)(std::int32_t);

struct Exports {
    ConvertBitsFn convertBits = nullptr;
    SaveDisplayFn saveDisplayQVGA = nullptr;
    SaveDisplayFn saveDisplayWVGA = nullptr;
    ScreenMetricFn screenMetric = nullptr;
};

// --- provided by the target's harness ---

// The exports, looked up by name in the libraries loaded at run time as a
// host loads them; null members when something could not be found.
const Exports& LoadedExports();

// A folder of its own for this test program, ending in a separator.
Text TestFolder();

// The sample picture of the repository (240 x 348, 24 bits).
Text SamplePath();

// path opened in binary mode, for reading or for writing it afresh.
std::FILE* OpenFile(const Text& path, bool forWriting);
bool FileExists(const Text& path);
void RemoveFile(const Text& path);

// --- shared ---

bool ReadFileBytes(const Text& path, std::vector<std::uint8_t>& bytes);
bool WriteFileBytes(const Text& path, const std::vector<std::uint8_t>& bytes);

// UTF-8 form of text, for failure messages.
std::string Printable(const Text& text);

// The header fields of a BMP file, read straight from its bytes without the
// library's reader.
struct BmpSummary {
    bool valid = false;  // "BM" and both headers present
    std::uint32_t bfSize = 0;
    std::uint32_t bfOffBits = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
};
BmpSummary Summarize(const std::vector<std::uint8_t>& bytes);

// Picture pixel (x, y), row 0 at the top, as 0xRRGGBB; -1 when the file
// does not hold it.
long PixelAt(const std::vector<std::uint8_t>& bytes, int x, int y);

// The whole file a capture of band height 268 (QVGA) or 348 (WVGA) must
// write when display pixel (x, y) is displayPixel(x, y), as 0xRRGGBB: 54
// bytes of headers, then the band from display row 26 down, bottom row
// first, blue-green-red.
std::vector<std::uint8_t> ExpectedCapture(int bandHeight,
                                          const std::function<std::uint32_t(int x, int y)>& displayPixel);

}  // namespace cross
