/*
 * Checks a picture's size, runs the caller's hook and only then makes the pixel buffer, so a
 * refused size leaves the picture untouched. Two wrappers store the reason in the caller's string
 * and return a plain value.
 */
#include "decoded_picture.h"

namespace pictavo::host {

std::string AllocatePicture(int64_t width, int64_t height, const DecodeLimits& limits,
                            DecodedPicture& picture) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // Past this test width is at least 1, which the division by width below relies on.
  if (width <= 0 || height <= 0)
    return "the picture is " + size + " pixels";
  if (width > limits.maxColumns) {
    return "the picture is " + size + " pixels, wider than the " +
           std::to_string(limits.maxColumns) + " columns the library takes";
  }
  // Divided, not multiplied: width * height may not fit.
  if (height > limits.maxPixels / width) {
    return "the picture is " + size + " pixels, more than the " + std::to_string(limits.maxPixels) +
           " the library takes";
  }
  if (limits.beforeAllocating)
    limits.beforeAllocating(static_cast<int32_t>(width), static_cast<int32_t>(height));
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Two pixels end up as FF FF FF 00 FF FF FF 00.
  picture.pixels.assign(4 * count, 0xFF);
  for (size_t i = 3; i < picture.pixels.size(); i += 4)
    picture.pixels[i] = 0;
  return {};
}

// Inlined, the temporary string AllocatePicture returns would land in the frame that calls setjmp.
__attribute__((noinline)) bool SizeRefused(int64_t width, int64_t height,
                                           const DecodeLimits& limits, DecodedPicture& picture,
                                           std::string& error) {
  error = AllocatePicture(width, height, limits, picture);
  return !error.empty();
}

__attribute__((noinline)) int Refuse(const char* why, std::string& error) {
  error = why;
  return 2;
}

}  // namespace pictavo::host
