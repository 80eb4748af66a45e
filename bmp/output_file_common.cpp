// What writing and committing have in common on every platform; only putting
// the finished file in place differs.

#include "bmp/output_file.h"

namespace pictavo {

bool OutputFile::Write(const void* buffer, std::size_t length) {
    return std::fwrite(buffer, 1, length, stream_) == length;
}

bool OutputFile::Commit() {
    if (stream_ == nullptr) {
        return false;
    }
    const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    if (!flushed) {
        Discard();
        return false;
    }
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!closed || !PutInPlace()) {
        Discard();
        return false;
    }
    target_.clear();
    temporary_.clear();
    return true;
}

}  // namespace pictavo
