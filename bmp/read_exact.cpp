/*
 * Reads small items all or nothing, and skips runs of bytes, on a stdio stream whose end-of-file
 * flag makes later calls fail at once.
 */
#include "bmp/read_exact.h"

#include <cstring>

namespace pictavo {

bool ReadExact(void* destination, std::int32_t itemSize, std::int32_t itemCount, std::FILE* file) {
    if (std::feof(file)) {
        return false;
    }
    std::uint8_t staging[16];
    // Multiplied in 64 bits, so that two large counts cannot wrap round to a size that seems to
    // fit.
    if (itemSize < 0 || itemCount < 0 || std::int64_t{itemSize} * itemCount > std::int64_t{sizeof staging}) {
        return false;
    }
    const auto size = static_cast<std::size_t>(itemSize);
    const auto count = static_cast<std::size_t>(itemCount);
    if (std::fread(staging, size, count, file) < count) {
        return false;
    }
    std::memcpy(destination, staging, size * count);
    return true;
}

bool SkipExact(std::int32_t count, std::FILE* file) {
    std::uint8_t discarded[4096];
    // A zero or negative count succeeds without reading; 10000 goes as 4096, 4096 and 1808.
    std::int64_t remaining = count;
    while (remaining > 0) {
        if (std::feof(file)) {
            return false;
        }
        const auto chunk = static_cast<std::size_t>(remaining < 4096 ? remaining : 4096);
        const std::size_t got = std::fread(discarded, 1, chunk, file);
        remaining -= static_cast<std::int64_t>(got);
        if (got < chunk) {
            return false;
        }
    }
    return true;
}

}  // namespace pictavo
