// Where a write to a path lands: the folder and the name, for paths with and
// without folder links on the way, at the limits of a name, and with
// standard input closed, where descriptor 0 is a folder like any other.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/destination.h"
#include "support/child_exit.h"
#include "support/test_folder.h"

namespace {

TEST(FindDestination, FolderAndNameOfEachPath) {
    test_support::TestFolder folder;
    ASSERT_EQ(mkdir(folder.File("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("deep").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", folder.File("via").c_str()), 0);
    ASSERT_EQ(symlink("../real", folder.File("deep/via").c_str()), 0);
    // strcmp answers 1 for this name against "..": it is a link like any other.
    ASSERT_EQ(symlink("real", folder.File("..\x01").c_str()), 0);
    ASSERT_EQ(symlink("real/target.bmp", folder.File("link.bmp").c_str()), 0);
    ASSERT_EQ(symlink("link.bmp", folder.File("hop.bmp").c_str()), 0);
    const std::string longest(NAME_MAX, 'n');
    const struct {
        std::string path;  // relative to the test folder, or absolute
        const char* folder;  // where it lands, relative to the test folder ("/": the root); null: refused
        std::string name;
        int error;  // when refused
    } cases[] = {
        {"x", ".", "x", 0},
        {"real/" + longest, "real", longest, 0},
        {"real/" + longest + "n", nullptr, "", ENAMETOOLONG},
        {"real/", nullptr, "", EISDIR},
        {"/pictavo-no-such-name.bmp", "/", "pictavo-no-such-name.bmp", 0},
        {"via/out.bmp", "real", "out.bmp", 0},
        {"deep/via/out.bmp", "real", "out.bmp", 0},
        {"..\x01/out.bmp", "real", "out.bmp", 0},
        {"link.bmp", "real", "target.bmp", 0},
        {"hop.bmp", "real", "target.bmp", 0},
    };
    for (const auto& c : cases) {
        struct stat want {};
        if (c.folder != nullptr) {
            const std::string wanted = std::strcmp(c.folder, "/") == 0 ? "/" : folder.File(c.folder);
            ASSERT_EQ(stat(wanted.c_str(), &want), 0) << wanted;
        }
        // Both parities of the walk's descriptors meet descriptor 0 in one
        // of the paths through links.
        for (bool inputClosed : {false, true}) {
            SCOPED_TRACE(c.path + (inputClosed ? ", standard input closed" : ""));
            const pid_t child = fork();
            if (child == 0) {
                if (chdir(folder.Path().c_str()) != 0 || (inputClosed && close(0) != 0)) {
                    _exit(10);
                }
                const int free = inputClosed ? 0 : open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (free < 0 || (!inputClosed && close(free) != 0)) {
                    _exit(10);
                }
                int code = 0;
                {
                    pictavo::Destination where;
                    const bool found = pictavo::FindDestination(c.path.c_str(), where);
                    struct stat got {};
                    if (c.folder == nullptr) {
                        code = found ? 1 : errno != c.error ? 2 : 0;
                    } else if (!found) {
                        code = 3;
                    } else if (fstat(where.folder, &got) != 0 || got.st_dev != want.st_dev ||
                               got.st_ino != want.st_ino) {
                        code = 4;
                    } else if (c.name != where.name || where.exists) {
                        code = 5;
                    }
                }
                // What the destination held, the lowest descriptor among it, is let go.
                if (code == 0 && fcntl(free, F_GETFD) != -1) {
                    code = 6;
                }
                test_support::ExitChild(code);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "have status " << status
                << ", want 0 (1: found, 2: another error, 3: not found, 4: another folder, 5: another name, "
                   "6: a descriptor left open, 10: no set-up)";
        }
    }
}

}  // namespace
