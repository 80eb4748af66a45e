// The Linux side of OutputFile: an unnamed file in the destination's folder,
// linked or renamed to the destination's name once complete and synced.

#include "files/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "files/destination.h"
#include "files/file_metadata.h"

namespace pictavo {

namespace {

// A name no other writer, in this process or another, is using at the same
// time; O_EXCL or link's EEXIST settles the rare clash. Hidden, and only
// ever carrying a complete file or one only the caller can open.
void MakeHiddenName(char (&name)[64]) {
    static std::atomic<unsigned long long> counter{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::snprintf(name, sizeof name, ".pictavo-%ld-%llx-%llx.tmp", static_cast<long>(getpid()), counter.fetch_add(1),
                  ticks & 0xFFFFFFFFull);
}

// The file-size limit would cut a file of this size short, and its signal
// (SIGXFSZ) would end the host's process.
bool OverSizeLimit(std::uint64_t size) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur;
}

// The folder takes no new file at all: the only reasons to overwrite.
bool FolderTakesNoNewFile(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The file system (or kernel) makes no unnamed files.
bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

void ProcPathOf(int fd, char (&path)[32]) {
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}

// Completed stretches of this size are handed to the disk while the rest is
// still being made, so that the sync at the end has less left to wait for.
constexpr std::uint64_t kWritebackChunk = std::uint64_t{8} << 20;

}  // namespace

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(const char* path, std::uint64_t size) {
    Discard();
    // Sizes go to the system as off_t, 32 bits wide on some targets.
    if (path == nullptr || *path == '\0' || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    Destination where;
    if (!FindDestination(path, where)) {
        return false;
    }
    static_assert(sizeof name_ == sizeof where.name, "a name fits");
    std::memcpy(name_, where.name, sizeof name_);
    folder_ = where.folder;
    where.folder = -1;
    size_ = size;
    written_ = 0;
    writebackFrom_ = 0;

    const struct stat& existing = where.status;
    bool opened = false;
    if (!where.exists) {
        opened = !OverSizeLimit(size) && OpenReplacement(/*exists=*/false);
    } else if (S_ISREG(existing.st_mode)) {
        // Renaming over the file needs only the folder's permission; the
        // file's own must not be got round.
        opened = faccessat(folder_, name_, W_OK, AT_EACCESS) == 0 && !OverSizeLimit(size) &&
                 OpenReplacement(/*exists=*/true);
    } else if (!S_ISDIR(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        opened = OpenDevice();
    }
    // A folder, or a link put there after the chain was followed: nothing.
    if (!opened) {
        Discard();
    }
    return opened;
}

bool OutputFile::OpenReplacement(bool exists) {
    if (OpenUnnamed() || (NoUnnamedFiles(errno) && OpenNamedTemporary())) {
        mode_ = Mode::kReplace;
        return true;
    }
    return exists && FolderTakesNoNewFile(errno) && OpenForOverwrite();
}

bool OutputFile::OpenUnnamed() {
    // Made as opening the destination would make a new file, so that the
    // umask or the folder's default ACL give it its mode; no one else can
    // open a file without a name, whatever its mode. A file that replaces
    // another takes that one's mode before it is named.
    file_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file_ < 0) {
        return false;
    }
    // It gets its name through /proc, since linking a descriptor directly
    // needs a privilege; without /proc it cannot get one at all.
    char procPath[32];
    ProcPathOf(file_, procPath);
    if (access(procPath, F_OK) == 0) {
        return true;
    }
    close(file_);
    file_ = -1;
    errno = EOPNOTSUPP;
    return false;
}

bool OutputFile::OpenNamedTemporary() {
    for (int attempt = 0; attempt < 16; ++attempt) {
        MakeHiddenName(temporary_);
        // Only the caller may open it until it is complete.
        file_ = openat(folder_, temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file_ >= 0) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporary_[0] = '\0';
    return false;
}

bool OutputFile::OpenForOverwrite() {
    file_ = openat(folder_, name_, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (file_ < 0 || fstat(file_, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    mode_ = Mode::kOverwrite;
    overwritten_.device = static_cast<std::uint64_t>(status.st_dev);
    overwritten_.file = static_cast<std::uint64_t>(status.st_ino);
    overwritten_.known = true;
    previousLength_ = status.st_size;
    if (size_ <= static_cast<std::uint64_t>(status.st_size)) {
        return true;  // the file's own blocks hold the new one
    }
    // The whole file's room first, from the file system itself (glibc's
    // posix_fallocate would write into the file where this is refused): no
    // room, and the file stays as it was. Discard takes back any part of
    // the reservation that made the file longer.
    if (fallocate(file_, 0, 0, static_cast<off_t>(size_)) == 0) {
        return true;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    // The file system reserves nothing: the free space it reports is the
    // best check left, though another writer may take it meanwhile.
    struct statvfs space {};
    const std::uint64_t growth = size_ - static_cast<std::uint64_t>(status.st_size);
    return fstatvfs(file_, &space) == 0 && std::uint64_t{space.f_bavail} * space.f_frsize >= growth;
}

bool OutputFile::OpenDevice() {
    file_ = openat(folder_, name_, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file_ < 0) {
        return false;
    }
    mode_ = Mode::kDevice;
    return true;
}

bool OutputFile::Write(const void* buffer, std::size_t length) {
    // More than the size given to Open is a writer's mistake; it must not
    // reach the disk.
    if (mode_ == Mode::kClosed || (mode_ != Mode::kDevice && length > size_ - written_)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t put = write(file_, bytes, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
        written_ += static_cast<std::uint64_t>(put);
    }
    StartWriteback();
    return true;
}

void OutputFile::StartWriteback() {
    if (mode_ == Mode::kDevice) {
        return;
    }
    while (written_ - writebackFrom_ >= kWritebackChunk) {
        // Only a hint to start; the sync before the file takes its name
        // is what counts.
        (void)sync_file_range(file_, static_cast<off_t>(writebackFrom_), static_cast<off_t>(kWritebackChunk),
                              SYNC_FILE_RANGE_WRITE);
        writebackFrom_ += kWritebackChunk;
    }
}

bool OutputFile::Commit() {
    bool done = false;
    switch (mode_) {
        case Mode::kClosed: return false;
        case Mode::kDevice: done = true; break;
        case Mode::kOverwrite:
            done = written_ == size_ && ftruncate(file_, static_cast<off_t>(size_)) == 0 && fsync(file_) == 0;
            break;
        case Mode::kReplace: done = written_ == size_ && TakeDestinationName(); break;
    }
    if (!done) {
        Discard();
        return false;
    }
    // A device may report its last error only here; a file already synced
    // has nothing left to lose.
    const bool closed = close(file_) == 0 || mode_ != Mode::kDevice;
    file_ = -1;
    mode_ = Mode::kClosed;
    Discard();
    return closed;
}

bool OutputFile::TakeDestinationName() {
    const bool named = temporary_[0] != '\0';
    struct stat existing {};
    const bool replacing = fstatat(folder_, name_, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!(replacing && CopyMetadata(folder_, name_, file_)) && named) {
        // A new file, made 0600 under its hidden name: the mode opening it
        // directly would have given it.
        (void)fchmod(file_, 0666 & ~CurrentUmask());
    }
    if (fsync(file_) != 0) {
        return false;
    }
    if (!named && !replacing) {
        if (LinkAs(name_)) {
            SyncFolder();
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
        // Someone made the file meanwhile: it is replaced like any other.
        if (CopyMetadata(folder_, name_, file_) && fsync(file_) != 0) {
            return false;
        }
    }
    if (!named) {
        // A rename needs a name to rename from.
        bool linked = false;
        for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
            MakeHiddenName(temporary_);
            linked = LinkAs(temporary_);
            if (!linked && errno != EEXIST) {
                break;
            }
        }
        if (!linked) {
            temporary_[0] = '\0';
            return false;
        }
    }
    if (renameat(folder_, temporary_, folder_, name_) != 0) {
        return false;  // Discard removes the temporary
    }
    temporary_[0] = '\0';
    SyncFolder();
    return true;
}

bool OutputFile::LinkAs(const char* name) {
    char procPath[32];
    ProcPathOf(file_, procPath);
    return linkat(AT_FDCWD, procPath, folder_, name, AT_SYMLINK_FOLLOW) == 0;
}

void OutputFile::SyncFolder() const {
    if (fsync(folder_) == 0) {
        return;
    }
    // Held without read access (see FindDestination), the folder may still
    // open for reading now; if it cannot, its entry reaches the disk when
    // the system gets to it.
    const int folder = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)fsync(folder);  // the file has its name; nothing to undo if this fails
        close(folder);
    }
}

void OutputFile::Discard() {
    if (file_ >= 0) {
        if (mode_ == Mode::kOverwrite) {
            // Nothing written yet: only what the reservation added goes.
            // Otherwise a partial picture must not pass for one.
            const off_t keep = written_ == 0 ? static_cast<off_t>(previousLength_) : 0;
            struct stat status {};
            if ((fstat(file_, &status) != 0 || status.st_size != keep) && ftruncate(file_, keep) != 0) {
                // Nothing more can be done for the file; it is closed below.
            }
        }
        close(file_);  // an unnamed file goes with its last descriptor
        file_ = -1;
    }
    if (temporary_[0] != '\0') {
        unlinkat(folder_, temporary_, 0);
        temporary_[0] = '\0';
    }
    if (folder_ >= 0) {
        close(folder_);
        folder_ = -1;
    }
    mode_ = Mode::kClosed;
    overwritten_ = FileIdentity{};
}

}  // namespace pictavo
