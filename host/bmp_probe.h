// What the host learns about a file on its own, since the exports report
// nothing: the BMP headers, whether the library's reader will take the file,
// and whether a file changed across a call.
#ifndef PICTAVO_HOST_BMP_PROBE_H
#define PICTAVO_HOST_BMP_PROBE_H

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "bmp/bmp_layout.h"

namespace pictavo::host {

// The file's two header records, as the library's reader decodes them.
struct BmpHeaders : BITMAPFILEHEADER, BITMAPINFOHEADER {
  BmpHeaders() : BITMAPFILEHEADER{}, BITMAPINFOHEADER{} {}
  uint64_t fileSize = 0;  // of the file on disk, not bfSize
};

enum class ProbeStatus {
  kOk,
  kMissing,      // no such file
  kFolder,       // the name is a folder
  kUnreadable,   // exists but cannot be opened or read
  kNotBmp,       // does not begin with "BM"
  kShortHeader,  // begins with "BM" but ends within the 54 header bytes
};

struct Probe {
  ProbeStatus status = ProbeStatus::kMissing;
  std::string systemError;  // strerror text for kUnreadable
  BmpHeaders headers;
};

// Reads the 14-byte file header and the 40-byte info header of path.
Probe ProbeBmp(const std::string& path);

// Why the library's reader would refuse these headers, or empty when it takes
// them, by the reader's own rules (bmp/bmp_acceptance.h). A refused file
// still yields a written file, a white 1 x 1 picture, so the host refuses it
// first.
std::string ReaderRefusal(const BmpHeaders& h);

// "8 bits, 256-colour standard palette" and the like.
std::string DescribeDepth(uint32_t depth, uint32_t compression);

// Identity and state of a file at one moment. The library replaces an
// existing destination with a new file, so a written file differs in inode,
// time or size from what stood there before.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {};
  off_t size = 0;
};

FileStamp StampOf(const std::string& path);
bool SameStamp(const FileStamp& a, const FileStamp& b);

}  // namespace pictavo::host

#endif
