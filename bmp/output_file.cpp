#include "bmp/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace pictavo {

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name no other writer, in this process or another, is using at the same
// time; O_EXCL settles the rare clash.
std::string TemporaryName(unsigned attempt) {
    static std::atomic<unsigned long long> counter{0};
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char name[96];
    std::snprintf(name, sizeof name, ".pictavo-%ld-%llx-%llx-%u.tmp", static_cast<long>(getpid()),
                  counter.fetch_add(1), ticks & 0xFFFFFFFFull, attempt);
    return name;
}

// Follows a symbolic link to the file it names, so that replacing the
// destination replaces that file and keeps the link.
std::string ResolveLink(const char* path) {
    struct stat linkStatus {};
    if (lstat(path, &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
        if (char* resolved = realpath(path, nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return path;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const char* path) {
    Discard();
    if (path == nullptr || *path == '\0') {
        return false;
    }
    const std::string target = ResolveLink(path);

    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        return false;  // a folder on the way is unreadable or not a folder
    }
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return false;
        }
        if (!S_ISREG(existing.st_mode)) {
            return OpenDirect(target, Mode::kDirectDevice);
        }
        // Renaming over the file needs only the folder's permission; the
        // file's own must not be got round.
        if (access(target.c_str(), W_OK) != 0) {
            return false;
        }
    }

    // The temporary is made, renamed and removed relative to the folder as
    // it was opened here, so that a folder moved or renamed meanwhile cannot
    // strand the temporary.
    folder_ = open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return false;  // the folder does not exist
    }
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = TemporaryName(attempt);
        // 0666 lets the umask decide, as it would for a file opened directly.
        const int fd = openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            const int openError = errno;
            CloseFolder();
            if (openError == ENOENT || openError == ENOTDIR) {
                return false;  // the folder went away
            }
            // No temporary can be made here (a read-only folder holding a
            // writable file, say): write the destination itself.
            return OpenDirect(target, Mode::kDirectRegular);
        }
        if (exists) {
            // The replacement keeps the file's permission bits and, where we
            // may, its owner. Failing to keep the owner is not worth losing
            // the file for.
            (void)fchown(fd, existing.st_uid, existing.st_gid);
            (void)fchmod(fd, existing.st_mode & 07777);
        }
        stream_ = fdopen(fd, "wb");
        if (stream_ == nullptr) {
            close(fd);
            unlinkat(folder_, candidate.c_str(), 0);
            CloseFolder();
            return false;
        }
        mode_ = Mode::kReplace;
        target_ = NameOf(target);
        temporary_ = std::move(candidate);
        return true;
    }
    CloseFolder();
    return false;
}

void OutputFile::CloseFolder() {
    if (folder_ >= 0) {
        close(folder_);
        folder_ = -1;
    }
}

bool OutputFile::OpenDirect(const std::string& target, Mode mode) {
    stream_ = std::fopen(target.c_str(), "wb");
    if (stream_ == nullptr) {
        return false;
    }
    mode_ = mode;
    target_ = target;
    temporary_.clear();
    return true;
}

bool OutputFile::PutInPlace() {
    if (mode_ == Mode::kReplace && renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0) {
        return false;
    }
    CloseFolder();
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
                unlinkat(folder_, temporary_.c_str(), 0);
            }
            break;
        case Mode::kDirectRegular:
            // A truncated file must not pass for a picture. Where the folder
            // forbids removing it, emptying it is the next best thing.
            if (!target_.empty() && unlink(target_.c_str()) != 0) {
                (void)truncate(target_.c_str(), 0);
            }
            break;
        case Mode::kDirectDevice:
            break;
    }
    target_.clear();
    temporary_.clear();
    CloseFolder();
}

}  // namespace pictavo
