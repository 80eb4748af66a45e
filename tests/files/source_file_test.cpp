// A source file tells the path's own problems (nothing there that can be
// read as a file) from the system failing, and reads to the end without
// taking a failure for it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/source_file.h"
#include "support/child_exit.h"
#include "support/test_folder.h"

namespace {

using pictavo::SourceFile;

TEST(SourceFile, WhatCannotBeReadAsAFileIsNotAFile) {
    test_support::TestFolder folder;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = folder.File("missing.bmp");
    const std::string inMissing = folder.File("no/such.bmp");
    const std::string throughAFile = folder.File("plain/x.bmp");
    const int plain = open(folder.File("plain").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(plain, 0);
    close(plain);
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"null path", nullptr},
        {"empty path", ""},
        {"missing file", missing.c_str()},
        {"missing folder", inMissing.c_str()},
        {"a file taken for a folder", throughAFile.c_str()},
        {"a folder", folder.Path().c_str()},
        // Opened without waiting for a writer, then refused as no file.
        {"a FIFO nobody writes to", fifo.c_str()},
        {"a device", "/dev/zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFile file;
        EXPECT_EQ(file.Open(c.path), SourceFile::Opened::kNotAFile);
    }
}

// In a child, so that its descriptor limit is its own.
TEST(SourceFile, NoDescriptorLeftIsTheSystemFailing) {
    test_support::TestFolder folder;
    const std::string path = folder.File("in.bmp");
    const int made = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(made, 0);
    close(made);
    const pid_t child = fork();
    if (child == 0) {
        // The undefined-behaviour sanitizer checks the first call on an
        // object of a polymorphic type through a pipe: make that call while
        // descriptors are still free.
        SourceFile file;
        file.Close();
        // Every descriptor from here on is taken.
        const int next = dup(0);
        const rlimit none{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
        if (next < 0 || close(next) != 0 || setrlimit(RLIMIT_NOFILE, &none) != 0) {
            _exit(2);
        }
        test_support::ExitChild(file.Open(path.c_str()) == SourceFile::Opened::kFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "have status " << status << ", want 0 (1: not taken for the system failing, 2: no limit)";
}

TEST(SourceFile, ReadsToTheEndAndTellsAFailureApart) {
    test_support::TestFolder folder;
    const std::string path = folder.File("in.bmp");
    const std::vector<std::uint8_t> bytes(100000, 0x5A);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);

    SourceFile file;
    ASSERT_EQ(file.Open(path.c_str()), SourceFile::Opened::kOpened);
    std::vector<std::uint8_t> got(150000);
    EXPECT_EQ(file.Read(got.data(), 40000), 40000);
    EXPECT_TRUE(file.Skip(50000));
    EXPECT_EQ(file.Read(got.data(), got.size()), 10000);  // fewer only at the end
    EXPECT_EQ(file.Read(got.data(), got.size()), 0);
    EXPECT_TRUE(file.Skip(1 << 30));  // past the end is no error
    EXPECT_EQ(file.Read(got.data(), 1), 0);

    // A regular file whose first read fails: the failure, not an end.
    SourceFile failing;
    ASSERT_EQ(failing.Open("/proc/self/mem"), SourceFile::Opened::kOpened);
    EXPECT_EQ(failing.Read(got.data(), 54), -1);
}

}  // namespace
