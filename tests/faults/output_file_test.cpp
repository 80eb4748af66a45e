// The file replacement at its own interface: the descriptors it holds, the
// modes of what it makes, and each kind of destination when its own file
// gets descriptor 0 (standard input closed), which is a descriptor like
// any other.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults/failing_calls.h"
#include "faults/file_contract_testing.h"
#include "files/output_file.h"
#include "files/source_file.h"
#include "support/test_folder.h"

namespace {

using contract_test::Bytes;
using pictavo::OutputFile;

const Bytes kContent = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Opens path for content, writes it and commits: true when every step did.
bool WriteWhole(const std::string& path, const Bytes& content) {
    OutputFile out;
    return out.Open(path.c_str(), content.size()) && out.Write(content.data(), content.size()) && out.Commit();
}

// SIGALRM every millisecond, to a handler that does nothing, for as long
// as the object lives: each one cuts a wait short (EINTR).
class AlarmsEveryMillisecond {
public:
    AlarmsEveryMillisecond() {
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        const itimerval every{{0, 1000}, {0, 1000}};
        started_ = sigaction(SIGALRM, &quiet, &before_) == 0 && setitimer(ITIMER_REAL, &every, nullptr) == 0;
    }
    ~AlarmsEveryMillisecond() {
        const itimerval stop{};
        setitimer(ITIMER_REAL, &stop, nullptr);
        sigaction(SIGALRM, &before_, nullptr);
    }
    AlarmsEveryMillisecond(const AlarmsEveryMillisecond&) = delete;
    AlarmsEveryMillisecond& operator=(const AlarmsEveryMillisecond&) = delete;

    bool Started() const { return started_; }

private:
    struct sigaction before_ {};
    bool started_ = false;
};

TEST(OutputFile, OpeningAgainOrFailingToOpenHoldsNoDescriptor) {
    test_support::TestFolder folder;
    ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0755), 0);
    const int before = robust_test::OpenDescriptors();
    {
        OutputFile out;
        ASSERT_TRUE(out.Open(folder.File("first.bmp").c_str(), kContent.size()));
        const int open = robust_test::OpenDescriptors();
        ASSERT_TRUE(out.Open(folder.File("second.bmp").c_str(), kContent.size()));
        EXPECT_EQ(robust_test::OpenDescriptors(), open) << "the first file is still held";
        ASSERT_TRUE(out.Write(kContent.data(), kContent.size()));
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(robust_test::ReadFile(folder.File("second.bmp")), kContent);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"second.bmp", "sub"}));

    // A folder is no destination: refused once its own folder is open.
    OutputFile refused;
    EXPECT_FALSE(refused.Open(folder.File("sub").c_str(), kContent.size()));
    EXPECT_EQ(robust_test::OpenDescriptors(), before);
}

// No path, an empty one, or a size the system cannot address (over off_t's
// largest) opens nothing and makes nothing.
TEST(OutputFile, RefusesNoPathAndSizesBeyondTheSystems) {
    test_support::TestFolder folder;
    const std::string path = folder.File("out.bmp");
    const struct {
        const char* name;
        const char* path;
        std::uint64_t size;
    } cases[] = {
        {"no path", nullptr, kContent.size()},
        {"an empty path", "", kContent.size()},
        {"2^63 bytes", path.c_str(), std::uint64_t{1} << 63},
        {"2^64 - 1 bytes", path.c_str(), ~std::uint64_t{0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile out;
        EXPECT_FALSE(out.Open(c.path, c.size));
        EXPECT_TRUE(folder.Entries().empty());
    }
}

// A new file gets the mode opening it would have given it, 0666 less the
// umask, whether it was made unnamed or under a hidden name (where unnamed
// files cannot be made); the hidden temporary itself is the caller's alone
// until it is complete.
TEST(OutputFile, NewFileTakesTheUmasksModeAndItsTemporaryIsPrivate) {
    test_support::TestFolder folder;
    const std::string destination = folder.File("new.bmp");
    for (bool unnamed : {true, false}) {
        for (mode_t mask : {mode_t{0}, mode_t{027}}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "hidden temporary") + ", umask 0" +
                         std::to_string(mask / 8) + std::to_string(mask % 8));
            unlink(destination.c_str());
            const std::string report = robust_test::ReportFromChild([&]() -> std::string {
                umask(mask);
                if (!unnamed && !contract_test::FailCalls(SYS_openat, EOPNOTSUPP, static_cast<std::uint32_t>(O_TMPFILE)))
                    return "no seccomp filter";
                OutputFile out;
                if (!out.Open(destination.c_str(), kContent.size()) || !out.Write(kContent.data(), kContent.size()))
                    return "cannot open or write";
                for (const std::string& name : folder.Entries()) {
                    struct stat status {};
                    if (name != "new.bmp" && stat(folder.File(name).c_str(), &status) == 0 &&
                        (status.st_mode & 07777) != 0600) {
                        return "the temporary " + name + " has mode " + std::to_string(status.st_mode & 07777);
                    }
                }
                return out.Commit() ? "" : "cannot commit";
            });
            EXPECT_EQ(report, "");
            struct stat status {};
            ASSERT_EQ(stat(destination.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{"new.bmp"});
        }
    }
}

// With standard input closed, descriptor 0 goes to whatever is opened
// first. The walk through a folder link ends by closing the descriptor it
// walked with, so, by the parity of the path's parts, one of these two
// destinations leaves descriptor 0 to the file itself: an unnamed file, a
// hidden temporary, the destination written over in place (the folder
// taking no new file) or a FIFO.
TEST(OutputFile, EveryKindOfFileMayBeDescriptorZero) {
    test_support::TestFolder folder;
    ASSERT_EQ(mkdir(folder.File("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("deep").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", folder.File("via").c_str()), 0);
    ASSERT_EQ(symlink("../real", folder.File("deep/via").c_str()), 0);
    const auto newFileRefused = [](int error) {
        return contract_test::FailCalls(SYS_openat, error, static_cast<std::uint32_t>(O_TMPFILE));
    };
    const struct {
        const char* name;
        std::function<bool()> set;  // in the child, before standard input is closed
        bool previous;              // a previous file is there
        bool fifo;
    } cases[] = {
        {"an unnamed file", [] { return true; }, false, false},
        {"a hidden temporary", [&] { return newFileRefused(EOPNOTSUPP); }, false, false},
        {"written over in place", [&] { return newFileRefused(EACCES); }, true, false},
        {"a FIFO", [] { return true; }, false, true},
    };
    for (const auto& c : cases) {
        for (const std::string way : {"via", "deep/via"}) {
            SCOPED_TRACE(std::string(c.name) + ", through " + way);
            const std::string file = folder.File("real/out.bmp");
            unlink(file.c_str());
            if (c.previous) {
                ASSERT_TRUE(robust_test::WriteFile(file, Bytes(40, 'p')));
            }
            if (c.fifo) {
                ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
            }
            const std::string report = robust_test::ReportFromChild([&]() -> std::string {
                const int reader = c.fifo ? open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
                if (!c.set() || (c.fifo && reader < 0) || chdir(folder.Path().c_str()) != 0 || close(0) != 0)
                    return "no set-up";
                const int descriptors = robust_test::OpenDescriptors();
                if (!c.fifo) {
                    // Let go without Commit: nothing of it stays open.
                    OutputFile abandoned;
                    if (!abandoned.Open((way + "/out.bmp").c_str(), kContent.size()) ||
                        !abandoned.Write(kContent.data(), kContent.size()))
                        return "cannot open or write";
                }
                if (robust_test::OpenDescriptors() != descriptors)
                    return "an abandoned file left a descriptor open";
                if (!WriteWhole(way + "/out.bmp", kContent))
                    return "not written";
                if (robust_test::OpenDescriptors() != descriptors)
                    return "a descriptor is left open";
                if (c.fifo) {
                    Bytes got(kContent.size() + 1);
                    const ssize_t length = read(reader, got.data(), got.size());
                    got.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
                    return got == kContent ? "" : "the reader got " + std::to_string(length) + " bytes";
                }
                return "";
            });
            EXPECT_EQ(report, "");
            if (!c.fifo) {
                EXPECT_EQ(robust_test::ReadFile(file), kContent);
            }
            EXPECT_EQ(folder.Entries("real"), std::vector<std::string>{"out.bmp"});
        }
    }
}

// Where openat2 is not there (ENOSYS: an older kernel, or qemu), refused by
// a sandbox (EPERM) or without the resolve flags (EINVAL), the folder is
// found by the walk, link or none; any other failure is the system failing
// and writes nothing.
TEST(OutputFile, WhereOpenat2IsRefusedTheWalkServes) {
    test_support::TestFolder folder;
    ASSERT_EQ(mkdir(folder.File("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", folder.File("via").c_str()), 0);
    const struct {
        const char* name;
        int error;
        bool written;
    } cases[] = {
        {"ENOSYS", ENOSYS, true},
        {"EPERM", EPERM, true},
        {"EINVAL", EINVAL, true},
        {"EIO", EIO, false},
    };
    for (const auto& c : cases) {
        for (const char* way : {"real", "via"}) {
            SCOPED_TRACE(std::string(c.name) + ", through " + way);
            const std::string file = folder.File("real/out.bmp");
            unlink(file.c_str());
            const std::string report = robust_test::ReportFromChild([&]() -> std::string {
                if (!contract_test::FailCalls(SYS_openat2, c.error))
                    return "no seccomp filter";
                return WriteWhole(folder.File(std::string(way) + "/out.bmp"), kContent) ? "" : "not written";
            });
            EXPECT_EQ(report, c.written ? "" : "not written");
            EXPECT_EQ(robust_test::Exists(file), c.written);
        }
    }
}

// The file is written in whatever pieces the writer has, single bytes
// among them; a write past the size given to Open is the writer's mistake
// and reaches nothing.
TEST(OutputFile, PiecesAddUpAndNothingGoesPastTheSize) {
    test_support::TestFolder folder;
    const std::string destination = folder.File("out.bmp");
    {
        OutputFile out;
        ASSERT_TRUE(out.Open(destination.c_str(), kContent.size()));
        EXPECT_FALSE(out.Write(kContent.data(), kContent.size() + 1));
        std::size_t at = 0;
        for (std::size_t piece : {std::size_t{1}, std::size_t{1}, std::size_t{5}, std::size_t{1}}) {
            EXPECT_TRUE(out.Write(kContent.data() + at, piece));
            at += piece;
        }
        EXPECT_FALSE(out.Write(kContent.data() + at, kContent.size() - at + 1));
        EXPECT_TRUE(out.Write(kContent.data() + at, kContent.size() - at));
        EXPECT_FALSE(out.Write(kContent.data(), 1));
        EXPECT_TRUE(out.Commit());
    }
    EXPECT_EQ(robust_test::ReadFile(destination), kContent);

    // The same for bytes copied from a file.
    const std::string source = folder.File("source.bin");
    ASSERT_TRUE(robust_test::WriteFile(source, kContent));
    pictavo::SourceFile in;
    ASSERT_EQ(in.Open(source.c_str()), pictavo::SourceFile::Opened::kOpened);
    OutputFile copy;
    ASSERT_TRUE(copy.Open(folder.File("copy.bin").c_str(), kContent.size() - 1));
    EXPECT_EQ(copy.CopyFrom(in, kContent.size()), -1);
    EXPECT_EQ(copy.CopyFrom(in, kContent.size() - 1), static_cast<std::int64_t>(kContent.size() - 1));
    EXPECT_TRUE(copy.Commit());
    EXPECT_EQ(robust_test::ReadFile(folder.File("copy.bin")), Bytes(kContent.begin(), kContent.end() - 1));
}

// Commit lets go of everything, whether it succeeds or fails; a failed one
// (fewer bytes written than the size given to Open) leaves no trace of the
// new file even before the object goes.
TEST(OutputFile, CommitLetsGoOfEverything) {
    test_support::TestFolder folder;
    const std::string destination = folder.File("out.bmp");
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete" : "a byte short");
        unlink(destination.c_str());
        const std::string report = robust_test::ReportFromChild([&]() -> std::string {
            // A hidden temporary, which has a name to leave behind.
            if (!contract_test::FailCalls(SYS_openat, EOPNOTSUPP, static_cast<std::uint32_t>(O_TMPFILE)))
                return "no seccomp filter";
            const int descriptors = robust_test::OpenDescriptors();
            OutputFile out;
            const std::size_t length = complete ? kContent.size() : kContent.size() - 1;
            if (!out.Open(destination.c_str(), kContent.size()) || !out.Write(kContent.data(), length))
                return "cannot open or write";
            if (out.Commit() != complete)
                return complete ? "not committed" : "committed short";
            if (robust_test::OpenDescriptors() != descriptors)
                return "a descriptor is still open";
            const std::vector<std::string> want =
                complete ? std::vector<std::string>{"out.bmp"} : std::vector<std::string>{};
            return folder.Entries() == want ? "" : "the folder holds " + std::to_string(folder.Entries().size());
        });
        EXPECT_EQ(report, "");
    }
}

// A FIFO whose reader is slower than the writer: every time the pipe is
// full the write waits for room, and the reader gets every byte.
TEST(OutputFile, SlowReaderOfAFifoGetsEveryByte) {
    test_support::TestFolder folder;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Bytes content(1 << 20);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
    Bytes got;
    // Signals keep arriving while the writer waits for room; each wakes its
    // wait early, and the wait goes on. The reader's thread does not take them.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm, nullptr), 0);
    std::thread slow([&] {
        std::uint8_t chunk[16384];
        while (got.size() < content.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const ssize_t length = read(reader, chunk, sizeof chunk);
            if (length > 0) {
                got.insert(got.end(), chunk, chunk + length);
            } else if (length == 0 || errno != EAGAIN) {
                break;  // the writer has gone
            }
        }
    });
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr), 0);
    {
        const AlarmsEveryMillisecond alarms;
        ASSERT_TRUE(alarms.Started());
        OutputFile out;
        EXPECT_TRUE(out.Open(fifo.c_str(), content.size()));
        EXPECT_TRUE(out.Write(content.data(), content.size()));
        EXPECT_TRUE(out.Commit());
    }
    slow.join();
    close(reader);
    EXPECT_EQ(got, content);
}

// A reader that has stopped reading is given up after the 3-second wait
// for room, however often signals cut that wait short.
TEST(OutputFile, StoppedReaderIsGivenUpThoughSignalsWakeTheWait) {
    test_support::TestFolder folder;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const Bytes content(1 << 20, 0x5A);
    const auto started = std::chrono::steady_clock::now();
    bool written = true;
    {
        const AlarmsEveryMillisecond alarms;
        ASSERT_TRUE(alarms.Started());
        OutputFile out;
        EXPECT_TRUE(out.Open(fifo.c_str(), content.size()));
        written = out.Write(content.data(), content.size());
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    close(reader);
    EXPECT_FALSE(written);
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait was made again and again";
}

// A device takes what it takes: a single byte too, the last of a write.
TEST(OutputFile, SingleByteReachesADevice) {
    test_support::TestFolder folder;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        OutputFile out;
        ASSERT_TRUE(out.Open(fifo.c_str(), 1));
        const std::uint8_t byte = 0x5A;
        EXPECT_TRUE(out.Write(&byte, 1));
        EXPECT_TRUE(out.Commit());
    }
    std::uint8_t got[2] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 1);
    EXPECT_EQ(got[0], 0x5A);
    close(reader);
}

}  // namespace
