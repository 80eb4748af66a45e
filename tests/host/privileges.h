// What the host tests need from the system beyond a scratch folder: an
// unprivileged user to run the host as (root passes every permission check)
// and small file systems of their own (a full disk, a read-only one).
#ifndef PICTAVO_TESTS_HOST_PRIVILEGES_H
#define PICTAVO_TESTS_HOST_PRIVILEGES_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "process.h"
#include "requirements.h"

namespace host_test {

using test_support::IsRoot;

// For a root test process: the user pictavo-test, made if missing, whom the
// host is run as (see RunOptions::user), and who is given path. For anyone
// else: nothing to change, the test process is unprivileged already.
// Returns false, with why set, when no such user can be had.
bool RunUnprivileged(RunOptions& options, const std::string& path, std::string& why);

// A tmpfs of `bytes` bytes mounted on folder (made if missing), read-only
// or not, with at most `inodes` files and folders when given; unmounted
// when the object goes. Needs root.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, size_t bytes, bool readOnly, size_t inodes = 0);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

// A memory control group (version 1) of its own with a memory limit,
// removed when the object goes. Needs root and a writable memory hierarchy.
class MemoryControlGroup {
 public:
  explicit MemoryControlGroup(uint64_t limitBytes);
  ~MemoryControlGroup();
  MemoryControlGroup(const MemoryControlGroup&) = delete;
  MemoryControlGroup& operator=(const MemoryControlGroup&) = delete;
  bool Made() const { return made_; }
  const std::string& Error() const { return error_; }
  std::string Procs() const { return path_ + "/cgroup.procs"; }
  // How often the kernel found the group at its limit.
  uint64_t TimesAtLimit() const;

 private:
  std::string path_;
  bool made_ = false;
  std::string error_;
};

}  // namespace host_test

#endif
