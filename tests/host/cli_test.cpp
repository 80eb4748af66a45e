// The host's command line: help, version, usage mistakes, and a host that
// cannot find its libraries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

// One command line that asks for help or the version, and the first line the host must print for
// it. The rest of the text is not compared, so help can be reworded below its usage line without
// touching these cases.
struct HelpCase {
  std::vector<std::string> args;
  std::string firstLine;
};

// GoogleTest finds this overload by argument-dependent lookup when it describes a parameter, so it
// has to stay in the namespace of HelpCase. Without it a failure would show the struct as raw
// bytes.
void PrintTo(const HelpCase& c, std::ostream* os) {
  for (const std::string& a : c.args)
    *os << a << ' ';
}

class HelpTest : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpTest, PrintsHelpOnStdoutAndSucceeds) {
  const ProcessResult r = RunHost(GetParam().args);
  EXPECT_EQ(r.exitCode, 0);
  // The newline itself is left out of the comparison. With no newline in the output, find gives
  // npos and substr keeps the whole text, so empty output fails as "" against the usage line.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), GetParam().firstLine);
  EXPECT_EQ(r.err, "");
}

// There is no name generator, so the cases are known by index and a new one in the middle
// renumbers those after it. The list also fixes how help is recognised: "convert a.bmp -h" wins
// over the missing destination and depth, "-yh" finds h behind another short option, and "--he" is
// accepted as a shortened --help.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelpTest,
    testing::Values(
        HelpCase{{"--help"}, "Usage: pictavo COMMAND [ARGUMENTS]"},
        HelpCase{{"-h"}, "Usage: pictavo COMMAND [ARGUMENTS]"},
        HelpCase{{"help"}, "Usage: pictavo COMMAND [ARGUMENTS]"},
        HelpCase{{"convert", "--help"}, "Usage: pictavo convert SOURCE DESTINATION --depth N"},
        HelpCase{{"convert", "a.bmp", "-h"}, "Usage: pictavo convert SOURCE DESTINATION --depth N"},
        HelpCase{{"help", "convert"}, "Usage: pictavo convert SOURCE DESTINATION --depth N"},
        HelpCase{{"capture", "--help"}, "Usage: pictavo capture qvga|wvga OUTPUT"},
        HelpCase{{"help", "capture"}, "Usage: pictavo capture qvga|wvga OUTPUT"},
        HelpCase{{"screen", "--help"}, "Usage: pictavo screen"},
        HelpCase{{"help", "--help"}, "Usage: pictavo COMMAND [ARGUMENTS]"},
        HelpCase{{"help", "help"}, "Usage: pictavo COMMAND [ARGUMENTS]"},
        HelpCase{{"convert", "-yh"}, "Usage: pictavo convert SOURCE DESTINATION --depth N"},
        HelpCase{{"capture", "--he"}, "Usage: pictavo capture qvga|wvga OUTPUT"},
        HelpCase{{"--version"}, "pictavo 1.0.0.1"}));

struct UsageCase {
  std::vector<std::string> args;
  std::string message;  // after "pictavo: error: "
  // Empty when no valid command was named, which selects the general hint.
  std::string command;  // whose help the hint points to
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& a : c.args)
    *os << a << ' ';
}

class UsageTest : public testing::TestWithParam<UsageCase> {};

// A usage mistake is caught before anything is loaded or touched: one line
// saying what is wrong, a hint at the help, exit code 2.
TEST_P(UsageTest, SaysWhatIsWrongAndExitsWithTwo) {
  // Nothing is put in this folder: the pictures the cases name do not exist, so a complaint about
  // the arguments shows they were judged before the sources were looked for.
  TestFolder folder;
  const UsageCase& c = GetParam();
  const ProcessResult r = RunHost(c.args, folder.Path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  // For the command "convert" this gives "Try 'pictavo convert --help'."
  const std::string hint =
      c.command.empty() ? "Try 'pictavo --help'.\n" : "Try 'pictavo " + c.command + " --help'.\n";
  EXPECT_EQ(r.err, "pictavo: error: " + c.message + "\n" + hint);
  // Also catches an output folder made too early, such as "out" in the cases that pass -o.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "a usage mistake wrote a file";
}

// 99999999999 does not fit in 32 bits and gets the same message as "eight", while -1, 0 and 3
// parse as numbers and are then refused by the list of depths. In the clash case x//a.bmp and
// y/./a.bmp are reported in tidied form, and both map to out/a.bmp.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, UsageTest,
    testing::Values(
        UsageCase{{}, "no command given", ""},
        UsageCase{{"frobnicate"}, "no command 'frobnicate'", ""},
        UsageCase{{"help", "frobnicate"}, "no command 'frobnicate'", ""},
        UsageCase{{"convert", "a.bmp", "b.bmp"},
                  "--depth N is needed (1, 4, 8, 16, 24 or 32)",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "--depth", "eight"},
                  "--depth takes a whole number, not 'eight'",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "--depth=99999999999"},
                  "--depth takes a whole number, not '99999999999'",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "--depth", "3"},
                  "--depth 3: the depth is 1, 4, 8, 16, 24 or 32",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "-d", "-1"},
                  "--depth -1: the depth is 1, 4, 8, 16, 24 or 32",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "--depth=0"},
                  "--depth 0: the depth is 1, 4, 8, 16, 24 or 32",
                  "convert"},
        UsageCase{{"convert", "-d", "64", "-o", "out", "a.bmp"},
                  "--depth 64: the depth is 1, 4, 8, 16, 24 or 32",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "--depth", "8", "-d", "4"},
                  "--depth given twice",
                  "convert"},
        UsageCase{
            {"convert", "a.bmp", "b.bmp", "--depth"}, "option '--depth' needs a value", "convert"},
        UsageCase{
            {"convert", "a.bmp", "b.bmp", "--colour", "8"}, "unknown option '--colour'", "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "-d8", "-x"}, "unknown option '-x'", "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "-d"}, "option '-d' needs a value", "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "-d8", "--overwrite=yes"},
                  "option '--overwrite' takes no value",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "--depth", "8"},
                  "give SOURCE and DESTINATION, or --out-dir FOLDER and the sources",
                  "convert"},
        UsageCase{{"convert", "a.bmp", "b.bmp", "c.bmp", "--depth", "8"},
                  "give SOURCE and DESTINATION, or --out-dir FOLDER and the sources",
                  "convert"},
        UsageCase{
            {"convert", "--depth", "8", "--out-dir", "out"}, "no SOURCE files given", "convert"},
        UsageCase{{"convert", "--depth", "8", "-o", "out/", "x//a.bmp", "y/./a.bmp"},
                  "x/a.bmp and y/a.bmp would both be written to out/a.bmp",
                  "convert"},
        UsageCase{{"convert", "--depth", "8", "-o", "out", "-"},
                  "standard input (-) has no name to write into --out-dir",
                  "convert"},
        UsageCase{
            {"capture", "svga", "out.bmp"}, "the band is qvga or wvga, not 'svga'", "capture"},
        UsageCase{{"capture", "qvga"}, "give the band (qvga or wvga) and OUTPUT", "capture"},
        UsageCase{{"capture", "qvga", "out.bmp", "--fast"}, "unknown option '--fast'", "capture"},
        UsageCase{{"screen", "now"}, "screen takes no arguments", "screen"}));

// A host copied away from its libraries says where it looked.
TEST(LibraryLoading, HostWithoutItsLibrariesSaysWhereItLookedAndFails) {
  // The install folder is the last place the host looks. A library there would let the copied host
  // load it, and the failure expected below would not come.
  if (Exists(PICTAVO_INSTALL_LIBDIR "/" PICTAVO_LIBRARY_FILE)) {
    GTEST_SKIP() << "an installed library in " PICTAVO_INSTALL_LIBDIR " would be found";
  }
  TestFolder folder;
  const std::string lonely = folder.File("pictavo");
  // copy_file carries the permission bits over as well, so the copy can be executed.
  std::filesystem::copy_file(PICTAVO_HOST_PATH, lonely);
  // With a source in place, a missing in.bmp cannot be what stops the host.
  WriteFile(folder.File("in.bmp"), MakeBmp({}));

  // The namespace is spelled out because the test body is a member of a class derived from
  // testing::Test, whose own Run would hide the free function. The command starts the copy by its
  // full path, since the folders searched depend on where the host itself lies.
  const ProcessResult r = host_test::Run({lonely, "convert", "in.bmp", "out.bmp", "--depth", "8"},
                                         RunOptions{folder.Path(), {}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // The message lists the folders in search order: the host's own, the library folder relative to
  // it, then the install folder. The PICTAVO_ names must be string literals, as they are joined to
  // their neighbours at compile time.
  EXPECT_EQ(r.err, "pictavo: error: cannot find " PICTAVO_LIBRARY_FILE " (looked in " +
                       folder.Path() + ", " + folder.Path() +
                       "/" PICTAVO_BIN_TO_LIB ", " PICTAVO_INSTALL_LIBDIR ")\n");
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
}

}  // namespace
}  // namespace host_test
