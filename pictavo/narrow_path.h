#pragma once
// Narrowing of the callers' wide paths for the file operations, which open
// files by narrow path (the system's multibyte encoding: UTF-8 on Linux).
// On Windows the ANSI code page cannot name every file, so paths are
// narrowed to UTF-8 there too and the file layer opens them through the
// wide-path calls.
//
// The exports run on their caller's thread, whose stack may be small, so the
// narrow form lives in a few hundred bytes inside the object and on the heap
// when it is longer, never on a stack sized from the path:
//     const pictavo::NarrowPath narrow(path);
//     image.SaveBmp(narrow.Get());

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#endif
#include "files/path_buffer.h"
#include "platform/coredll.h"

namespace pictavo {

// The platform's longest path, in 16-bit units. A longer string is taken as
// the empty path.
constexpr std::size_t kMaxPathUnits = 32767;

class NarrowPath {
public:
    explicit NarrowPath(const WCHAR* path);
    NarrowPath(const NarrowPath&) = delete;
    NarrowPath& operator=(const NarrowPath&) = delete;

    // Null for a null wide path. A path that is too long, cannot be
    // converted (an unpaired surrogate) or whose narrow form finds no memory
    // comes out empty, and an empty path opens no file.
    const char* Get() const { return isNull_ ? nullptr : text_.Data(); }

private:
    PathBuffer<char> text_;
    bool isNull_;
};

}  // namespace pictavo
