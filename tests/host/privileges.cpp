/*
 * Gives tests the surroundings that take root to set up: an ordinary user for the child, a tmpfs
 * and a memory control group. Failures are reported as text, through why or Error(), and the test
 * decides what to do. Both classes hold their resource until destroyed, so an object has to
 * outlive the child that uses it.
 */
#include "privileges.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace host_test {

namespace {

constexpr const char* kUser = "pictavo-test";

}  // namespace

bool RunUnprivileged(RunOptions& options, const std::string& path, std::string& why) {
  if (!IsRoot())
    return true;
  // Another test may be making the user at the same moment; either wins.
  if (getpwnam(kUser) == nullptr) {
    (void)std::system(
        "id pictavo-test >/dev/null 2>&1 || useradd --system --user-group --no-create-home "
        "--shell /usr/sbin/nologin pictavo-test >/dev/null 2>&1");
  }
  const passwd* user = getpwnam(kUser);
  if (user == nullptr) {
    why = "no user pictavo-test, and useradd could not make one";
    return false;
  }
  options.user = std::make_pair(user->pw_uid, user->pw_gid);
  // lchown changes a symbolic link itself, not its target, which may lie outside path.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    (void)lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
  }
  if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
    why = "cannot give " + path + " to pictavo-test: " + std::strerror(errno);
    return false;
  }
  // The host and its libraries must be reachable for that user.
  struct stat st {};
  // For /a/b/host this checks /a/b, then /a, and stops at the empty string. Each folder needs the
  // execute bit for others, or the user could not pass through it.
  for (std::string folder = PICTAVO_HOST_PATH; folder.size() > 1;) {
    folder = folder.substr(0, folder.rfind('/'));
    if (folder.empty())
      break;
    if (stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      why = "pictavo-test cannot reach the built host through " + folder;
      return false;
    }
  }
  return true;
}

SmallFileSystem::SmallFileSystem(const std::string& folder, size_t bytes, bool readOnly,
                                 size_t inodes)
    : folder_(folder) {
  if (!IsRoot()) {
    error_ = "mounting a file system needs root";
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // Mode 0777 lets the unprivileged user write here too; with inodes at 0 the kernel's default
  // limit applies.
  std::string data = "size=" + std::to_string(bytes) + ",mode=0777";
  if (inodes > 0)
    data += ",nr_inodes=" + std::to_string(inodes);
  if (mount("pictavo-test", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, data.c_str()) != 0) {
    error_ = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_)
    umount2(folder_.c_str(), MNT_DETACH);  // deliberately ignored: a test is over
}

// The process id keeps test programs running side by side apart; within one process, only one
// group can exist at a time.
MemoryControlGroup::MemoryControlGroup(uint64_t limitBytes)
    : path_("/sys/fs/cgroup/memory/pictavo-test-" + std::to_string(getpid())) {
  if (!IsRoot()) {
    error_ = "making a control group needs root";
    return;
  }
  if (mkdir(path_.c_str(), 0755) != 0) {
    error_ = "cannot make " + path_ + ": " + std::strerror(errno);
    return;
  }
  made_ = true;
  std::ofstream limit(path_ + "/memory.limit_in_bytes");
  // The flush forces the write now, so a limit the kernel rejects is noticed here.
  if (!(limit << limitBytes << std::flush))
    error_ = "cannot set the memory limit of " + path_;
  if (!error_.empty())
    made_ = false;
}

MemoryControlGroup::~MemoryControlGroup() {
  std::error_code ignored;
  // Goes by the path and not by made_, so a group whose limit could not be set is removed as well.
  if (std::filesystem::exists(path_, ignored))
    rmdir(path_.c_str());  // its processes are gone
}

uint64_t MemoryControlGroup::TimesAtLimit() const {
  std::ifstream count(path_ + "/memory.failcnt");
  // Stays 0 when the counter cannot be read.
  uint64_t times = 0;
  count >> times;
  return times;
}

}  // namespace host_test
