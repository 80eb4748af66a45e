#pragma once
// Opening a file by the narrow path the exports hand down.
//
// On Windows that path is UTF-8, not the ANSI code page, which cannot name
// every file: it is widened again here and opened through the wide-path
// call, so every valid path works. Elsewhere the C library opens it as it is.

#include <cstdio>
#if defined(_WIN32)
#include "files/path_buffer.h"
#endif

namespace pictavo {

#if defined(_WIN32)
// The UTF-16 form of a zero-terminated UTF-8 path, in wide. False (wide
// empty) when path is null, empty or not valid UTF-8, or memory runs out.
bool WidenPath(const char* path, PathBuffer<wchar_t>& wide);

// Opens path (UTF-8) with mode ("rb", "wb"); null when it cannot be widened
// or opened.
std::FILE* OpenPath(const char* path, const char* mode);
#else
inline std::FILE* OpenPath(const char* path, const char* mode) {
    return std::fopen(path, mode);
}
#endif

}  // namespace pictavo
