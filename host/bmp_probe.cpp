#include "bmp_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pictavo::host {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }  // read-only: nothing to lose
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint16_t read_u16le(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t read_u32le(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t read_i32le(const unsigned char* p) {
  return static_cast<int32_t>(read_u32le(p));
}

}  // namespace

Probe ProbeBmp(const std::string& path) {
  Probe probe;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      probe.status = ProbeStatus::kMissing;
    } else {
      probe.status = ProbeStatus::kUnreadable;
      probe.systemError = std::strerror(errno);
    }
    return probe;
  }
  if (S_ISDIR(st.st_mode)) {
    probe.status = ProbeStatus::kFolder;
    return probe;
  }
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    probe.status = ProbeStatus::kUnreadable;
    probe.systemError = std::strerror(errno);
    return probe;
  }
  unsigned char raw[54] = {};
  const size_t got = std::fread(raw, 1, sizeof raw, file.get());
  if (std::ferror(file.get())) {
    probe.status = ProbeStatus::kUnreadable;
    probe.systemError = std::strerror(errno);
    return probe;
  }
  probe.headers.fileSize = static_cast<uint64_t>(st.st_size);
  if (got < 2 || raw[0] != 'B' || raw[1] != 'M') {
    probe.status = ProbeStatus::kNotBmp;
    return probe;
  }
  if (got < sizeof raw) {
    probe.status = ProbeStatus::kShortHeader;
    return probe;
  }
  BmpHeaders& h = probe.headers;
  h.bfType = read_u16le(raw + 0);
  h.bfSize = read_u32le(raw + 2);
  // bfReserved1, bfReserved2 at 6 and 8 mean nothing to anyone.
  h.bfOffBits = read_u32le(raw + 10);
  h.biSize = read_u32le(raw + 14);
  h.biWidth = read_i32le(raw + 18);
  h.biHeight = read_i32le(raw + 22);
  h.biPlanes = read_u16le(raw + 26);
  h.biBitCount = read_u16le(raw + 28);
  h.biCompression = read_u32le(raw + 30);
  h.biSizeImage = read_u32le(raw + 34);
  probe.status = ProbeStatus::kOk;
  return probe;
}

std::string ReaderRefusal(const BmpHeaders& h) {
  switch (h.biCompression) {
    case 0: break;
    case 1: return "run-length coded (BI_RLE8) files cannot be read";
    case 2: return "run-length coded (BI_RLE4) files cannot be read";
    case 3:
      if (h.biBitCount != 16) {
        return "colour masks (BI_BITFIELDS) are read only at 16 bits, this file has " +
               std::to_string(h.biBitCount);
      }
      break;
    default: return "compression " + std::to_string(h.biCompression) + " cannot be read";
  }
  if (!IsSupportedDepth(h.biBitCount)) {
    return std::to_string(h.biBitCount) + " bits per pixel cannot be read (1, 4, 8, 16, 24 or 32)";
  }
  if (h.biHeight < 0) return "rows stored top-down (negative height) cannot be read";
  if (h.biWidth <= 0 || h.biHeight == 0) {
    return "the picture is " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
           " pixels";
  }
  // The library holds 4 bytes a pixel and takes at most 2^28 pixels (1 GiB).
  constexpr int64_t kMaxPixels = int64_t{1} << 28;
  if (int64_t{h.biWidth} * h.biHeight > kMaxPixels) {
    return "the picture is " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
           " pixels, more than the " + std::to_string(kMaxPixels) + " the library takes";
  }
  return {};
}

uint64_t StoredRowLength(int64_t width, int64_t depth) {
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(depth);
  return (bits + 31) / 32 * 4;
}

bool IsSupportedDepth(int64_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

std::string DescribeDepth(uint32_t depth, uint32_t compression) {
  switch (depth) {
    case 1: return "1 bit, 2-colour palette";
    case 4: return "4 bits, 16-colour palette";
    case 8: return "8 bits, 256-colour palette";
    case 16: return compression == 3 ? "16 bits, 5-6-5 masks" : "16 bits, 5-5-5";
    default: return std::to_string(depth) + " bits";
  }
}

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.modified = st.st_mtim;
  stamp.size = st.st_size;
  return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.size == b.size;
}

}  // namespace pictavo::host
