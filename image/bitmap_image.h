#pragma once
// The picture in memory: full-colour pixels stored column by column, the
// depth at which the picture is to be stored, the palette of a palette depth
// and the resolution to record in a file.
//
// Operations that can refuse return false and leave the image exactly as it
// was. Nothing here throws, prints or logs.

#include <cstdint>
#include <memory>

#include "image/picture_limits.h"
#include "image/pixel_quad.h"

namespace pictavo {

// base raised to exponent by repeated multiplication, wrapping in 32 bits;
// an exponent of 0 or less gives 1.
std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent);

class BitmapImage {
public:
    // 1 x 1, 24 bits, the pixel white with alpha 0, no palette, resolution 0.
    BitmapImage();
    ~BitmapImage();
    BitmapImage(const BitmapImage&) = delete;
    BitmapImage& operator=(const BitmapImage&) = delete;

    // New size, every pixel white with alpha 0. Refused (false, image
    // unchanged) when the size is outside the picture limits
    // (image/picture_limits.h) or the storage cannot be allocated. Depth,
    // palette and resolution are kept.
    bool SetDimensions(std::int32_t newWidth, std::int32_t newHeight);

    // SetDimensions for a caller that goes on to write every pixel itself:
    // the pixels are left as the allocator gives them, which saves a pass
    // over the whole picture. Refused under the same conditions.
    bool SetDimensionsForOverwrite(std::int32_t newWidth, std::int32_t newHeight);

    // New depth (1, 4, 8, 16, 24 or 32); at 1, 4 and 8 bits the standard
    // palette of that depth is installed afresh, otherwise the palette goes.
    // Pixels are never touched. Refused for any other depth or when the
    // palette cannot be allocated.
    bool SetColorDepth(std::int32_t newDepth);

    // 2^depth, except 2^24 at 32 bits: alpha is not colour.
    std::int32_t ColorCount() const;

    // Entry index of the palette, or white with alpha 0 when there is no such
    // entry (no palette depth, no palette, index negative or too large).
    PixelQuad PaletteEntry(std::int32_t index) const;
    // Stores color at index under the same conditions; false stores nothing.
    bool SetPaletteEntry(std::int32_t index, PixelQuad color);

    // Pixel (x, y), row 0 at the top; coordinates are clamped to the nearest
    // edge pixel, so this never fails.
    PixelQuad& PixelRef(std::int32_t x, std::int32_t y);
    const PixelQuad& PixelRef(std::int32_t x, std::int32_t y) const;

    // Writes the standard palette of the current depth into the palette
    // storage, which must hold ColorCount() entries. False, writing nothing,
    // at depths without a palette.
    bool FillStandardPalette();

    // The lowest index among the palette entries nearest to color (squared
    // distance over blue, green and red; alpha plays no part).
    std::uint8_t NearestPaletteIndex(const PixelQuad& color) const;

    // Reads a BMP file (narrow path, UTF-8 on Linux). False when the file is
    // missing or refused; the image is then left in the state the reader's
    // exits define. True once the headers were accepted, even if pixel data
    // turned out to be missing. Defined with the reader, in bmp/.
    bool LoadBmp(const char* path);

    // Writes the image as a BMP file at its current depth. The destination is
    // replaced only once the whole file was written; on any failure an
    // existing destination is untouched, no partial file is left, and the
    // result is false. Defined with the writer, in bmp/.
    bool SaveBmp(const char* path) const;

    std::int32_t ColorDepth() const { return colorDepth; }
    std::int32_t Width() const { return width; }
    std::int32_t Height() const { return height; }
    std::int32_t XPixelsPerMeter() const { return xPixelsPerMeter; }
    std::int32_t YPixelsPerMeter() const { return yPixelsPerMeter; }
    void SetResolution(std::int32_t xPerMeter, std::int32_t yPerMeter) {
        xPixelsPerMeter = xPerMeter;
        yPixelsPerMeter = yPerMeter;
    }
    bool HasPalette() const { return palette != nullptr; }
    // Column x, height pixels top to bottom; x must lie in [0, width).
    const PixelQuad* Column(std::int32_t x) const { return columns[x]; }
    PixelQuad* Column(std::int32_t x) { return columns[x]; }

private:
    struct LargeBlockRelease {
        void operator()(PixelQuad* block) const;
    };

    bool Resize(std::int32_t newWidth, std::int32_t newHeight, bool whiten);
    // Points the image at its own one-pixel storage below.
    void UseOwnPixel();

    std::int32_t colorDepth;
    std::int32_t width;
    std::int32_t height;
    // columns[x] is column x: into pixelBlock, or ownColumn for a 1 x 1
    // picture, when columnArray and pixelBlock are empty.
    PixelQuad** columns;
    std::unique_ptr<PixelQuad*[]> columnArray;
    std::unique_ptr<PixelQuad[], LargeBlockRelease> pixelBlock;
    std::unique_ptr<PixelQuad[]> palette;
    std::int32_t xPixelsPerMeter;
    std::int32_t yPixelsPerMeter;

    // The storage of a 1 x 1 picture, inside the object: making an image,
    // and resetting one to 1 x 1, then needs no memory that could be
    // missing, so neither can fail or end the host's process.
    PixelQuad ownPixel;
    PixelQuad* ownColumn[1];
};

}  // namespace pictavo
