#pragma once
// Narrowing of the callers' wide paths for the file operations, which open
// files by narrow path (the system's multibyte encoding: UTF-8 on Linux).
// On Windows the ANSI code page cannot name every file, so paths are
// narrowed to UTF-8 there too and the file layer opens them through the
// wide-path calls.
//
// The buffer lives on the export's stack, sized from the path:
//     const std::size_t capacity = NarrowPathCapacity(path);
//     char* narrow = NarrowPath(path, static_cast<char*>(alloca(capacity)), capacity);

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#endif
#include "platform/coredll.h"

namespace pictavo {

// The platform's longest path, in 16-bit units. A longer string is taken as
// the empty path rather than sized onto the stack.
constexpr std::size_t kMaxPathUnits = 32767;

// Bytes the narrow form of path can need, terminator included: three for
// each 16-bit unit (a surrogate pair takes four for two units). 1 for a null
// or over-long path.
std::size_t NarrowPathCapacity(const WCHAR* path);

// The narrow form of path in buffer, or null for a null path. A path that is
// too long or cannot be converted (an unpaired surrogate) comes out empty,
// and an empty path opens no file.
char* NarrowPath(const WCHAR* path, char* buffer, std::size_t capacity);

}  // namespace pictavo
