// The host's look at a destination before the call, where the cases of
// destination_test.cpp do not reach: a file size exactly at the limit, and
// a destination that is a symbolic link, judged by what it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "host_under_test.h"
#include "privileges.h"
#include "requirements.h"

namespace host_test {
namespace {

// A file of exactly the limit fits under it (ulimit -f is the largest size
// a file may reach); one byte less does not.
TEST(WhyNotWritten, FileOfExactlyTheSizeLimitIsWritten) {
  ScratchFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({100, 100, 24, 0}));
  const uint64_t size = ExpectedFileSize(100, 100, 24);
  for (const uint64_t limit : {size, size - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunOptions options;
    options.fileSizeLimit = limit;
    const ProcessResult r =
        RunHost({"convert", "in.bmp", "out.bmp", "-d", "24"}, folder.Path(), options);
    if (limit == size) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(std::filesystem::file_size(folder.File("out.bmp")), size);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "pictavo: error: out.bmp: the file would be " + std::to_string(size) +
                           " bytes, over this process's file-size limit of " +
                           std::to_string(limit) + " bytes (ulimit -f)\n");
    }
  }
}

// The library writes through a link to the file it names, so the folder
// whose space counts is the target's, not the link's.
TEST(WhyNotWritten, LinkIsJudgedByTheFileItNames) {
  ScratchFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({100, 100, 24, 0}));
  SmallFileSystem full(folder.File("full"), 16384, false);
  REQUIRE_OR_SKIP(full.Mounted(), full.Error());
  WriteText(folder.File("full/target.bmp"), "old");
  std::filesystem::create_symlink("full/target.bmp", folder.File("link.bmp"));

  const ProcessResult r = RunHost({"convert", "in.bmp", "link.bmp", "-d", "24"}, folder.Path());
  EXPECT_EQ(r.exitCode, 1);
  const std::string target = std::filesystem::canonical(folder.File("full")).string();
  const std::string expected =
      "pictavo: error: link.bmp: no space left on the file system of "
      "folder " +
      target + ": the file needs " + std::to_string(ExpectedFileSize(100, 100, 24)) + " bytes, ";
  EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link.bmp")));
  const Bytes old = ReadFile(folder.File("full/target.bmp"));
  EXPECT_EQ(std::string(old.begin(), old.end()), "old");
}

}  // namespace
}  // namespace host_test
