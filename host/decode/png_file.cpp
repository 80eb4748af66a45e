#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace pictavo::host {

namespace {

// What the callbacks share. libpng leaves an error by longjmp, so nothing
// in the frames it jumps over may need destroying: the frame that calls
// setjmp holds plain values only, and everything else lives here or with
// the caller.
struct Reading {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool ranOut;  // a read past the end of the file
  int32_t rowsDone;
  char message[200];
};

void OnError(png_structp png, png_const_charp message) {
  auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
  std::strncpy(reading->message, message, sizeof reading->message - 1);
  png_longjmp(png, 1);
}

// Warnings concern ancillary chunks (a profile, a text), none of which
// changes a pixel: deliberately not passed on.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  if (reading->size - reading->at < count) {
    reading->ranOut = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(out, reading->data + reading->at, count);
  reading->at += count;
}

// Reads the headers, sets the transforms and reads the rows. Returns 0 when
// done, 1 after a libpng error, 2 when the size is refused (error set).
int Read(png_structp png, png_infop info, Reading* reading, const DecodeLimits* limits,
         DecodedPicture* picture, std::string* error) {
  if (setjmp(png_jmpbuf(png)) != 0)
    return 1;
  png_set_read_fn(png, reading, ReadBytes);
  // The library's limits decide, not libpng's defaults.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const bool alpha =
      (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (SizeRefused(width, height, *limits, *picture, *error))
    return 2;
  png_uint_32 xRes = 0, yRes = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xRes, &yRes, &unit) != 0 && unit == PNG_RESOLUTION_METER &&
      xRes <= 0x7FFFFFFF && yRes <= 0x7FFFFFFF) {
    picture->xPelsPerMeter = static_cast<int32_t>(xRes);
    picture->yPelsPerMeter = static_cast<int32_t>(yRes);
  }
  picture->keepsFourthByte = alpha;
  png_set_expand(png);  // palette to colour, low-bit grey to 8 bits, tRNS to alpha
  if (bitDepth == 16)
    png_set_scale_16(png);  // rounded, not cut
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
    png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!alpha)
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != 4 * static_cast<size_t>(width))
    png_error(png, "unexpected row layout");
  // Each pass of an interlaced file fills in more pixels of every row.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, picture->pixels.data() + 4 * static_cast<size_t>(width) * y, nullptr);
      ++reading->rowsDone;
    }
  }
  return 0;
}

}  // namespace

std::string DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits,
                      DecodedPicture& picture) {
  Reading reading{data, size, 0, false, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "no memory to read it";
  }
  std::string error;
  int outcome = 1;
  try {
    outcome = Read(png, info, &reading, &limits, &picture, &error);
  } catch (...) {  // no memory for the pixels: nothing of libpng's is on the stack
    png_destroy_read_struct(&png, &info, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  picture.description = "PNG";
  picture.truncationEffect = "the rows it lacks come out white";
  if (outcome == 2)
    return error;
  if (outcome == 1) {
    if (picture.pixels.empty())
      return reading.ranOut ? "not a complete PNG file"
                            : std::string("damaged PNG file: ") + reading.message;
    if (!reading.ranOut)
      return std::string("damaged PNG file: ") + reading.message;
    picture.truncated = true;
  }
  if (picture.keepsFourthByte) {
    for (size_t i = 3; i < picture.pixels.size() && !picture.transparent; i += 4)
      picture.transparent = picture.pixels[i] != 0xFF;
  }
  return {};
}

}  // namespace pictavo::host
