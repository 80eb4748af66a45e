/*
 * Makes an anonymous memory file of a fixed minimum size, handing back either a ready descriptor
 * or -1 with nothing left open.
 */
#include "memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace device_platform {

int MakeSealedMemoryFile(const char* name, std::size_t size) noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return -1;
  }
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    return -1;
  }
  // F_SEAL_SEAL bars adding further seals, so the file stays writable for whoever receives the
  // descriptor.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  // The caller now owns the descriptor and must close it.
  return fd;
}

}  // namespace device_platform
