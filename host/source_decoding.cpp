/*
 * Turns a source into a plain BMP file in three steps: the whole file is read into memory, decoded
 * into a picture there, and written out under a scratch name. DecodeIntoScratch runs the steps in
 * order and stops at the first that gives a reason, so no scratch name is taken for a source that
 * cannot be decoded. The helpers around it do the system calls and turn errno into text.
 */
#include "source_decoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "decode/picture_file.h"
#include "image/picture_limits.h"
#include "paths.h"
#include "write_diagnosis.h"

namespace pictavo::host {

namespace {

// The whole file; empty with error set when it cannot be read.
std::vector<uint8_t> ReadWhole(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    // The reason is taken before close, which may change errno.
    error = std::string("cannot be read: ") + std::strerror(errno);
    if (fd >= 0)
      close(fd);
    return bytes;
  }
  try {
    // The size is only a hint that saves reallocations; the loop reads to the end even if the file
    // has grown since.
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[1 << 16];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        break;
      }
      if (got == 0)
        break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
  } catch (const std::bad_alloc&) {
    error = "no memory to read it";
  }
  close(fd);  // read-only: nothing to lose
  // Drops what was read before the failure, so that half a file is not taken for a whole one.
  if (!error.empty())
    bytes.clear();
  return bytes;
}

std::string WriteInto(const std::string& path, const DecodedPicture& picture) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::strerror(errno);
  int failure = 0;
  // WritePlainBmp hands over the file in pieces. write may take only part of one, so the loop
  // moves on by what was taken until the piece is done.
  const bool written = WritePlainBmp(picture, [&](const uint8_t* bytes, size_t count) {
    while (count > 0) {
      const ssize_t put = write(fd, bytes, count);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0) {
        // A write that takes nothing sets no errno; it is reported as a full disk instead of being
        // retried for ever.
        failure = put < 0 ? errno : ENOSPC;
        return false;
      }
      bytes += put;
      count -= static_cast<size_t>(put);
    }
    return true;
  });
  // After a failed write, failure already holds the cause, and an error from close must not
  // replace it.
  if (close(fd) != 0 && written)
    failure = errno;
  // EIO stands in when WritePlainBmp gives up without a failed write, since there is no errno to
  // report.
  return written && failure == 0 ? std::string() : std::strerror(failure != 0 ? failure : EIO);
}

}  // namespace

std::string DecodeIntoScratch(const std::string& source, bool allowTruncated,
                              ScratchFolder& scratch,
                              const std::function<void(int32_t, int32_t)>& beforeAllocating,
                              DecodedSource& decoded) {
  std::string error;
  const std::vector<uint8_t> bytes = ReadWhole(source, error);
  if (!error.empty())
    return error;
  DecodeLimits limits;
  limits.maxPixels = kMaxPixelCount;
  limits.maxColumns = kMaxColumnCount;
  // Without permission to convert a truncated source there is no use in decoding the rest of it.
  limits.stopWhenTruncated = !allowTruncated;
  limits.beforeAllocating = beforeAllocating;
  DecodedPicture picture;
  if (std::string why = DecodePicture(bytes.data(), bytes.size(), limits, picture); !why.empty())
    return why;
  // Copied before the truncation test, so the caller has the description and warnings even when
  // the source is refused.
  decoded.description = picture.description;
  decoded.transparent = picture.transparent;
  decoded.truncated = picture.truncated;
  decoded.truncationEffect = picture.truncationEffect;
  decoded.warnings = picture.warnings;
  if (picture.truncated && !allowTruncated) {
    return "the " + picture.description + " file ends within its pixel data; refused (" +
           "--allow-truncated converts it: " + picture.truncationEffect + ")";
  }
  // decoded.path is set from here on, even if a later step fails; it names a finished file only
  // when the function returns empty.
  decoded.path = scratch.NewName("-decoded.bmp", error);
  if (decoded.path.empty())
    return error;
  // Asked with the size of the finished BMP file, before any of it is written.
  if (std::string why = WhyCannotWrite(decoded.path, PlainBmpSize(picture)); !why.empty())
    return "cannot be decoded into " + FolderOf(decoded.path) + ": " + why;
  if (std::string why = WriteInto(decoded.path, picture); !why.empty()) {
    unlink(decoded.path.c_str());  // deliberately unchecked: a partial scratch file
    return "cannot be decoded into " + FolderOf(decoded.path) + ": " + why;
  }
  return {};
}

}  // namespace pictavo::host
