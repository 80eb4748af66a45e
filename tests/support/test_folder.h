// A fresh folder for one test's files, removed with everything in it when
// the object goes.
//
//   test_support::TestFolder folder;             // under the temporary folder
//   test_support::TestFolder inside(mountPoint); // or under a given parent
//   WriteFile(folder.File("in.bmp"), bytes);
//   EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
//
// The folder is made with mkdtemp (mode 0700) under the system's temporary
// folder (TMPDIR, else /tmp) or the parent given. A folder that cannot be
// made throws std::system_error naming the parent and the reason: a test
// that goes on without its folder would write its files elsewhere.
//
// The removal gets through what tests leave behind on purpose: read-only
// files, and folders without write, read or search permission (their owner's
// rights are given back first). It follows no symbolic link, so what a link
// points to outside the folder is neither changed nor removed. Removal is
// best effort and never throws: a leftover is not a test's result.
//
// Header-only, on the standard library alone, so that the codec tests can
// use it on every target they build for, display libraries or not.
#ifndef TEST_SUPPORT_TEST_FOLDER_H
#define TEST_SUPPORT_TEST_FOLDER_H

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

// The names of the entries of folder, sorted; empty when it cannot be read.
inline std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class TestFolder {
 public:
  TestFolder() : TestFolder(std::filesystem::temp_directory_path().string()) {}

  explicit TestFolder(const std::string& parent) {
    std::string pattern = parent + "/pictavo-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(),
                              "cannot make a scratch folder in " + parent);
    }
    path_ = pattern;
  }

  ~TestFolder() {
    std::error_code ignored;  // best effort, see above
    GiveOwnerRights(path_);
    std::filesystem::remove_all(path_, ignored);
  }

  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& Path() const { return path_; }

  // The path of name inside the folder; name may hold sub-folders ("out/a.bmp").
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // EntriesOf the folder, or of its sub-folder sub.
  std::vector<std::string> Entries(const std::string& sub = "") const {
    return EntriesOf(sub.empty() ? path_ : File(sub));
  }

 private:
  // Gives the owner full rights on folder and on every folder below it
  // (not on what links point to), so that remove_all may list and empty
  // each. Files need nothing: removing one takes rights on its folder only.
  static void GiveOwnerRights(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      if (it->symlink_status(ignored).type() == std::filesystem::file_type::directory) {
        GiveOwnerRights(it->path());
      }
    }
  }

  std::string path_;
};

}  // namespace test_support

#endif
