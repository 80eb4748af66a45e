// The Windows side of OutputFile: a hidden temporary beside the destination,
// flushed to the disk and moved over it. Paths arrive as UTF-8 and are
// opened through the wide-path calls, so that every valid path works, not
// only the ones the ANSI code page can spell.

#include "files/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "files/open_path.h"

namespace pictavo {

namespace {

// How much of path names its folder, separator included: what a name in
// the same folder is appended to. "C:name" lives in the drive's current
// folder, a bare name in the current folder.
std::size_t FolderPrefixLength(const wchar_t* path) {
    std::size_t prefix = 0;
    for (std::size_t i = 0; path[i] != L'\0'; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            prefix = i + 1;
        }
    }
    if (prefix == 0 && path[0] != L'\0' && path[1] == L':') {
        prefix = 2;
    }
    return prefix;
}

// A name no other writer, in this process or another, is using at the same
// time, in the destination's folder; CREATE_NEW settles the rare clash.
bool MakeTemporaryName(const PathBuffer<wchar_t>& target, PathBuffer<wchar_t>& temporary) {
    static std::atomic<unsigned long long> counter{0};
    wchar_t name[64];
    const int length =
        std::swprintf(name, sizeof name / sizeof name[0], L".pictavo-%lu-%llx-%llx.tmp", GetCurrentProcessId(),
                      counter.fetch_add(1), static_cast<unsigned long long>(GetTickCount64()));
    const std::size_t prefix = FolderPrefixLength(target.Data());
    if (length <= 0 || !temporary.Reserve(prefix + static_cast<std::size_t>(length) + 1)) {
        return false;
    }
    std::wmemcpy(temporary.Data(), target.Data(), prefix);
    std::wmemcpy(temporary.Data() + prefix, name, static_cast<std::size_t>(length) + 1);
    return true;
}

}  // namespace

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(const char* path, std::uint64_t size) {
    Discard();
    if (!WidenPath(path, target_)) {
        return false;
    }
    size_ = size;
    written_ = 0;

    const DWORD attributes = GetFileAttributesW(target_.Data());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;  // a folder on the way is missing or unreadable
    }
    if (exists) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return false;
        }
        // Renaming over the file needs only the folder's permission; the
        // file's own must not be got round.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return false;
        }
    }

    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        if (!MakeTemporaryName(target_, temporary_)) {
            return false;
        }
        // Not marked hidden: the moved file keeps the temporary's attributes.
        HANDLE handle =
            CreateFileW(temporary_.Data(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            temporary_.Clear();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            // Only a folder that takes no new file may have its file
            // overwritten; a full disk or any other failure writes nothing.
            if (exists && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)) {
                return OpenDirect(Mode::kOverwrite);
            }
            return false;
        }
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd == -1) {
            CloseHandle(handle);
            Discard();
            return false;
        }
        stream_ = _fdopen(fd, "wb");
        if (stream_ == nullptr) {
            _close(fd);
            Discard();
            return false;
        }
        mode_ = Mode::kReplace;
        return true;
    }
    return false;
}

bool OutputFile::OpenDirect(Mode mode) {
    // Not emptied on opening: the file keeps what it held until the first
    // byte is written, and its end is set once the whole file is there.
    const HANDLE handle = CreateFileW(target_.Data(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The new content is made in memory and written in one go at the end,
    // so that the file holds what it held until then.
    content_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size_ > 0 ? size_ : 1)]);
    if (!content_) {
        CloseHandle(handle);
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        return false;
    }
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
        _close(fd);
        return false;
    }
    mode_ = mode;
    return true;
}

bool OutputFile::Write(const void* buffer, std::size_t length) {
    if (stream_ == nullptr || length > size_ - written_) {
        return false;
    }
    if (mode_ == Mode::kOverwrite) {
        std::memcpy(content_.get() + written_, buffer, length);
        written_ += length;
        return true;
    }
    const bool whole = std::fwrite(buffer, 1, length, stream_) == length;
    written_ += length;
    return whole;
}

std::int64_t OutputFile::CopyFrom(SourceFile& source, std::uint64_t length) {
    return CopyThroughMemory(source, 0, length);
}

bool OutputFile::Commit() {
    if (stream_ == nullptr) {
        return false;
    }
    // On the disk before it takes the destination's name.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
    const bool complete = written_ == size_ && (mode_ != Mode::kOverwrite || WriteContent());
    const bool flushed = complete && std::fflush(stream_) == 0 && std::ferror(stream_) == 0 &&
                         (mode_ != Mode::kOverwrite || SetEndOfFile(handle)) && FlushFileBuffers(handle);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!flushed || !closed || !TakeDestinationName()) {
        Discard();
        return false;
    }
    temporary_.Clear();
    target_.Clear();
    mode_ = Mode::kClosed;
    return true;
}

bool OutputFile::WriteContent() {
    contentStarted_ = true;
    return std::fwrite(content_.get(), 1, static_cast<std::size_t>(size_), stream_) == size_;
}

bool OutputFile::TakeDestinationName() {
    // Write-through: the move itself is on the disk when the call returns.
    return mode_ != Mode::kReplace ||
           MoveFileExW(temporary_.Data(), target_.Data(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void OutputFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);  // deliberately ignored: the file is being thrown away
        stream_ = nullptr;
    }
    if (temporary_.Data()[0] != L'\0') {
        DeleteFileW(temporary_.Data());
    } else if (mode_ == Mode::kOverwrite && contentStarted_ && target_.Data()[0] != L'\0') {
        // A file partly overwritten must not pass for a picture; one not
        // written at all keeps what it held.
        DeleteFileW(target_.Data());
    }
    temporary_.Clear();
    target_.Clear();
    content_.reset();
    contentStarted_ = false;
    mode_ = Mode::kClosed;
}

}  // namespace pictavo
