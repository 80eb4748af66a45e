#include "files/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pictavo {

namespace {

// The path's own problems: what it names cannot be read as a file. Anything
// else (EMFILE, ENFILE, ENOMEM, EIO, ...) is the system failing.
bool PathProblem(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case ELOOP:
        case ENAMETOOLONG:
        case EISDIR:
        case ENXIO:
        case ENODEV: return true;
        default: return false;
    }
}

// Files from this size on are worth a hint that they are read front to back.
constexpr std::int64_t kReadAheadFrom = std::int64_t{1} << 20;

}  // namespace

SourceFile::~SourceFile() {
    Close();
}

void SourceFile::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

SourceFile::Opened SourceFile::Open(const char* path) {
    if (path == nullptr || *path == '\0') {
        return Opened::kNotAFile;
    }
    // Without O_NONBLOCK opening a FIFO waits for a writer; the flag is
    // harmless on a regular file, whose reads never wait anyway.
    int fd = -1;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return PathProblem(errno) ? Opened::kNotAFile : Opened::kFailed;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return Opened::kFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return Opened::kNotAFile;
    }
    fd_ = fd;
    size_ = static_cast<std::int64_t>(status.st_size);
    position_ = 0;
    // The kernel reads further ahead for a file read front to back; a small
    // one is read in a call or two anyway.
    if (size_ >= kReadAheadFrom) {
        (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return Opened::kOpened;
}

std::int64_t SourceFile::Read(void* buffer, std::size_t length) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = read(fd_, bytes + got, length - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;  // the end of the file
        } else if (errno != EINTR) {
            return -1;  // an interrupted read is no end: it is asked again
        }
    }
    position_ += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

bool SourceFile::Skip(std::int64_t count) {
    if (count <= 0) {
        return true;
    }
    if (lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) {
        return false;
    }
    position_ += count;
    return true;
}

}  // namespace pictavo
