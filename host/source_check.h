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

// A file that holds less than this share of the pixel bytes its header
// claims is refused unless truncated files are allowed: such a header is
// more likely a lie than a cut file, and believing it costs memory and time
// for the whole claimed picture.
constexpr uint64_t kMostOfTheData = 2;  // held * 2 >= claimed keeps a warning

struct SourceFacts {
  Probe probe;
  std::vector<std::string> warnings;
};

// Empty when the library will read path; else why not, without its name.
// Only a regular file is taken: the host reads the headers first and the
// library reads the file again, which a pipe, FIFO or terminal cannot give
// twice.
std::string CheckSource(const std::string& path, bool allowTruncated, SourceFacts& facts);

// Keeps standard input as a file in scratch, for the export to read. Returns
// its path, or empty with error set.
std::string KeepStandardInput(ScratchFolder& scratch, std::string& error);

}  // namespace pictavo::host

#endif
