// An anonymous file a display server copies the screen into.
#ifndef DEVICE_PLATFORM_MEMORY_FILE_H
#define DEVICE_PLATFORM_MEMORY_FILE_H

#include <cstddef>

namespace device_platform {

// A memory file of size bytes, sealed against shrinking: a page cut off
// under a mapping would raise SIGBUS in this process when read. -1 when it
// cannot be made, also when size passes the process's file-size limit:
// growing a file past it raises SIGXFSZ, whose default action ends the
// host, so the limit is checked first.
int MakeSealedMemoryFile(const char* name, std::size_t size) noexcept;

}  // namespace device_platform

#endif  // DEVICE_PLATFORM_MEMORY_FILE_H
