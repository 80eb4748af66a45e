// How the new file takes the destination's name: a process killed at any
// moment leaves nothing but the previous file or the complete new one;
// another user never gets to open the new content of a private file; and
// the new file is on the disk before it takes the name, its folder entry
// after.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults/failing_calls.h"
#include "faults/file_contract_testing.h"

namespace {

using contract_test::Bytes;
using test_support::Wide;

class Replace : public contract_test::ExportsInScratch {
protected:
    struct Answer {
        const char* name;
        int error;
        bool written;
    };

    // Converts picture to a previous out.bmp at depth, in a child in which
    // system call `call` (when its third argument holds every bit of bits)
    // answers each error in turn: the file is then the conversion where the
    // answer lets it be written, else the previous file, and nothing else is
    // left beside it.
    void ExpectEachAnswer(const Bytes& picture, int depth, long call, std::uint32_t bits,
                          const std::vector<Answer>& answers) {
        const std::string source = scratch.File("source.bmp");
        ASSERT_TRUE(robust_test::WriteFile(source, picture));
        const Bytes want = contract_test::ExpectedConversion(source, depth);
        const Bytes previous = robust::WellFormed(4, 3, 3, 1);
        const std::string destination = scratch.File("out.bmp");
        for (const Answer& answer : answers) {
            SCOPED_TRACE(answer.name);
            ASSERT_TRUE(robust_test::WriteFile(destination, previous));
            const std::string report = robust_test::ReportFromChild([&]() -> std::string {
                if (!contract_test::FailCalls(call, answer.error, bits))
                    return "no seccomp filter";
                return pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), depth) == 999 ? ""
                                                                                                      : "not 999";
            });
            ASSERT_EQ(report, "");
            EXPECT_EQ(robust_test::ReadFile(destination), answer.written ? want : previous);
            EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"out.bmp", "source.bmp"}));
        }
    }
};

// The conversion is killed at moments spread over its whole length, from
// before the first byte to after the sync; each time the folder holds the
// source and either the previous destination or the complete new file.
// The only other state allowed is the one a kill in the microseconds between
// naming the finished file and renaming it over the previous one leaves: a
// hidden copy of the complete new file beside the untouched previous one.
TEST_F(Replace, KilledAtAnyMomentLeavesThePreviousFileOrTheNewOne) {
    const std::string source = scratch.File("source.bmp");
    const std::string destination = scratch.File("destination.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 1000, 750, 7)));
    const Bytes want = contract_test::ExpectedConversion(source, 32);
    ASSERT_FALSE(want.empty());
    const Bytes previous = robust::WellFormed(8, 5, 3, 2);

    // How long one whole conversion takes here.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 32), 999);
    const auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(robust_test::ReadFile(destination), want);

    const struct {
        const char* name;
        int signal;
        bool previousFile;
    } kinds[] = {{"SIGKILL over a previous file", SIGKILL, true},
                 {"SIGTERM over a previous file", SIGTERM, true},
                 {"SIGKILL, no previous file", SIGKILL, false}};
    constexpr int kMoments = 20;
    int hiddenCopies = 0;
    for (const auto& kind : kinds) {
        for (int moment = 0; moment <= kMoments; ++moment) {
            SCOPED_TRACE(std::string(kind.name) + ", moment " + std::to_string(moment));
            unlink(destination.c_str());
            if (kind.previousFile) {
                ASSERT_TRUE(robust_test::WriteFile(destination, previous));
            }
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 32);
                test_support::ExitChild(0);
            }
            std::this_thread::sleep_for(whole * moment / (kMoments - 2));
            kill(child, kind.signal);
            int status = 0;
            waitpid(child, &status, 0);

            const Bytes left = robust_test::ReadFile(destination);
            if (left != want) {
                if (kind.previousFile) {
                    EXPECT_EQ(left, previous) << "the destination is neither the previous file nor the new one";
                } else {
                    EXPECT_FALSE(robust_test::Exists(destination)) << "a partial destination is left";
                }
            }
            for (const std::string& name : scratch.Entries()) {
                if (name == "source.bmp" || name == "destination.bmp")
                    continue;
                EXPECT_EQ(robust_test::ReadFile(scratch.File(name)), want) << name << " is left, not complete";
                EXPECT_EQ(name.rfind(".pictavo-", 0), 0u) << name << " is left";
                ++hiddenCopies;
                unlink(scratch.File(name).c_str());
            }
        }
    }
    EXPECT_LE(hiddenCopies, 1) << "the window between naming and renaming is hit too often to be that window";
}

// A private file converted over itself while another user lists the folder
// and tries to open everything in it, over and over: that user must never
// open a file. The folder is open to all, as a home folder often is. The
// conversions run under strace, which holds every call that follows the
// new file's creation for a while, so that a window in which the new file
// can be opened is a wide one.
TEST_F(Replace, AnotherUserNeverOpensTheNewContentOfAPrivateFile) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to act as another user");
    REQUIRE_OR_SKIP(contract_test::HaveTool("strace"), "strace (Debian: strace)");
    const contract_test::TestUser other = contract_test::EnsureTestUser();
    ASSERT_EQ(other.error, "");
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    const std::string destination = scratch.File("private.bmp");
    ASSERT_TRUE(robust_test::WriteFile(destination, robust::WellFormed(24, 40, 30, 5)));
    ASSERT_EQ(chmod(destination.c_str(), 0600), 0);
    // A temporary once took its first mode from the umask: the common one.
    const mode_t previousUmask = umask(022);

    // The other user, until told to stop (or a minute passes): every name
    // seen, opened at once. The folder is read with getdents64 on one
    // descriptor, to come round again within microseconds. Started before
    // the conversions, whose own processes must not inherit its ends.
    const pid_t spy = fork();
    ASSERT_GE(spy, 0);
    if (spy == 0) {
        if (!contract_test::BecomeUser(other))
            _exit(2);
        const int folder = open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0)
            _exit(3);
        bool opened = false;
        alignas(8) char entries[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (bool stop = false; !stop;) {
            for (int spin = 0; spin < 1000 && !stop; ++spin) {
                lseek(folder, 0, SEEK_SET);
                const long got = syscall(SYS_getdents64, folder, entries, sizeof entries);
                for (long at = 0; at < got;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                    at += entry->d_reclen;
                    const std::string name = entry->d_name;
                    if (name == "stop")
                        stop = true;
                    if (name == "." || name == ".." || name == "stop")
                        continue;
                    const int fd = openat(folder, entry->d_name, O_RDONLY);
                    if (fd >= 0) {
                        std::fprintf(stderr, "the other user opened %s\n", entry->d_name);
                        opened = true;
                        close(fd);
                    }
                }
            }
            stop = stop || std::chrono::steady_clock::now() > deadline;
        }
        _exit(opened ? 1 : 0);
    }
    for (const char* depth : {"32", "24", "8"}) {
        const contract_test::CommandResult run = contract_test::RunCommand(contract_test::HostUnderStrace(
            "-f -qq -e trace=none -e inject=fchown,fchmod,fsetxattr,write,fsync,linkat,renameat:delay_enter=20000",
            "convert -y " + contract_test::Quoted(destination) + " " + contract_test::Quoted(destination) + " --depth " +
                depth));
        EXPECT_EQ(run.status, 0) << run.output;
    }
    ASSERT_TRUE(robust_test::WriteFile(scratch.File("stop"), {}));
    int status = 0;
    waitpid(spy, &status, 0);
    umask(previousUmask);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other user's process: " << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status))
        << " (1: it opened a file, named above; 2, 3: it could not start)";
    struct stat after {};
    ASSERT_EQ(stat(destination.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// Without /proc an unnamed file cannot be given a name, so a hidden
// temporary that only the caller can open serves instead, and is given the
// previous file's mode, or a new file's, before it is renamed to the destination's name.
// Without /proc the umask cannot be read either: a new file then gets too
// few rights (0600) rather than too many. Run in a mount namespace of its
// own, where /proc is taken away.
TEST_F(Replace, WithoutProcAHiddenTemporaryServes) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to take /proc away in a namespace of its own");
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    const Bytes want = contract_test::ExpectedConversion(source, 8);
    const std::string existing = scratch.File("existing.bmp");
    ASSERT_TRUE(robust_test::WriteFile(existing, robust::WellFormed(4, 3, 3, 1)));
    ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
    const std::string made = scratch.File("made.bmp");

    const std::string report = robust_test::ReportFromChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0) {
            return "cannot take /proc away";
        }
        if (access("/proc/self/fd", F_OK) == 0)
            return "/proc is still there";
        umask(022);
        // Counted without /proc: every descriptor number that answers.
        const auto descriptors = [] {
            int open = 0;
            for (int fd = 0; fd < 1024; ++fd)
                open += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
            return open;
        };
        const int before = descriptors();
        std::string wrong;
        for (const std::string& destination : {existing, made}) {
            if (pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 8) != 999)
                wrong += "not 999; ";
        }
        if (descriptors() != before)
            wrong += "a descriptor is left open; ";
        return wrong;
    });
    REQUIRE_OR_SKIP(report != "cannot take /proc away", "a mount namespace of its own, to take /proc away");
    EXPECT_EQ(report, "");
    struct stat status {};
    for (const std::string& destination : {existing, made}) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(robust_test::ReadFile(destination), want);
        ASSERT_EQ(stat(destination.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, destination == existing ? 0640u : 0600u);
    }
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"existing.bmp", "made.bmp", "source.bmp"}));
}

// Where no unnamed file can be made, whatever the error says so (kernels
// and file systems answer EOPNOTSUPP, EISDIR or EINVAL), a hidden temporary
// serves and nothing of it is left; any other error is the system failing,
// and the previous file stays.
TEST_F(Replace, NoUnnamedFileMeansAHiddenTemporaryAndNoOtherFailure) {
    ExpectEachAnswer(robust::WellFormed(24, 41, 30, 5), 8, SYS_openat, static_cast<std::uint32_t>(O_TMPFILE),
                     {{"EOPNOTSUPP", EOPNOTSUPP, true},
                      {"EISDIR", EISDIR, true},
                      {"EINVAL", EINVAL, true},
                      {"EIO", EIO, false},
                      {"ENOSPC", ENOSPC, false}});
}

// Rows that need no change (here 24-bit rows with no padding) are copied
// from file to file inside the kernel; where it cannot copy between the two
// (copy_file_range answers EXDEV, EINVAL, ENOSYS or EOPNOTSUPP) they go
// through memory instead, and the file is the same. Any other failure
// writes nothing.
TEST_F(Replace, RowsTheKernelCannotCopyGoThroughMemory) {
    ExpectEachAnswer(robust::WellFormed(24, 300, 97, 5), 24, SYS_copy_file_range, 0,
                     {{"EXDEV", EXDEV, true},
                      {"EINVAL", EINVAL, true},
                      {"ENOSYS", ENOSYS, true},
                      {"EOPNOTSUPP", EOPNOTSUPP, true},
                      {"EIO", EIO, false}});
}

// The system calls the host makes, as strace sees them: the file's data
// is synced before the file is linked or renamed to its name, and the folder
// after. Over an existing file and to a new name.
TEST_F(Replace, NewFileIsOnTheDiskBeforeItTakesItsPlaceAndItsEntryAfter) {
    REQUIRE_OR_SKIP(contract_test::HaveTool("strace"), "strace (Debian: strace)");
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over an existing file" : "to a new name");
        const std::string destination = scratch.File("out.bmp");
        unlink(destination.c_str());
        if (existing) {
            ASSERT_TRUE(robust_test::WriteFile(destination, robust::WellFormed(8, 3, 3, 1)));
        }
        const contract_test::TracedRun traced = contract_test::RunHostTraced(
            "-f -qq -e trace=fsync,fdatasync,linkat,link,renameat,renameat2,rename",
            "convert -y " + contract_test::Quoted(source) + " " + contract_test::Quoted(destination) + " --depth 8",
            scratch.File("trace.log"));
        const contract_test::CommandResult& run = traced.run;
        REQUIRE_OR_SKIP(run.status == 0 || !traced.log.empty(), "strace allowed to trace (" + run.output + ")");
        ASSERT_EQ(run.status, 0) << run.output;

        // The calls in order, by kind: s = a sync, p = the call that puts
        // the file at its final name.
        std::string order;
        std::istringstream lines(traced.log);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("= -1") != std::string::npos)
                continue;  // failed calls do nothing
            if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
                order += 's';
            } else if (line.find("\"out.bmp\"") != std::string::npos &&
                       (line.find("rename") != std::string::npos || line.find("link") != std::string::npos)) {
                order += 'p';
            }
        }
        EXPECT_EQ(order, "sps") << "the file synced, given its name, the folder synced";
        EXPECT_TRUE(robust_test::Exists(destination));
    }
}

// The first link the writer makes fails (strace makes it answer): over an
// existing file that is the link to a hidden name, and EEXIST (another
// file took the name meanwhile) means another name is tried; to a new name
// it is the link to the destination's own name, and EEXIST (another file
// was put there meanwhile) means that file is replaced like any other. Any
// other failure writes nothing and leaves the previous file.
TEST_F(Replace, FirstLinkRefusedIsTriedAgainOnlyWhenTheNameIsTaken) {
    REQUIRE_OR_SKIP(contract_test::HaveTool("strace"), "strace (Debian: strace)");
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    const Bytes want = contract_test::ExpectedConversion(source, 8);
    const Bytes previous = robust::WellFormed(8, 3, 3, 1);
    const std::string destination = scratch.File("out.bmp");
    const struct {
        const char* name;
        bool existing;
        const char* error;
        bool written;
    } cases[] = {
        {"over a file, EEXIST", true, "EEXIST", true},
        {"to a new name, EEXIST", false, "EEXIST", true},
        {"over a file, EIO", true, "EIO", false},
        {"to a new name, EIO", false, "EIO", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(destination.c_str());
        if (c.existing) {
            ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        }
        const contract_test::TracedRun traced = contract_test::RunHostTraced(
            "-f -qq -e trace=linkat -e inject=linkat:error=" + std::string(c.error) + ":when=1",
            "convert -y " + contract_test::Quoted(source) + " " + contract_test::Quoted(destination) + " --depth 8",
            scratch.File("trace.log"));
        const contract_test::CommandResult& run = traced.run;
        REQUIRE_OR_SKIP(run.status == 0 || !traced.log.empty(), "strace allowed to trace (" + run.output + ")");
        ASSERT_NE(traced.log.find(c.error), std::string::npos) << "no link was made to fail:\n"
                                                               << traced.log;
        EXPECT_EQ(run.status == 0, c.written) << run.output;
        if (c.written) {
            EXPECT_EQ(robust_test::ReadFile(destination), want);
        } else if (c.existing) {
            EXPECT_EQ(robust_test::ReadFile(destination), previous);
        } else {
            EXPECT_FALSE(robust_test::Exists(destination));
        }
        const std::vector<std::string> entries =
            c.existing || c.written ? std::vector<std::string>{"out.bmp", "source.bmp"}
                                    : std::vector<std::string>{"source.bmp"};
        EXPECT_EQ(scratch.Entries(), entries);
    }
}

}  // namespace
