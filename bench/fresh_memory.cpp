// Times how long the storage of the 4000 x 3000 picture (48 MB, asked for
// as the image asks for it: a large block, populated) takes to arrive, right
// after the same amount was released and after pauses of growing length.
// On a virtual machine whose host takes back memory the guest has freed,
// the later requests pay for the host bringing the pages back, which no
// code in the process can avoid; this shows how much that is here.
//
// Usage: pictavo-fresh-memory [ROUNDS]     (default 3)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "image/large_block.h"

namespace {

constexpr std::size_t kPictureBytes = std::size_t{4000} * 3000 * 4;

double MillisecondsToGet() {
    const auto start = std::chrono::steady_clock::now();
    void* block = pictavo::AllocateLargeBlock(kPictureBytes, /*populate=*/true);
    if (block == nullptr) {
        return -1;
    }
    // Touch it all, as the reader does: a block the kernel did not populate
    // is paid for here instead.
    std::memset(block, 0xA5, kPictureBytes);
    const auto end = std::chrono::steady_clock::now();
    pictavo::ReleaseLargeBlock(block);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::printf("48 MB large block, populated and written, after a 48 MB release and a pause of:\n");
    for (int round = 0; round < rounds; ++round) {
        for (const int pauseMs : {0, 300, 1000, 3000}) {
            MillisecondsToGet();
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            std::printf("  %4d ms: %6.1f ms\n", pauseMs, MillisecondsToGet());
        }
    }
    return 0;
}
