#pragma once
// Helpers for the adversarial, fault and concurrency tests: whole-file reads
// and writes, and work done in a child process (for limits, lost privileges
// and memory measurements that must not touch the test runner itself). The
// scratch folders and the exports loaded as a host loads them come from
// test support.

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_exit.h"
#include "support/exports_library.h"
#include "support/test_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define ROBUST_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUST_TEST_LSAN 1
#endif
#endif
#ifdef ROBUST_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace robust_test {

// How many entries a folder of /proc lists.
inline int EntriesIn(const char* folder) {
    int count = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(folder, ignored); it != std::filesystem::directory_iterator();
         it.increment(ignored)) {
        ++count;
    }
    return count;
}

// Threads of this process.
inline int ThreadsInThisProcess() {
    return EntriesIn("/proc/self/task");
}

// A child leaves with _exit (ExitChild), so LeakSanitizer's check at exit never runs
// there: ask for it explicitly. "" when clean or not built with it.
inline std::string LeaksInThisProcess() {
#ifdef ROBUST_TEST_LSAN
    if (__lsan_do_recoverable_leak_check() != 0)
        return "memory leaked in the child (see the report above); ";
#endif
    return "";
}

// Open file descriptors of this process: a call that returns with more
// than it started with has leaked one.
inline int OpenDescriptors() {
    return EntriesIn("/proc/self/fd");
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Runs work in a forked child and returns what it returned (0 to 255), or
// 128 + the signal that ended it. The child leaves with ExitChild, so
// nothing of the test runner (gtest, sanitizer reports at exit) runs twice.
inline int InChild(const std::function<int()>& work) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int code = work();
        std::fflush(nullptr);
        test_support::ExitChild(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Runs work in a forked child and returns the text it produced: "" when all
// was well, otherwise what went wrong, or how the child died.
inline std::string ReportFromChild(const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    // The leak check stops the world and takes every lock of the
    // sanitizer's allocator; a child forked while another thread of the
    // parent held one would wait for it for ever. It is made only in the
    // child of a process that has no other thread.
    const bool checkLeaks = ThreadsInThisProcess() == 1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        const std::string report = work() + (checkLeaks ? LeaksInThisProcess() : std::string());
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        test_support::ExitChild(0);
    }
    close(fds[1]);
    std::string report;
    char chunk[512];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status))
        return report + "child killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return report + "child exited " + std::to_string(WEXITSTATUS(status));
    return report;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM), or -1.
inline long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
        }
    }
    return -1;
}

// Drops root for good in a child: permission checks then apply as they do
// to an ordinary host. False when this is not possible.
inline bool BecomeNobody() {
    if (geteuid() != 0)
        return true;  // already unprivileged
    const uid_t nobody = 65534;
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0 && geteuid() == nobody;
}

}  // namespace robust_test
