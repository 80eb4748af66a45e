// Files that cannot be replaced whole and are written in place: in a folder
// that takes no new file, and where the rename over the previous file is
// refused although the file may be written (another user's file in a sticky
// folder, a file that is a mount point). The room for the whole file is
// reserved, holes included, and the new content made in full, before the
// first byte goes over the old: a failure before that leaves the file
// exactly as it was, and a file that is its own source has been read to
// its end. The callers are the unprivileged test user and root.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/file_contract_testing.h"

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

    EXPECT_EQ(pictavo.convert(Wide(source).c_str(), Wide(point).c_str(), 8), 999);
    const Bytes seen = robust_test::ReadFile(point);
    ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(seen, contract_test::ExpectedConversion(source, 8));
    EXPECT_EQ(robust_test::ReadFile(mounted), seen);
    EXPECT_EQ(robust_test::ReadFile(point), (Bytes{'p', 'o', 'i', 'n', 't'}));
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"mounted.bmp", "point.bmp", "source.bmp"}));
}

}  // namespace
