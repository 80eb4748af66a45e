#pragma once
// The two ends the BMP codec reads from and writes to. The library's own
// are files (SourceFile, OutputFile); anything else that holds or takes
// bytes in order, such as memory, can stand in for them.

#include <cstddef>
#include <cstdint>

namespace pictavo {

// Bytes read once, front to back.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to length bytes into buffer, as many as there still are: fewer only
    // at the end. -1 when the system failed, after which nothing is known.
    virtual std::int64_t Read(void* buffer, std::size_t length) = 0;
    // Moves count bytes ahead; past the end, the reads that follow find the
    // end. False when the system failed.
    virtual bool Skip(std::int64_t count) = 0;
};

// Bytes written once, front to back, and then kept whole or not at all.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // All of buffer; false when that failed.
    virtual bool Write(const void* buffer, std::size_t length) = 0;
    // Keeps what was written. False when it cannot be kept whole: then
    // nothing of it is.
    virtual bool Commit() = 0;
};

}  // namespace pictavo
