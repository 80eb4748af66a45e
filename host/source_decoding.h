// Sources the library cannot read (PNG, JPEG, the BMP layouts its reader
// refuses), decoded by the host into a plain BMP file in its scratch folder,
// which the export is then given: the colours are the library's own.
#ifndef PICTAVO_HOST_SOURCE_DECODING_H
#define PICTAVO_HOST_SOURCE_DECODING_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace pictavo::host {

struct DecodedSource {
  std::string path;         // the plain BMP file in the scratch folder
  std::string description;  // what was decoded: "PNG", "top-down 8-bit BMP"...
  bool transparent = false;
  bool truncated = false;
  std::string truncationEffect;  // "the rows it lacks come out white"
  std::vector<std::string> warnings;
};

// Decodes source into scratch. A source that ends within its pixel data is
// refused unless allowTruncated. beforeAllocating is told the picture's
// size before its pixels take memory. Returns empty, or why the source
// cannot be converted (without its name).
std::string DecodeIntoScratch(const std::string& source, bool allowTruncated,
                              ScratchFolder& scratch,
                              const std::function<void(int32_t, int32_t)>& beforeAllocating,
                              DecodedSource& decoded);

}  // namespace pictavo::host

#endif
