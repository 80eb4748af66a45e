/*
 * Checks each change of size, depth or palette entry before storing it, so a refused call alters
 * nothing. The stored depth governs the palette methods: ColorCount derives the number of entries
 * from it, and above 8 bits entries can be neither read nor set.
 */
#include "image/bitmap_image.h"

#include <algorithm>

#include "image/standard_palette.h"

namespace pictavo {

bool BitmapImage::SetDimensions(std::int32_t newWidth, std::int32_t newHeight) {
    if (!FitsPictureLimits(newWidth, newHeight)) {
        return false;
    }
    width = newWidth;
    height = newHeight;
    return true;
}

bool BitmapImage::SetColorDepth(std::int32_t newDepth) {
    if (!IsSupportedDepth(newDepth)) {
        return false;
    }
    colorDepth = newDepth;
    if (newDepth <= 8) {
        // ColorCount reads colorDepth, so the new depth has to be stored first: at 4 bits, 16
        // entries are copied.
        const PixelQuad* standard = StandardPalette(ColorCount());
        std::copy(standard, standard + ColorCount(), palette);
    }
    return true;
}

std::int32_t BitmapImage::ColorCount() const {
    return std::int32_t{1} << (colorDepth == 32 ? 24 : colorDepth);
}

PixelQuad BitmapImage::PaletteEntry(std::int32_t index) const {
    if (colorDepth <= 8 && index >= 0 && index < ColorCount()) {
        return palette[index];
    }
    return kDefaultColor;
}

bool BitmapImage::SetPaletteEntry(std::int32_t index, PixelQuad color) {
    if (colorDepth <= 8 && index >= 0 && index < ColorCount()) {
        palette[index] = color;
        return true;
    }
    return false;
}

}  // namespace pictavo
