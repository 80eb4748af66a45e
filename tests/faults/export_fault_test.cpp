// The exports against failing disks and hostile file systems: a size limit
// that cuts every write short at every point, a device that is always full,
// folders that are read-only or vanish, a source that disappears while it is
// read, source and destination the same file. Whatever happens the export
// returns 999, a previous destination is intact, no temporary is left
// behind, and no descriptor or memory leaks.
//
// The tests run as root here and in CI, so every permission case drops to
// "nobody" in a forked child; limits are set in children too.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adversarial/robust_testing.h"
#include "faults/file_contract_testing.h"
#include "fuzz/bmp_builder.h"
#include "fuzz/bmp_oracle.h"
#include "image/image_testing.h"
#include "support/xvfb_server.h"

namespace {

using contract_test::ExpectedConversion;
using robust::Bytes;
using robust_test::ReportFromChild;
using test_support::Wide;

constexpr std::uint32_t kNobody = 65534;

class ExportFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
        // Odd width: padded rows at every depth.
        ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
        previous = robust::WellFormed(8, 3, 3, 11);  // what the destination held before
    }

    // Converts in a child under a file size limit; the child reports what
    // the export returned and any descriptor it leaked.
    std::string ConvertLimited(const std::string& from, const std::string& to, int depth, rlim_t limit) {
        return ReportFromChild([&]() -> std::string {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            const rlimit cap{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
                return "setrlimit failed";
            const int descriptors = robust_test::OpenDescriptors();
            const int result = pictavo.convert(Wide(from).c_str(), Wide(to).c_str(), depth);
            std::string wrong;
            if (result != 999)
                wrong += "returned " + std::to_string(result) + "; ";
            if (robust_test::OpenDescriptors() != descriptors)
                wrong += "a descriptor leaked; ";
            return wrong;
        });
    }

    test_support::TestFolder scratch;
    test_support::PictavoLibrary pictavo{PICTAVO_LIBRARY};
    std::string source = scratch.File("source.bmp");
    Bytes previous;
};

// Every cut point of the writer's output: inside the file header, the info
// header, the colour table or masks, a row, and one byte short of the end.
TEST_F(ExportFaults, SizeLimitAtEveryStageLeavesThePreviousFileIntact) {
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        const Bytes want = ExpectedConversion(source, depth);
        ASSERT_FALSE(want.empty());
        const rlim_t whole = want.size();
        const rlim_t limits[] = {0, 1, 13, 14, 30, 53, 54, 62, 66, 118, 1078, whole / 2, whole - 4, whole - 1};
        for (rlim_t limit : limits) {
            if (limit >= whole)
                continue;
            SCOPED_TRACE("depth " + std::to_string(depth) + ", limit " + std::to_string(limit));
            const std::string destination = scratch.File("destination.bmp");
            ASSERT_TRUE(robust_test::WriteFile(destination, previous));
            EXPECT_EQ(ConvertLimited(source, destination, depth, limit), "");
            EXPECT_EQ(robust_test::ReadFile(destination), previous) << "the previous file was touched";
            EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"destination.bmp", "source.bmp"}));
        }
        // With room for the whole file the same call replaces it: the cases
        // above failed for the limit, not for something else.
        const std::string destination = scratch.File("destination.bmp");
        ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        EXPECT_EQ(ConvertLimited(source, destination, depth, whole), "");
        EXPECT_EQ(robust_test::ReadFile(destination), want) << "depth " << depth;
    }
}

TEST_F(ExportFaults, SizeLimitWithoutAPreviousFileLeavesNoFile) {
    for (rlim_t limit : {rlim_t{0}, rlim_t{14}, rlim_t{54}, rlim_t{1000}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        EXPECT_EQ(ConvertLimited(source, scratch.File("new.bmp"), 8, limit), "");
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"source.bmp"}));
    }
}

TEST_F(ExportFaults, ConversionOverItsSourceUnderASizeLimitKeepsTheSource) {
    const Bytes original = robust_test::ReadFile(source);
    for (rlim_t limit : {rlim_t{0}, rlim_t{54}, rlim_t{500}, static_cast<rlim_t>(original.size() - 1)}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        // At 32 bits the file grows (41 x 30 x 4 + 54 bytes), so every limit
        // here cuts it short.
        EXPECT_EQ(ConvertLimited(source, source, 32, limit), "");
        EXPECT_EQ(robust_test::ReadFile(source), original);
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"source.bmp"}));
    }
}

TEST_F(ExportFaults, ConversionOverItsSourceReplacesTheWholeFile) {
    const Bytes want = ExpectedConversion(source, 4);
    const int descriptors = robust_test::OpenDescriptors();
    EXPECT_EQ(pictavo.convert(Wide(source).c_str(), Wide(source).c_str(), 4), 999);
    EXPECT_EQ(robust_test::OpenDescriptors(), descriptors);
    EXPECT_EQ(robust_test::ReadFile(source), want);
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"source.bmp"}));
}

// /dev/full accepts the open and fails every write; it is a device, so it is
// written directly and must never be removed.
TEST_F(ExportFaults, DeviceThatIsAlwaysFull) {
    struct stat before {};
    ASSERT_EQ(stat("/dev/full", &before), 0);
    ASSERT_TRUE(S_ISCHR(before.st_mode));
    for (int depth : {1, 8, 16, 24}) {
        const int descriptors = robust_test::OpenDescriptors();
        EXPECT_EQ(pictavo.convert(Wide(source).c_str(), u"/dev/full", depth), 999);
        EXPECT_EQ(robust_test::OpenDescriptors(), descriptors) << "depth " << depth;
    }
    struct stat after {};
    ASSERT_EQ(stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// Permissions, as an unprivileged host meets them.
struct PermissionCase {
    const char* name;
    mode_t folderMode;
    int existing;  // -1: no file; otherwise its mode
    enum { kUnchanged,
           kConverted,
           kNoFile } want;
};

TEST_F(ExportFaults, ReadOnlyFoldersAndFilesAsAnUnprivilegedHost) {
    const PermissionCase cases[] = {
        {"ReadOnlyFolderNoFile", 0555, -1, PermissionCase::kNoFile},
        {"ReadOnlyFolderReadOnlyFile", 0555, 0444, PermissionCase::kUnchanged},
        // No temporary can be made: the writable file is overwritten.
        {"ReadOnlyFolderWritableFile", 0555, 0644, PermissionCase::kConverted},
        // Renaming over the file would get round its mode; it must not.
        {"WritableFolderReadOnlyFile", 0755, 0444, PermissionCase::kUnchanged},
        {"WritableFolderWritableFile", 0755, 0644, PermissionCase::kConverted},
        {"WritableFolderNoFile", 0755, -1, PermissionCase::kConverted},
        // A folder that may be written and searched but not read (or
        // listed) takes files all the same.
        {"UnreadableFolderWritableFile", 0333, 0644, PermissionCase::kConverted},
        {"UnreadableFolderNoFile", 0333, -1, PermissionCase::kConverted},
    };
    const Bytes want = ExpectedConversion(source, 8);
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    // Each folder reached directly, and through a link to it, which the
    // writer follows itself, one folder at a time.
    for (bool throughLink : {false, true}) {
        for (const PermissionCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughLink ? ", through a link" : ""));
            const std::string name = std::string(c.name) + (throughLink ? "Linked" : "");
            const std::string folder = scratch.File(name);
            const std::string link = folder + "Link";
            if (throughLink) {
                ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
            }
            const std::string destination = folder + "/destination.bmp";
            const std::string path = (throughLink ? link : folder) + "/destination.bmp";
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            if (c.existing >= 0) {
                ASSERT_TRUE(robust_test::WriteFile(destination, previous));
                if (geteuid() == 0) {
                    ASSERT_EQ(chown(destination.c_str(), kNobody, kNobody), 0);
                }
                ASSERT_EQ(chmod(destination.c_str(), static_cast<mode_t>(c.existing)), 0);
            }
            // As root the files go to the unprivileged user the child becomes;
            // run unprivileged, they are the runner's own already.
            if (geteuid() == 0) {
                ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
            }
            ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

            const std::string report = ReportFromChild([&]() -> std::string {
                if (!robust_test::BecomeNobody())
                    return "cannot drop privileges";
                // The checks below would be meaningless for a process that can
                // write anywhere.
                if ((access(folder.c_str(), W_OK) == 0 && (c.folderMode & 0200) == 0) ||
                    (access(folder.c_str(), R_OK) == 0 && (c.folderMode & 0400) == 0))
                    return "still privileged";
                const int descriptors = robust_test::OpenDescriptors();
                const int result = pictavo.convert(Wide(source).c_str(), Wide(path).c_str(), 8);
                std::string wrong;
                if (result != 999)
                    wrong += "returned " + std::to_string(result) + "; ";
                if (robust_test::OpenDescriptors() != descriptors)
                    wrong += "a descriptor leaked; ";
                return wrong;
            });
            EXPECT_EQ(report, "");
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
            switch (c.want) {
                case PermissionCase::kUnchanged:
                    EXPECT_EQ(robust_test::ReadFile(destination), previous);
                    break;
                case PermissionCase::kConverted:
                    EXPECT_EQ(robust_test::ReadFile(destination), want);
                    break;
                case PermissionCase::kNoFile:
                    EXPECT_FALSE(robust_test::Exists(destination));
                    break;
            }
            EXPECT_EQ(scratch.Entries(name).size(), c.want == PermissionCase::kNoFile ? 0u : 1u)
                << "a temporary or stray file is left";
        }
    }
}

// A writable file in a read-only folder is overwritten, but only once
// it is known to fit: a file-size limit below the new size leaves the
// previous picture as it was.
TEST_F(ExportFaults, ReadOnlyFolderAndSizeLimitKeepThePreviousPicture) {
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    const std::string folder = scratch.File("locked");
    const std::string destination = folder + "/destination.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(robust_test::WriteFile(destination, previous));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(destination.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string report = ReportFromChild([&]() -> std::string {
        if (!robust_test::BecomeNobody())
            return "cannot drop privileges";
        signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
            return "setrlimit failed";
        return pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 24) == 999 ? "" : "not 999";
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(robust_test::ReadFile(destination), previous);
}

TEST_F(ExportFaults, FolderThatDoesNotExist) {
    const std::string folder = scratch.File("gone");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    const int descriptors = robust_test::OpenDescriptors();
    EXPECT_EQ(pictavo.convert(Wide(source).c_str(), Wide(folder + "/out.bmp").c_str(), 8), 999);
    EXPECT_EQ(robust_test::OpenDescriptors(), descriptors);
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"source.bmp"}));
}

// The destination folder is moved away and removed while conversions run.
// Wherever the race falls, each call returns 999 and afterwards neither the
// folder nor wherever it went holds a temporary or a partial picture.
TEST_F(ExportFaults, FolderMovedAwayDuringTheWriteKeepsNoTemporary) {
    // A picture big enough that the write takes a while.
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 400, 300, 3)));
    const Bytes want = ExpectedConversion(source, 32);
    const std::string folder = scratch.File("target");
    const std::string away = scratch.File("away");
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::atomic<bool> done{false};
        std::thread vandal([&] {
            // Move the folder away and back, and finally delete it, until
            // the conversion has returned.
            int step = 0;
            while (!done.load()) {
                if (rename(folder.c_str(), away.c_str()) == 0) {
                    std::this_thread::yield();
                    (void)rename(away.c_str(), folder.c_str());  // may lose to the next round
                }
                ++step;
                std::this_thread::yield();
            }
            (void)step;
        });
        const int result = pictavo.convert(Wide(source).c_str(), Wide(folder + "/out.bmp").c_str(), 32);
        done = true;
        vandal.join();
        EXPECT_EQ(result, 999);
        for (const std::string& where : {folder, away}) {
            if (!robust_test::Exists(where))
                continue;
            for (const std::string& name : test_support::EntriesOf(where)) {
                EXPECT_EQ(name, "out.bmp") << "left in " << where;
                if (name == "out.bmp") {
                    EXPECT_EQ(robust_test::ReadFile(where + "/out.bmp"), want);
                }
            }
            std::error_code ignored;
            std::filesystem::remove_all(where, ignored);
        }
    }
}

// When the system fails the source (an I/O error, no memory for the rows)
// the file may be fine, so nothing is written in its name: the previous
// destination stays, where a file that cannot be opened or is refused gets
// the 1 x 1 white picture. /proc/self/mem opens as a regular file whose
// first read fails with EIO; a picture 200,000 pixels wide needs more for
// a row than the child has left. It holds in a process of its own, as
// ctest runs each test: a thread an earlier test of the same process
// started leaves a malloc arena whose reserved space would take the row.
TEST_F(ExportFaults, SystemFailingTheSourceWritesNothing) {
#if defined(PICTAVO_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address-space limit";
#else
    // valgrind preloads its own libraries into the program it runs, and
    // keeps that program's memory in an address space of its own that the
    // program's limit does not bound.
    const char* preload = std::getenv("LD_PRELOAD");
    const bool underValgrind = preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
    const std::string wide = scratch.File("wide.bmp");
    ASSERT_TRUE(robust_test::WriteFile(wide, robust::WellFormed(24, 200000, 2, 7)));
    const std::string destination = scratch.File("out.bmp");
    const struct {
        const char* name;
        std::string source;
        rlim_t headroom;  // address space left to the child; 0: no limit
    } cases[] = {
        {"an I/O error", "/proc/self/mem", 0},
        {"no memory for the rows", wide, 256 << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.headroom > 0 && underValgrind)
            continue;
        ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        const std::string report = ReportFromChild([&]() -> std::string {
            if (c.headroom > 0) {
                std::ifstream statm("/proc/self/statm");
                unsigned long long pages = 0;
                statm >> pages;
                const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + c.headroom;
                const rlimit limit{bytes, bytes};
                if (setrlimit(RLIMIT_AS, &limit) != 0)
                    return "setrlimit failed";
            }
            const int result = pictavo.convert(Wide(c.source).c_str(), Wide(destination).c_str(), 8);
            return result == 999 ? "" : "returned " + std::to_string(result);
        });
        EXPECT_EQ(report, "");
        EXPECT_EQ(robust_test::ReadFile(destination), previous);
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"out.bmp", "source.bmp", "wide.bmp"}));
    }
#endif
}

// A FIFO is no file to convert: whether anyone writes into it or not, the
// export does not wait for it, and writes what a source that cannot be
// opened gives, the 1 x 1 white picture. The call runs in a child with an
// alarm, so that a wait shows as a failure rather than a hung suite.
TEST_F(ExportFaults, FifoSourceIsNotWaitedFor) {
    const std::string fifo = scratch.File("source.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string destination = scratch.File("out.bmp");
    const Bytes want = ExpectedConversion(scratch.File("missing.bmp"), 16);
    for (bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a writer holds the FIFO with data in it" : "nobody writes");
        // Opened for reading and writing, the FIFO neither waits for a peer
        // nor loses what was written into it.
        const int held = writer ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
        if (writer) {
            ASSERT_GE(held, 0) << std::strerror(errno);
            const Bytes whole = robust::WellFormed(24, 4, 4, 8);
            ASSERT_EQ(write(held, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
        }
        const std::string report = robust_test::ReportFromChild([&]() -> std::string {
            alarm(10);
            const int result = pictavo.convert(Wide(fifo).c_str(), Wide(destination).c_str(), 16);
            return result == 999 ? "" : "returned " + std::to_string(result);
        });
        if (held >= 0)
            close(held);
        EXPECT_EQ(report, "");
        EXPECT_EQ(robust_test::ReadFile(destination), want);
        unlink(destination.c_str());
    }
}

// The captures under the same faults, on a private X server: the band is
// 193014 bytes (QVGA) or 250614 (WVGA), and a limit anywhere short of that
// leaves the previous file as it was.
TEST_F(ExportFaults, CaptureUnderASizeLimitLeavesThePreviousFileIntact) {
    test_support::XvfbServer server(480, 800, 24);
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_TRUE(server.PaintPattern()) << server.Error();
    const struct {
        const char* name;
        bool wvga;
        rlim_t whole;
    } bands[] = {
        {"QVGA", false, 193014}, {"WVGA", true, 250614}};
    const std::string destination = scratch.File("capture.bmp");
    for (const auto& band : bands) {
        for (rlim_t limit : {rlim_t{0}, rlim_t{14}, rlim_t{54}, rlim_t{4096}, band.whole - 1, band.whole}) {
            SCOPED_TRACE(std::string(band.name) + ", limit " + std::to_string(limit));
            ASSERT_TRUE(robust_test::WriteFile(destination, previous));
            const std::string report = ReportFromChild([&]() -> std::string {
                setenv("DISPLAY", server.DisplayName().c_str(), 1);
                signal(SIGXFSZ, SIG_IGN);
                const rlimit cap{limit, limit};
                if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
                    return "setrlimit failed";
                const int descriptors = robust_test::OpenDescriptors();
                const std::u16string path = Wide(destination);
                const int result = band.wvga ? pictavo.saveWvga(path.c_str()) : pictavo.saveQvga(path.c_str());
                std::string wrong;
                if (result != 999)
                    wrong += "returned " + std::to_string(result) + "; ";
                if (robust_test::OpenDescriptors() != descriptors)
                    wrong += "a descriptor leaked; ";
                return wrong;
            });
            EXPECT_EQ(report, "");
            const Bytes left = robust_test::ReadFile(destination);
            if (limit < band.whole) {
                EXPECT_EQ(left, previous) << "the previous file was touched";
            } else {
                // The control: with room enough the capture replaces it.
                EXPECT_EQ(left.size(), band.whole);
            }
            EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"capture.bmp", "source.bmp"}));
        }
    }
    // A device that is always full: nothing to keep, nothing to remove.
    const std::string report = ReportFromChild([&]() -> std::string {
        setenv("DISPLAY", server.DisplayName().c_str(), 1);
        return pictavo.saveQvga(u"/dev/full") == 999 && pictavo.saveWvga(u"/dev/full") == 999 ? "" : "not 999";
    });
    EXPECT_EQ(report, "");
    struct stat full {};
    ASSERT_EQ(stat("/dev/full", &full), 0);
    EXPECT_TRUE(S_ISCHR(full.st_mode));
}

}  // namespace
