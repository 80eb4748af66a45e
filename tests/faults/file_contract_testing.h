#pragma once
// Helpers for the tests of the file contract: another user to play the
// other side (created when missing), small tmpfs mounts that fill up, the
// system's own tools (setfacl, getfattr, strace) run as a person would run
// them, and the converted file a call must leave.

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "adversarial/robust_testing.h"
#include "fuzz/bmp_builder.h"
#include "fuzz/bmp_oracle.h"
#include "image/bitmap_image.h"
#include "support/requirements.h"

namespace contract_test {

using robust::Bytes;

using test_support::IsRoot;

// Output of a shell command (stderr joined in), and its exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return result;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        result.output.append(chunk, got);
    const int status = pclose(pipe.release());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool HaveTool(const std::string& name) {
    return !test_support::FindProgram(name).empty();
}

inline std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// The unprivileged user the tests act as on the other side, made on first
// use (another test run may be making it at the same moment).
struct TestUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string error;  // empty when the user exists
};

inline TestUser EnsureTestUser() {
    TestUser user;
    const char* const kName = "pictavo-test";
    if (getpwnam(kName) == nullptr) {
        RunCommand(std::string("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin ") + kName);
    }
    const passwd* entry = getpwnam(kName);
    if (entry == nullptr) {
        user.error = std::string("cannot create the user ") + kName;
        return user;
    }
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    return user;
}

// In a child: drops root for good and becomes user.
inline bool BecomeUser(const TestUser& user) {
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 && geteuid() == user.uid;
}

// A small file system of its own, mounted on a fresh folder and taken
// away with it, to be filled up.
class SmallDisk {
public:
    virtual ~SmallDisk() {
        if (mounted_)
            umount2(where_.c_str(), MNT_DETACH);
        rmdir(where_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    std::string File(const std::string& name) const { return where_ + "/" + name; }

    // Bytes the caller may still take, as the file system reports them.
    std::uint64_t FreeBytes() const {
        struct statvfs space {};
        return statvfs(where_.c_str(), &space) == 0 ? std::uint64_t{space.f_bavail} * space.f_frsize : 0;
    }

    // Takes every inode that is left with empty files.
    int UseUpInodes() const {
        int made = 0;
        for (;; ++made) {
            const int fd = open(File("inode-" + std::to_string(made)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return made;
            close(fd);
        }
    }

    // Takes all the space that is left, but for at most keep bytes, with
    // one file. A file system that keeps blocks of its own for a file's
    // block map frees some of them with the file's end: those are taken
    // again, so that no more than keep bytes are left free.
    bool UseUpSpace(std::size_t keep = 0) const {
        const int fd = open(File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        bool done = true;
        if (keep > 0) {
            struct stat status {};
            done = fstat(fd, &status) == 0 && ftruncate(fd, status.st_size - static_cast<off_t>(keep)) == 0;
            for (int round = 0; done && round < 8 && FreeBytes() > keep; ++round) {
                done = lseek(fd, 0, SEEK_END) >= 0;
                for (std::uint64_t extra = FreeBytes() - keep; done && extra > 0;) {
                    const ssize_t put = write(fd, block, extra < sizeof block ? extra : sizeof block);
                    done = put > 0;
                    extra -= put > 0 ? static_cast<std::uint64_t>(put) : 0;
                }
            }
        }
        close(fd);
        return done;
    }

protected:
    explicit SmallDisk(const std::string& where)
        : where_(where) {}
    bool MakeMountPoint() {
        if (mkdir(where_.c_str(), 0755) != 0) {
            error_ = "cannot make " + where_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    std::string where_;
    std::string error_;
    bool mounted_ = false;
};

// A tmpfs: it reserves room for a file without writing it (fallocate).
class SmallTmpfs : public SmallDisk {
public:
    SmallTmpfs(const std::string& where, const std::string& options)
        : SmallDisk(where) {
        if (!MakeMountPoint())
            return;
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error_ = "cannot mount a tmpfs with " + options + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
};

// An ext2 file system of kib KiB in 1 KiB blocks, in an image file beside
// the mount point, mounted through a loop device: it reserves no room for
// a file (fallocate fails with EOPNOTSUPP), it only says how much is free,
// and a file takes blocks for its block map beyond its data.
class SmallExt2 : public SmallDisk {
public:
    SmallExt2(const std::string& where, int kib)
        : SmallDisk(where), image_(where + ".img") {
        if (!HaveTool("mkfs.ext2")) {
            error_ = "mkfs.ext2 (Debian: e2fsprogs)";
            return;
        }
        const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const bool sized = fd >= 0 && ftruncate(fd, off_t{kib} * 1024) == 0;
        if (fd >= 0)
            close(fd);
        const CommandResult made =
            sized ? RunCommand("mkfs.ext2 -q -F -b 1024 -m 0 -N 64 " + Quoted(image_)) : CommandResult{};
        if (made.status != 0) {
            error_ = "cannot make an ext2 image: " + made.output;
            return;
        }
        if (!MakeMountPoint())
            return;
        const CommandResult mounted = RunCommand("mount -t ext2 -o loop " + Quoted(image_) + " " + Quoted(where));
        if (mounted.status != 0) {
            error_ = "a loop device, to mount an ext2 image (" + mounted.output + ")";
            return;
        }
        mounted_ = true;
    }
    ~SmallExt2() override {
        // The loop device goes with the last unmount (mount -o loop frees it).
        if (mounted_)
            umount2(where_.c_str(), MNT_DETACH);
        mounted_ = false;
        unlink(image_.c_str());
    }

private:
    std::string image_;
};

#ifdef PICTAVO_HOST
// The command line that runs the built host with arguments under strace
// with options. LeakSanitizer cannot work under ptrace, so a sanitizer
// build's host is told not to try.
inline std::string HostUnderStrace(const std::string& options, const std::string& arguments) {
    return "ASAN_OPTIONS=detect_leaks=0 strace " + options + " " + Quoted(PICTAVO_HOST) + " " + arguments;
}

// A run of the host under strace and what strace logged of it.
struct TracedRun {
    CommandResult run;
    std::string log;  // empty when strace could not trace
};

// Runs the built host with arguments under strace with options, its log
// written to logPath, then read back and removed.
inline TracedRun RunHostTraced(const std::string& options, const std::string& arguments,
                               const std::string& logPath) {
    TracedRun traced;
    traced.run = RunCommand(HostUnderStrace(options + " -o " + Quoted(logPath), arguments));
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    unlink(logPath.c_str());
    traced.log = text.str();
    return traced;
}
#endif

// The file a correct conversion of source at depth writes, as the
// independent oracle builds it.
inline Bytes ExpectedConversion(const std::string& source, int depth) {
    const Bytes bytes = robust_test::ReadFile(source);
    const robust::ExpectedLoad load(bytes, robust_test::Exists(source));
    return robust::ExpectedFile(robust::ExpectedConversion(load, depth));
}

// A private scratch folder and the exports loaded from the built library,
// as a host loads them. No display: a test that captures starts its own.
class ExportsInScratch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
        unsetenv("DISPLAY");
    }

    test_support::TestFolder scratch;
    test_support::PictavoLibrary pictavo{PICTAVO_LIBRARY};
};

}  // namespace contract_test
