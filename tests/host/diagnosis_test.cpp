// The host's look at a destination before the call, where the cases of
// destination_test.cpp do not reach: sizes and names exactly at a limit,
// and a destination that is a symbolic link, judged by what it names.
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
// a file may reach); one byte less does not, and neither does a limit of
// one byte, which the message counts in the singular.
TEST(WhyNotWritten, FileOfExactlyTheSizeLimitIsWritten) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({100, 100, 24, 0}));
  const uint64_t size = ExpectedFileSize(100, 100, 24);
  const std::string refused = "pictavo: error: out.bmp: the file would be " + std::to_string(size) +
                              " bytes, over this process's file-size limit of ";
  const struct {
    uint64_t limit;
    std::string err;  // empty: written
  } cases[] = {
      {size, ""},
      {size - 1, refused + std::to_string(size - 1) + " bytes (ulimit -f)\n"},
      {1, refused + "1 byte (ulimit -f)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    RunOptions options;
    options.fileSizeLimit = c.limit;
    const ProcessResult r =
        RunHost({"convert", "in.bmp", "out.bmp", "-d", "24"}, folder.Path(), options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1);
    EXPECT_EQ(Exists(folder.File("out.bmp")), c.err.empty());
    std::filesystem::remove(folder.File("out.bmp"));
  }
}

// A name of the longest length the folder takes is written; one byte more
// is refused before the call.
TEST(WhyNotWritten, NameOfTheLongestLengthIsWritten) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({7, 5, 24, 0}));
  const long longest = pathconf(folder.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 4);
  const std::string name = std::string(static_cast<size_t>(longest) - 4, 'n') + ".bmp";
  const ProcessResult written = RunHost({"convert", "in.bmp", name, "-d", "8"}, folder.Path());
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_TRUE(Exists(folder.File(name)));

  const ProcessResult refused =
      RunHost({"convert", "in.bmp", "n" + name, "-d", "8"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(
      refused.err.substr(0, refused.err.find(';')),
      "pictavo: error: n" + name + ": the name is " + std::to_string(longest + 1) + " bytes long");
}

// The space check counts whole blocks against the blocks free: a file that
// takes every block left is written.
TEST(WhyNotWritten, FileThatTakesEveryFreeBlockIsWritten) {
  TestFolder folder;
  // 30054 bytes: eight blocks of 4096, all a 32768-byte tmpfs has.
  WriteFile(folder.File("in.bmp"), MakeBmp({100, 100, 24, 0}));
  SmallFileSystem exact(folder.File("exact"), 32768, false);
  REQUIRE_OR_SKIP(exact.Mounted(), exact.Error());
  const ProcessResult r =
      RunHost({"convert", "in.bmp", "exact/out.bmp", "-d", "24"}, folder.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(folder.File("exact/out.bmp")),
            ExpectedFileSize(100, 100, 24));
}

// The library writes through a link to the file it names, so the folder
// whose space counts is the target's, not the link's.
TEST(WhyNotWritten, LinkIsJudgedByTheFileItNames) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({100, 100, 24, 0}));
  SmallFileSystem full(folder.File("full"), 16384, false);
  REQUIRE_OR_SKIP(full.Mounted(), full.Error());
  WriteText(folder.File("full/target.bmp"), "old");
  std::filesystem::create_symlink("full/target.bmp", folder.File("link.bmp"));

  const ProcessResult r =
      RunHost({"convert", "-y", "in.bmp", "link.bmp", "-d", "24"}, folder.Path());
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
