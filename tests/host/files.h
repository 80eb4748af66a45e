// Files for the host tests: BMP files made byte by byte, independent of the
// library's writer, in scratch folders of test support.
#ifndef PICTAVO_TESTS_HOST_FILES_H
#define PICTAVO_TESTS_HOST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace host_test {

using Bytes = std::vector<unsigned char>;

using test_support::ScratchFolder;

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
