// Disks that cannot take the new file, on small tmpfs mounts made for each
// case: no space, no inode, both; and a folder that takes no new file, where
// the file is overwritten, under a file-size limit or with too little
// room, on a tmpfs and on an ext2 file system, which reserves no room. Conversion and capture alike must leave the previous file byte for
// byte as it was, and nothing else.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/file_contract_testing.h"
#include "support/xvfb_server.h"

namespace {

using contract_test::Bytes;
using contract_test::SmallDisk;
using contract_test::SmallExt2;
using contract_test::SmallTmpfs;
using test_support::Wide;

class FullDisk : public contract_test::ExportsInScratch {
protected:
    void SetUp() override {
        ExportsInScratch::SetUp();
        // The capture writes only what a display gives it: a private one.
        ASSERT_TRUE(server.Started()) << server.Error();
        ASSERT_EQ(setenv("DISPLAY", server.DisplayName().c_str(), 1), 0);
        // Open to the unprivileged test user, who converts in some cases.
        ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
        ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 300, 200, 9)));
        ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    }

    // The two calls that write a file: conversion to 32 bits (240 KB) and
    // the WVGA capture (250614 bytes).
    struct Writer {
        const char* name;
        std::function<void(const std::u16string&)> call;
        std::size_t fileSize;
    };
    std::vector<Writer> Writers() {
        return {{"conversion", [this](const std::u16string& to) { pictavo.convert(Wide(source).c_str(), to.c_str(), 32); },
                 54 + 300 * 200 * 4},
                {"capture", [this](const std::u16string& to) { pictavo.saveWvga(to.c_str()); }, 250614}};
    }

    test_support::XvfbServer server{480, 800, 24};
    std::string source = scratch.File("source.bmp");
    const Bytes previous = robust::WellFormed(8, 40, 30, 4);
};

TEST_F(FullDisk, NoSpaceOrNoInodeLeavesThePreviousFile) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to mount a tmpfs");
    const struct {
        const char* name;
        bool useUpInodes;
        bool useUpSpace;
    } cases[] = {{"no inode", true, false}, {"no space", false, true}, {"neither", true, true}};
    for (const Writer& writer : Writers()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
            SmallTmpfs disk(scratch.File("disk"), "size=1m,nr_inodes=16");
            ASSERT_TRUE(disk.Mounted()) << disk.Error();
            const std::string destination = disk.File("destination.bmp");
            ASSERT_TRUE(robust_test::WriteFile(destination, previous));
            if (c.useUpSpace) {
                ASSERT_TRUE(disk.UseUpSpace());
            }
            if (c.useUpInodes) {
                ASSERT_GT(disk.UseUpInodes(), 0);
            }
            const std::vector<std::string> before = scratch.Entries("disk");

            writer.call(Wide(destination));
            EXPECT_EQ(robust_test::ReadFile(destination), previous) << "the previous file was touched";
            EXPECT_EQ(scratch.Entries("disk"), before);
        }
    }
}

// The two kinds of disk an overwrite meets: one that reserves room for a
// file beforehand (tmpfs, as ext4 and xfs), and one that only says how
// much is free (ext2, as older and many network file systems).
struct DiskKind {
    const char* name;
    std::function<std::unique_ptr<SmallDisk>(const std::string& where)> mount;
};

const DiskKind kDiskKinds[] = {
    {"tmpfs",
     [](const std::string& where) -> std::unique_ptr<SmallDisk> {
         return std::make_unique<SmallTmpfs>(where, "size=2m,nr_inodes=64,mode=0755");
     }},
    {"ext2", [](const std::string& where) -> std::unique_ptr<SmallDisk> { return std::make_unique<SmallExt2>(where, 2048); }},
};

// A folder the caller may not write, holding a file it may: the one case
// overwritten. Every check comes before the first byte: the file-size
// limit, the room on the disk. The room a file holds already counts: a
// smaller file goes over a larger one on a full disk. The caller is the
// unprivileged test user.
TEST_F(FullDisk, FolderThatTakesNoNewFileIsOverwrittenOnlyWhenItFits) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to mount file systems and act as another user");
    const contract_test::TestUser user = contract_test::EnsureTestUser();
    ASSERT_EQ(user.error, "");
    // Larger than either new file.
    const Bytes larger = robust::WellFormed(24, 300, 300, 6);
    const struct {
        const char* name;
        rlim_t sizeLimit;      // RLIM_INFINITY: none
        bool fill;             // the disk filled up,
        std::size_t roomLeft;  // but for this many bytes
        const Bytes& before;
        bool converted;
    } cases[] = {
        {"under a file-size limit", 100000, false, 0, previous, false},
        {"with too little room", RLIM_INFINITY, true, 100000, previous, false},
        {"with room and no limit", RLIM_INFINITY, false, 0, previous, true},
        {"over a larger file on a full disk", RLIM_INFINITY, true, 0, larger, true},
    };
    for (const DiskKind& kind : kDiskKinds) {
        for (const Writer& writer : Writers()) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(kind.name) + ", " + writer.name + ", " + c.name);
                const std::unique_ptr<SmallDisk> disk = kind.mount(scratch.File("disk"));
                REQUIRE_OR_SKIP(disk->Mounted(), disk->Error());
                const std::string folder = disk->File("locked");
                const std::string destination = folder + "/destination.bmp";
                ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
                ASSERT_TRUE(robust_test::WriteFile(destination, c.before));
                ASSERT_EQ(chown(destination.c_str(), user.uid, user.gid), 0);
                ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
                if (c.fill) {
                    ASSERT_TRUE(disk->UseUpSpace(c.roomLeft));
                }
                struct stat before {};
                ASSERT_EQ(stat(destination.c_str(), &before), 0);

                const std::string report = robust_test::ReportFromChild([&]() -> std::string {
                    if (!contract_test::BecomeUser(user))
                        return "cannot become the test user";
                    if (access(folder.c_str(), W_OK) == 0)
                        return "the folder is writable after all";
                    const rlimit limit{c.sizeLimit, c.sizeLimit};
                    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                        return "setrlimit failed";
                    writer.call(Wide(destination));
                    return "";
                });
                EXPECT_EQ(report, "");
                const Bytes left = robust_test::ReadFile(destination);
                if (c.converted) {
                    EXPECT_EQ(left.size(), writer.fileSize) << "not converted";
                    struct stat after {};
                    ASSERT_EQ(stat(destination.c_str(), &after), 0);
                    EXPECT_EQ(after.st_ino, before.st_ino) << "not overwritten";
                } else {
                    EXPECT_EQ(left, c.before) << "the previous file was touched";
                }
                ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
                EXPECT_EQ(test_support::EntriesOf(folder), std::vector<std::string>{"destination.bmp"});
            }
        }
    }
}

// On a disk that reserves nothing, the free space it reports is all there
// is to go by, and a file takes blocks there beyond its bytes: its block
// map (on ext2 in 1 KiB blocks, one block for every 256 after the first
// 12). Room for the new file's bytes that leaves none for its block map is
// too little room: the previous file must stay as it was, not be emptied by
// a write that runs out of space on the way.
TEST_F(FullDisk, RoomForTheBytesButNotTheBlockMapKeepsThePreviousFile) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to mount file systems and act as another user");
    const contract_test::TestUser user = contract_test::EnsureTestUser();
    ASSERT_EQ(user.error, "");
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        SmallExt2 disk(scratch.File("disk"), 2048);
        REQUIRE_OR_SKIP(disk.Mounted(), disk.Error());
        const std::string folder = disk.File("locked");
        const std::string destination = folder + "/destination.bmp";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        ASSERT_EQ(chown(destination.c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        struct stat held {};
        ASSERT_EQ(stat(destination.c_str(), &held), 0);
        const std::uint64_t heldBytes = static_cast<std::uint64_t>(held.st_blocks) * 512;
        // The blocks the new file's bytes need beyond those the previous
        // file holds: free, and not one more.
        const std::uint64_t dataBlocks = (writer.fileSize + 1023) / 1024;
        ASSERT_TRUE(disk.UseUpSpace(static_cast<std::size_t>(dataBlocks * 1024 - heldBytes)));
        ASSERT_GE(disk.FreeBytes() + heldBytes, writer.fileSize) << "no room for the bytes";
        ASSERT_LT(disk.FreeBytes() + heldBytes, (dataBlocks + 1) * 1024) << "room for the block map too";

        const std::string report = robust_test::ReportFromChild([&]() -> std::string {
            if (!contract_test::BecomeUser(user))
                return "cannot become the test user";
            writer.call(Wide(destination));
            return "";
        });
        EXPECT_EQ(report, "");
        EXPECT_EQ(robust_test::ReadFile(destination), previous) << "the previous file was touched";
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
}

// With the default action of SIGXFSZ, a write past the file-size limit
// ends the process: the host's process, when an export makes it. The limit
// is checked before anything is written.
TEST_F(FullDisk, FileSizeLimitNeverSignalsTheHost) {
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        const std::string destination = scratch.File("destination.bmp");
        ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        const int status = robust_test::InChild([&] {
            signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 2;
            writer.call(Wide(destination));
            return 0;
        });
        EXPECT_EQ(status, 0) << "the host's process ended with " << status;
        EXPECT_EQ(robust_test::ReadFile(destination), previous);
    }
}

}  // namespace
