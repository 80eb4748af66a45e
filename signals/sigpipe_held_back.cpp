#include "signals/sigpipe_held_back.h"

#include <pthread.h>

#include <ctime>

namespace signals {

namespace {

sigset_t OnlySigpipe() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool SigpipePending() noexcept {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeHeldBack::SigpipeHeldBack() noexcept {
    const sigset_t sigpipe = OnlySigpipe();
    sigemptyset(&previousMask_);
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previousMask_);
    wasPending_ = SigpipePending();
}

SigpipeHeldBack::~SigpipeHeldBack() {
    if (!wasPending_ && SigpipePending()) {
        // Ours: a write to a reader that went away. Taken without waiting;
        // the thread's own comes before one sent to the whole process.
        const sigset_t sigpipe = OnlySigpipe();
        const timespec now{0, 0};
        sigtimedwait(&sigpipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace signals
