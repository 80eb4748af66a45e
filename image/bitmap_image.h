#pragma once
// The picture a conversion writes, as far as it is held in memory: its size,
// the depth at which it is to be stored, the palette of a palette depth and
// the resolution to record. Its pixels are never held whole: they pass from
// the BMP reader to the BMP writer a band of rows at a time, so that memory
// grows with the width and never with the height (bmp/bmp_conversion.h).
//
// Operations that can refuse return false and leave the image exactly as it
// was. The palette lives inside the object, so nothing here allocates, fails
// for want of memory, throws, prints or logs.

#include <cstdint>

#include "image/picture_limits.h"
#include "image/pixel_quad.h"

namespace pictavo {

class BitmapImage {
public:
    // 1 x 1, 24 bits, no palette, resolution 0: the picture white with
    // alpha 0 that a conversion writes when its source gives it nothing else.
    BitmapImage() = default;

    // New size. Refused (false, image unchanged) outside the picture limits
    // (image/picture_limits.h). Depth, palette and resolution are kept.
    bool SetDimensions(std::int32_t newWidth, std::int32_t newHeight);

    // New depth (1, 4, 8, 16, 24 or 32). At 1, 4 and 8 bits the standard
    // palette of that depth is installed afresh, even at the same depth, so
    // that a colour table read from a file gives way to it. Refused for any
    // other depth.
    bool SetColorDepth(std::int32_t newDepth);

    // 2^depth, except 2^24 at 32 bits: alpha is not colour. At palette depths
    // it is the number of palette entries.
    std::int32_t ColorCount() const;

    // Entry index of the palette, or white with alpha 0 when there is no such
    // entry (not a palette depth, index negative or too large).
    PixelQuad PaletteEntry(std::int32_t index) const;
    // Stores color at index under the same conditions; false stores nothing.
    bool SetPaletteEntry(std::int32_t index, PixelQuad color);
    // The ColorCount() entries at a palette depth; meaningless at the others.
    const PixelQuad* Palette() const { return palette; }

    std::int32_t ColorDepth() const { return colorDepth; }
    std::int32_t Width() const { return width; }
    std::int32_t Height() const { return height; }
    std::int32_t XPixelsPerMeter() const { return xPixelsPerMeter; }
    std::int32_t YPixelsPerMeter() const { return yPixelsPerMeter; }
    void SetResolution(std::int32_t xPerMeter, std::int32_t yPerMeter) {
        xPixelsPerMeter = xPerMeter;
        yPixelsPerMeter = yPerMeter;
    }

private:
    std::int32_t colorDepth = 24;
    std::int32_t width = 1;
    std::int32_t height = 1;
    // Entries 0 to ColorCount() - 1 at depths 1, 4 and 8.
    PixelQuad palette[256] = {};
    std::int32_t xPixelsPerMeter = 0;
    std::int32_t yPixelsPerMeter = 0;
};

}  // namespace pictavo
