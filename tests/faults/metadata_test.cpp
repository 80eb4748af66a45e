// What the new file keeps of the one it replaces: the exact mode, owner and
// group, every extended attribute and the ACL, as Debian's own tools show
// them before and after. A new file gets what opening it directly would
// give it: the umask, or the folder's default ACL.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "faults/file_contract_testing.h"

namespace {

using contract_test::Quoted;
using contract_test::RunCommand;
using test_support::Wide;

class Metadata : public contract_test::ExportsInScratch {
protected:
    void SetUp() override {
        ExportsInScratch::SetUp();
        for (const char* tool : {"setfacl", "getfacl", "setfattr", "getfattr"}) {
            REQUIRE_OR_SKIP(contract_test::HaveTool(tool), std::string(tool) + " (Debian: acl, attr)");
        }
        ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 7, 5, 3)));
    }

    // Everything the tools show of path: its ACL (numeric, with the mode
    // bits it implies) and every extended attribute.
    static std::string Shown(const std::string& path) {
        return RunCommand("getfacl --numeric --absolute-names " + Quoted(path) + " && getfattr --absolute-names -d -m - " +
                          Quoted(path))
            .output;
    }

    static mode_t Mode(const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    void Convert(const std::string& destination) {
        EXPECT_EQ(pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 8), 999);
    }

    std::string source = scratch.File("source.bmp");
};

// An ACL that grants a named user more than the group has: its mask is
// rw-, which the mode's group bits show, while the group itself keeps r--.
// Copying the mode alone turned 0640 into 0660.
TEST_F(Metadata, ReplacementKeepsModeAclAndExtendedAttributes) {
    const std::string destination = scratch.File("kept.bmp");
    ASSERT_TRUE(robust_test::WriteFile(destination, robust::WellFormed(8, 3, 3, 1)));
    ASSERT_EQ(chmod(destination.c_str(), 0640), 0);
    for (const std::string& command :
         {"setfacl -m u:65534:rw " + Quoted(destination), "setfattr -n user.origin -v camera-2 " + Quoted(destination),
          "setfattr -n user.empty " + Quoted(destination)}) {
        const contract_test::CommandResult set = RunCommand(command);
        REQUIRE_OR_SKIP(set.status == 0, "a file system that takes " + command + " (" + set.output + ")");
    }
    const std::string before = Shown(destination);
    const mode_t modeBefore = Mode(destination);
    ASSERT_NE(before.find("user:65534:rw-"), std::string::npos) << before;

    Convert(destination);
    EXPECT_EQ(robust_test::ReadFile(destination).size(), 54u + 1024 + 8 * 5);
    EXPECT_EQ(Shown(destination), before);
    EXPECT_EQ(Mode(destination), modeBefore);
}

// Root replacing another user's file: that user keeps it, set-group-id bit
// and all (changing the owner clears it, so the mode must come after).
TEST_F(Metadata, ReplacementKeepsOwnerGroupAndSetIdBits) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to give a file to another user");
    const contract_test::TestUser other = contract_test::EnsureTestUser();
    ASSERT_EQ(other.error, "");
    const std::string destination = scratch.File("theirs.bmp");
    ASSERT_TRUE(robust_test::WriteFile(destination, robust::WellFormed(8, 3, 3, 1)));
    ASSERT_EQ(chown(destination.c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(chmod(destination.c_str(), 02640), 0);

    Convert(destination);
    struct stat after {};
    ASSERT_EQ(stat(destination.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, other.uid);
    EXPECT_EQ(after.st_gid, other.gid);
    EXPECT_EQ(after.st_mode & 07777, 02640u);
    EXPECT_EQ(robust_test::ReadFile(destination).size(), 54u + 1024 + 8 * 5);
}

// A file that did not exist: what opening it directly would have given it.
// In a folder with a default ACL that is the ACL, whatever the umask; a
// previous file without an ACL does not gain the folder's.
TEST_F(Metadata, NewFileGetsWhatADirectOpenGives) {
    const mode_t previousUmask = umask(027);
    const std::string plain = scratch.File("plain");
    const std::string inherits = scratch.File("inherits");
    ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(inherits.c_str(), 0755), 0);
    // Made before the folder has its default ACL: it has none.
    const std::string withoutAcl = inherits + "/previous.bmp";
    ASSERT_TRUE(robust_test::WriteFile(withoutAcl, robust::WellFormed(8, 3, 3, 1)));
    const contract_test::CommandResult set = RunCommand("setfacl -d -m u:65534:rw,g::r,o::- " + Quoted(inherits));
    if (set.status != 0) {
        umask(previousUmask);
    }
    REQUIRE_OR_SKIP(set.status == 0, "a file system that takes a default ACL (" + set.output + ")");
    const std::string previousShown = Shown(withoutAcl);

    for (const std::string& folder : {plain, inherits}) {
        SCOPED_TRACE(folder);
        const std::string reference = folder + "/reference.bmp";
        const int fd = open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string made = folder + "/made.bmp";
        Convert(made);
        const auto withoutName = [](std::string shown, const std::string& name) {
            for (std::size_t at; (at = shown.find(name)) != std::string::npos;)
                shown.erase(at, name.size());
            return shown;
        };
        EXPECT_EQ(withoutName(Shown(made), made), withoutName(Shown(reference), reference));
        EXPECT_EQ(Mode(made), Mode(reference));
    }
    Convert(withoutAcl);
    EXPECT_EQ(Shown(withoutAcl), previousShown);
    umask(previousUmask);
}

// Another user who may write the file but not give it away: the file is
// still replaced, owned now by that user, with the group and mode kept.
TEST_F(Metadata, ReplacementByAnotherUserIsNotLostForWantOfThePrivilege) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to act as another user");
    const contract_test::TestUser other = contract_test::EnsureTestUser();
    ASSERT_EQ(other.error, "");
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    const std::string folder = scratch.File("shared");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, other.gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
    const std::string destination = folder + "/ours.bmp";
    ASSERT_TRUE(robust_test::WriteFile(destination, robust::WellFormed(8, 3, 3, 1)));
    ASSERT_EQ(chown(destination.c_str(), 0, other.gid), 0);
    ASSERT_EQ(chmod(destination.c_str(), 0664), 0);

    const std::string report = robust_test::ReportFromChild([&]() -> std::string {
        if (!contract_test::BecomeUser(other))
            return "cannot become the test user";
        return pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 8) == 999 ? "" : "not 999";
    });
    EXPECT_EQ(report, "");
    struct stat after {};
    ASSERT_EQ(stat(destination.c_str(), &after), 0);
    EXPECT_EQ(robust_test::ReadFile(destination).size(), 54u + 1024 + 8 * 5);
    EXPECT_EQ(after.st_uid, other.uid);
    EXPECT_EQ(after.st_gid, other.gid);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
}

}  // namespace
