#include "pictavo/narrow_path.h"

namespace pictavo {

namespace {

#if defined(_WIN32)
// An unpaired surrogate must fail, as it does on Linux, rather than become
// U+FFFD and name another file.
constexpr UINT kNarrowCodePage = CP_UTF8;
constexpr DWORD kNarrowFlags = WC_ERR_INVALID_CHARS;
#else
constexpr UINT kNarrowCodePage = CP_ACP;
constexpr DWORD kNarrowFlags = 0;
#endif

}  // namespace

std::size_t NarrowPathCapacity(const WCHAR* path) {
    if (path == nullptr) {
        return 1;
    }
    const std::size_t length = wcslen(path);
    return length > kMaxPathUnits ? 1 : 3 * length + 1;
}

char* NarrowPath(const WCHAR* path, char* buffer, std::size_t capacity) {
    if (path == nullptr) {
        return nullptr;
    }
    // A conversion that writes nothing leaves the empty path.
    buffer[0] = '\0';
    if (capacity > 1) {
        const int written = WideCharToMultiByte(kNarrowCodePage, kNarrowFlags, path, -1, buffer,
                                                static_cast<int>(capacity), nullptr, nullptr);
        if (written <= 0) {
            buffer[0] = '\0';
        }
    }
    return buffer;
}

}  // namespace pictavo
