// A picture decoded by the host from a file the library cannot read (PNG,
// JPEG, the BMP layouts its reader refuses), on its way to a plain BMP file
// that the library can.
#ifndef PICTAVO_HOST_DECODE_DECODED_PICTURE_H
#define PICTAVO_HOST_DECODE_DECODED_PICTURE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pictavo::host {

struct DecodedPicture {
  int32_t width = 0;
  int32_t height = 0;
  // Blue, green, red, alpha for each pixel, the top row first. A pixel the
  // file never reached is white with alpha 0, as the library leaves the rows
  // a short BMP file lacks.
  std::vector<uint8_t> pixels;
  // The fourth byte means something (an alpha channel, or the spare byte of
  // a 32-bit BMP pixel, which the library keeps): the plain file is 32-bit.
  bool keepsFourthByte = false;
  // Some pixel is not fully opaque.
  bool transparent = false;
  // What was decoded, for the result line: "PNG", "JPEG", "run-length coded
  // BMP (BI_RLE8)"...
  std::string description;
  // The file ended before its pixels did, and how what it lacks comes out
  // ("the rows it lacks come out white").
  bool truncated = false;
  std::string truncationEffect;
  // Pixels per metre, 0 when the file does not say.
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  // What the decoder noticed and got past ("Corrupt JPEG data: ...").
  std::vector<std::string> warnings;
};

struct DecodeLimits {
  int64_t maxPixels = 0;
  int64_t maxColumns = 0;
  // A decoder that can tell before decoding that the file ends early may
  // stop there, with truncated set and no pixels.
  bool stopWhenTruncated = false;
  // Called once the size is known and before the pixels are allocated;
  // may be empty.
  std::function<void(int32_t width, int32_t height)> beforeAllocating;
};

// Makes the picture width x height, every pixel white with alpha 0, after
// checking the size against limits. Returns empty, or why the size is
// refused.
std::string AllocatePicture(int64_t width, int64_t height, const DecodeLimits& limits,
                            DecodedPicture& picture);

// The same, for a decoder's frame that libpng or libjpeg may leave by
// longjmp: error is set out of line, so that no string of that frame is
// alive across the jump. True when the size is refused.
bool SizeRefused(int64_t width, int64_t height, const DecodeLimits& limits, DecodedPicture& picture,
                 std::string& error);
// Sets error out of line and returns 2, a decoder's "refused" outcome.
int Refuse(const char* why, std::string& error);

}  // namespace pictavo::host

#endif
