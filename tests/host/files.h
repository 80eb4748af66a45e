// Files for the host tests: BMP files made byte by byte, independent of the
// library's writer, in scratch folders of test support.
#ifndef PICTAVO_TESTS_HOST_FILES_H
#define PICTAVO_TESTS_HOST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_folder.h"

namespace host_test {

using Bytes = std::vector<unsigned char>;

using test_support::TestFolder;

struct BmpFields {
  int32_t biWidth = 7;
  int32_t biHeight = 5;
  uint16_t biBitCount = 24;
  uint32_t biCompression = 0;
};

// A complete bottom-up file: the headers, a grey colour table at 1, 4 and 8
// bits, and rows of a pattern that differs from pixel to pixel. Odd widths
// get their row padding.
Bytes MakeBmp(const BmpFields& fields);

// A PNG file made byte by byte (zlib for the compressed stream, nothing of
// libpng's): rows holds each row's samples as stored, without the filter
// byte; interlaced files (pixels of whole bytes only) are split into the
// seven passes here.
struct PngFields {
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t bitDepth = 8;
  uint8_t colourType = 2;  // 0 grey, 2 colour, 3 palette, 4 grey + alpha, 6 colour + alpha
  bool interlaced = false;
  Bytes palette;       // PLTE: red, green, blue per entry
  Bytes transparency;  // tRNS
};
Bytes MakePng(const PngFields& fields, const std::vector<Bytes>& rows);

// The pixel bytes of a 24-bit bottom-up BMP file, top row first, blue,
// green, red, without row padding.
Bytes PixelsOf24(const Bytes& bmp);

// Width x height x depth as the headers of data say, 0s when too short.
struct Headers {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t depth = 0;
  uint32_t offBits = 0;
};
Headers HeadersOf(const Bytes& data);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// Size of a file the library writes at this depth: headers, colour table or
// masks, and stored rows of width x depth bits padded to four bytes.
uint64_t ExpectedFileSize(int32_t width, int32_t height, int depth);

}  // namespace host_test

#endif
