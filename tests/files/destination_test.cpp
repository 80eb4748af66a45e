// Where a write lands when a folder link lies on the way and the walk that
// follows it starts from descriptor 0, as it does in a process whose
// standard input is closed: descriptor 0 is a folder like any other.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/destination.h"
#include "support/child_exit.h"
#include "support/test_folder.h"

namespace {

TEST(FindDestination, FolderLinkIsFollowedWithStandardInputClosed) {
    test_support::TestFolder folder;
    ASSERT_EQ(mkdir(folder.File("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", folder.File("via").c_str()), 0);
    struct stat real {};
    ASSERT_EQ(stat(folder.File("real").c_str(), &real), 0);

    for (bool inputClosed : {false, true}) {
        SCOPED_TRACE(inputClosed ? "standard input closed" : "standard input open");
        const pid_t child = fork();
        if (child == 0) {
            // Relative to the test folder, so that a walk that never started
            // would stop there rather than at "/".
            if (chdir(folder.Path().c_str()) != 0 || (inputClosed && close(0) != 0)) {
                _exit(2);
            }
            pictavo::Destination where;
            struct stat found {};
            const bool inReal = pictavo::FindDestination("via/out.bmp", where) && fstat(where.folder, &found) == 0 &&
                                found.st_dev == real.st_dev && found.st_ino == real.st_ino;
            test_support::ExitChild(inReal && std::strcmp(where.name, "out.bmp") == 0 && !where.exists ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "have status " << status << ", want 0 (1: not the linked folder, 2: no set-up)";
    }
}

}  // namespace
