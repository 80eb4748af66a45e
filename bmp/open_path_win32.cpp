/*
 * Opens files by UTF-8 path through the wide-character calls of Windows. WidenPath converts path
 * and mode alike and has an empty string as its one sign of failure, which OpenPath turns into a
 * null stream without trying to open anything.
 */
#include "bmp/open_path.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace pictavo {

std::wstring WidenPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return std::wstring();
    }
    const std::size_t length = std::strlen(path);
    // The conversion takes its length as an int, which the casts below rely on.
    if (length > static_cast<std::size_t>(INT_MAX)) {
        return std::wstring();
    }
    // Invalid UTF-8 fails rather than turning into U+FFFD and another name.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length),
                                          nullptr, 0);
    if (units <= 0) {
        return std::wstring();
    }
    // The length given leaves out the terminator, so units does too.
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length), &wide[0],
                            units) != units) {
        return std::wstring();
    }
    return wide;
}

std::FILE* OpenPath(const char* path, const char* mode) {
    const std::wstring widePath = WidenPath(path);
    const std::wstring wideMode = WidenPath(mode);
    if (widePath.empty() || wideMode.empty()) {
        return nullptr;
    }
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

}  // namespace pictavo
