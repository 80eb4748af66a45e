#pragma once
// Which files the reader takes, judged from the info header alone: bottom-up
// rows, uncompressed at 1, 4, 8, 16, 24 or 32 bits or with colour masks at
// 16 bits, and a size the picture can hold. A host that checks a file before
// handing it to the library asks the same question here, so the two cannot
// drift apart.

#include <cstdint>

#include "bmp/bmp_layout.h"
#include "image/picture_limits.h"

namespace pictavo {

enum class HeaderRefusal {
    kNone,                // the reader takes the file
    kRunLength8,          // BI_RLE8
    kRunLength4,          // BI_RLE4
    kMasksNotAt16Bits,    // BI_BITFIELDS at a depth other than 16
    kUnknownCompression,  // any compression value above BI_BITFIELDS
    kUnsupportedDepth,    // a bit count other than 1, 4, 8, 16, 24, 32
    kTopDown,             // negative height: rows stored top to bottom
    kEmpty,               // width or height of 0, or a negative width
    kTooManyPixels,       // more than kMaxPixelCount pixels
    kTooManyColumns,      // wider than kMaxColumnCount columns
};

// The first reason, in the order above, why the reader refuses a file with
// these info header fields; kNone when it reads it.
constexpr HeaderRefusal RefusalOf(std::uint32_t compression, std::uint16_t bitCount, std::int32_t width,
                                  std::int32_t height) {
    switch (compression) {
        case BI_RGB: break;
        case BI_RLE8: return HeaderRefusal::kRunLength8;
        case BI_RLE4: return HeaderRefusal::kRunLength4;
        case BI_BITFIELDS:
            if (bitCount != 16) {
                return HeaderRefusal::kMasksNotAt16Bits;
            }
            break;
        default: return HeaderRefusal::kUnknownCompression;
    }
    if (!IsSupportedDepth(bitCount)) {
        return HeaderRefusal::kUnsupportedDepth;
    }
    if (height < 0) {
        return HeaderRefusal::kTopDown;
    }
    if (width <= 0 || height == 0) {
        return HeaderRefusal::kEmpty;
    }
    if (std::int64_t{width} * height > kMaxPixelCount) {
        return HeaderRefusal::kTooManyPixels;
    }
    if (width > kMaxColumnCount) {
        return HeaderRefusal::kTooManyColumns;
    }
    return HeaderRefusal::kNone;
}

template <class InfoHeader>
constexpr HeaderRefusal RefusalOf(const InfoHeader& info) {
    return RefusalOf(info.biCompression, info.biBitCount, info.biWidth, info.biHeight);
}

}  // namespace pictavo
