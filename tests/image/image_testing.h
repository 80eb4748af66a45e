#pragma once
// Helpers shared by the image and codec tests: readable pixels in failure
// messages and the standard palettes written out as plain data.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <random>
#include <vector>

#include "image/pixel_quad.h"
#include "support/child_exit.h"

namespace pictavo {

// Lets gtest print "have" and "want" as colours rather than byte dumps.
inline void PrintTo(const PixelQuad& p, std::ostream* os) {
    *os << "{b " << int{p.blue} << ", g " << int{p.green} << ", r " << int{p.red} << ", a "
        << int{p.alpha} << "}";
}

}  // namespace pictavo

namespace pictavo_test {

using pictavo::PixelQuad;

constexpr PixelQuad Rgb(int red, int green, int blue, int alpha = 0) {
    return PixelQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                     static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(alpha)};
}

// The standard palette entries, written out from the published tables so that
// the code under test is compared against data and not against itself.
inline PixelQuad StandardEntry(int depth, int index) {
    static const PixelQuad kTwo[2] = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
    static const PixelQuad kSixteen[16] = {
        Rgb(0, 0, 0), Rgb(128, 0, 0), Rgb(0, 128, 0), Rgb(128, 128, 0),
        Rgb(0, 0, 128), Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(128, 128, 128),
        Rgb(192, 192, 192), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(255, 255, 0),
        Rgb(0, 0, 255), Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255)};
    if (depth == 1)
        return kTwo[index];
    if (depth == 4)
        return kSixteen[index];
    switch (index) {
        case 0: return Rgb(0, 0, 0);
        case 1: return Rgb(128, 0, 0);
        case 2: return Rgb(0, 128, 0);
        case 3: return Rgb(128, 128, 0);
        case 4: return Rgb(0, 0, 128);
        case 5: return Rgb(128, 0, 128);
        case 6: return Rgb(0, 128, 128);
        case 7: return Rgb(192, 192, 192);
        case 8: return Rgb(192, 220, 192);
        case 9: return Rgb(166, 202, 240);
        case 246: return Rgb(255, 251, 240);
        case 247: return Rgb(160, 160, 164);
        case 248: return Rgb(128, 128, 128);
        case 249: return Rgb(255, 0, 0);
        case 250: return Rgb(0, 255, 0);
        case 251: return Rgb(255, 255, 0);
        case 252: return Rgb(0, 0, 255);
        case 253: return Rgb(255, 0, 255);
        case 254: return Rgb(0, 255, 255);
        case 255: return Rgb(255, 255, 255);
        default:
            // 3 bits of red, 3 of green, 2 of blue from the low bits up.
            return Rgb(32 * (index % 8), 32 * ((index / 8) % 8), 64 * (index / 64));
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define PICTAVO_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PICTAVO_TEST_UNDER_ASAN 1
#endif
#endif

// Runs body in a child whose address space is capped at what it uses now plus
// extraBytes; returns the child's exit status (0 when body returned true).
template <typename Body>
int RunWithAddressSpaceHeadroom(std::uint64_t extraBytes, Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const std::uint64_t pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * pageSize + extraBytes);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        test_support::ExitChild(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace pictavo_test
