// Destinations that are no regular file: a FIFO is written directly but
// never waited for. One that nobody reads gets nothing; a reader that
// leaves early neither ends the host (SIGPIPE is held back) nor makes the
// call wait; a reader that stops reading is given up after a few seconds.
// Another user's FIFO in a sticky shared folder (as /tmp) gets nothing,
// unless that user owns the folder.
// Every call runs in a child with an alarm, so that a wait shows as a
// failure rather than a hung suite.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "faults/file_contract_testing.h"

namespace {

using contract_test::Bytes;
using test_support::Wide;

class SpecialFiles : public contract_test::ExportsInScratch {
protected:
    void SetUp() override {
        ExportsInScratch::SetUp();
        // 240 KB at 32 bits: several times what a pipe holds.
        ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 300, 200, 9)));
    }

    // The conversion in a child with SIGPIPE's default action, which would
    // end it, and an alarm; reports how long the call took.
    std::string Convert(const std::string& destination, double& seconds, int depth = 32) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const std::string report = robust_test::ReportFromChild([&]() -> std::string {
            signal(SIGPIPE, SIG_DFL);
            alarm(20);
            const int result = pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), depth);
            return result == 999 ? "" : "returned " + std::to_string(result);
        });
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return report;
    }

    std::string source = scratch.File("source.bmp");
};

TEST_F(SpecialFiles, FifoThatNobodyReadsGetsNothingAtOnce) {
    const std::string fifo = scratch.File("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    double seconds = 0;
    EXPECT_EQ(Convert(fifo, seconds), "");
    EXPECT_LT(seconds, 2.0);
    struct stat status {};
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(SpecialFiles, ReaderThatLeavesEarlyDoesNotEndTheHost) {
    const std::string fifo = scratch.File("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held until the reader's own open returns, so that the writer never
    // finds the FIFO without a reader, whichever of the two runs first.
    const int guard = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(guard, 0);
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        close(guard);
        char first[100];
        std::size_t got = 0;
        while (got < sizeof first) {
            const ssize_t n = read(fd, first + got, sizeof first - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        close(fd);  // and gone, with most of the picture unread
    });
    double seconds = 0;
    EXPECT_EQ(Convert(fifo, seconds), "");
    // Should the conversion never have opened the FIFO, the reader's open
    // is still waiting for a writer: this one lets it go.
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0)
        close(release);
    reader.join();
}

TEST_F(SpecialFiles, ReaderThatStopsReadingIsGivenUp) {
    const std::string fifo = scratch.File("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // open, never read
    ASSERT_GE(held, 0);
    double seconds = 0;
    EXPECT_EQ(Convert(fifo, seconds), "");
    close(held);
    EXPECT_LT(seconds, 10.0) << "the call waited on a reader that never read";
}

// The kernel's fs.protected_fifos rule, applied whatever that setting: in
// a sticky shared folder (as /tmp) root writes only into a FIFO of its own
// or of the folder's owner, not into another user's; elsewhere the FIFO's
// owner does not matter.
TEST_F(SpecialFiles, FifoOfAnotherUserInAStickySharedFolderGetsNothing) {
    REQUIRE_OR_SKIP(contract_test::IsRoot(), "root, to give FIFOs and folders to another user");
    const contract_test::TestUser other = contract_test::EnsureTestUser();
    ASSERT_EQ(other.error, "");
    const struct {
        const char* name;
        mode_t folderMode;
        bool folderOfOther;
        bool fifoOfOther;
        bool written;
    } cases[] = {
        {"another user's FIFO in root's sticky shared folder", 01777, false, true, false},
        {"the folder owner's FIFO in a sticky shared folder", 01777, true, true, true},
        {"the caller's FIFO in another user's sticky shared folder", 01777, true, false, true},
        {"another user's FIFO in a folder that is not shared", 0755, false, true, true},
        {"another user's FIFO in a shared folder that is not sticky", 0777, false, true, true},
        {"another user's FIFO in a sticky folder that is not shared", 01755, false, true, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch.File("folder" + std::to_string(index++));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        if (c.folderOfOther) {
            ASSERT_EQ(chown(folder.c_str(), other.uid, other.gid), 0);
        }
        const std::string fifo = folder + "/out.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        if (c.fifoOfOther) {
            ASSERT_EQ(lchown(fifo.c_str(), other.uid, other.gid), 0);
        }
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        // At 1 bit the picture (8 KB) fits in the pipe: read once the call
        // is over.
        double seconds = 0;
        EXPECT_EQ(Convert(fifo, seconds, 1), "");
        char buffer[1 << 16];
        const ssize_t got = read(reader, buffer, sizeof buffer);
        const std::size_t received = got > 0 ? static_cast<std::size_t>(got) : 0;
        close(reader);
        if (c.written) {
            EXPECT_GT(received, 0u) << "nothing was written into the FIFO";
        } else {
            EXPECT_EQ(received, 0u) << "the picture went into the other user's FIFO";
        }
    }
}

}  // namespace
