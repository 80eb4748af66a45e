// What a person used to other Unix tools expects: every spelling of an
// option, an existing file never replaced unasked, -q, no picture on a
// terminal, names that say what the file is.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

const Bytes kPicture = MakeBmp({5, 4, 24, 0});
const Bytes kOther = MakeBmp({3, 3, 24, 0});

std::string Line8(const std::string& name, int32_t width, int32_t height,
                  const std::string& tail = "") {
  return name + ": " + std::to_string(width) + " x " + std::to_string(height) +
         ", 8 bits, 256-colour palette, " + std::to_string(ExpectedFileSize(width, height, 8)) +
         " bytes" + tail + "\n";
}

class OptionFormTest : public testing::TestWithParam<std::vector<std::string>> {};

// The depth however it is written, options before, between or after the
// names, and "--" before a name that begins with "-".
TEST_P(OptionFormTest, EveryFormConvertsTheSame) {
  TestFolder folder;
  WriteFile(folder.File("-in.bmp"), kPicture);
  std::vector<std::string> args{"convert"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());

  const ProcessResult r = RunHost(args, folder.Path());

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Line8("out.bmp", 5, 4));
  EXPECT_EQ(HeadersOf(ReadFile(folder.File("out.bmp"))).depth, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OptionFormTest,
    testing::Values(std::vector<std::string>{"-d8", "--", "-in.bmp", "out.bmp"},
                    std::vector<std::string>{"-d", "8", "--", "-in.bmp", "out.bmp"},
                    std::vector<std::string>{"--depth=8", "--", "-in.bmp", "out.bmp"},
                    std::vector<std::string>{"--depth", "8", "--", "-in.bmp", "out.bmp"},
                    std::vector<std::string>{"--dep=8", "--", "-in.bmp", "out.bmp"},
                    std::vector<std::string>{"./-in.bmp", "-d8", "out.bmp"},
                    std::vector<std::string>{"./-in.bmp", "out.bmp", "--depth", "8"}));

// Short options bundle: -yqd8 replaces the file, quietly.
TEST(Options, BundledShortOptions) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  WriteFile(folder.File("out.bmp"), kOther);
  const ProcessResult r = RunHost({"convert", "-yqd8", "in.bmp", "out.bmp"}, folder.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(HeadersOf(ReadFile(folder.File("out.bmp"))).width, 5);
}

struct ExistingCase {
  std::string name;
  std::vector<std::string> options;  // before the names
  int exitCode;
  std::string err;
  bool replaced;
};

void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }

class ExistingFileTest : public testing::TestWithParam<ExistingCase> {};

// An existing destination, on pipes (nobody to ask): replaced only with -y,
// kept with -n, else refused with the option named and left as it was.
TEST_P(ExistingFileTest, ReplacedOnlyWhenSaidSo) {
  const ExistingCase& c = GetParam();
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  WriteFile(folder.File("out.bmp"), kOther);
  std::vector<std::string> args{"convert", "-d", "8"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"in.bmp", "out.bmp"});

  const ProcessResult r = RunHost(args, folder.Path());

  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, c.replaced ? Line8("out.bmp", 5, 4) : "");
  EXPECT_EQ(ReadFile(folder.File("out.bmp")) == kOther, !c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingFileTest,
    testing::Values(
        ExistingCase{"Refused",
                     {},
                     1,
                     "pictavo: error: out.bmp: already exists; -y (--overwrite) replaces it\n",
                     false},
        ExistingCase{"Overwrite", {"-y"}, 0, "", true},
        ExistingCase{"OverwriteLong", {"--overwrite"}, 0, "", true},
        ExistingCase{"NoClobber",
                     {"-n"},
                     0,
                     "pictavo: note: out.bmp: already exists, left as it is (--no-clobber)\n",
                     false},
        ExistingCase{"Contradiction",
                     {"-y", "-n"},
                     2,
                     "pictavo: error: -y (--overwrite) and -n (--no-clobber) contradict each "
                     "other\nTry 'pictavo convert --help'.\n",
                     false}),
    [](const testing::TestParamInfo<ExistingCase>& p) { return p.param.name; });

// "pictavo convert -d 8 *.bmp" in a folder of two pictures, or a mistyped
// second picture as the destination: the second picture stays.
TEST(ExistingFile, TwoPicturesGivenAsSourceAndDestination) {
  TestFolder folder;
  WriteFile(folder.File("plasma.bmp"), kOther);
  WriteFile(folder.File("rose.bmp"), kPicture);
  const ProcessResult r = RunHost({"convert", "-d", "8", "plasma.bmp", "rose.bmp"}, folder.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "pictavo: error: rose.bmp: already exists; -y (--overwrite) replaces it\n");
  EXPECT_EQ(ReadFile(folder.File("rose.bmp")), kPicture);
  EXPECT_EQ(ReadFile(folder.File("plasma.bmp")), kOther);
}

// In a batch an existing output is refused or kept on its own; the others
// are written, and the summary counts each.
TEST(ExistingFile, BatchRefusesOrKeepsEachExistingOutput) {
  TestFolder folder;
  fs::create_directory(folder.File("out"));
  WriteFile(folder.File("a.bmp"), kPicture);
  WriteFile(folder.File("b.bmp"), kOther);
  WriteFile(folder.File("out/a.bmp"), kOther);

  const ProcessResult refused =
      RunHost({"convert", "-d", "8", "-o", "out", "a.bmp", "b.bmp"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, Line8("out/b.bmp", 3, 3));
  EXPECT_EQ(refused.err,
            "pictavo: error: out/a.bmp: already exists; -y (--overwrite) replaces it\n"
            "pictavo: 1 written, 0 failed, 1 skipped\n");
  EXPECT_EQ(ReadFile(folder.File("out/a.bmp")), kOther);

  fs::remove(folder.File("out/b.bmp"));
  const ProcessResult kept =
      RunHost({"convert", "-d", "8", "-n", "-o", "out", "a.bmp", "b.bmp"}, folder.Path());
  EXPECT_EQ(kept.exitCode, 0);
  EXPECT_EQ(kept.out, Line8("out/b.bmp", 3, 3));
  EXPECT_EQ(kept.err,
            "pictavo: note: out/a.bmp: already exists, left as it is (--no-clobber)\n"
            "pictavo: 1 written, 0 failed, 0 skipped, 1 kept (--no-clobber)\n");
  EXPECT_EQ(ReadFile(folder.File("out/a.bmp")), kOther);
}

// A capture over an existing file follows the same rule, decided before
// any display is looked for.
TEST(ExistingFile, CaptureFollowsTheSameRule) {
  TestFolder folder;
  WriteFile(folder.File("screen.bmp"), kOther);
  const RunOptions noDisplay{{}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}};

  const ProcessResult refused =
      RunHost({"capture", "qvga", "screen.bmp"}, folder.Path(), noDisplay);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "pictavo: error: screen.bmp: already exists; -y (--overwrite) replaces it\n");

  const ProcessResult kept =
      RunHost({"capture", "--no-clobber", "qvga", "screen.bmp"}, folder.Path(), noDisplay);
  EXPECT_EQ(kept.exitCode, 0);
  EXPECT_EQ(kept.err, "pictavo: note: screen.bmp: already exists, left as it is (--no-clobber)\n");
  EXPECT_EQ(ReadFile(folder.File("screen.bmp")), kOther);
}

// -q: nothing but errors, in a batch too.
TEST(Quiet, OnlyErrorsAreWritten) {
  TestFolder folder;
  WriteFile(folder.File("a.bmp"), kPicture);
  WriteText(folder.File("b.bmp"), "no picture");
  Bytes cut = MakeBmp({4, 4, 24, 0});
  cut.pop_back();
  WriteFile(folder.File("c.bmp"), cut);

  const ProcessResult quiet = RunHost(
      {"convert", "-q", "-d", "8", "-o", "out", "--allow-truncated", "a.bmp", "b.bmp", "c.bmp"},
      folder.Path());
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "pictavo: error: b.bmp: not a picture pictavo reads (BMP, PNG or JPEG)\n");

  const ProcessResult done =
      RunHost({"convert", "--quiet", "-y", "-d", "8", "a.bmp", "out.png"}, folder.Path());
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.out + done.err, "");
}

// A picture is never written to a terminal, as gzip writes no compressed
// data there; the screen shows the reason and no binary.
TEST(Terminal, NoPictureIsWrittenToATerminal) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  const RunOptions options{folder.Path(), {{"NO_COLOR", "1"}}};

  const ProcessResult toStdout =
      RunOnTerminal(HostCommand({"convert", "in.bmp", "-", "-d", "8"}), options);
  EXPECT_EQ(toStdout.exitCode, 2);
  EXPECT_NE(toStdout.out.find("standard output is a terminal, which shows no picture"),
            std::string::npos)
      << toStdout.out;
  EXPECT_EQ(toStdout.out.find("BM"), std::string::npos) << toStdout.out;

  const ProcessResult toTty =
      RunOnTerminal(HostCommand({"convert", "in.bmp", "/dev/tty", "-d", "8"}), options);
  EXPECT_EQ(toTty.exitCode, 1);
  EXPECT_NE(toTty.out.find("/dev/tty: is a terminal, which shows no picture"), std::string::npos)
      << toTty.out;

  const ProcessResult capture = RunOnTerminal(HostCommand({"capture", "qvga", "-"}), options);
  EXPECT_EQ(capture.exitCode, 2);
  EXPECT_NE(capture.out.find("standard output is a terminal"), std::string::npos) << capture.out;
}

// The question before replacing a file is asked only where someone can
// both see it and answer it: with standard input or standard error
// elsewhere, the file is left and the reason given at once.
TEST(Terminal, AsksOnlyWhenInputAndErrorsAreBothTheTerminal) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  const RunOptions options{folder.Path(), {{"NO_COLOR", "1"}}};
  const struct {
    const char* name;
    const char* redirect;
    const char* reasonIn;  // the file the reason goes to; empty: the terminal
  } cases[] = {
      {"errors to a file", " 2>err.txt", "err.txt"},
      {"input from elsewhere", " </dev/null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(folder.File("out.bmp"), kOther);
    const ProcessResult r = RunOnTerminal(
        {"/bin/sh", "-c",
         "'" PICTAVO_HOST_PATH "' convert -d 8 in.bmp out.bmp" + std::string(c.redirect)},
        options);
    const Bytes errors = *c.reasonIn != '\0' ? ReadFile(folder.File(c.reasonIn)) : Bytes{};
    const std::string reason =
        *c.reasonIn != '\0' ? std::string(errors.begin(), errors.end()) : r.out;
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out.find("[y/N]"), std::string::npos) << r.out;
    EXPECT_NE(reason.find("out.bmp: already exists"), std::string::npos) << reason;
    EXPECT_EQ(ReadFile(folder.File("out.bmp")), kOther);
  }
}

// What is written is a BMP file whatever the name says: a name that says
// otherwise gets a warning, and a batch names its outputs .bmp.
TEST(Names, OutputsAreNamedForWhatTheyAre) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  WriteFile(folder.File("photo.png"),
            MakePng({2, 1, 8, 2, false, {}, {}}, {Bytes{10, 20, 30, 40, 50, 60}}));

  const ProcessResult png = RunHost({"convert", "in.bmp", "out.png", "-d", "8"}, folder.Path());
  EXPECT_EQ(png.exitCode, 0) << png.err;
  EXPECT_EQ(png.err,
            "pictavo: warning: out.png: written as a BMP file, although the name ends in .png\n");
  EXPECT_EQ(ReadFile(folder.File("out.png"))[0], 'B');

  const ProcessResult bare = RunHost({"convert", "in.bmp", "plain", "-d", "8"}, folder.Path());
  EXPECT_EQ(bare.err,
            "pictavo: warning: plain: written as a BMP file, although the name does not end in "
            ".bmp\n");

  const ProcessResult batch =
      RunHost({"convert", "-d", "8", "-o", "small", "photo.png", "in.bmp"}, folder.Path());
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(batch.out,
            Line8("small/photo.bmp", 2, 1, ", decoded from PNG") + Line8("small/in.bmp", 5, 4));
  EXPECT_FALSE(Exists(folder.File("small/photo.png")));
}

// 16-bit pixels keep 5 bits a channel; widened to 24 bits the host says so.
TEST(Notes, SixteenBitSourcesSayHowTheyAreRead) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({4, 2, 16, 0}));
  const ProcessResult r = RunHost({"convert", "in.bmp", "out.bmp", "-d", "24"}, folder.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "pictavo: note: in.bmp: 16-bit pixels are read at 5 bits a channel and not widened, so "
            "white comes out as #F8F8F8\n");
  const ProcessResult same = RunHost({"convert", "in.bmp", "o16.bmp", "-d", "16"}, folder.Path());
  EXPECT_EQ(same.err, "");
}

}  // namespace
}  // namespace host_test
