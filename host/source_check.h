// What the host finds wrong with a source before it calls the export, which
// would otherwise convert a refused file into a white 1 x 1 picture and
// report nothing.
#ifndef PICTAVO_HOST_SOURCE_CHECK_H
#define PICTAVO_HOST_SOURCE_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_probe.h"
#include "scratch_folder.h"

namespace pictavo::host {

struct SourceFacts {
  Probe probe;
  // The library cannot read the file, and the host decodes it first (a
  // PNG, a JPEG, a BMP layout the reader refuses); probe says no more.
  bool decode = false;
  std::vector<std::string> warnings;
};

// Empty when the library will read path, or the host will decode it; else
// why not, without its name. Only a regular file is taken: the host reads
// the headers first and the library reads the file again, which a pipe,
// FIFO or terminal cannot give twice. A file that holds less pixel data
// than its header claims is refused unless allowTruncated: scripts that
// check the exit status would take its white rows for a picture.
std::string CheckSource(const std::string& path, bool allowTruncated, SourceFacts& facts);

// Keeps standard input as a file in scratch, for the export to read. Returns
// its path, or empty with error set.
std::string KeepStandardInput(ScratchFolder& scratch, std::string& error);

}  // namespace pictavo::host

#endif
