// The image's operations on the standard palettes: installing one, and the
// search for the palette entry nearest to a colour.

#include "image/standard_palette.h"

#include <algorithm>

#include "image/bitmap_image.h"
#include "image/nearest_scan.h"

namespace pictavo {

bool BitmapImage::FillStandardPalette() {
    if (colorDepth > 8) {
        return false;
    }
    const std::int32_t count = ColorCount();
    const PixelQuad* standard = StandardPalette(count);
    std::copy(standard, standard + count, palette.get());
    return true;
}

std::uint8_t BitmapImage::NearestPaletteIndex(const PixelQuad& color) const {
    // Without a palette every entry reads as the same white, so the first
    // one is as near as any.
    if (colorDepth > 8 || palette == nullptr) {
        return 0;
    }
    return NearestByScan(palette.get(), ColorCount(), color);
}

}  // namespace pictavo
