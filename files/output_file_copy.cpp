/*
 * Copies a source to the output through one 64 KiB buffer, handing each piece to Write before
 * reading the next.
 */
#include "files/output_file.h"

#include <cstdint>
#include <memory>
#include <new>

#include "files/source_file.h"

namespace pictavo {

std::int64_t OutputFile::CopyThroughMemory(SourceFile& source, std::uint64_t done, std::uint64_t length) {
    // On the heap: the caller's thread may have a small stack.
    constexpr std::size_t kChunk = 64 << 10;
    const std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kChunk]);
    if (!chunk) {
        return -1;
    }
    std::uint8_t* const buffer = chunk.get();
    while (done < length) {
        const std::uint64_t left = length - done;
        // Never asks past length: 150000 bytes from done 0 go as 65536, 65536 and 18928.
        const std::int64_t got = source.Read(buffer, left < kChunk ? static_cast<std::size_t>(left) : kChunk);
        if (got < 0 || (got > 0 && !Write(buffer, static_cast<std::size_t>(got)))) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::uint64_t>(got);
    }
    // Counts the bytes done before the call too; below length only when the source ended early.
    return static_cast<std::int64_t>(done);
}

}  // namespace pictavo
