// The Windows side of SourceFile: the path is widened from UTF-8 and opened
// through the wide-path call, so that every valid path works.

#include "files/source_file.h"

#include <windows.h>

#include "files/open_path.h"

namespace pictavo {

namespace {

HANDLE AsHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

// The path's own problems; anything else is the system failing.
bool PathProblem(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE: return true;
        default: return false;
    }
}

}  // namespace

SourceFile::~SourceFile() {
    Close();
}

void SourceFile::Close() {
    if (handle_ != nullptr) {
        CloseHandle(AsHandle(handle_));
        handle_ = nullptr;
    }
}

SourceFile::Opened SourceFile::Open(const char* path) {
    PathBuffer<wchar_t> wide;
    if (!WidenPath(path, wide)) {
        return Opened::kNotAFile;
    }
    // Others may go on reading, writing, renaming or removing it meanwhile,
    // as they may on Linux.
    const HANDLE handle = CreateFileW(wide.Data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return PathProblem(GetLastError()) ? Opened::kNotAFile : Opened::kFailed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return Opened::kNotAFile;
    }
    handle_ = handle;
    size_ = static_cast<std::int64_t>(std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow);
    position_ = 0;
    return Opened::kOpened;
}

std::int64_t SourceFile::Read(void* buffer, std::size_t length) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        const std::size_t left = length - got;
        const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(AsHandle(handle_), bytes + got, ask, &n, nullptr)) {
            return -1;
        }
        if (n == 0) {
            break;  // the end of the file
        }
        got += n;
    }
    position_ += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

bool SourceFile::Skip(std::int64_t count) {
    LARGE_INTEGER distance{};
    distance.QuadPart = count;
    if (count <= 0) {
        return true;
    }
    if (!SetFilePointerEx(AsHandle(handle_), distance, nullptr, FILE_CURRENT)) {
        return false;
    }
    position_ += count;
    return true;
}

}  // namespace pictavo
