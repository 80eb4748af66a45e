// pictavo convert end to end: the real host, the real library, real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "files.h"
#include "host_under_test.h"
#include "privileges.h"
#include "requirements.h"

namespace host_test {
namespace {

bool HasEscape(const ProcessResult& r) {
  return r.out.find('\033') != std::string::npos || r.err.find('\033') != std::string::npos;
}

std::string ResultLine(const std::string& name, int32_t width, int32_t height,
                       const std::string& depth, uint64_t size) {
  return name + ": " + std::to_string(width) + " x " + std::to_string(height) + ", " + depth +
         ", " + std::to_string(size) + " bytes\n";
}

struct DepthCase {
  int depth;
  std::string description;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << "depth " << c.depth; }

class ConvertDepthTest : public testing::TestWithParam<DepthCase> {};

// Every supported depth: the file is written at that depth, at the source's
// size, and the host reports exactly what the file holds.
TEST_P(ConvertDepthTest, WritesTheDepthAndReportsTheFile) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({7, 5, 24, 0}));
  const int depth = GetParam().depth;

  const ProcessResult r =
      RunHost({"convert", "in.bmp", "out.bmp", "--depth", std::to_string(depth)}, folder.Path());

  const uint64_t size = ExpectedFileSize(7, 5, depth);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ResultLine("out.bmp", 7, 5, GetParam().description, size));
  EXPECT_EQ(r.err, "");
  const Bytes written = ReadFile(folder.File("out.bmp"));
  EXPECT_EQ(written.size(), size);
  const Headers h = HeadersOf(written);
  EXPECT_EQ(h.width, 7);
  EXPECT_EQ(h.height, 5);
  EXPECT_EQ(h.depth, depth);
}

INSTANTIATE_TEST_SUITE_P(AllDepths, ConvertDepthTest,
                         testing::Values(DepthCase{1, "1 bit, 2-colour palette"},
                                         DepthCase{4, "4 bits, 16-colour palette"},
                                         DepthCase{8, "8 bits, 256-colour palette"},
                                         DepthCase{16, "16 bits, 5-6-5 masks"},
                                         DepthCase{24, "24 bits"}, DepthCase{32, "32 bits"}),
                         [](const testing::TestParamInfo<DepthCase>& p) {
                           return "Depth" + std::to_string(p.param.depth);
                         });

// At 24 bits the pixels survive unchanged: the host hands the library the
// right file under the right name, not some other one.
TEST(Convert, TwentyFourBitsKeepsEveryPixelByte) {
  TestFolder folder;
  const Bytes source = MakeBmp({9, 4, 24, 0});
  WriteFile(folder.File("in.bmp"), source);

  const ProcessResult r = RunHost({"convert", "--depth=24", "in.bmp", "out.bmp"}, folder.Path());

  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes written = ReadFile(folder.File("out.bmp"));
  ASSERT_EQ(written.size(), source.size());
  EXPECT_TRUE(std::equal(source.begin() + 54, source.end(), written.begin() + 54));
}

Bytes WithField(Bytes b, size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    b[offset + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
  return b;
}

struct RefusalCase {
  std::string name;
  Bytes source;  // written as in.bmp unless empty
  bool sourceIsFolder;
  std::string destination;
  std::string message;  // after "pictavo: error: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ConvertRefusalTest : public testing::TestWithParam<RefusalCase> {};

// What the host finds wrong before the call: one line naming the file, no
// call, nothing written, exit code 1.
TEST_P(ConvertRefusalTest, NamesTheFileAndWritesNothing) {
  TestFolder folder;
  const RefusalCase& c = GetParam();
  if (c.sourceIsFolder) {
    std::filesystem::create_directory(folder.File("in.bmp"));
  } else if (!c.source.empty()) {
    WriteFile(folder.File("in.bmp"), c.source);
  }
  std::filesystem::create_directory(folder.File("sub"));

  const ProcessResult r =
      RunHost({"convert", "in.bmp", c.destination, "--depth", "8"}, folder.Path());

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pictavo: error: " + c.message + "\n");
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
  EXPECT_FALSE(HasEscape(r));
}

const Bytes kGood = MakeBmp({5, 4, 24, 0});

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertRefusalTest,
    testing::Values(
        RefusalCase{"MissingSource", {}, false, "out.bmp", "in.bmp: no such file"},
        RefusalCase{"SourceIsAFolder", {}, true, "out.bmp", "in.bmp: is a folder, not a BMP file"},
        RefusalCase{"NotAPicture", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, false, "out.bmp",
                    "in.bmp: not a picture pictavo reads (BMP, PNG or JPEG)"},
        RefusalCase{"HeaderCutShort", Bytes(kGood.begin(), kGood.begin() + 30), false, "out.bmp",
                    "in.bmp: not a complete BMP file (30 bytes, the headers alone take 54)"},
        RefusalCase{"UnknownCompression", WithField(kGood, 30, 7, 4), false, "out.bmp",
                    "in.bmp: compression 7 cannot be read"},
        RefusalCase{"JpegInsideABmp", WithField(kGood, 30, 4, 4), false, "out.bmp",
                    "in.bmp: a JPEG picture inside a BMP file (BI_JPEG) cannot be read"},
        RefusalCase{"FourteenBitsPerPixel", WithField(kGood, 28, 14, 2), false, "out.bmp",
                    "in.bmp: 14 bits per pixel cannot be read"},
        RefusalCase{"ZeroWidth", WithField(kGood, 18, 0, 4), false, "out.bmp",
                    "in.bmp: the library cannot read this BMP file: the picture is 0 x 4 pixels"},
        RefusalCase{"MoreThan2To28Pixels", WithField(WithField(kGood, 18, 16385, 4), 22, 16385, 4),
                    false, "out.bmp",
                    "in.bmp: the library cannot read this BMP file: the picture is 16385 x 16385 "
                    "pixels, more than the 268435456 the library takes"},
        RefusalCase{"DestinationFolderMissing", kGood, false, "nowhere/out.bmp",
                    "nowhere/out.bmp: folder nowhere does not exist"},
        RefusalCase{"DestinationUnderAFile", kGood, false, "in.bmp/out.bmp",
                    "in.bmp/out.bmp: in.bmp is not a folder"},
        RefusalCase{"DestinationIsAFolder", kGood, false, "sub",
                    "sub: is a folder; name the file to write"},
        RefusalCase{"DestinationNotUtf8", kGood, false, "out\xff.bmp",
                    "out\\377.bmp: the name is not valid UTF-8, so it has no UTF-16 form"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return p.param.name; });

// An empty file exists but holds not even the signature.
TEST(Convert, EmptySourceIsNotAPicture) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), Bytes{});
  const ProcessResult r = RunHost({"convert", "in.bmp", "out.bmp", "--depth", "8"}, folder.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "pictavo: error: in.bmp: not a picture pictavo reads (BMP, PNG or JPEG)\n");
}

TEST(Convert, UnreadableSourceSaysWhy) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kGood);
  RunOptions options;  // root reads every file
  std::string why;
  REQUIRE_OR_SKIP(RunUnprivileged(options, folder.Path(), why), why);
  chmod((folder.File("in.bmp")).c_str(), 0);
  const ProcessResult r =
      RunHost({"convert", "in.bmp", "out.bmp", "--depth", "8"}, folder.Path(), options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "pictavo: error: in.bmp: cannot be read: Permission denied\n");
}

// A destination that already exists is replaced by a new file (when -y
// allows it); the host tells that apart from a file left alone, even when
// the bytes are the same.
TEST(Convert, RewritingAnIdenticalDestinationCountsAsWritten) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kGood);
  ASSERT_EQ(RunHost({"convert", "in.bmp", "out.bmp", "--depth", "4"}, folder.Path()).exitCode, 0);
  const Bytes first = ReadFile(folder.File("out.bmp"));

  const ProcessResult r =
      RunHost({"convert", "-y", "in.bmp", "out.bmp", "--depth", "4"}, folder.Path());

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ResultLine("out.bmp", 5, 4, "4 bits, 16-colour palette", first.size()));
  EXPECT_EQ(ReadFile(folder.File("out.bmp")), first);
}

// Writing over the source is said with --replace-sources (or -y); without
// either the source is left as it is.
TEST(Convert, SourceAndDestinationMayBeTheSameFileWhenSaidSo) {
  TestFolder folder;
  WriteFile(folder.File("pic.bmp"), kGood);

  const ProcessResult refused =
      RunHost({"convert", "pic.bmp", "pic.bmp", "--depth", "1"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "pictavo: error: pic.bmp: already exists; -y (--overwrite) replaces it, as does "
            "--replace-sources; it is the source itself\n");
  EXPECT_EQ(ReadFile(folder.File("pic.bmp")), kGood);

  for (const std::string allow : {"--replace-sources", "-y"}) {
    WriteFile(folder.File("pic.bmp"), kGood);
    const ProcessResult r =
        RunHost({"convert", allow, "pic.bmp", "pic.bmp", "--depth", "1"}, folder.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              ResultLine("pic.bmp", 5, 4, "1 bit, 2-colour palette", ExpectedFileSize(5, 4, 1)));
    EXPECT_EQ(HeadersOf(ReadFile(folder.File("pic.bmp"))).depth, 1) << allow;
  }
}

// Names outside ASCII reach the library as UTF-16 and come back as the same
// files.
TEST(Convert, NonAsciiNames) {
  TestFolder folder;
  const std::string source = "\xe5\x9c\x96\xe7\x89\x87 caf\xc3\xa9.bmp";  // 圖片 café
  const std::string destination = "\xf0\x9f\x8e\xa8-8.bmp";               // 🎨 (a surrogate pair)
  WriteFile(folder.File(source), kGood);

  const ProcessResult r = RunHost({"convert", source, destination, "--depth", "8"}, folder.Path());

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            ResultLine(destination, 5, 4, "8 bits, 256-colour palette", ExpectedFileSize(5, 4, 8)));
  EXPECT_TRUE(Exists(folder.File(destination)));
}

// A source cut short is a failure a script sees in the exit status;
// --allow-truncated converts it, its missing rows white, with a warning.
TEST(Convert, SourceThatEndsWithinItsRowsIsRefusedUnlessAllowed) {
  TestFolder folder;
  Bytes cut = MakeBmp({8, 6, 24, 0});  // rows of 24 bytes, 144 in all
  cut.resize(cut.size() - 30);
  WriteFile(folder.File("in.bmp"), cut);
  const std::string claim =
      "in.bmp: the file ends within its pixel rows: its header claims 8 x 6 pixels at 24 bits, "
      "144 bytes of pixel data, and the file holds 114 bytes; ";

  const ProcessResult refused =
      RunHost({"convert", "in.bmp", "out.bmp", "--depth", "24"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "pictavo: error: " + claim +
                             "refused (--allow-truncated converts it: the rows it lacks come out "
                             "white)\n");
  EXPECT_FALSE(Exists(folder.File("out.bmp")));

  const ProcessResult r = RunHost(
      {"convert", "in.bmp", "out.bmp", "--depth", "24", "--allow-truncated"}, folder.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "pictavo: warning: " + claim + "the rows it lacks come out white\n");
  EXPECT_EQ(r.out, ResultLine("out.bmp", 8, 6, "24 bits", ExpectedFileSize(8, 6, 24)));
  // The top row, stored last, is the one the file lacks.
  const Bytes written = ReadFile(folder.File("out.bmp"));
  EXPECT_EQ(Bytes(written.end() - 24, written.end()), Bytes(24, 0xFF));
}

// Many files at once: every good file is written even when one in the middle
// fails, the lines come in the order the files were given, and the exit code
// says that a file failed.
TEST(ConvertBatch, OneBadFileInTheMiddleFailsAloneAndTheExitCodeSaysSo) {
  TestFolder folder;
  std::filesystem::create_directory(folder.File("out"));
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "pic" + std::to_string(i) + ".bmp";
    names.push_back(name);
    if (i == 4) {
      WriteText(folder.File(name), "not a picture");
    } else {
      WriteFile(folder.File(name), MakeBmp({3 + i, 2 + i, 24, 0}));
    }
  }
  std::vector<std::string> args{"convert", "--depth", "8", "--out-dir", "out"};
  args.insert(args.end(), names.begin(), names.end());

  const ProcessResult r = RunHost(args, folder.Path());

  EXPECT_EQ(r.exitCode, 1);
  std::string expectedOut;
  for (int i = 0; i < 9; ++i) {
    const std::string written = "out/" + names[static_cast<size_t>(i)];
    if (i == 4) {
      EXPECT_FALSE(Exists(folder.File(written)));
      continue;
    }
    expectedOut += ResultLine(written, 3 + i, 2 + i, "8 bits, 256-colour palette",
                              ExpectedFileSize(3 + i, 2 + i, 8));
    EXPECT_EQ(HeadersOf(ReadFile(folder.File(written))).depth, 8) << written;
  }
  EXPECT_EQ(r.out, expectedOut);
  EXPECT_EQ(r.err,
            "pictavo: error: pic4.bmp: not a picture pictavo reads (BMP, PNG or JPEG)\n"
            "pictavo: 8 written, 0 failed, 1 skipped\n");
  EXPECT_FALSE(HasEscape(r)) << "colour or a progress bar on a pipe";
}

TEST(ConvertBatch, ManyFilesAllWrittenInGivenOrder) {
  TestFolder folder;
  std::filesystem::create_directory(folder.File("out"));
  std::vector<std::string> args{"convert", "-o", "out", "-d", "16"};
  std::string expectedOut;
  // Larger pictures first, so that later ones tend to finish earlier.
  for (int i = 0; i < 24; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bmp";
    const int side = 200 - 8 * i;
    WriteFile(folder.File(name), MakeBmp({side, side, 24, 0}));
    args.push_back(name);
    expectedOut += ResultLine("out/" + name, side, side, "16 bits, 5-6-5 masks",
                              ExpectedFileSize(side, side, 16));
  }

  const ProcessResult r = RunHost(args, folder.Path());

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expectedOut);
  EXPECT_EQ(r.err, "pictavo: 24 written, 0 failed, 0 skipped\n");
}

// A missing output folder is made, as mkdir -p makes it; a file in its
// place is one line.
TEST(ConvertBatch, MissingOutputFolderIsMade) {
  TestFolder folder;
  WriteFile(folder.File("a.bmp"), kGood);
  const ProcessResult r =
      RunHost({"convert", "-d", "8", "-o", "new/deeper/", "a.bmp"}, folder.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ResultLine("new/deeper/a.bmp", 5, 4, "8 bits, 256-colour palette",
                              ExpectedFileSize(5, 4, 8)));
  EXPECT_EQ(HeadersOf(ReadFile(folder.File("new/deeper/a.bmp"))).depth, 8);

  WriteText(folder.File("plain"), "a file");
  const ProcessResult onAFile =
      RunHost({"convert", "-d", "8", "-o", "plain", "a.bmp"}, folder.Path());
  EXPECT_EQ(onAFile.exitCode, 1);
  EXPECT_EQ(onAFile.out, "");
  EXPECT_EQ(onAFile.err, "pictavo: error: plain: is not a folder\n");
}

// On a terminal a batch shows a progress bar and coloured messages; the
// same run on pipes shows neither (checked above).
TEST(ConvertBatch, TerminalShowsProgressAndColour) {
  TestFolder folder;
  std::filesystem::create_directory(folder.File("out"));
  WriteFile(folder.File("a.bmp"), kGood);
  WriteText(folder.File("b.bmp"), "nope");
  WriteFile(folder.File("c.bmp"), kGood);
  RunOptions options{folder.Path(), {{"NO_COLOR", std::nullopt}, {"TERM", "xterm"}}};

  const ProcessResult r = RunOnTerminal(
      HostCommand({"convert", "-d", "4", "-o", "out", "a.bmp", "b.bmp", "c.bmp"}), options);

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("] 3/3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\033[1;31merror:\033[0m b.bmp: not a picture pictavo reads"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("out/a.bmp: 5 x 4, 4 bits"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("out/c.bmp: 5 x 4, 4 bits"), std::string::npos) << r.out;
}

TEST(ConvertBatch, NoColorOnATerminalMeansPlainMessages) {
  TestFolder folder;
  WriteText(folder.File("b.bmp"), "nope");
  RunOptions options{folder.Path(), {{"NO_COLOR", "1"}, {"TERM", "xterm"}}};

  const ProcessResult r =
      RunOnTerminal(HostCommand({"convert", "-d", "4", "b.bmp", "c.bmp"}), options);

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("pictavo: error: b.bmp: not a picture pictavo reads"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
}

}  // namespace
}  // namespace host_test
