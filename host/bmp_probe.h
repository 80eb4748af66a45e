// What the host learns about a file on its own, since the exports report
// nothing: the BMP headers, whether the library's reader will take the file,
// and whether a file changed across a call.
#ifndef PICTAVO_HOST_BMP_PROBE_H
#define PICTAVO_HOST_BMP_PROBE_H

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace pictavo::host {

struct BmpHeaders {
  uint16_t bfType = 0;
  uint32_t bfSize = 0;
  uint32_t bfOffBits = 0;
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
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
// them. A refused file still yields a written file, a white 1 x 1 picture, so
// the host refuses it first.
std::string ReaderRefusal(const BmpHeaders& h);

// Bytes of one stored row: width x depth bits, whole bytes, then a multiple
// of four.
uint64_t StoredRowLength(int64_t width, int64_t depth);

// True when the supported depth list holds depth.
bool IsSupportedDepth(int64_t depth);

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
