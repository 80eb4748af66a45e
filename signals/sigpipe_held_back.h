#pragma once
// A write to a pipe or socket whose reader has gone raises SIGPIPE, whose
// default action would end the host's process: the file writer meets it on
// a FIFO, the X11 backend inside libxcb's plain writev. While one of these lives,
// SIGPIPE is held back on the calling thread, and one raised meanwhile is
// taken back before the thread's mask is restored; one already pending
// before stays pending for the host. Other threads are not touched.

#include <signal.h>

namespace signals {

class SigpipeHeldBack {
public:
    SigpipeHeldBack() noexcept;
    ~SigpipeHeldBack();
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t previousMask_;
    bool wasPending_ = false;
};

}  // namespace signals
