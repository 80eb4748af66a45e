/*
 * Sorts a source into one of three outcomes: readable by the library, to be decoded by the host,
 * or refused with a reason. CheckSource goes from the cheapest question to the most detailed: the
 * kind of file, the probe's status, the layout in the headers, then the length of the pixel data.
 * KeepStandardInput turns standard input into a regular file, the only kind that CheckSource
 * accepts.
 */
#include "source_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bmp/bmp_acceptance.h"

namespace pictavo::host {

namespace {

std::string Size(uint64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

const char* KindName(mode_t mode) {
  if (S_ISFIFO(mode))
    return "a FIFO (pipe)";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  return "not a regular file";
}

}  // namespace

// An empty return has two meanings, told apart by facts.decode: when it is set, the pixel data has
// not been measured here. facts.probe is filled in by the time any reason from the probe or the
// headers is returned.
std::string CheckSource(const std::string& path, bool allowTruncated, SourceFacts& facts) {
  // Looked at before ProbeBmp opens it: opening a FIFO waits for a writer.
  struct stat st {};
  // A failed stat and a folder both pass on to ProbeBmp, whose status gives them their own
  // messages.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return std::string("is ") + KindName(st.st_mode) + "; give a file, or - to read standard input";
  }
  facts.probe = ProbeBmp(path);
  const BmpHeaders& h = facts.probe.headers;
  switch (facts.probe.status) {
    case ProbeStatus::kOk: break;
    case ProbeStatus::kMissing: return "no such file";
    case ProbeStatus::kFolder: return "is a folder, not a BMP file";
    case ProbeStatus::kUnreadable: return "cannot be read: " + facts.probe.systemError;
    case ProbeStatus::kNotBmp: facts.decode = true; return {};
    case ProbeStatus::kShortHeader:
      return "not a complete BMP file (" + Size(h.fileSize) + ", the headers alone take 54)";
  }
  switch (RefusalOf(h)) {
    case HeaderRefusal::kNone: break;
    // Layouts the host decodes itself.
    case HeaderRefusal::kRunLength8:
    case HeaderRefusal::kRunLength4:
    case HeaderRefusal::kMasksNotAt16Bits:
    case HeaderRefusal::kUnknownCompression:
    case HeaderRefusal::kUnsupportedDepth:
    case HeaderRefusal::kTopDown: facts.decode = true; return {};
    case HeaderRefusal::kEmpty:
    case HeaderRefusal::kTooManyPixels:
    case HeaderRefusal::kTooManyColumns:
      return "the library cannot read this BMP file: " + ReaderRefusal(h);
  }
  // Reached only when RefusalOf finds nothing to object to in the headers. If a stored row takes
  // 32 bytes and there are 10 rows, 320 bytes are claimed; with bfOffBits at 54, a file of 374
  // bytes holds just enough and one of 373 is a byte short.
  const auto claimed = static_cast<uint64_t>(StoredRowLength(h.biWidth, h.biBitCount) * h.biHeight);
  // An offset at or past the end of the file counts as no pixel data; the plain subtraction would
  // wrap to a huge number and pass the test below.
  const uint64_t held = h.fileSize > h.bfOffBits ? h.fileSize - h.bfOffBits : 0;
  if (held >= claimed)
    return {};
  const std::string claim = "the file ends within its pixel rows: its header claims " +
                            std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
                            " pixels at " + std::to_string(h.biBitCount) + " bits, " +
                            Size(claimed) + " of pixel data, and the file holds " + Size(held);
  // The reader leaves missing rows white, but at 16 bits repeats the last
  // pixel word it read.
  const std::string missing = h.biBitCount == 16 && held > 0
                                  ? "the pixels it lacks repeat the last colour read"
                                  : "the rows it lacks come out white";
  if (!allowTruncated)
    return claim + "; refused (--allow-truncated converts it: " + missing + ")";
  // The same words serve as refusal and as warning, so the user learns what the picture lacks
  // either way.
  facts.warnings.push_back(claim + "; " + missing);
  return {};
}

std::string KeepStandardInput(ScratchFolder& scratch, std::string& error) {
  const std::string path = scratch.NewName("-input.bmp", error);
  if (path.empty())
    return {};
  // O_EXCL makes the open fail rather than write into a file that is already there, and 0600 keeps
  // the user's input from other accounts.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot keep standard input in " + path + ": " + std::strerror(errno);
    return {};
  }
  std::string copyError = CopyAll(STDIN_FILENO, fd);
  // Some file systems report a failed write only at close. An earlier copy error is kept, as it is
  // the first cause.
  if (close(fd) != 0 && copyError.empty())
    copyError = std::strerror(errno);
  if (!copyError.empty()) {
    error = "cannot keep standard input in " + path + ": " + copyError;
    return {};
  }
  // The file lasts as long as scratch does: its destructor removes the folder, along with any
  // partial copy left by the failures above.
  return path;
}

}  // namespace pictavo::host
