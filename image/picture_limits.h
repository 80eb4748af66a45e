#pragma once
// The largest picture the image takes. Anything that must know beforehand
// whether a picture will fit (the BMP reader's rules, a host checking a file
// before it hands it over) reads the limits here.

#include <cstdint>

namespace pictavo {

// Largest picture an image accepts, in pixels. The conversion holds rows, not
// the picture, but a file beyond these limits is refused as it always has
// been: its conversion is the small white picture, and stays so. A fuzz build
// lowers it so that a claimed picture costs milliseconds, not seconds.
#ifndef PICTAVO_MAX_PIXELS
#define PICTAVO_MAX_PIXELS (std::int64_t{1} << 28)
#endif
constexpr std::int64_t kMaxPixelCount = PICTAVO_MAX_PIXELS;
// Widest picture: a row's buffers cost some 16 bytes a pixel, 32 MiB at most.
constexpr std::int64_t kMaxColumnCount =
    kMaxPixelCount < (std::int64_t{1} << 21) ? kMaxPixelCount : (std::int64_t{1} << 21);

// The depths a picture can be stored at.
constexpr bool IsSupportedDepth(std::int64_t depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Whether a picture of width x height pixels fits the limits above. It may
// still fail for want of memory.
constexpr bool FitsPictureLimits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxColumnCount && width * height <= kMaxPixelCount;
}

}  // namespace pictavo
