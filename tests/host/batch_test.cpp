// Batches (--out-dir): the closing summary, clashes refused before anything
// is written, FIFOs, normalised names, and headers that claim far more than
// their files hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "files.h"
#include "host_under_test.h"
#include "privileges.h"
#include "requirements.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

std::string Line(const std::string& name, int32_t width, int32_t height) {
  return name + ": " + std::to_string(width) + " x " + std::to_string(height) +
         ", 8 bits, 256-colour palette, " + std::to_string(ExpectedFileSize(width, height, 8)) +
         " bytes\n";
}

// Written, failed (the call was made, the file did not come out) and
// skipped (refused before the call) are counted apart; names are printed
// without doubled slashes or "." components.
TEST(Batch, SummaryCountsWrittenFailedAndSkipped) {
  TestFolder folder;
  fs::create_directory(folder.File("out"));
  WriteFile(folder.File("a.bmp"), MakeBmp({3, 2, 24, 0}));
  WriteFile(folder.File("b.bmp"), MakeBmp({4, 2, 24, 0}));
  WriteText(folder.File("c.bmp"), "no picture");
  WriteFile(folder.File("d.bmp"), MakeBmp({5, 2, 24, 0}));
  fs::create_symlink("/dev/full", folder.File("out/d.bmp"));  // takes no byte

  const ProcessResult r =
      RunHost({"convert", "-d", "8", "-o", "out//", "./a.bmp", "b.bmp", "c.bmp", ".//d.bmp"},
              folder.Path());

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Line("out/a.bmp", 3, 2) + Line("out/b.bmp", 4, 2));
  EXPECT_EQ(r.err,
            "pictavo: error: c.bmp: not a picture pictavo reads (BMP, PNG or JPEG)\n"
            "pictavo: error: out/d.bmp: not written: No space left on device\n"
            "pictavo: 2 written, 1 failed, 1 skipped\n");
}

struct ClashCase {
  std::string name;
  std::function<void(const TestFolder&)> setUp;
  std::vector<std::string> args;  // after "convert -d 8"
  std::string message;            // the usage error
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class BatchClashTest : public testing::TestWithParam<ClashCase> {};

// A clash stops the batch before any file is touched: exit 2, every file as
// it was.
TEST_P(BatchClashTest, RefusedBeforeAnythingIsWritten) {
  TestFolder folder;
  fs::create_directories(folder.File("out"));
  fs::create_directories(folder.File("x"));
  fs::create_directories(folder.File("y"));
  for (const std::string name : {"a.bmp", "b.bmp", "x/a.bmp", "y/b.bmp"}) {
    WriteFile(folder.File(name), MakeBmp({3, 3, 24, 0}));
  }
  GetParam().setUp(folder);
  std::map<std::string, Bytes> before;
  for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
    if (entry.is_regular_file())
      before[entry.path()] = ReadFile(entry.path());
  }
  std::vector<std::string> args{"convert", "-d", "8"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());

  const ProcessResult r = RunHost(args, folder.Path());

  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pictavo: error: " + GetParam().message + "\nTry 'pictavo convert --help'.\n");
  std::map<std::string, Bytes> after;
  for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
    if (entry.is_regular_file())
      after[entry.path()] = ReadFile(entry.path());
  }
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, BatchClashTest,
    testing::Values(
        ClashCase{"OutputIsItsOwnSource",
                  [](const TestFolder&) {},
                  {"-o", ".", "a.bmp", "y/b.bmp"},
                  "a.bmp would replace its source a.bmp (--replace-sources allows it)"},
        ClashCase{"OutputIsItsSourceThroughALink",
                  [](const TestFolder& f) { fs::create_directory_symlink("x", f.File("link")); },
                  {"-o", "link", "x/a.bmp"},
                  "link/a.bmp would replace its source x/a.bmp (--replace-sources allows it)"},
        ClashCase{"OutputIsAnotherSource",
                  [](const TestFolder& f) { fs::create_symlink("../b.bmp", f.File("out/a.bmp")); },
                  {"--replace-sources", "-o", "out", "x/a.bmp", "b.bmp"},
                  "out/a.bmp is b.bmp, another source of this batch, which could be replaced "
                  "before it is read"},
        ClashCase{"TwoNewOutputsOneFileThroughALink",
                  [](const TestFolder& f) { fs::create_symlink("a.bmp", f.File("out/b.bmp")); },
                  {"-o", "out", "x/a.bmp", "y/b.bmp"},
                  "out/a.bmp and out/b.bmp are one file: the picture of x/a.bmp or of y/b.bmp "
                  "would be lost"},
        ClashCase{"TwoExistingOutputsOneFileThroughAHardLink",
                  [](const TestFolder& f) {
                    WriteText(f.File("out/a.bmp"), "old");
                    fs::create_hard_link(f.File("out/a.bmp"), f.File("out/b.bmp"));
                  },
                  {"-o", "out", "x/a.bmp", "y/b.bmp"},
                  "out/a.bmp and out/b.bmp are one file: the picture of x/a.bmp or of y/b.bmp "
                  "would be lost"}),
    [](const testing::TestParamInfo<ClashCase>& p) { return p.param.name; });

// Asked for, a batch writes its outputs over their sources.
TEST(Batch, ReplaceSourcesWritesOverTheSources) {
  TestFolder folder;
  WriteFile(folder.File("a.bmp"), MakeBmp({3, 3, 24, 0}));
  WriteFile(folder.File("b.bmp"), MakeBmp({4, 3, 24, 0}));

  const ProcessResult r = RunHost(
      {"convert", "-d", "8", "-o", ".", "--replace-sources", "a.bmp", "b.bmp"}, folder.Path());

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Line("a.bmp", 3, 3) + Line("b.bmp", 4, 3));
  EXPECT_EQ(HeadersOf(ReadFile(folder.File("a.bmp"))).depth, 8);
  EXPECT_EQ(HeadersOf(ReadFile(folder.File("b.bmp"))).depth, 8);
}

// A FIFO among the sources or the outputs would block the batch forever;
// each is skipped with its reason and the rest are written.
TEST(Batch, FifosAreSkipped) {
  TestFolder folder;
  fs::create_directory(folder.File("out"));
  WriteFile(folder.File("a.bmp"), MakeBmp({3, 3, 24, 0}));
  WriteFile(folder.File("b.bmp"), MakeBmp({3, 3, 24, 0}));
  ASSERT_EQ(mkfifo((folder.File("f.bmp")).c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((folder.File("out/b.bmp")).c_str(), 0644), 0);

  const ProcessResult r =
      RunHost({"convert", "-d", "8", "-o", "out", "a.bmp", "b.bmp", "f.bmp"}, folder.Path());

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Line("out/a.bmp", 3, 3));
  EXPECT_EQ(r.err,
            "pictavo: error: out/b.bmp: is a FIFO (named pipe), which the host does not write: it "
            "could wait for a reader forever; give - for standard output\n"
            "pictavo: error: f.bmp: is a FIFO (pipe); give a file, or - to read standard input\n"
            "pictavo: 1 written, 0 failed, 2 skipped\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory and quarantine dwarf the pictures
#else
constexpr bool kSanitized = false;
#endif

// Each 4000 x 4000 PNG picture is held whole, 64 MB, while it is decoded.
// In a control group of 160 MB, two at once are killed by the kernel; the
// host, seeing the room left, decodes them one after another however many
// cores there are. Large BMP files beside them cost the library a few MiB.
TEST(Batch, WorkersInFlightFitInTheMemoryAvailable) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitised build holds far more than the pictures";
  MemoryControlGroup group(160u << 20);
  REQUIRE_OR_SKIP(group.Made(), group.Error());
  TestFolder folder;
  fs::create_directory(folder.File("out"));
  const std::vector<Bytes> rows(4000, Bytes(4000 * 3, 0x80));  // compresses to little
  WriteFile(folder.File("a.png"), MakePng({4000, 4000, 8, 2, false, {}, {}}, rows));
  WriteFile(folder.File("d.bmp"), MakeBmp({4000, 4000, 24, 0}));
  for (const char* name : {"b.png", "c.png"})
    fs::create_hard_link(folder.File("a.png"), folder.File(name));
  for (const char* name : {"e.bmp", "f.bmp"})
    fs::create_hard_link(folder.File("d.bmp"), folder.File(name));
  RunOptions options;
  options.controlGroupProcs = group.Procs();

  const ProcessResult r = RunHost(
      {"convert", "-d", "8", "-o", "out", "a.png", "b.png", "c.png", "d.bmp", "e.bmp", "f.bmp"},
      folder.Path(), options);

  EXPECT_EQ(r.exitCode, 0) << "killed at the memory limit? " << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    const std::string out = folder.File("out/" + std::string(name) + ".bmp");
    EXPECT_TRUE(fs::exists(out) &&
                fs::file_size(out) == static_cast<uintmax_t>(ExpectedFileSize(4000, 4000, 8)))
        << name;
  }
}

// A 54-byte file claiming 16384 x 16384 pixels at 24 bits.
Bytes HugeClaim(int32_t side) {
  Bytes header = MakeBmp({1, 1, 24, 0});
  header.resize(54);
  for (int i = 0; i < 4; ++i) {
    header[18 + static_cast<size_t>(i)] = static_cast<unsigned char>(side >> (8 * i));
    header[22 + static_cast<size_t>(i)] = static_cast<unsigned char>(side >> (8 * i));
  }
  return header;
}

// Refused before the call, in no time and no memory, with what the header
// claims and what the file holds.
TEST(HostileSizes, FarLessDataThanClaimedIsRefused) {
  TestFolder folder;
  fs::create_directory(folder.File("out"));
  std::vector<std::string> args{"convert", "-d", "8", "-o", "out"};
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "huge" + std::to_string(i) + ".bmp";
    WriteFile(folder.File(name), HugeClaim(16384));
    args.push_back(name);
    expected += "pictavo: error: " + name +
                ": the file ends within its pixel rows: its header claims 16384 x 16384 pixels "
                "at 24 bits, 805306368 bytes of pixel "
                "data, and the file holds 0 bytes; refused (--allow-truncated converts it: the "
                "rows it lacks come out white)\n";
  }

  const ProcessResult r = RunHost(args, folder.Path());

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expected + "pictavo: 0 written, 0 failed, 4 skipped\n");
  EXPECT_TRUE(fs::is_empty(folder.File("out")));
}

// Allowed, such a file converts, white, with the claim as a warning.
TEST(HostileSizes, AllowTruncatedConvertsWithAWarning) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), HugeClaim(300));

  const ProcessResult r =
      RunHost({"convert", "in.bmp", "out.bmp", "-d", "8", "--allow-truncated"}, folder.Path());

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "pictavo: warning: in.bmp: the file ends within its pixel rows: its header claims "
            "300 x 300 pixels at 24 bits, 270000 bytes of pixel data, and the file holds 0 "
            "bytes; the rows it lacks come out white\n");
  EXPECT_EQ(r.out, Line("out.bmp", 300, 300));
}

// Any shortfall is refused, a single byte as much as all of it: a script
// must not take white rows for a picture.
TEST(HostileSizes, OneByteShortIsRefused) {
  TestFolder folder;
  Bytes file = MakeBmp({10, 10, 24, 0});  // rows of 32 bytes, 320 in all
  file.pop_back();
  WriteFile(folder.File("short.bmp"), file);

  const ProcessResult r = RunHost({"convert", "short.bmp", "out.bmp", "-d", "8"}, folder.Path());

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("and the file holds 319 bytes; refused"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
}

}  // namespace
}  // namespace host_test
