#include "image/bitmap_image.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "image/large_block.h"

namespace pictavo {

namespace {

bool IsSupportedDepth(std::int32_t depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

}  // namespace

std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent) {
    // Unsigned arithmetic wraps where signed would be undefined; squaring
    // gives the same 32-bit result as multiplying exponent times.
    std::uint32_t result = 1;
    std::uint32_t factor = static_cast<std::uint32_t>(base);
    std::uint32_t remaining = exponent > 0 ? static_cast<std::uint32_t>(exponent) : 0;
    while (remaining != 0) {
        if (remaining & 1u) {
            result *= factor;
        }
        factor *= factor;
        remaining >>= 1;
    }
    return static_cast<std::int32_t>(result);
}

BitmapImage::BitmapImage()
    : colorDepth(24),
      width(1),
      height(1),
      columns(nullptr),
      palette(nullptr),
      xPixelsPerMeter(0),
      yPixelsPerMeter(0),
      auxBlock1(nullptr),
      auxBlock1Size(0),
      auxBlock2(nullptr),
      auxBlock2Size(0),
      ownPixel(kDefaultColor),
      ownColumn{nullptr} {
    UseOwnPixel();
}

BitmapImage::~BitmapImage() {
    ReleaseStorage();
    delete[] palette;
    ::operator delete(auxBlock1);
    ::operator delete(auxBlock2);
}

void BitmapImage::ReleaseStorage() {
    if (columns == ownColumn) {
        return;
    }
    if (columns != nullptr && width > 0) {
        // The columns are carved out of one block that starts at column 0.
        ReleaseLargeBlock(columns[0]);
    }
    delete[] columns;
    columns = nullptr;
}

void BitmapImage::UseOwnPixel() {
    ReleaseStorage();
    ownPixel = kDefaultColor;
    ownColumn[0] = &ownPixel;
    columns = ownColumn;
    width = 1;
    height = 1;
}

bool BitmapImage::SetDimensions(std::int32_t newWidth, std::int32_t newHeight) {
    return Resize(newWidth, newHeight, /*whiten=*/true);
}

bool BitmapImage::Resize(std::int32_t newWidth, std::int32_t newHeight, bool whiten) {
    if (newWidth < 1 || newHeight < 1) {
        return false;
    }
    if (newWidth == 1 && newHeight == 1) {
        UseOwnPixel();  // white whether or not whiten is set: nothing is faster
        return true;
    }
    const std::int64_t pixelCount = std::int64_t{newWidth} * std::int64_t{newHeight};
    if (pixelCount > kMaxPixelCount || newWidth > kMaxColumnCount) {
        return false;
    }
    // Allocate before releasing anything, so that a refusal leaves the old
    // picture in place. The columns share one block: a wide picture costs
    // one allocation instead of one per column, and column x still holds
    // its height pixels top to bottom.
    auto** newColumns = new (std::nothrow) PixelQuad*[static_cast<std::size_t>(newWidth)];
    if (newColumns == nullptr) {
        return false;
    }
    auto* pixels = static_cast<PixelQuad*>(
        AllocateLargeBlock(static_cast<std::size_t>(pixelCount) * sizeof(PixelQuad), /*populate=*/true));
    if (pixels == nullptr) {
        delete[] newColumns;
        return false;
    }
    if (whiten) {
        std::fill_n(pixels, pixelCount, kDefaultColor);
    }
    for (std::int32_t x = 0; x < newWidth; ++x) {
        newColumns[x] = pixels + std::int64_t{x} * newHeight;
    }

    ReleaseStorage();
    columns = newColumns;
    width = newWidth;
    height = newHeight;
    return true;
}

void BitmapImage::WhitenTopRows(std::int32_t rows) {
    for (std::int32_t x = 0; x < width; ++x) {
        std::fill_n(columns[x], rows, kDefaultColor);
    }
}

bool BitmapImage::SetColorDepth(std::int32_t newDepth) {
    if (!IsSupportedDepth(newDepth)) {
        return false;
    }
    PixelQuad* newPalette = nullptr;
    if (newDepth <= 8) {
        newPalette = new (std::nothrow) PixelQuad[std::size_t{1} << newDepth];
        if (newPalette == nullptr) {
            return false;
        }
    }
    delete[] palette;
    palette = newPalette;
    colorDepth = newDepth;
    if (palette != nullptr) {
        FillStandardPalette();  // cannot fail at a palette depth
    }
    return true;
}

std::int32_t BitmapImage::ColorCount() const {
    return IntegerPower(2, colorDepth == 32 ? 24 : colorDepth);
}

PixelQuad BitmapImage::PaletteEntry(std::int32_t index) const {
    if (colorDepth <= 8 && palette != nullptr && index >= 0 && index < ColorCount()) {
        return palette[index];
    }
    return kDefaultColor;
}

bool BitmapImage::SetPaletteEntry(std::int32_t index, PixelQuad color) {
    if (colorDepth <= 8 && palette != nullptr && index >= 0 && index < ColorCount()) {
        palette[index] = color;
        return true;
    }
    return false;
}

PixelQuad& BitmapImage::PixelRef(std::int32_t x, std::int32_t y) {
    x = std::max(std::min(x, width - 1), 0);
    y = std::max(std::min(y, height - 1), 0);
    return columns[x][y];
}

const PixelQuad& BitmapImage::PixelRef(std::int32_t x, std::int32_t y) const {
    return const_cast<BitmapImage*>(this)->PixelRef(x, y);
}

}  // namespace pictavo
