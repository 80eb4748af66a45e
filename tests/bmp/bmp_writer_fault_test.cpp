// The writer when the destination cannot take the file: a full device, a
// size limit, folders and files without write permission, devices and
// pipes. An existing file is replaced only by a complete one; a failure
// leaves no partial or temporary file behind.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"
#include "support/child_exit.h"
#include "support/requirements.h"

namespace {

using pictavo::BitmapImage;
using namespace pictavo_test;

constexpr uid_t kNobody = 65534;
const Bytes kOldContent = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', '\n'};

// A failure text from a child, or "" when everything held.
using ChildBody = std::function<std::string()>;

struct ChildOutcome {
    bool ran = false;     // false: the child could not drop its privileges
    std::string failure;  // what the child reported, or why it died
};

// Runs body in a forked child and brings back what it reported. With
// unprivileged set, a child of root first becomes the unprivileged user
// nobody, so that file permissions apply to it as to an ordinary caller.
ChildOutcome RunInChild(bool unprivileged, const ChildBody& body) {
    int channel[2];
    if (pipe(channel) != 0)
        return {true, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        std::string message;
        int code = 0;
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            code = 3;
        } else {
            message = body();
        }
        if (!message.empty()) {
            const ssize_t ignored = write(channel[1], message.data(), message.size());
            static_cast<void>(ignored);
        }
        close(channel[1]);
        test_support::ExitChild(code);
    }
    close(channel[1]);
    std::string message;
    char buffer[512];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return {false, ""};
    if (!WIFEXITED(status)) {
        return {true, message + " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]"};
    }
    return {true, message};
}

#define EXPECT_CHILD_OK(outcome)                                        \
    do {                                                                \
        const ChildOutcome o_ = (outcome);                              \
        REQUIRE_OR_SKIP(o_.ran, "a child run as an unprivileged user"); \
        EXPECT_EQ(o_.failure, "");                                      \
    } while (false)

// A scratch folder that an unprivileged child can work in.
void OpenFolderToChild(const TestFolder& folder) {
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.Path().c_str(), kNobody, kNobody), 0) << std::strerror(errno);
    }
}

std::string Describe(bool have, bool want, const char* what) {
    return std::string(what) + ": have " + (have ? "true" : "false") + ", want " +
           (want ? "true" : "false") + "\n";
}

// A picture of width x height to be saved at depth, read from a 32-bit
// source in memory.
struct TestPicture {
    std::int32_t depth = 24, width = 1, height = 1;

    Bytes Source() const {
        return Source32(width, height,
                        [](std::int32_t x, std::int32_t y) { return Rgb(x * 7 + y, y * 3 + 1, (x ^ y) & 0xFF, 5); });
    }
    // The save step of a conversion to path.
    bool SaveBmp(const char* path) const {
        const Bytes source = Source();
        test_support::MemorySource in(source);
        BitmapImage image;
        pictavo::BmpReader reader;
        if (reader.Open(in, image) != pictavo::BmpReader::Opened::kAccepted) {
            return false;
        }
        image.SetColorDepth(depth);
        return pictavo::SaveBmp(image, reader, path);
    }
};

// The file that a successful save of picture writes, made in memory.
Bytes ReferenceFile(const TestPicture& picture) {
    return ConvertInMemory(picture.Source(), picture.depth).file;
}

mode_t PermissionBits(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

TEST(BmpWriterFaultTest, ReplacesAnExistingFileAndLeavesNothingElse) {
    TestFolder folder;
    const TestPicture image{24, 7, 3};
    const Bytes want = ReferenceFile(image);
    ASSERT_FALSE(want.empty());
    const std::string path = folder.File("out.bmp");
    WriteWholeFile(path, Bytes(5000, 0xAB));  // longer than the new file
    EXPECT_TRUE(image.SaveBmp(path.c_str()));
    EXPECT_EQ(ReadWholeFile(path), want);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"});
}

TEST(BmpWriterFaultTest, ReplacedFileKeepsItsPermissionBits) {
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
        SCOPED_TRACE(::testing::Message() << "mode 0" << std::oct << mode);
        TestFolder folder;
        const std::string path = folder.File("out.bmp");
        WriteWholeFile(path, kOldContent);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const TestPicture image;
        ASSERT_TRUE(image.SaveBmp(path.c_str()));
        EXPECT_EQ(PermissionBits(path), mode)
            << "have 0" << std::oct << PermissionBits(path) << ", want 0" << mode;
    }
}

TEST(BmpWriterFaultTest, SizeLimitLeavesThePreviousFileOrNoFile) {
    struct Case {
        std::int32_t depth, width, height;
        rlim_t limit;  // bytes the process may write into one file
    };
    // 64 x 64 is 12342 bytes at 24 bits, 8258 at 16, 5174 at 8, 574 at 1.
    const Case cases[] = {
        {24, 64, 64, 10},
        {24, 64, 64, 54},
        {24, 64, 64, 300},
        {24, 64, 64, 12341},
        {16, 64, 64, 60},
        {16, 64, 64, 4000},
        {16, 64, 64, 8257},
        {8, 64, 64, 500},
        {8, 64, 64, 1100},
        {8, 64, 64, 5173},
        {1, 64, 64, 58},
        {1, 64, 64, 573},
        {32, 3, 1, 65},
    };
    for (const Case& c : cases) {
        for (bool existing : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", limit " << c.limit
                                              << (existing ? ", existing file" : ", no file"));
            TestFolder folder;
            const std::string path = folder.File("out.bmp");
            if (existing)
                WriteWholeFile(path, kOldContent);
            const TestPicture image{c.depth, c.width, c.height};
            const ChildOutcome outcome = RunInChild(false, [&] {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{c.limit, c.limit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return std::string("setrlimit failed");
                const bool saved = image.SaveBmp(path.c_str());
                return saved ? Describe(saved, false, "SaveBmp") : std::string();
            });
            EXPECT_EQ(outcome.failure, "");
            if (existing) {
                EXPECT_EQ(ReadWholeFile(path), kOldContent) << "the previous file was changed";
                EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"});
            } else {
                EXPECT_EQ(folder.Entries(), std::vector<std::string>{});
            }
        }
    }
}

// A device node of the test's own, so that a wrong removal costs nothing;
// "" when this process may not make one.
std::string MakeDeviceNode(const TestFolder& folder, const char* name, unsigned minor) {
    const std::string node = folder.File(name);
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
        return "";
    return node;
}

void ExpectDeviceKept(const std::string& node, unsigned minor) {
    struct stat info {};
    ASSERT_EQ(lstat(node.c_str(), &info), 0) << node << " is gone";
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << node << " is no longer a device";
    EXPECT_EQ(info.st_rdev, makedev(1, minor));
}

TEST(BmpWriterFaultTest, FullDeviceIsRefusedAndKept) {
    constexpr unsigned kFullMinor = 7;
    TestFolder folder;
    const std::string node = MakeDeviceNode(folder, "full", kFullMinor);
    // 1 x 1 fails only when the buffer is flushed; 40 x 40 already in a write.
    for (std::int32_t side : {1, 40}) {
        SCOPED_TRACE(::testing::Message() << side << " x " << side);
        if (!node.empty()) {
            const TestPicture image{24, side, side};
            EXPECT_FALSE(image.SaveBmp(node.c_str()));
            ExpectDeviceKept(node, kFullMinor);
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{"full"});
            continue;
        }
        // Without a node of our own: the system's, by an unprivileged child
        // that could not remove it whatever the writer tried.
        EXPECT_CHILD_OK(RunInChild(true, [side] {
            const TestPicture image{24, side, side};
            const bool saved = image.SaveBmp("/dev/full");
            return saved ? Describe(saved, false, "SaveBmp(/dev/full)") : std::string();
        }));
        ExpectDeviceKept("/dev/full", kFullMinor);
    }
}

TEST(BmpWriterFaultTest, NullDeviceIsWrittenDirectlyAndKept) {
    constexpr unsigned kNullMinor = 3;
    TestFolder folder;
    const std::string node = MakeDeviceNode(folder, "null", kNullMinor);
    if (!node.empty()) {
        const TestPicture image{8, 9, 5};
        EXPECT_TRUE(image.SaveBmp(node.c_str()));
        ExpectDeviceKept(node, kNullMinor);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"null"});
        return;
    }
    EXPECT_CHILD_OK(RunInChild(true, [] {
        const TestPicture image{8, 9, 5};
        const bool saved = image.SaveBmp("/dev/null");
        return saved ? std::string() : Describe(saved, true, "SaveBmp(/dev/null)");
    }));
    ExpectDeviceKept("/dev/null", kNullMinor);
}

TEST(BmpWriterFaultTest, PipeIsWrittenDirectlyAndKept) {
    TestFolder folder;
    const std::string path = folder.File("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    // The reading end is open first, so the writer's open does not wait; the
    // picture is far smaller than the pipe's buffer.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const TestPicture image{24, 5, 3};
    const Bytes want = ReferenceFile(image);
    EXPECT_TRUE(image.SaveBmp(path.c_str()));
    Bytes have;
    std::uint8_t buffer[4096];
    ssize_t got;
    while ((got = read(reader, buffer, sizeof buffer)) > 0) {
        have.insert(have.end(), buffer, buffer + got);
    }
    close(reader);
    EXPECT_EQ(have, want) << "have " << have.size() << " bytes through the pipe, want "
                          << want.size();
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"pipe"});
}

TEST(BmpWriterFaultTest, FolderThatDoesNotExistGivesNoFile) {
    TestFolder folder;
    const TestPicture image;
    EXPECT_FALSE(image.SaveBmp(folder.File("missing/out.bmp").c_str()));
    EXPECT_FALSE(Exists(folder.File("missing")));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{});
}

TEST(BmpWriterFaultTest, FolderAsDestinationIsRefused) {
    TestFolder folder;
    ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0700), 0);
    const TestPicture image;
    EXPECT_FALSE(image.SaveBmp(folder.File("sub").c_str()));
    struct stat info {};
    ASSERT_EQ(lstat(folder.File("sub").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"sub"});
}

TEST(BmpWriterFaultTest, ReadOnlyFileIsNotReplaced) {
    TestFolder folder;
    OpenFolderToChild(folder);
    const std::string path = folder.File("out.bmp");
    EXPECT_CHILD_OK(RunInChild(true, [&] {
        std::string failures;
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr)
                return std::string("cannot make the file");
            std::fwrite(kOldContent.data(), 1, kOldContent.size(), f);
            std::fclose(f);
        }
        if (chmod(path.c_str(), 0444) != 0)
            return std::string("chmod failed");
        const TestPicture image;
        const bool saved = image.SaveBmp(path.c_str());
        if (saved)
            failures += Describe(saved, false, "SaveBmp over a read-only file");
        return failures;
    }));
    EXPECT_EQ(ReadWholeFile(path), kOldContent);
    EXPECT_EQ(PermissionBits(path), mode_t{0444});
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"});
}

TEST(BmpWriterFaultTest, WritableFileInReadOnlyFolderIsOverwritten) {
    TestFolder folder;
    OpenFolderToChild(folder);
    const std::string locked = folder.File("locked");
    const std::string path = locked + "/out.bmp";
    const TestPicture image{24, 6, 2};
    const Bytes want = ReferenceFile(image);
    ASSERT_FALSE(want.empty());
    EXPECT_CHILD_OK(RunInChild(true, [&] {
        if (mkdir(locked.c_str(), 0755) != 0)
            return std::string("mkdir failed");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return std::string("cannot make the file");
        std::fwrite(kOldContent.data(), 1, kOldContent.size(), f);
        std::fclose(f);
        if (chmod(locked.c_str(), 0555) != 0)
            return std::string("chmod failed");
        const bool saved = image.SaveBmp(path.c_str());
        return saved ? std::string() : Describe(saved, true, "SaveBmp in a read-only folder");
    }));
    EXPECT_EQ(ReadWholeFile(path), want);
    EXPECT_EQ(folder.Entries("locked"), std::vector<std::string>{"out.bmp"});
}

TEST(BmpWriterFaultTest, NewFileInReadOnlyFolderIsRefused) {
    TestFolder folder;
    OpenFolderToChild(folder);
    const std::string locked = folder.File("locked");
    EXPECT_CHILD_OK(RunInChild(true, [&] {
        if (mkdir(locked.c_str(), 0555) != 0)
            return std::string("mkdir failed");
        const TestPicture image;
        const bool saved = image.SaveBmp((locked + "/out.bmp").c_str());
        return saved ? Describe(saved, false, "SaveBmp of a new file in a read-only folder")
                     : std::string();
    }));
    EXPECT_EQ(folder.Entries("locked"), std::vector<std::string>{});
}

TEST(BmpWriterFaultTest, FailedDirectWriteInReadOnlyFolderIsReported) {
    TestFolder folder;
    OpenFolderToChild(folder);
    const std::string locked = folder.File("locked");
    const std::string path = locked + "/out.bmp";
    EXPECT_CHILD_OK(RunInChild(true, [&] {
        if (mkdir(locked.c_str(), 0755) != 0)
            return std::string("mkdir failed");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return std::string("cannot make the file");
        std::fclose(f);
        if (chmod(locked.c_str(), 0555) != 0)
            return std::string("chmod failed");
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200, 200};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("setrlimit failed");
        const TestPicture image{24, 64, 64};
        const bool saved = image.SaveBmp(path.c_str());
        return saved ? Describe(saved, false, "SaveBmp past the size limit") : std::string();
    }));
    // The folder forbids removing the file, so it must at least not be left
    // holding a header that promises a whole picture.
    EXPECT_EQ(ReadWholeFile(path).size(), 0u);
}

}  // namespace

namespace {

// Serves the bytes it is given until failAt, and fails every read from
// there on, as a disk with a bad block does.
class FailingSource final : public pictavo::ByteSource {
public:
    FailingSource(const Bytes& bytes, std::size_t failAt)
        : bytes_(bytes), failAt_(failAt) {}
    std::int64_t Read(void* buffer, std::size_t length) override {
        if (position_ + length > failAt_) {
            return -1;
        }
        const std::size_t got = std::min(length, bytes_.size() > position_ ? bytes_.size() - position_ : 0);
        std::memcpy(buffer, bytes_.data() + position_, got);
        position_ += got;
        return static_cast<std::int64_t>(got);
    }
    bool Skip(std::int64_t count) override {
        position_ += static_cast<std::size_t>(count);
        return true;
    }

private:
    const Bytes& bytes_;
    std::size_t failAt_;
    std::size_t position_ = 0;
};

// A read that fails, wherever it falls, is not the end of the file: nothing
// is written in the source's name, the destination keeps what it held, and
// no temporary is left. (The same source ending there converts, its
// missing rows white.)
TEST(BmpWriterFaultTest, SourceFailingMidwayWritesNothing) {
    const TestPicture picture{24, 300, 400};  // several bands of rows
    const Bytes source = picture.Source();
    for (std::size_t failAt : {std::size_t{20}, std::size_t{54}, std::size_t{54 + 1200 * 3 + 7}, source.size() / 2,
                               source.size() - 1}) {
        SCOPED_TRACE(::testing::Message() << "failing from byte " << failAt);
        TestFolder folder;
        const std::string path = folder.File("out.bmp");
        WriteWholeFile(path, kOldContent);
        FailingSource in(source, failAt);
        BitmapImage image;
        pictavo::BmpReader reader;
        const pictavo::BmpReader::Opened opened = reader.Open(in, image);
        if (opened != pictavo::BmpReader::Opened::kFailed) {
            EXPECT_EQ(opened, pictavo::BmpReader::Opened::kAccepted);
            image.SetColorDepth(8);
            EXPECT_FALSE(pictavo::SaveBmp(image, reader, path.c_str()));
        }
        EXPECT_EQ(ReadWholeFile(path), kOldContent);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"});

        const Bytes cut(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(failAt));
        const Conversion ended = ConvertInMemory(cut, 8);
        EXPECT_TRUE(ended.written) << "a source that simply ends there still converts";
    }
}

}  // namespace
