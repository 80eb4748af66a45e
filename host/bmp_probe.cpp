/*
 * Settles what a file is from one stat and one read of its first 54 bytes, then puts header values
 * into words for the user. ProbeBmp returns at the first test that fails, and the header fields
 * are decoded only when the status is kOk; before that they are zero apart from fileSize.
 * ReaderRefusal and DescribeDepth work on values alone and open no file. StampOf and SameStamp are
 * a pair: take a stamp before and after a call, then compare them.
 */
#include "bmp_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bmp/bmp_acceptance.h"

namespace pictavo::host {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }  // read-only: nothing to lose
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

Probe ProbeBmp(const std::string& path) {
  Probe probe;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a part of the path is a file, so nothing can exist under the full name.
    if (errno == ENOENT || errno == ENOTDIR) {
      probe.status = ProbeStatus::kMissing;
    } else {
      probe.status = ProbeStatus::kUnreadable;
      probe.systemError = std::strerror(errno);
    }
    return probe;
  }
  // Asked before fopen, which on Linux can open a folder for reading and leaves the failure to the
  // first read.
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
  uint8_t raw[kHeadersSize] = {};
  // A short count alone is no error, since the file may simply be small; ferror tells the two
  // apart.
  const size_t got = std::fread(raw, 1, sizeof raw, file.get());
  if (std::ferror(file.get())) {
    probe.status = ProbeStatus::kUnreadable;
    probe.systemError = std::strerror(errno);
    return probe;
  }
  probe.headers.fileSize = static_cast<uint64_t>(st.st_size);
  // The count comes first so that an empty or one-byte file is kNotBmp. A 12-byte file beginning
  // with "BM" passes on to kShortHeader.
  if (got < 2 || read_u16le(raw) != kBmpSignature) {
    probe.status = ProbeStatus::kNotBmp;
    return probe;
  }
  if (got < sizeof raw) {
    probe.status = ProbeStatus::kShortHeader;
    return probe;
  }
  // The same object is passed twice because BmpHeaders derives from both header records, and each
  // part is filled in place.
  GetHeaders(raw, probe.headers, probe.headers);
  probe.status = ProbeStatus::kOk;
  return probe;
}

std::string ReaderRefusal(const BmpHeaders& h) {
  const std::string size = std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight);
  // With no default label, a compiler can warn when a new refusal has no text here. Such a value
  // would reach the final return, and empty means accepted.
  switch (RefusalOf(h)) {
    case HeaderRefusal::kNone: return {};
    case HeaderRefusal::kRunLength8: return "run-length coded (BI_RLE8) files cannot be read";
    case HeaderRefusal::kRunLength4: return "run-length coded (BI_RLE4) files cannot be read";
    case HeaderRefusal::kMasksNotAt16Bits:
      return "colour masks (BI_BITFIELDS) are read only at 16 bits, this file has " +
             std::to_string(h.biBitCount);
    case HeaderRefusal::kUnknownCompression:
      return "compression " + std::to_string(h.biCompression) + " cannot be read";
    case HeaderRefusal::kUnsupportedDepth:
      return std::to_string(h.biBitCount) +
             " bits per pixel cannot be read (1, 4, 8, 16, 24 or 32)";
    case HeaderRefusal::kTopDown: return "rows stored top-down (negative height) cannot be read";
    case HeaderRefusal::kEmpty: return "the picture is " + size + " pixels";
    case HeaderRefusal::kTooManyPixels:
      return "the picture is " + size + " pixels, more than the " + std::to_string(kMaxPixelCount) +
             " the library takes";
    case HeaderRefusal::kTooManyColumns:
      return "the picture is " + size + " pixels, wider than the " +
             std::to_string(kMaxColumnCount) + " columns the library takes";
  }
  return {};
}

std::string DescribeDepth(uint32_t depth, uint32_t compression) {
  // Compression matters only at 16 bits, where it tells the two layouts apart; 24 and 32 take the
  // default, giving "24 bits".
  switch (depth) {
    case 1: return "1 bit, 2-colour palette";
    case 4: return "4 bits, 16-colour palette";
    case 8: return "8 bits, 256-colour palette";
    case 16: return compression == BI_BITFIELDS ? "16 bits, 5-6-5 masks" : "16 bits, 5-5-5";
    default: return std::to_string(depth) + " bits";
  }
}

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st {};
  // Any failure of stat, not only a missing file, leaves exists false.
  if (stat(path.c_str(), &st) != 0)
    return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.modified = st.st_mtim;
  stamp.size = st.st_size;
  return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists)
    return false;
  // Two absent files count as unchanged; their other fields were never filled in.
  if (!a.exists)
    return true;
  // One difference is enough: a replacement of equal size still shows by its inode or its time,
  // which is compared down to the nanosecond.
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.size == b.size;
}

}  // namespace pictavo::host
