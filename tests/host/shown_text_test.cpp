// Names and what a display says about itself are shown with their control
// characters escaped, as ls -b shows names: nothing the host prints can
// move the cursor, change colours or split a line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

struct NameCase {
  std::string name;
  std::string file;   // the destination's name, as bytes
  std::string shown;  // how the host shows it
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ShownNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ShownNameTest, ResultLinesShowTheNameEscaped) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({5, 4, 24, 0}));
  const NameCase& c = GetParam();

  const ProcessResult r = RunHost({"convert", "in.bmp", c.file, "-d", "8"}, folder.Path());

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, c.shown + ": 5 x 4, 8 bits, 256-colour palette, " +
                       std::to_string(ExpectedFileSize(5, 4, 8)) + " bytes\n");
  EXPECT_TRUE(Exists(folder.File(c.file))) << "the file was not written under its own name";
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShownNameTest,
    testing::Values(NameCase{"Escape", "a\033[31mred.bmp", "a\\033[31mred.bmp"},
                    NameCase{"Newline", "two\nlines.bmp", "two\\nlines.bmp"},
                    NameCase{"TabAndReturn", "a\tb\r.bmp", "a\\tb\\r.bmp"},
                    NameCase{"Backslash", "back\\slash.bmp", "back\\\\slash.bmp"},
                    NameCase{"C1Control", "csi\xc2\x9b.bmp", "csi\\302\\233.bmp"},
                    NameCase{"Unicode", "caf\xc3\xa9 \xe5\x9c\x96.bmp",
                             "caf\xc3\xa9 \xe5\x9c\x96.bmp"}),
    [](const testing::TestParamInfo<NameCase>& p) { return p.param.name; });

// A name that is not UTF-8 has no UTF-16 form: the error shows its bytes.
TEST(ShownText, InvalidUtf8IsShownAsOctal) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({5, 4, 24, 0}));
  const ProcessResult r =
      RunHost({"convert", "in.bmp", "bad\xff\xfe.bmp", "-d", "8"}, folder.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "pictavo: error: bad\\377\\376.bmp: the name is not valid UTF-8, so it has no UTF-16 "
            "form\n");
}

// On a terminal too: no escape sequence of a name reaches it, and errors
// keep their colour.
TEST(ShownText, TerminalSeesNoControlCharacterOfAName) {
  TestFolder folder;
  const ProcessResult r =
      RunOnTerminal(HostCommand({"convert", "gone\033]0;title\007.bmp", "out.bmp", "-d", "8"}),
                    RunOptions{folder.Path(), {{"NO_COLOR", std::nullopt}, {"TERM", "xterm"}}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\033[1;31merror:\033[0m gone\\033]0;title\\a.bmp: no such file"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("\033]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\007'), std::string::npos) << r.out;
}

// What a display says comes from outside too: here the X display's name,
// which names DISPLAY's value.
TEST(ShownText, DisplayTextIsShownEscaped) {
  const ProcessResult r = RunHost({"screen"}, {},
                                  RunOptions{{},
                                             {{"DISPLAY", ":31998\033[2J\n"},
                                              {"WAYLAND_DISPLAY", std::nullopt},
                                              {"XDG_RUNTIME_DIR", std::nullopt}}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("DISPLAY is :31998\\033[2J\\n, which names no X display"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

}  // namespace
}  // namespace host_test
