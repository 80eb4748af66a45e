// Preloaded into a command (LD_PRELOAD) to take the disk syncs out of a
// conversion, so that durable_replace.py can time what they cost. Built
// twice: with PICTAVO_KEEP_FSYNC only the early writeback goes, without it
// every sync goes.

#include <fcntl.h>
#include <unistd.h>

extern "C" {

__attribute__((visibility("default"))) int sync_file_range(int, off64_t, off64_t, unsigned int) {
    return 0;
}

#if !defined(PICTAVO_KEEP_FSYNC)
__attribute__((visibility("default"))) int fsync(int) {
    return 0;
}
__attribute__((visibility("default"))) int fdatasync(int) {
    return 0;
}
#endif

}  // extern "C"
