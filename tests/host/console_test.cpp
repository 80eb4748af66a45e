// The order a person or a script reads the host's lines in when standard
// output and standard error are one pipe (2>&1): each result is out before
// the message that follows it, as the sources were given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

TEST(Console, ResultsAndErrorsOnOnePipeComeInTheOrderOfTheSources) {
  TestFolder folder;
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
    WriteFile(folder.File(name), MakeBmp({5, 4, 24, 0}));
  std::filesystem::create_directories(folder.File("out/c.bmp"));  // in the way
  RunOptions options;
  options.folder = folder.Path();
  options.environment.emplace("NO_COLOR", "1");
  const ProcessResult r = host_test::Run(
      {"/bin/sh", "-c", "exec \"$0\" convert -d 8 -o out a.bmp b.bmp c.bmp d.bmp 2>&1",
       PICTAVO_HOST_PATH},
      options);
  EXPECT_EQ(r.exitCode, 1);
  const std::string result = ": 5 x 4, 8 bits, 256-colour palette, " +
                             std::to_string(ExpectedFileSize(5, 4, 8)) + " bytes\n";
  EXPECT_EQ(r.out, "out/a.bmp" + result + "out/b.bmp" + result +
                       "pictavo: error: out/c.bmp: is a folder; name the file to write\n"
                       "out/d.bmp" +
                       result + "pictavo: 3 written, 0 failed, 1 skipped\n");
}

}  // namespace
}  // namespace host_test
