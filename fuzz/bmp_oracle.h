#pragma once
// An independent account of what the BMP reader must leave in a fresh image
// and of what a correct writer must have put in a file, worked out from the
// bytes alone. The fuzz targets and the adversarial tests hold the codec to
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

#include "image/bitmap_image.h"
#include "image/pixel_quad.h"

namespace robust {

using Bytes = std::vector<std::uint8_t>;

// The standard palette of depth 1, 4 or 8, written out from its rules.
std::vector<pictavo::PixelQuad> StandardPalette(int depth);

// Lowest index among the entries nearest to color (blue, green, red only).
int NearestIndex(const std::vector<pictavo::PixelQuad>& palette, const pictavo::PixelQuad& color);

// Stored row length in bytes: width x depth bits, whole bytes, padded to 4.
std::int64_t RowBytes(std::int64_t width, std::int64_t depth);

// What LoadBmp must leave in an image that was freshly constructed, for a file
// holding `bytes`. An empty optional file (`exists` false) is a missing file.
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

// Checks an image against an expectation; returns "" when they agree, or a
// description of the first difference (have and want). Pixels are compared
// all of them when the picture has at most maxPixelsChecked, otherwise on a
// sample of rows and columns that includes every edge.
std::string CompareImage(const pictavo::BitmapImage& image, const ExpectedLoad& expected,
                         std::int64_t maxPixelsChecked = std::int64_t{1} << 20);

// Checks the invariants every operation must keep: size at least 1 x 1 and
// within the ceiling, a supported depth, a palette exactly at 1, 4 and 8.
std::string CheckInvariants(const pictavo::BitmapImage& image);

// Checks that `file` is exactly what SaveBmp must write for `image` (which
// was given its depth by SetColorDepth, so it carries the standard palette
// at 1, 4 and 8 bits): every header field, the palette or masks, every pixel
// and every padding byte.
std::string CheckSavedFile(const pictavo::BitmapImage& image, const Bytes& file);

std::string Describe(const pictavo::PixelQuad& q);

}  // namespace robust
