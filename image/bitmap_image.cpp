#include "image/bitmap_image.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "image/large_block.h"

namespace pictavo {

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
      xPixelsPerMeter(0),
      yPixelsPerMeter(0),
      ownPixel(kDefaultColor),
      ownColumn{nullptr} {
    UseOwnPixel();
}

BitmapImage::~BitmapImage() = default;

void BitmapImage::LargeBlockRelease::operator()(PixelQuad* block) const {
    ReleaseLargeBlock(block);
}

void BitmapImage::UseOwnPixel() {
    columnArray.reset();
    pixelBlock.reset();
    ownPixel = kDefaultColor;
    ownColumn[0] = &ownPixel;
    columns = ownColumn;
    width = 1;
    height = 1;
}

bool BitmapImage::SetDimensions(std::int32_t newWidth, std::int32_t newHeight) {
    return Resize(newWidth, newHeight, /*whiten=*/true);
}

bool BitmapImage::SetDimensionsForOverwrite(std::int32_t newWidth, std::int32_t newHeight) {
    return Resize(newWidth, newHeight, /*whiten=*/false);
}

bool BitmapImage::Resize(std::int32_t newWidth, std::int32_t newHeight, bool whiten) {
    if (!FitsPictureLimits(newWidth, newHeight)) {
        return false;
    }
    if (newWidth == 1 && newHeight == 1) {
        UseOwnPixel();  // white whether or not whiten is set: nothing is faster
        return true;
    }
    // Allocate before releasing anything, so that a refusal leaves the old
    // picture as it was. The columns share one block: a wide picture costs
    // one allocation instead of one per column, and column x still holds
    // its height pixels top to bottom.
    const std::int64_t pixelCount = std::int64_t{newWidth} * std::int64_t{newHeight};
    std::unique_ptr<PixelQuad*[]> newColumnArray(new (std::nothrow) PixelQuad*[static_cast<std::size_t>(newWidth)]);
    if (!newColumnArray) {
        return false;
    }
    std::unique_ptr<PixelQuad[], LargeBlockRelease> newPixelBlock(static_cast<PixelQuad*>(
        AllocateLargeBlock(static_cast<std::size_t>(pixelCount) * sizeof(PixelQuad), /*populate=*/true)));
    if (!newPixelBlock) {
        return false;
    }
    if (whiten) {
        std::fill_n(newPixelBlock.get(), pixelCount, kDefaultColor);
    }
    for (std::int32_t x = 0; x < newWidth; ++x) {
        newColumnArray[static_cast<std::size_t>(x)] = newPixelBlock.get() + std::int64_t{x} * newHeight;
    }

    columnArray = std::move(newColumnArray);
    pixelBlock = std::move(newPixelBlock);
    columns = columnArray.get();
    width = newWidth;
    height = newHeight;
    return true;
}

bool BitmapImage::SetColorDepth(std::int32_t newDepth) {
    if (!IsSupportedDepth(newDepth)) {
        return false;
    }
    std::unique_ptr<PixelQuad[]> newPalette;
    if (newDepth <= 8) {
        newPalette.reset(new (std::nothrow) PixelQuad[std::size_t{1} << newDepth]);
        if (!newPalette) {
            return false;
        }
    }
    palette = std::move(newPalette);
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
        return palette[static_cast<std::size_t>(index)];
    }
    return kDefaultColor;
}

bool BitmapImage::SetPaletteEntry(std::int32_t index, PixelQuad color) {
    if (colorDepth <= 8 && palette != nullptr && index >= 0 && index < ColorCount()) {
        palette[static_cast<std::size_t>(index)] = color;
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
