// Where a converted file goes and what the host says when it cannot go
// there: every reason it names, standard input and output, devices, pipes
// and FIFOs, each with the real host, real files and real file systems.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "files.h"
#include "host_under_test.h"
#include "privileges.h"
#include "requirements.h"

namespace host_test {
namespace {

// 100 x 100 at 24 bits: 30054 bytes written, too much for the small file
// systems and limits below.
const Bytes kPicture = MakeBmp({100, 100, 24, 0});
constexpr uint64_t kConvertedSize = 30054;

// What a case prepares: the host's options, a file system mounted for it,
// or why the case cannot run here.
struct Setting {
  const TestFolder& folder;
  RunOptions options;
  std::unique_ptr<SmallFileSystem> mount;
  std::string skip;

  void Unprivileged() {
    if (std::string why; !RunUnprivileged(options, folder.Path(), why))
      skip = why;
  }
  void Mount(const std::string& name, size_t bytes, bool readOnly) {
    mount = std::make_unique<SmallFileSystem>(folder.File(name), bytes, readOnly);
    if (!mount->Mounted())
      skip = mount->Error();
  }
};

struct WhyCase {
  std::string name;
  std::function<std::string(Setting&)> setUp;  // returns the destination
  std::string message;  // after "pictavo: error: DESTINATION: ", up to a figure
};

void PrintTo(const WhyCase& c, std::ostream* os) { *os << c.name; }

class WhyNotWrittenTest : public testing::TestWithParam<WhyCase> {};

// The host names the reason before the call, writes nothing and leaves an
// existing file as it was.
TEST_P(WhyNotWrittenTest, NamesTheReasonAndLeavesNothing) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  Setting setting{folder, {}, nullptr, {}};
  const std::string destination = GetParam().setUp(setting);
  REQUIRE_OR_SKIP(setting.skip.empty(), setting.skip);
  std::error_code noSuchFile;
  const bool existing = std::filesystem::is_regular_file(folder.File(destination), noSuchFile);
  const Bytes before = existing ? ReadFile(folder.File(destination)) : Bytes{};

  // -y: an existing destination is one the user asked to replace.
  const ProcessResult r = RunHost({"convert", "-y", "in.bmp", destination, "--depth", "24"},
                                  folder.Path(), setting.options);

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find_first_of("0123456789\n")),
            "pictavo: error: " + destination + ": " + GetParam().message)
      << r.err;
  if (existing) {
    EXPECT_EQ(ReadFile(folder.File(destination)), before);
  } else {
    EXPECT_FALSE(std::filesystem::is_regular_file(folder.File(destination), noSuchFile));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, WhyNotWrittenTest,
    testing::Values(
        WhyCase{"FolderWithoutWritePermission",
                [](Setting& s) {
                  std::filesystem::create_directory(s.folder.File("locked"));
                  s.Unprivileged();
                  chmod((s.folder.File("locked")).c_str(), 0555);
                  return std::string("locked/out.bmp");
                },
                "no permission to create files in folder locked"},
        WhyCase{"FileWithoutWritePermission",
                [](Setting& s) {
                  WriteText(s.folder.File("out.bmp"), "keep me");
                  s.Unprivileged();
                  chmod((s.folder.File("out.bmp")).c_str(), 0444);
                  return std::string("out.bmp");
                },
                "no permission to write the file"},
        WhyCase{"FileSizeLimit",
                [](Setting& s) {
                  s.options.fileSizeLimit = 4096;
                  return std::string("out.bmp");
                },
                "the file would be "},
        WhyCase{"NoSpaceLeft",
                [](Setting& s) {
                  s.Mount("full", 16384, false);
                  return std::string("full/out.bmp");
                },
                "no space left on the file system of folder full: the file needs "},
        WhyCase{"ReadOnlyFileSystem",
                [](Setting& s) {
                  s.Mount("ro", 65536, true);
                  return std::string("ro/out.bmp");
                },
                "folder ro is on a read-only file system"},
        WhyCase{"NameTooLong", [](Setting&) { return std::string(300, 'x'); }, "the name is "},
        WhyCase{"FolderInTheWay",
                [](Setting& s) {
                  std::filesystem::create_directory(s.folder.File("sub"));
                  return std::string("sub");
                },
                "is a folder; name the file to write"},
        WhyCase{"FolderMissing", [](Setting&) { return std::string("no/out.bmp"); },
                "folder no does not exist"},
        WhyCase{"Fifo",
                [](Setting& s) {
                  mkfifo((s.folder.File("fifo")).c_str(), 0644);
                  return std::string("fifo");
                },
                "is a FIFO (named pipe), which the host does not write: it could wait for a "
                "reader forever; give - for standard output"}),
    [](const testing::TestParamInfo<WhyCase>& p) { return p.param.name; });

// The reasons the cases above do not reach: a socket in the way, a folder
// on the way that cannot be searched, a file system without a free inode.
INSTANTIATE_TEST_SUITE_P(
    MoreReasons, WhyNotWrittenTest,
    testing::Values(WhyCase{"Socket",
                            [](Setting& s) {
                              const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                              sockaddr_un address{};
                              address.sun_family = AF_UNIX;
                              const std::string path = s.folder.File("socket");
                              path.copy(address.sun_path, sizeof address.sun_path - 1);
                              if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                 sizeof address) != 0)
                                s.skip = "cannot make a socket in the scratch folder";
                              close(fd);  // the name stays
                              return std::string("socket");
                            },
                            "is a socket, not a file"},
                    WhyCase{"FolderThatCannotBeSearched",
                            [](Setting& s) {
                              std::filesystem::create_directories(s.folder.File("closed/sub"));
                              s.Unprivileged();
                              chmod((s.folder.File("closed")).c_str(), 0600);
                              return std::string("closed/sub/out.bmp");
                            },
                            "no permission to look into folder closed/sub"},
                    WhyCase{"NoFreeInode",
                            [](Setting& s) {
                              s.mount = std::make_unique<SmallFileSystem>(s.folder.File("few"),
                                                                          1 << 20, false, 2);
                              if (!s.mount->Mounted()) {
                                s.skip = s.mount->Error();
                                return std::string("few/out.bmp");
                              }
                              // The root folder takes one inode, this file the other.
                              WriteText(s.folder.File("few/taken"), "x");
                              return std::string("few/out.bmp");
                            },
                            "no space left on the file system of folder few: no free inode"}),
    [](const testing::TestParamInfo<WhyCase>& p) { return p.param.name; });

// The figures of the two size reasons are the file's and the limit's.
TEST(WhyNotWritten, SizeReasonsGiveTheFigures) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  RunOptions limited;
  limited.fileSizeLimit = 4096;
  const ProcessResult r =
      RunHost({"convert", "in.bmp", "out.bmp", "-d", "24"}, folder.Path(), limited);
  EXPECT_EQ(r.err, "pictavo: error: out.bmp: the file would be " + std::to_string(kConvertedSize) +
                       " bytes, over this process's file-size limit of 4096 bytes (ulimit -f)\n");

  SmallFileSystem full(folder.File("full"), 16384, false);
  REQUIRE_OR_SKIP(full.Mounted(), full.Error());
  const ProcessResult f = RunHost({"convert", "in.bmp", "full/out.bmp", "-d", "24"}, folder.Path());
  EXPECT_EQ(f.err,
            "pictavo: error: full/out.bmp: no space left on the file system of folder "
            "full: the file needs " +
                std::to_string(kConvertedSize) + " bytes, 16384 bytes are free\n");
  // A file that fits is written.
  const ProcessResult small =
      RunHost({"convert", "in.bmp", "full/small.bmp", "-d", "1"}, folder.Path());
  EXPECT_EQ(small.exitCode, 0) << small.err;
}

// What only the call can show: the host asks the system after it.
TEST(WhyNotWritten, AfterTheCallTheSystemsAnswer) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  const ProcessResult r =
      RunHost({"convert", "in.bmp", "/proc/pictavo-test.bmp", "-d", "8"}, folder.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, IsRoot() ? "pictavo: error: /proc/pictavo-test.bmp: not written: the system "
                              "refuses to create it: No such file or directory\n"
                            : "pictavo: error: /proc/pictavo-test.bmp: no permission to create "
                              "files in folder /proc\n");
}

// A file the caller may write that a new file cannot be renamed over: the
// host names the reason whenever the library leaves it as it was (and, if
// the library writes it in place, the host reports it written).
void ExpectWrittenOrTheReason(const ProcessResult& r, const Bytes& before, const Bytes& after,
                              const std::string& destination, const std::string& reason) {
  if (after == before) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pictavo: error: " + destination + ": not written: " + reason + "\n");
  } else {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(HeadersOf(after).depth, 8);
  }
}

// Another user's world-writable file in a sticky folder (as in /tmp): the
// kernel refuses the rename over it (EPERM).
TEST(WhyNotWritten, AnotherUsersFileInAStickyFolder) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  RunOptions options;
  REQUIRE_OR_SKIP(IsRoot(), "root, to make a file of another user");
  if (std::string why; !RunUnprivileged(options, folder.Path(), why))
    FAIL() << why;
  std::filesystem::create_directory(folder.File("sticky"));
  const Bytes before = MakeBmp({3, 3, 24, 0});
  WriteFile(folder.File("sticky/out.bmp"), before);
  // Root owns both; the host runs as pictavo-test.
  ASSERT_EQ(chown(folder.File("sticky").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(folder.File("sticky").c_str(), 01777), 0);
  ASSERT_EQ(chown(folder.File("sticky/out.bmp").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(folder.File("sticky/out.bmp").c_str(), 0666), 0);

  const ProcessResult r =
      RunHost({"convert", "-y", "in.bmp", "sticky/out.bmp", "-d", "8"}, folder.Path(), options);

  ExpectWrittenOrTheReason(r, before, ReadFile(folder.File("sticky/out.bmp")), "sticky/out.bmp",
                           "it belongs to root, and in folder sticky, which is sticky (as /tmp "
                           "is), only the file's owner or the folder's may replace it");
}

// A file bind-mounted over the destination: the kernel refuses to rename
// anything onto a mount point (EBUSY).
TEST(WhyNotWritten, FileMountedOverTheDestination) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), kPicture);
  const Bytes before = MakeBmp({3, 3, 24, 0});
  WriteFile(folder.File("mounted.bmp"), before);
  WriteFile(folder.File("out.bmp"), MakeBmp({2, 2, 24, 0}));
  REQUIRE_OR_SKIP(IsRoot(), "root, for a bind mount");
  ASSERT_EQ(mount(folder.File("mounted.bmp").c_str(), folder.File("out.bmp").c_str(), nullptr,
                  MS_BIND, nullptr),
            0)
      << std::strerror(errno);

  const ProcessResult r = RunHost({"convert", "-y", "in.bmp", "out.bmp", "-d", "8"}, folder.Path());
  const Bytes after = ReadFile(folder.File("out.bmp"));
  umount2(folder.File("out.bmp").c_str(), MNT_DETACH);

  ExpectWrittenOrTheReason(r, before, after, "out.bmp",
                           "a file is mounted over it (a bind mount), and a mount point cannot be "
                           "replaced, only written in place");
}

// A device takes the file through the host: /dev/null takes it all, which
// is a write; /dev/full takes none, which is not.
TEST(Devices, NullIsWrittenAndFullIsNot) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({7, 5, 24, 0}));

  const ProcessResult null = RunHost({"convert", "in.bmp", "/dev/null", "-d", "8"}, folder.Path());
  EXPECT_EQ(null.exitCode, 0) << null.err;
  EXPECT_EQ(null.out, "/dev/null: 7 x 5, 8 bits, 256-colour palette, " +
                          std::to_string(ExpectedFileSize(7, 5, 8)) + " bytes\n");

  const ProcessResult full = RunHost({"convert", "in.bmp", "/dev/full", "-d", "8"}, folder.Path());
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(full.err, "pictavo: error: /dev/full: not written: No space left on device\n");
}

// Standard output as "-" or /dev/stdout (a pipe here): the picture is all
// that reaches it, byte for byte the file a conversion to a name writes; the
// result line goes to stderr.
TEST(StandardStreams, StandardOutputCarriesThePictureAlone) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({9, 4, 24, 0}));
  ASSERT_EQ(RunHost({"convert", "in.bmp", "named.bmp", "-d", "4"}, folder.Path()).exitCode, 0);
  const Bytes named = ReadFile(folder.File("named.bmp"));
  const std::string line =
      ": 9 x 4, 4 bits, 16-colour palette, " + std::to_string(named.size()) + " bytes\n";

  for (const std::string destination : {"-", "/dev/stdout"}) {
    const ProcessResult r = RunHost({"convert", "in.bmp", destination, "-d", "4"}, folder.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(named.begin(), named.end())) << destination;
    EXPECT_EQ(r.err, (destination == "-" ? "standard output" : destination) + line);
  }
}

TEST(StandardStreams, StandardInputAndOutputTogether) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({9, 4, 24, 0}));
  ASSERT_EQ(RunHost({"convert", "in.bmp", "named.bmp", "-d", "1"}, folder.Path()).exitCode, 0);
  RunOptions options;
  options.stdinFile = folder.File("in.bmp");
  options.stdoutFile = folder.File("piped.bmp");

  const ProcessResult r = RunHost({"convert", "-", "-", "-d", "1"}, folder.Path(), options);

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(folder.File("piped.bmp")), ReadFile(folder.File("named.bmp")));
  EXPECT_EQ(r.err, "standard output: 9 x 4, 1 bit, 2-colour palette, " +
                       std::to_string(ExpectedFileSize(9, 4, 1)) + " bytes\n");
  EXPECT_FALSE(Exists(folder.File("-"))) << "a file named - was made";
}

TEST(StandardStreams, StandardInputThatIsNoBmpIsNamedSo) {
  TestFolder folder;
  WriteText(folder.File("text"), "hello");
  RunOptions options;
  options.stdinFile = folder.File("text");
  const ProcessResult r = RunHost({"convert", "-", "out.bmp", "-d", "8"}, folder.Path(), options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "pictavo: error: standard input: not a picture pictavo reads (BMP, PNG or JPEG)\n");
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
}

// A terminal cannot hold a BMP file; waiting for one would look like a hang.
TEST(StandardStreams, StandardInputOnATerminalIsAUsageMistake) {
  TestFolder folder;
  const ProcessResult r = RunOnTerminal(HostCommand({"convert", "-", "out.bmp", "-d", "8"}),
                                        RunOptions{folder.Path(), {{"NO_COLOR", "1"}}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("standard input is a terminal; pipe a picture into it"), std::string::npos)
      << r.out;
}

// A failed write to stdout is a failure, whatever it carried.
TEST(StandardStreams, FullStandardOutputExitsWithOne) {
  TestFolder folder;
  WriteFile(folder.File("in.bmp"), MakeBmp({7, 5, 24, 0}));
  RunOptions options;
  options.stdoutFile = "/dev/full";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               {"convert", "--help"},
                                               {"convert", "in.bmp", "out.bmp", "-d", "8"},
                                               {"convert", "in.bmp", "-", "-d", "8"}}) {
    const ProcessResult r = RunHost(args, folder.Path(), options);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_NE(r.err.find("No space left on device\n"), std::string::npos) << r.err;
  }
}

// A FIFO as a source would be read twice (headers, then the library) and
// could block forever waiting for a writer; a regular file or - it must be.
TEST(StandardStreams, FifoOrDeviceSourceIsRefused) {
  TestFolder folder;
  ASSERT_EQ(mkfifo((folder.File("fifo")).c_str(), 0644), 0);
  for (const auto& [source, kind] : {std::pair<std::string, std::string>{"fifo", "a FIFO (pipe)"},
                                     {"/dev/zero", "a character device"}}) {
    const ProcessResult r = RunHost({"convert", source, "out.bmp", "-d", "8"}, folder.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pictavo: error: " + source + ": is " + kind +
                         "; give a file, or - to read standard input\n");
  }
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
}

}  // namespace
}  // namespace host_test
