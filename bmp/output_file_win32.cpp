// The Windows twin of output_file.cpp. Paths arrive as UTF-8 and are opened
// through the wide-path calls, so that every valid path works, not only the
// ones the ANSI code page can spell.

#include "bmp/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "bmp/open_path.h"

namespace pictavo {

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        // "C:name" lives in the drive's current folder.
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string(".");
    }
    if (slash == 0) {
        return path.substr(0, 1);
    }
    if (slash == 2 && path[1] == ':') {
        return path.substr(0, 3);  // the root of a drive keeps its slash
    }
    return path.substr(0, slash);
}

// A name no other writer, in this process or another, is using at the same
// time; CREATE_NEW settles the rare clash.
std::string TemporaryName(const std::string& folder, unsigned attempt) {
    static std::atomic<unsigned long long> counter{0};
    char name[96];
    std::snprintf(name, sizeof name, "\\.pictavo-%lu-%llx-%llx-%u.tmp", GetCurrentProcessId(),
                  counter.fetch_add(1), static_cast<unsigned long long>(GetTickCount64()), attempt);
    const char last = folder.empty() ? '\0' : folder.back();
    return (last == '\\' || last == '/' || last == ':') ? folder + (name + 1) : folder + name;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const char* path) {
    Discard();
    const std::wstring wideTarget = WidenPath(path);
    if (wideTarget.empty()) {
        return false;
    }
    const std::string target(path);

    const DWORD attributes = GetFileAttributesW(wideTarget.c_str());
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

    const std::string folder = FolderOf(target);
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = TemporaryName(folder, attempt);
        const std::wstring wideCandidate = WidenPath(candidate.c_str());
        HANDLE handle = CreateFileW(wideCandidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            if (error == ERROR_PATH_NOT_FOUND) {
                return false;  // the folder does not exist
            }
            // No temporary can be made here: write the destination itself.
            return OpenDirect(target, Mode::kDirectRegular);
        }
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd == -1) {
            CloseHandle(handle);
            DeleteFileW(wideCandidate.c_str());
            return false;
        }
        stream_ = _fdopen(fd, "wb");
        if (stream_ == nullptr) {
            _close(fd);
            DeleteFileW(wideCandidate.c_str());
            return false;
        }
        mode_ = Mode::kReplace;
        target_ = target;
        temporary_ = std::move(candidate);
        return true;
    }
    return false;
}

bool OutputFile::OpenDirect(const std::string& target, Mode mode) {
    stream_ = OpenPath(target.c_str(), "wb");
    if (stream_ == nullptr) {
        return false;
    }
    mode_ = mode;
    target_ = target;
    temporary_.clear();
    return true;
}

bool OutputFile::PutInPlace() {
    if (mode_ == Mode::kReplace &&
        !MoveFileExW(WidenPath(temporary_.c_str()).c_str(), WidenPath(target_.c_str()).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        return false;
    }
    return true;
}

void OutputFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);  // deliberately ignored: the file is being thrown away
        stream_ = nullptr;
    }
    switch (mode_) {
        case Mode::kReplace:
            if (!temporary_.empty()) {
                DeleteFileW(WidenPath(temporary_.c_str()).c_str());
            }
            break;
        case Mode::kDirectRegular:
            // A truncated file must not pass for a picture.
            if (!target_.empty()) {
                DeleteFileW(WidenPath(target_.c_str()).c_str());
            }
            break;
        case Mode::kDirectDevice:
            break;
    }
    target_.clear();
    temporary_.clear();
}

}  // namespace pictavo
