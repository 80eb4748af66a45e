#pragma once
// A file opened by narrow path (UTF-8) to be read once, front to back, as the
// BMP reader reads its source.
//
// Three outcomes of opening are told apart, because a conversion answers them
// differently: the path names nothing that can be read as a file (missing, a
// folder, a FIFO, a device, no permission), for which it writes its small
// white picture; and the system failing (no memory, no descriptors, an I/O
// error), for which it writes nothing at all, so that a passing shortage
// never replaces a picture. Opening never blocks: a FIFO or device is not a
// file here and is not waited for.

#include <cstddef>
#include <cstdint>

#include "files/byte_streams.h"

namespace pictavo {

class SourceFile final : public ByteSource {
public:
    enum class Opened {
        kOpened,
        kNotAFile,  // missing, not a regular file, not permitted, path null or empty
        kFailed,    // the system could not serve the open
    };

    SourceFile() = default;
    ~SourceFile() override;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    Opened Open(const char* path);

    // As ByteSource says, once the file is open. An interrupted read is
    // asked again, never taken for the end.
    std::int64_t Read(void* buffer, std::size_t length) override;
    bool Skip(std::int64_t count) override;

    // Bytes from the current position to the end as the file stood when it
    // was opened; 0 past the end.
    std::int64_t Remaining() const { return size_ > position_ ? size_ - position_ : 0; }

    // Lets go of the file; nothing more is read.
    void Close();

private:
    friend class OutputFile;  // copies from the file itself where it can
#if defined(_WIN32)
    void* handle_ = nullptr;  // HANDLE
#else
    int fd_ = -1;
#endif
    std::int64_t size_ = 0;      // when opened
    std::int64_t position_ = 0;  // what was read or skipped since
};

}  // namespace pictavo
