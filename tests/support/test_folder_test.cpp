// What a scratch folder removes and what it leaves alone. The locked-up
// folders are made and removed by a child that is not root (root's rights
// would hide a removal that depends on permissions).

#include "test_folder.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace {

using test_support::TestFolder;

constexpr uid_t kNobody = 65534;

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Touch(const std::string& path) { return static_cast<bool>(std::ofstream(path) << "x"); }

// Runs work in a forked child, as nobody when this process is root, and
// returns its exit status (or 128 + the signal that ended it).
template <typename Work>
int AsUnprivilegedChild(Work work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(100);
    }
    int status = 101;
    try {
      status = work();
    } catch (...) {  // a folder that could not be made; the parent says so
    }
    _exit(status);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TestFolder, RemovesReadOnlyFilesAndFoldersClosedToTheirOwner) {
  TestFolder outer;
  // The child, nobody when this is root, makes its folder in here.
  ASSERT_EQ(chmod(outer.Path().c_str(), 0777), 0);
  const int status = AsUnprivilegedChild([&] {
    TestFolder folder(outer.Path());
    struct Locked {
      const char* folder;  // made with a file "f" in it, then given mode
      mode_t mode;
    };
    const Locked locked[] = {
        {"no-write", 0500},         // its file cannot be removed
        {"no-read", 0300},          // it cannot be listed
        {"no-rights", 0000},        // neither, nor entered
        {"no-rights/inner", 0000},  // one level down: found only once its parent opens
        {"no-write/inner", 0500},
    };
    for (const Locked& l : locked) {
      if (mkdir(folder.File(l.folder).c_str(), 0700) != 0 || !Touch(folder.File(l.folder) + "/f"))
        return 2;
    }
    if (!Touch(folder.File("read-only")) || chmod(folder.File("read-only").c_str(), 0400) != 0)
      return 2;
    for (auto l = std::rbegin(locked); l != std::rend(locked); ++l) {  // inner ones first
      if (chmod(folder.File(l->folder).c_str(), l->mode) != 0)
        return 2;
    }
    if (chmod(folder.Path().c_str(), 0500) != 0)
      return 2;
    return 0;  // the folder goes here
  });
  ASSERT_NE(status, 100) << "cannot become nobody";
  ASSERT_EQ(status, 0) << "the child could not lock its folder up";
  EXPECT_EQ(outer.Entries(), std::vector<std::string>{})
      << "a locked-up scratch folder was left behind";
}

TEST(TestFolder, LeavesWhatItsLinksPointToAsItWas) {
  TestFolder outside;
  ASSERT_EQ(mkdir(outside.File("kept").c_str(), 0700), 0);
  ASSERT_TRUE(Touch(outside.File("kept/file")));
  ASSERT_EQ(chmod(outside.File("kept").c_str(), 0500), 0);
  {
    TestFolder folder;
    ASSERT_EQ(symlink(outside.File("kept").c_str(), folder.File("link").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("kept/file").c_str(), folder.File("file-link").c_str()), 0);
  }
  EXPECT_EQ(Mode(outside.File("kept")), mode_t{0500})
      << "the rights of a linked folder were changed";
  EXPECT_TRUE(Exists(outside.File("kept/file")));
  ASSERT_EQ(chmod(outside.File("kept").c_str(), 0700), 0);
}

TEST(TestFolder, LivesInTheParentGivenAndNamesAParentItCannotUse) {
  TestFolder parent;
  std::string path;
  {
    TestFolder folder(parent.Path());
    path = folder.Path();
    EXPECT_EQ(path.rfind(parent.Path() + "/", 0), 0u) << path;
    EXPECT_EQ(Mode(path), mode_t{0700});
    ASSERT_TRUE(Touch(folder.File("b")));
    ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0700), 0);
    ASSERT_TRUE(Touch(folder.File("a")));
    ASSERT_TRUE(Touch(folder.File("sub/c")));
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"a", "b", "sub"}));
    EXPECT_EQ(folder.Entries("sub"), std::vector<std::string>{"c"});
  }
  EXPECT_FALSE(Exists(path));

  const std::string missing = parent.File("missing");
  try {
    TestFolder folder(missing);
    ADD_FAILURE() << "made " << folder.Path() << " in a parent that does not exist";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

}  // namespace
