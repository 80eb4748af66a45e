/*
 * Asks the file system why a path cannot be written, without writing any content. WhyCannotWrite
 * resolves a symbolic link, then tests folder, name, kind, read-only state, permissions, size
 * limit and space in that order; the first reason found is returned, and an empty string means
 * none was found. WhyNotReplaceable and WhyTheSystemRefuses resolve the path the same way, and the
 * latter may briefly create an empty file. Nothing is locked, so an answer holds for the moment of
 * the call.
 */
#include "write_diagnosis.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "paths.h"

namespace pictavo::host {

namespace {

// The file system type of every anonymous pipe (linux/magic.h).
constexpr long kPipeFsMagic = 0x50495045;

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The file the library will write for path: a symbolic link is written
// through to what it names, so the folder that matters is the target's.
std::string WrittenFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Given a null buffer, realpath allocates the result itself, so it is freed once copied.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

std::string FolderProblem(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == EACCES)
      return "no permission to look into folder " + folder;
    return "folder " + folder + " does not exist";
  }
  if (!S_ISDIR(st.st_mode))
    return folder + " is not a folder";
  return {};
}

std::string ReadOnlyProblem(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    return "folder " + folder + " is on a read-only file system";
  }
  return {};
}

std::string SpaceProblem(const std::string& folder, uint64_t bytes) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0)
    return {};
  // Block counts are in units of f_frsize; f_bsize stands in where that is reported as 0.
  const uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  // Root may use the blocks kept back for it; others may not. Some file
  // systems (procfs, sysfs) report no blocks at all: no figure to go by.
  const uint64_t freeBlocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  if (fs.f_blocks == 0)
    return {};
  const uint64_t free = freeBlocks * block;
  // The new file is complete before the old one goes, so an existing file's
  // blocks do not count as free.
  if (BlocksFor(bytes, block) > free) {
    return "no space left on the file system of folder " + folder + ": the file needs " +
           Bytes(bytes) + ", " + Bytes(free) + " are free";
  }
  // A total of 0 inodes means the file system gives no count (btrfs does this), so a free count of
  // 0 proves nothing there.
  if (fs.f_files != 0 && (geteuid() == 0 ? fs.f_ffree : fs.f_favail) == 0) {
    return "no space left on the file system of folder " + folder + ": no free inode";
  }
  return {};
}

std::string SizeLimitProblem(uint64_t bytes) {
  rlimit limit{};
  // The soft limit, rlim_cur, is the one the kernel enforces. A file of exactly that size still
  // passes.
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return {};
  if (bytes <= limit.rlim_cur)
    return {};
  return "the file would be " + Bytes(bytes) + ", over this process's file-size limit of " +
         Bytes(limit.rlim_cur) + " (ulimit -f)";
}

std::string NameProblem(const std::string& folder, const std::string& name) {
  errno = 0;
  // pathconf gives -1 both for no limit and for a failure; either way no reason is reported. The
  // length is counted in bytes: ten two-byte letters count as 20.
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && name.size() > static_cast<size_t>(longest)) {
    return "the name is " + std::to_string(name.size()) + " bytes long; folder " + folder +
           " takes names of at most " + std::to_string(longest);
  }
  return {};
}

}  // namespace

// Rounds up to whole blocks: 5000 bytes in blocks of 4096 give 9095 / 4096 = 2 blocks, so 8192. No
// bytes take no block, and a block size of 0 returns bytes as it is rather than dividing by it.
uint64_t BlocksFor(uint64_t bytes, uint64_t blockSize) {
  if (blockSize == 0)
    return bytes;
  return (bytes + blockSize - 1) / blockSize * blockSize;
}

// Follows links, so a link has the kind of its target. ENOENT also comes from a missing folder on
// the way, which is why WhyCannotWrite tests the folder first. After a failed stat, errno is left
// for the caller to put into words.
DestinationKind KindOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? DestinationKind::kNew : DestinationKind::kUnknown;
  if (S_ISREG(st.st_mode))
    return DestinationKind::kRegular;
  if (S_ISDIR(st.st_mode))
    return DestinationKind::kFolder;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return DestinationKind::kDevice;
  if (S_ISSOCK(st.st_mode))
    return DestinationKind::kSocket;
  if (S_ISFIFO(st.st_mode)) {
    // Named and anonymous pipes both pass S_ISFIFO; only the type of the file system they live on
    // tells them apart.
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) == 0 && fs.f_type == kPipeFsMagic)
      return DestinationKind::kPipe;
    return DestinationKind::kFifo;
  }
  return DestinationKind::kUnknown;
}

std::string WhyCannotWrite(const std::string& path, uint64_t bytes) {
  const std::string file = WrittenFile(path);
  const std::string folder = FolderOf(file);
  if (std::string problem = FolderProblem(folder); !problem.empty())
    return problem;
  // Comes after the folder test because pathconf needs a folder that exists to ask about.
  if (std::string problem = NameProblem(folder, BaseName(file)); !problem.empty())
    return problem;
  // No system call may come between this and the strerror below, which reads the errno KindOf
  // left.
  const DestinationKind kind = KindOf(file);
  switch (kind) {
    case DestinationKind::kFolder: return "is a folder; name the file to write";
    case DestinationKind::kFifo:
      return "is a FIFO (named pipe), which the host does not write: it could wait for a "
             "reader forever; give - for standard output";
    case DestinationKind::kSocket: return "is a socket, not a file";
    case DestinationKind::kDevice:
    case DestinationKind::kPipe: return {};
    case DestinationKind::kUnknown:
      return "cannot be looked at: " + std::string(std::strerror(errno));
    case DestinationKind::kNew:
    case DestinationKind::kRegular: break;
  }
  const bool exists = kind == DestinationKind::kRegular;
  if (std::string problem = ReadOnlyProblem(folder); !problem.empty())
    return problem;
  // Only EACCES is worded as a permission problem; other failures of access fall through to the
  // later checks.
  if (exists && access(file.c_str(), W_OK) != 0 && errno == EACCES) {
    return "no permission to write the file";
  }
  // Adding a name to a folder takes write and search permission on it, hence both bits.
  if (!exists && access(folder.c_str(), W_OK | X_OK) != 0 && errno == EACCES) {
    return "no permission to create files in folder " + folder;
  }
  if (std::string problem = SizeLimitProblem(bytes); !problem.empty())
    return problem;
  return SpaceProblem(folder, bytes);
}

}  // namespace pictavo::host

namespace pictavo::host {

namespace {

// Whether path is where something is mounted: the kernel says so through
// statx, else /proc/self/mountinfo lists it (its fifth field, with spaces
// and the like as octal escapes).
bool IsMountPoint(const std::string& path) {
  struct statx facts {};
  // The mask tells whether the kernel reports this attribute at all. Without that test, a clear
  // bit from a kernel that does not know it would pass for "not a mount point".
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &facts) == 0 &&
      (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return false;
  // The mount table holds absolute paths, so the comparison needs the resolved one.
  const std::string real(resolved);
  std::free(resolved);
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string field;
    // The loop body is empty because the condition does the reading: after five turns field holds
    // the fifth field.
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    // Gives -1 past the end as well as for a non-digit, so a backslash near the end of the field
    // is kept as it stands.
    auto octal = [&field](size_t at) {
      return at < field.size() && field[at] >= '0' && field[at] <= '7' ? field[at] - '0' : -1;
    };
    std::string unescaped;
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '\\' && octal(i + 1) >= 0 && octal(i + 2) >= 0 && octal(i + 3) >= 0) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Skipping 3 here and 1 in the loop header
        // passes the whole escape.
        unescaped += static_cast<char>(octal(i + 1) * 64 + octal(i + 2) * 8 + octal(i + 3));
        i += 3;
      } else {
        unescaped += field[i];
      }
    }
    if (unescaped == real)
      return true;
  }
  return false;
}

std::string UserName(uid_t uid) {
  // A user id without a passwd entry is shown as its number.
  if (const passwd* user = getpwuid(uid))
    return user->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace

std::string WhyNotReplaceable(const std::string& path) {
  const std::string file = WrittenFile(path);
  if (KindOf(file) != DestinationKind::kRegular)
    return {};
  if (IsMountPoint(file)) {
    return "a file is mounted over it (a bind mount), and a mount point cannot be replaced, "
           "only written in place";
  }
  const std::string folder = FolderOf(file);
  struct stat fileFacts {};
  struct stat folderFacts {};
  const uid_t caller = geteuid();
  // Root, the file's owner and the folder's owner are exempt from the sticky rule. With caller
  // 1000, a file of user 1001 and a sticky folder of user 0, all conditions hold and the reason is
  // given.
  if (stat(file.c_str(), &fileFacts) == 0 && stat(folder.c_str(), &folderFacts) == 0 &&
      (folderFacts.st_mode & S_ISVTX) != 0 && caller != 0 && fileFacts.st_uid != caller &&
      folderFacts.st_uid != caller) {
    return "it belongs to " + UserName(fileFacts.st_uid) + ", and in folder " + folder +
           ", which is sticky (as /tmp is), only the file's owner or the folder's may "
           "replace it";
  }
  return {};
}

std::string WhyTheSystemRefuses(const std::string& path) {
  const std::string file = WrittenFile(path);
  const bool exists = KindOf(file) == DestinationKind::kRegular;
  // Leaving out O_TRUNC keeps an existing file's content. O_EXCL makes the creation fail if
  // something has appeared under the name since KindOf looked, so the unlink below is reached only
  // when this call created the file.
  const int fd = exists ? open(file.c_str(), O_WRONLY | O_CLOEXEC)
                        : open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::string(exists ? "the system refuses to open it: "
                              : "the system refuses to create it: ") +
           std::strerror(errno);
  }
  close(fd);  // nothing was written
  if (!exists)
    unlink(file.c_str());
  return {};
}

}  // namespace pictavo::host
