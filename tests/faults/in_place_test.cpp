// Files that cannot be replaced whole and are written in place: in a folder
// that takes no new file, and where the rename over the previous file is
// refused although the file may be written (another user's file in a sticky
// folder, a file that is a mount point). The room for the whole file is
// reserved, holes included, and the new content made in full, before the
// first byte goes over the old: a failure before that leaves the file
// exactly as it was, and a file that is its own source has been read to
// its end; the file is synced before it is let go; and a write that fails
// on the way empties it. The callers are the unprivileged test user and
// root.

#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/failing_calls.h"
#include "faults/file_contract_testing.h"
#include "files/output_file.h"

namespace {

using contract_test::Bytes;
using contract_test::SmallTmpfs;
using test_support::Wide;

class InPlace : public contract_test::ExportsInScratch {
protected:
    void SetUp() override {
        ExportsInScratch::SetUp();
        REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to mount a tmpfs and act as another user");
        user = contract_test::EnsureTestUser();
        ASSERT_EQ(user.error, "");
        ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    }

    // Converts from to to at depth as the test user, in a child.
    std::string ConvertAsUser(const std::string& from, const std::string& to, int depth) {
        return robust_test::ReportFromChild([&]() -> std::string {
            if (!contract_test::BecomeUser(user))
                return "cannot become the test user";
            const int result = pictavo.convert(Wide(from).c_str(), Wide(to).c_str(), depth);
            return result == 999 ? "" : "returned " + std::to_string(result);
        });
    }

    static ino_t Inode(const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    contract_test::TestUser user;
};

// The room for the file written over is reserved by the file system, or
// where it reserves nothing (fallocate answers EOPNOTSUPP, or ENOSYS on an
// older kernel) counted against its free space; any other failure of the
// reservation writes nothing. A seccomp filter gives each answer.
TEST_F(InPlace, ReservationThatFailsWritesNothing) {
    SmallTmpfs disk(scratch.File("disk"), "size=2m,mode=0755");
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    const std::string folder = disk.File("locked");
    const std::string destination = folder + "/destination.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    const Bytes want = contract_test::ExpectedConversion(source, 8);
    const Bytes previous = robust::WellFormed(8, 3, 3, 1);
    const struct {
        const char* name;
        int error;
        bool written;
    } cases[] = {
        {"EOPNOTSUPP", EOPNOTSUPP, true},
        {"ENOSYS", ENOSYS, true},
        {"EIO", EIO, false},
        {"ENOSPC", ENOSPC, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        ASSERT_EQ(chown(destination.c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        const std::string report = robust_test::ReportFromChild([&]() -> std::string {
            if (!contract_test::FailCalls(SYS_fallocate, c.error))
                return "no seccomp filter";
            if (!contract_test::BecomeUser(user))
                return "cannot become the test user";
            return pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 8) == 999 ? "" : "not 999";
        });
        ASSERT_EQ(report, "");
        EXPECT_EQ(robust_test::ReadFile(destination), c.written ? want : previous);
        EXPECT_EQ(test_support::EntriesOf(folder), std::vector<std::string>{"destination.bmp"});
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
}

// A file made of holes takes no room on the disk until written: the room
// for the new file is reserved across them, and on a disk that has not got
// it the file stays whole, holes and length, rather than emptied.
TEST_F(InPlace, SparseFileOnAFullDiskIsKeptAsItWas) {
    SmallTmpfs disk(scratch.File("disk"), "size=2m,mode=0755");
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    const std::string source = disk.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 300, 400, 3)));  // 360 KB
    const std::string folder = disk.File("locked");
    const std::string destination = folder + "/destination.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const int fd = open(destination.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);  // 1 MiB, all of it a hole
    close(fd);
    ASSERT_EQ(chown(destination.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_TRUE(disk.UseUpSpace(64 << 10));

    EXPECT_EQ(ConvertAsUser(source, destination, 24), "");
    EXPECT_EQ(robust_test::ReadFile(destination), Bytes(std::size_t{1} << 20, 0)) << "the file was touched";
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(test_support::EntriesOf(folder), std::vector<std::string>{"destination.bmp"});
}

// A file converted onto itself in a folder that takes no new file: its
// rows, bands of them, are all read before the first byte is overwritten.
TEST_F(InPlace, FileConvertedOntoItselfIsReadWholeFirst) {
    const std::string folder = scratch.File("locked");
    const std::string path = folder + "/picture.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // 1 MB at 24 bits: many of the reader's bands and the writer's buffers.
    ASSERT_TRUE(robust_test::WriteFile(path, robust::WellFormed(24, 997, 333, 5)));
    const Bytes want = contract_test::ExpectedConversion(path, 32);
    ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const ino_t before = Inode(path);

    EXPECT_EQ(ConvertAsUser(path, path, 32), "");
    EXPECT_EQ(robust_test::ReadFile(path), want);
    EXPECT_EQ(Inode(path), before) << "replaced, not written in place";
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
}

// Another user's file that anyone may write, in a sticky folder anyone may
// write (as /tmp): the rename over it is refused (EPERM), but the file may
// be written, and is, in place. Owner and mode stay.
TEST_F(InPlace, WritableFileInAStickyFolderIsWrittenInPlace) {
    const std::string shared = scratch.File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    const std::string destination = shared + "/root-owned.bmp";
    ASSERT_TRUE(robust_test::WriteFile(destination, robust::WellFormed(8, 3, 3, 1)));
    ASSERT_EQ(chmod(destination.c_str(), 0666), 0);
    const ino_t before = Inode(destination);

    EXPECT_EQ(ConvertAsUser(source, destination, 8), "");
    EXPECT_EQ(robust_test::ReadFile(destination), contract_test::ExpectedConversion(source, 8));
    struct stat after {};
    ASSERT_EQ(stat(destination.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(test_support::EntriesOf(shared), std::vector<std::string>{"root-owned.bmp"});
}

// A file that is a mount point (a bind mount over it) cannot be renamed
// over (EBUSY); the file mounted there takes the picture.
TEST_F(InPlace, MountedFileIsWrittenInPlace) {
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    const std::string mounted = scratch.File("mounted.bmp");
    const std::string point = scratch.File("point.bmp");
    ASSERT_TRUE(robust_test::WriteFile(mounted, robust::WellFormed(8, 3, 3, 1)));
    ASSERT_TRUE(robust_test::WriteFile(point, Bytes{'p', 'o', 'i', 'n', 't'}));
    ASSERT_EQ(mount(mounted.c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

    const int descriptors = robust_test::OpenDescriptors();
    EXPECT_EQ(pictavo.convert(Wide(source).c_str(), Wide(point).c_str(), 8), 999);
    EXPECT_EQ(robust_test::OpenDescriptors(), descriptors) << "a descriptor is left open";
    const Bytes seen = robust_test::ReadFile(point);
    ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(seen, contract_test::ExpectedConversion(source, 8));
    EXPECT_EQ(robust_test::ReadFile(mounted), seen);
    EXPECT_EQ(robust_test::ReadFile(point), (Bytes{'p', 'o', 'i', 'n', 't'}));
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"mounted.bmp", "point.bmp", "source.bmp"}));
}

// Sets or clears the immutable attribute of a folder: no one, root
// included, may then make a file in it, while its files may be written.
bool SetImmutable(const std::string& folder, bool immutable) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    return done;
}

// The call's name and the path of its descriptor argument in a line of an
// strace -y log ("[pid 12] fsync(3</x/out.bmp>) = 0", "12 close(3</x>)",
// or without a pid); false for any other line.
bool CallOnDescriptor(const std::string& line, std::string& name, std::string& path) {
    std::size_t at = 0;
    if (line.compare(0, 5, "[pid ") == 0) {
        at = line.find(']');
        if (at == std::string::npos)
            return false;
        at = line.find_first_not_of(' ', at + 1);
    } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
        at = line.find_first_not_of("0123456789");
        at = at == std::string::npos || line[at] != ' ' ? std::string::npos : line.find_first_not_of(' ', at);
    }
    if (at == std::string::npos)
        return false;
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos || open == at)
        return false;
    name = line.substr(at, open - at);
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    const std::size_t digitsEnd = line.find_first_not_of("0123456789", open + 1);
    if (digitsEnd == open + 1 || digitsEnd == std::string::npos || line[digitsEnd] != '<')
        return false;
    const std::size_t pathEnd = line.find('>', digitsEnd + 1);
    if (pathEnd == std::string::npos)
        return false;
    path = line.substr(digitsEnd + 1, pathEnd - digitsEnd - 1);
    return true;
}

// What happens to the descriptors of path (an existing file) in an strace
// -y log, one letter a call: w a write, s a sync, c a close. Failed calls
// are left out.
std::string CallsOn(const std::string& log, const std::string& file) {
    char* resolved = realpath(file.c_str(), nullptr);
    const std::string path = resolved != nullptr ? resolved : file;
    std::free(resolved);
    std::string letters;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::string name;
        std::string onPath;
        if (!CallOnDescriptor(line, name, onPath) || onPath != path || line.find("= -1 ") != std::string::npos)
            continue;
        if (name == "fsync" || name == "fdatasync") {
            letters += 's';
        } else if (name == "close") {
            letters += 'c';
        } else if (name.find("write") != std::string::npos) {
            letters += 'w';
        }
    }
    return letters;
}

// The host converting source to destination at 8 bits under strace, with
// the writes, syncs and closes traced with their descriptors' paths into
// log, and inject (strace's -e inject=..., or nothing) tampering with them.
contract_test::TracedRun ConvertTraced(const std::string& source, const std::string& destination,
                                       const std::string& inject, const std::string& log) {
    return contract_test::RunHostTraced(
        "-f -qq -y -e trace=write,pwrite64,writev,pwritev,pwritev2,fsync,fdatasync,close" +
            (inject.empty() ? "" : " -e inject=" + inject),
        "convert -y " + contract_test::Quoted(source) + " " + contract_test::Quoted(destination) + " --depth 8", log);
}

// The file written over in place is synced after the last write and before
// its descriptor is closed, as a replacement is before it takes its name:
// strace shows the calls on the destination's own descriptor. In a folder
// that takes no new file (immutable: root can make nothing there either),
// and in a file that is a mount point, whose new content is made apart
// first.
TEST_F(InPlace, OverwrittenFileIsSyncedBeforeItIsClosed) {
    REQUIRE_OR_SKIP(contract_test::HaveTool("strace"), "strace (Debian: strace)");
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    SmallTmpfs disk(scratch.File("disk"), "size=2m,mode=0755");
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    const std::string locked = disk.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string mounted = scratch.File("mounted.bmp");
    const std::string point = scratch.File("point.bmp");

    const struct {
        const char* name;
        std::string destination;
        std::function<bool()> set;
        std::function<bool()> undo;
    } cases[] = {
        {"in a folder that takes no new file", locked + "/destination.bmp",
         [&] { return SetImmutable(locked, true); }, [&] { return SetImmutable(locked, false); }},
        {"a file that is a mount point", point,
         [&] {
             return robust_test::WriteFile(point, Bytes{'p'}) &&
                    mount(mounted.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0;
         },
         [&] { return umount2(point.c_str(), MNT_DETACH) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes previous = robust::WellFormed(8, 3, 3, 1);
        ASSERT_TRUE(robust_test::WriteFile(c.destination, previous));
        ASSERT_TRUE(robust_test::WriteFile(mounted, previous));
        ASSERT_TRUE(c.set()) << std::strerror(errno);
        const contract_test::TracedRun traced = ConvertTraced(source, c.destination, "", scratch.File("trace.log"));
        const Bytes left = robust_test::ReadFile(c.destination);
        ASSERT_TRUE(c.undo()) << std::strerror(errno);
        REQUIRE_OR_SKIP(traced.run.status == 0 || !traced.log.empty(),
                        "strace allowed to trace (" + traced.run.output + ")");
        ASSERT_EQ(traced.run.status, 0) << traced.run.output;
        EXPECT_EQ(left, contract_test::ExpectedConversion(source, 8));

        const std::string calls = CallsOn(traced.log, c.destination);
        const std::size_t lastWrite = calls.rfind('w');
        ASSERT_NE(lastWrite, std::string::npos) << "not written in place:\n"
                                                << traced.log;
        const std::size_t next = calls.find_first_of("sc", lastWrite);
        EXPECT_TRUE(next != std::string::npos && calls[next] == 's')
            << "calls on the file (w write, s sync, c close): " << calls;
    }
}

// A sync of the file written over that fails (strace makes the first one
// answer EIO) leaves content the disk may not hold: the file is emptied,
// the host says it was not written, and the emptied file is synced in its
// turn before it is closed.
TEST_F(InPlace, FileEmptiedAfterAFailedSyncIsSyncedEmpty) {
    REQUIRE_OR_SKIP(contract_test::HaveTool("strace"), "strace (Debian: strace)");
    const std::string source = scratch.File("source.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    SmallTmpfs disk(scratch.File("disk"), "size=2m,mode=0755");
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    const std::string locked = disk.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string destination = locked + "/destination.bmp";
    ASSERT_TRUE(robust_test::WriteFile(destination, robust::WellFormed(8, 3, 3, 1)));
    ASSERT_TRUE(SetImmutable(locked, true)) << std::strerror(errno);
    const contract_test::TracedRun traced =
        ConvertTraced(source, destination, "fsync:error=EIO:when=1", scratch.File("trace.log"));
    const Bytes left = robust_test::ReadFile(destination);
    ASSERT_TRUE(SetImmutable(locked, false)) << std::strerror(errno);
    REQUIRE_OR_SKIP(!traced.log.empty(), "strace allowed to trace (" + traced.run.output + ")");
    EXPECT_NE(traced.run.status, 0) << traced.run.output;
    EXPECT_EQ(left, Bytes{}) << "the file is left with " << left.size() << " bytes";

    const std::string calls = CallsOn(traced.log, destination);
    const std::size_t lastWrite = calls.rfind('w');
    ASSERT_NE(lastWrite, std::string::npos) << "not written in place:\n" << traced.log;
    const std::size_t next = calls.find_first_of("sc", lastWrite);
    EXPECT_TRUE(next != std::string::npos && calls[next] == 's')
        << "calls on the file (w write, s sync, c close; the failed sync left out): " << calls;
}

// Only an error during the one write over the previous file can spoil it,
// and it is then emptied rather than left a partial picture; a write that
// fails before its first byte leaves the file as it was. The file-size
// limit, lowered once the file is open and its room reserved, makes the
// system take the first bytes and refuse the rest, or refuse the first.
// The caller is the test user, in a folder that takes no new file.
TEST_F(InPlace, WriteFailingOnTheWayEmptiesTheFileAndFailingAtOnceKeepsIt) {
    SmallTmpfs disk(scratch.File("disk"), "size=2m,mode=0755");
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    const std::string folder = disk.File("locked");
    const std::string destination = folder + "/destination.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Bytes content(20000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Bytes previous(8000, 0x5A);
    const struct {
        const char* name;
        rlim_t limit;
        bool emptied;
    } cases[] = {{"failing at the first byte", 0, false},
                 {"failing after one byte", 1, true},
                 {"failing after 4096 bytes", 4096, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        ASSERT_EQ(chown(destination.c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

        const std::string report = robust_test::ReportFromChild([&]() -> std::string {
            if (!contract_test::BecomeUser(user))
                return "cannot become the test user";
            signal(SIGXFSZ, SIG_IGN);
            pictavo::OutputFile out;
            if (!out.Open(destination.c_str(), content.size()) || !out.Write(content.data(), content.size()))
                return "cannot open or write";
            const rlimit limit{c.limit, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "setrlimit failed";
            return out.Commit() ? "Commit succeeded" : "";
        });
        EXPECT_EQ(report, "");
        const Bytes left = robust_test::ReadFile(destination);
        if (c.emptied) {
            EXPECT_EQ(left, Bytes{}) << "a partial file is left (" << left.size() << " bytes)";
        } else {
            EXPECT_EQ(left, previous) << "the previous file was touched";
        }
        EXPECT_EQ(test_support::EntriesOf(folder), std::vector<std::string>{"destination.bmp"});
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
}

}  // namespace
