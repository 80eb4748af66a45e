// Why a file cannot be written, as far as the host can tell from outside.
// The exports answer 999 whatever happens, so the host asks the file system
// itself: before a call, to refuse what is bound to fail, and after a call
// that left no file, to say why.
#ifndef PICTAVO_HOST_WRITE_DIAGNOSIS_H
#define PICTAVO_HOST_WRITE_DIAGNOSIS_H

#include <cstdint>
#include <string>

namespace pictavo::host {

// What a destination name stands for now.
enum class DestinationKind {
  kNew,      // nothing there yet
  kRegular,  // a file, to be replaced
  kFolder,
  kFifo,  // a named pipe in the file system
  kSocket,
  kDevice,   // a character or block device
  kPipe,     // an anonymous pipe, reached through /dev/stdout or /dev/fd/N
  kUnknown,  // the name cannot be looked at (see WhyCannotWrite)
};

DestinationKind KindOf(const std::string& path);

// The reason a file of `bytes` bytes cannot be written at path, or empty
// when the host finds none: a folder on the way missing or not a folder, the
// name a folder, FIFO or socket, no permission on the file or its folder, a
// read-only file system, a name too long, the file-size limit (ulimit -f), no
// space or no free inode. Devices and pipes get no reason here: only writing
// to them tells.
std::string WhyCannotWrite(const std::string& path, uint64_t bytes);

// After a call that wrote nothing and a WhyCannotWrite that found nothing:
// why an existing file at path, writable as it may be, cannot be replaced
// by a new one renamed over it: a file mounted over it (renaming onto a
// mount point is refused, EBUSY), or a sticky folder (such as /tmp) where
// the file belongs to another user than the caller and the folder's owner
// (the rename is refused, EPERM). Empty when neither holds.
std::string WhyNotReplaceable(const std::string& path);

// After a call that wrote nothing and a WhyCannotWrite that found nothing:
// tries what the library tried, opening the file for writing (without
// truncating it) or creating it (and removing it at once), and returns the
// system's answer, or empty when that works.
std::string WhyTheSystemRefuses(const std::string& path);

// Bytes a file takes on a file system with blocks of blockSize bytes.
uint64_t BlocksFor(uint64_t bytes, uint64_t blockSize);

}  // namespace pictavo::host

#endif
