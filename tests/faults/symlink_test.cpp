// A destination that is a symbolic link: written through to the file the
// chain of links names, which is made when it is missing, and every link
// stays a link. Chains of more than 40 links, loops, and another user's
// link in a sticky world-writable folder (such as /tmp) are refused.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/file_contract_testing.h"

namespace {

using contract_test::Bytes;
using test_support::Wide;

class Symlinks : public contract_test::ExportsInScratch {
protected:
    void SetUp() override {
        ExportsInScratch::SetUp();
        ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 7, 5, 3)));
        want = contract_test::ExpectedConversion(source, 8);
        ASSERT_FALSE(want.empty());
    }

    void Convert(const std::string& destination) {
        EXPECT_EQ(pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 8), 999);
    }

    // text with every '@' replaced by the scratch folder's path.
    std::string InScratch(const std::string& text) const {
        std::string result;
        for (char c : text)
            result += c == '@' ? scratch.Path() : std::string(1, c);
        return result;
    }

    static std::string LinkTarget(const std::string& link) {
        char target[4096];
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        return length < 0 ? std::string("(not a link)") : std::string(target, static_cast<std::size_t>(length));
    }

    std::string source = scratch.File("source.bmp");
    Bytes want;
};

TEST_F(Symlinks, ChainIsWrittenThroughAndEveryLinkStays) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, its target
        std::string written;                                     // where the file lands, under the scratch folder
        bool existing;                                           // the target is there before
    } cases[] = {
        {"to an existing file", {{"out.bmp", "target.bmp"}}, "target.bmp", true},
        {"dangling", {{"out.bmp", "target.bmp"}}, "target.bmp", false},
        {"relative, across folders",
         {{"a/out.bmp", "../b/next.bmp"}, {"b/next.bmp", "c/target.bmp"}},
         "b/c/target.bmp",
         false},
        {"absolute", {{"out.bmp", "@/b/target.bmp"}}, "b/target.bmp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"a", "b", "b/c"})
            mkdir(scratch.File(folder).c_str(), 0755);
        for (const auto& [link, target] : c.links) {
            const std::string resolved = target[0] == '@' ? scratch.Path() + target.substr(1) : target;
            ASSERT_EQ(symlink(resolved.c_str(), scratch.File(link).c_str()), 0) << link;
        }
        if (c.existing) {
            ASSERT_TRUE(robust_test::WriteFile(scratch.File(c.written), robust::WellFormed(4, 3, 3, 1)));
        }
        Convert(scratch.File(c.links.front().first));
        EXPECT_EQ(robust_test::ReadFile(scratch.File(c.written)), want);
        for (const auto& [link, target] : c.links) {
            const std::string resolved = target[0] == '@' ? scratch.Path() + target.substr(1) : target;
            EXPECT_EQ(LinkTarget(scratch.File(link)), resolved) << link << " is no longer the link it was";
            unlink(scratch.File(link).c_str());
        }
        unlink(scratch.File(c.written).c_str());
    }
}

// Links to folders on the destination's way are followed too, however the
// target is spelled: relative or absolute, "/" itself, with "." and ".."
// and doubled or trailing slashes, or through another link; the file lands
// in the folder they name and the links stay.
TEST_F(Symlinks, FolderLinksOnTheWayAreFollowed) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, its target ('@': the scratch folder)
        std::string destination;                                 // under the scratch folder ('@' as above)
    } cases[] = {
        {"relative", {{"via", "real"}}, "via/out.bmp"},
        {"absolute", {{"via", "@/real"}}, "via/out.bmp"},
        {"to the root", {{"via", "/"}}, "via/@/real/out.bmp"},
        {"dots and slashes", {{"via", ".//real/./"}}, "via/out.bmp"},
        {"up a folder", {{"deep/via", "../real"}}, "deep/via/out.bmp"},
        {"through another link", {{"via", "hop"}, {"hop", "@//real"}}, "via/out.bmp"},
        {"twice on the way", {{"via", "deep"}, {"deep/to", "../real"}}, "via/to/out.bmp"},
        {"one-letter names", {{"v", "deep"}, {"deep/t", "../real"}}, "v/t/out.bmp"},
    };
    ASSERT_EQ(mkdir(scratch.File("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scratch.File("deep").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [link, target] : c.links) {
            ASSERT_EQ(symlink(InScratch(target).c_str(), scratch.File(link).c_str()), 0) << link;
        }
        const int descriptors = robust_test::OpenDescriptors();
        Convert(scratch.File(InScratch(c.destination)));
        EXPECT_EQ(robust_test::OpenDescriptors(), descriptors) << "a folder of the way was left open";
        EXPECT_EQ(robust_test::ReadFile(scratch.File("real/out.bmp")), want);
        for (const auto& [link, target] : c.links) {
            EXPECT_EQ(LinkTarget(scratch.File(link)), InScratch(target)) << link << " is no longer the link it was";
            unlink(scratch.File(link).c_str());
        }
        unlink(scratch.File("real/out.bmp").c_str());
    }
}

// The kernel follows at most 40 links in one lookup; so does the writer,
// and a loop comes to the same end.
TEST_F(Symlinks, ChainsOfMoreThanFortyLinksAndLoopsAreRefused) {
    for (int links : {40, 41}) {
        SCOPED_TRACE(std::to_string(links) + " links");
        for (int i = 0; i < links; ++i) {
            const std::string next = i + 1 == links ? "target.bmp" : "link" + std::to_string(i + 1);
            ASSERT_EQ(symlink(next.c_str(), scratch.File("link" + std::to_string(i)).c_str()), 0);
        }
        Convert(scratch.File("link0"));
        if (links <= 40) {
            EXPECT_EQ(robust_test::ReadFile(scratch.File("target.bmp")), want);
        } else {
            EXPECT_FALSE(robust_test::Exists(scratch.File("target.bmp")));
        }
        EXPECT_EQ(LinkTarget(scratch.File("link0")), "link1");
        for (int i = 0; i < links; ++i)
            unlink(scratch.File("link" + std::to_string(i)).c_str());
        unlink(scratch.File("target.bmp").c_str());
    }

    ASSERT_EQ(symlink("loop-b", scratch.File("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", scratch.File("loop-b").c_str()), 0);
    Convert(scratch.File("loop-a"));
    EXPECT_EQ(LinkTarget(scratch.File("loop-a")), "loop-b");
    EXPECT_EQ(LinkTarget(scratch.File("loop-b")), "loop-a");
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"loop-a", "loop-b", "source.bmp"}));
}

// /proc's links lead to open folders as any link does, though lstat gives
// their length as 0 (the working folder) or 64 (an open descriptor) whatever
// the path they hold: here one of over 64 bytes.
TEST_F(Symlinks, LinksOfProcToOpenFoldersAreFollowed) {
    const std::string folder = scratch.File("a folder whose path is longer than the 64 bytes that proc gives its links");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const int open = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(open, 0);
    const std::string descriptor = std::to_string(open);
    for (const std::string& via : {"/proc/self/fd/" + descriptor, "/dev/fd/" + descriptor, std::string("/proc/self/cwd")}) {
        SCOPED_TRACE(via);
        const std::string destination = via + "/out.bmp";
        // In a child, whose working folder is its own.
        const int converted = robust_test::InChild([&] {
            return fchdir(open) == 0 && pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 8) == 999 ? 0 : 1;
        });
        EXPECT_EQ(converted, 0);
        EXPECT_EQ(robust_test::ReadFile(folder + "/out.bmp"), want);
        unlink((folder + "/out.bmp").c_str());
    }
    close(open);
}

// Folder links on the way are followed under the kernel's own limits too:
// 40 links in one lookup, 255 bytes a name. Beyond them nothing is written
// and no folder of the way is left open.
TEST_F(Symlinks, FolderLinksOnTheWayKeepTheKernelsLimits) {
    const std::string longest(NAME_MAX, 'n');
    const struct {
        std::string name;
        int links;               // hop0 -> hop1 -> ... -> the last target
        std::string lastTarget;  // relative to the scratch folder
        bool written;
    } cases[] = {
        {"40 links", 40, "real", true},
        {"41 links", 41, "real", false},
        {"a name of 255 bytes", 1, longest + "/../real", true},
        {"a name of 256 bytes", 1, longest + "n/../real", false},
    };
    ASSERT_EQ(mkdir(scratch.File("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scratch.File(longest).c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.links; ++i) {
            const std::string next = i + 1 == c.links ? c.lastTarget : "hop" + std::to_string(i + 1);
            ASSERT_EQ(symlink(next.c_str(), scratch.File("hop" + std::to_string(i)).c_str()), 0);
        }
        const int descriptors = robust_test::OpenDescriptors();
        Convert(scratch.File("hop0/out.bmp"));
        EXPECT_EQ(robust_test::OpenDescriptors(), descriptors) << "a folder of the way was left open";
        if (c.written) {
            EXPECT_EQ(robust_test::ReadFile(scratch.File("real/out.bmp")), want);
        } else {
            EXPECT_FALSE(robust_test::Exists(scratch.File("real/out.bmp")));
        }
        for (int i = 0; i < c.links; ++i)
            unlink(scratch.File("hop" + std::to_string(i)).c_str());
        unlink(scratch.File("real/out.bmp").c_str());
    }
}

// The kernel's fs.protected_symlinks rule, applied by the writer whatever
// that setting: in a sticky world-writable folder a link is followed only
// when it belongs to the caller or to the folder's owner. The caller is
// root; the target a private file of root's elsewhere.
TEST_F(Symlinks, SharedStickyFolderFollowsOnlyTrustedLinks) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to own links as another user");
    const contract_test::TestUser other = contract_test::EnsureTestUser();
    ASSERT_EQ(other.error, "");
    const struct {
        const char* name;
        mode_t folderMode;
        bool folderOwnedByOther;
        bool linkOwnedByOther;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky shared folder", 01777, false, true, false},
        {"the caller's own link there", 01777, false, false, true},
        {"the folder owner's link there", 01777, true, true, true},
        {"another user's link in a shared folder that is not sticky", 0777, false, true, true},
        {"another user's link in a sticky folder others cannot write", 01775, false, true, true},
    };
    const std::string target = scratch.File("secret.bmp");
    const Bytes secret = robust::WellFormed(8, 4, 4, 6);
    for (bool secondLink : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (secondLink ? ", reached through a first link" : ""));
            ASSERT_TRUE(robust_test::WriteFile(target, secret));
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
            const std::string shared = scratch.File("shared");
            ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
            ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
            if (c.folderOwnedByOther) {
                ASSERT_EQ(chown(shared.c_str(), other.uid, other.gid), 0);
            }
            const std::string link = shared + "/picture.bmp";
            ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
            if (c.linkOwnedByOther) {
                ASSERT_EQ(lchown(link.c_str(), other.uid, other.gid), 0);
            }
            std::string destination = link;
            if (secondLink) {
                destination = scratch.File("first.bmp");
                ASSERT_EQ(symlink(link.c_str(), destination.c_str()), 0);
            }
            Convert(destination);
            EXPECT_EQ(robust_test::ReadFile(target), c.followed ? want : secret);
            EXPECT_EQ(LinkTarget(link), target);
            unlink(destination.c_str());
            unlink(link.c_str());
            rmdir(shared.c_str());
        }
    }
}

}  // namespace

namespace {

// The same rule for a link among the folders on the way, not only the last
// one: another user's link in a sticky shared folder, pointing at a folder
// only root may enter, does not lead root's conversion into that folder.
TEST_F(Symlinks, LinkToAFolderInASharedStickyFolderIsNotFollowed) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to own links as another user");
    const contract_test::TestUser other = contract_test::EnsureTestUser();
    ASSERT_EQ(other.error, "");
    const std::string secrets = scratch.File("secrets");
    ASSERT_EQ(mkdir(secrets.c_str(), 0700), 0);
    const std::string important = secrets + "/important.bmp";
    const Bytes kept = robust::WellFormed(8, 4, 4, 6);
    ASSERT_TRUE(robust_test::WriteFile(important, kept));
    const std::string shared = scratch.File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    for (bool othersLink : {true, false}) {
        SCOPED_TRACE(othersLink ? "another user's link" : "root's own link");
        const std::string link = shared + "/LINK";
        ASSERT_EQ(symlink(secrets.c_str(), link.c_str()), 0);
        if (othersLink) {
            ASSERT_EQ(lchown(link.c_str(), other.uid, other.gid), 0);
        }
        Convert(link + "/important.bmp");
        EXPECT_EQ(robust_test::ReadFile(important), othersLink ? kept : want);
        ASSERT_EQ(unlink(link.c_str()), 0);
        ASSERT_TRUE(robust_test::WriteFile(important, kept));
    }
}

}  // namespace
