/*
 * Converts UTF-8 to UTF-16 in two passes, one to measure and one to fill the buffer, and opens
 * files through the wide C runtime call.
 */
#include "files/open_path.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace pictavo {

bool WidenPath(const char* path, PathBuffer<wchar_t>& wide) {
    wide.Clear();
    if (path == nullptr || *path == '\0') {
        return false;
    }
    const std::size_t length = std::strlen(path);
    // The length plus one for the terminator must still fit the int the conversion takes.
    if (length > static_cast<std::size_t>(INT_MAX) - 1) {
        return false;
    }
    // Invalid UTF-8 fails rather than turning into U+FFFD and another name.
    // The terminator is converted too.
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length) + 1, nullptr, 0);
    // The count includes the terminator, so "a.png" needs 6 units.
    if (units <= 0 || !wide.Reserve(static_cast<std::size_t>(units))) {
        return false;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length) + 1, wide.Data(), units) !=
        units) {
        wide.Clear();
        return false;
    }
    return true;
}

std::FILE* OpenPath(const char* path, const char* mode) {
    PathBuffer<wchar_t> widePath;
    PathBuffer<wchar_t> wideMode;
    // _wfopen takes the mode as a wide string too, so a null or empty mode also fails here.
    if (!WidenPath(path, widePath) || !WidenPath(mode, wideMode)) {
        return nullptr;
    }
    return _wfopen(widePath.Data(), wideMode.Data());
}

}  // namespace pictavo
