#pragma once
// An independent account of what the BMP reader must make of a file and of
// what a conversion must write for it, worked out from the bytes alone. The
// fuzz targets, the adversarial tests and the benchmarks hold the codec to
// it; it shares nothing with the codec but the PixelQuad type and the
// ceiling, so a fault in the codec does not hide itself by also being here.
//
// Reads in the reader go front to back and the first one that meets the end
// of the file fails every later one, so "a read of k bytes at offset p
// succeeds" is simply p + k <= file size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/pixel_quad.h"

namespace robust {

using Bytes = std::vector<std::uint8_t>;

// The standard palette of depth 1, 4 or 8, written out from its rules.
std::vector<pictavo::PixelQuad> StandardPalette(int depth);

// Lowest index among the entries nearest to color (blue, green, red only).
int NearestIndex(const std::vector<pictavo::PixelQuad>& palette, const pictavo::PixelQuad& color);

// Stored row length in bytes: width x depth bits, whole bytes, padded to 4.
std::int64_t RowBytes(std::int64_t width, std::int64_t depth);

// What reading a file holding `bytes` must give a conversion: the picture's
// depth, size, resolution, palette and pixels, or the refusal's 1 x 1 white
// picture (depth 1, or 24 for a file that does not begin with "BM"). A file
// that does not exist (`exists` false) is refused. `bytes` must outlive it.
class ExpectedLoad {
public:
    ExpectedLoad(const Bytes& bytes, bool exists = true);

    bool result() const { return result_; }
    std::int32_t depth() const { return depth_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t xPixelsPerMeter() const { return xPerMeter_; }
    std::int32_t yPixelsPerMeter() const { return yPerMeter_; }
    // ColorCount() entries at depths 1, 4 and 8; empty otherwise.
    const std::vector<pictavo::PixelQuad>& palette() const { return palette_; }
    // Pixel (x, y), row 0 at the top; computed on demand so that a file that
    // claims a huge size costs nothing here.
    pictavo::PixelQuad Pixel(std::int32_t x, std::int32_t y) const;

private:
    const Bytes& bytes_;
    bool result_ = false;
    std::int32_t depth_ = 24;
    std::int32_t width_ = 1;
    std::int32_t height_ = 1;
    std::int32_t xPerMeter_ = 0;
    std::int32_t yPerMeter_ = 0;
    std::vector<pictavo::PixelQuad> palette_;
    // Where the rows (or 16-bit words) start; how many words can be read.
    std::int64_t rowsStart_ = 0;
    std::int64_t rowBytes_ = 0;
    std::int64_t wordsRead_ = 0;
    std::uint16_t masks_[3] = {0x7C00, 0x03E0, 0x001F};
    int shifts_[3] = {10, 5, 0};
};

// What a conversion at requestedDepth must write for a source read as load
// says: the requested depth when it is one of the six, else the source's
// own; at 1, 4 and 8 bits the standard palette of a requested depth, or the
// source's own palette when its depth stays.
class ExpectedConversion {
public:
    ExpectedConversion(const ExpectedLoad& load, std::int32_t requestedDepth);

    std::int32_t depth() const { return depth_; }
    std::int32_t width() const { return load_.width(); }
    std::int32_t height() const { return load_.height(); }
    // As read; the file records 3780 where this is 0.
    std::int32_t xPixelsPerMeter() const { return load_.xPixelsPerMeter(); }
    std::int32_t yPixelsPerMeter() const { return load_.yPixelsPerMeter(); }
    // 2^depth entries at 1, 4 and 8 bits; empty otherwise.
    const std::vector<pictavo::PixelQuad>& palette() const { return palette_; }
    pictavo::PixelQuad Pixel(std::int32_t x, std::int32_t y) const { return load_.Pixel(x, y); }

private:
    const ExpectedLoad& load_;
    std::int32_t depth_;
    std::vector<pictavo::PixelQuad> palette_;
};

// Checks that `file` is exactly what the conversion must write: every header
// field, the palette or masks, every pixel and every padding byte. Returns ""
// when it is, or a description of the first difference (have and want).
// Pixels are compared all of them when the picture has at most
// maxPixelsChecked, otherwise on a sample of rows and columns that includes
// every edge.
std::string CheckSavedFile(const ExpectedConversion& expected, const Bytes& file,
                           std::int64_t maxPixelsChecked = std::int64_t{1} << 20);

// The whole file the conversion must write, byte by byte: the reference the
// benchmarks check the library's files against before they time anything.
Bytes ExpectedFile(const ExpectedConversion& expected);
// What comes before its rows (headers, colour table or masks), and its size.
Bytes ExpectedHead(const ExpectedConversion& expected);
std::int64_t ExpectedFileSize(const ExpectedConversion& expected);

std::string Describe(const pictavo::PixelQuad& q);

}  // namespace robust
