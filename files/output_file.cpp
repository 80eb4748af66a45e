// The Linux side of OutputFile: an unnamed file in the destination's folder,
// linked or renamed to the destination's name once complete and synced.

#include "files/output_file.h"

#include <fcntl.h>
#include <poll.h>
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
#include <memory>
#include <new>

#include "files/destination.h"
#include "files/file_metadata.h"
#include "signals/sigpipe_held_back.h"

namespace pictavo {

namespace {

// A name no other writer, in this process or another, is using at the same
// time; O_EXCL or link's EEXIST settles the rare clash. Hidden, and only
// ever carrying a complete file or one only the caller can open.
void MakeHiddenName(char (&name)[64]) {
    static std::atomic<unsigned long long> counter{0};
    // Asked once: a forked child shares it, but not the time or the count.
    static const long processId = static_cast<long>(getpid());
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::snprintf(name, sizeof name, ".pictavo-%ld-%llx-%llx.tmp", processId, counter.fetch_add(1),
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

// How long a device or FIFO may take to accept more bytes before the write
// is given up: a reader that has stopped reading must not hold the caller.
constexpr int kDeviceWaitMilliseconds = 3000;

// The rename over the previous file is refused although the file may be
// written: another user's file in a sticky folder (EPERM), a file that is
// a mount point (EBUSY).
bool NameCannotBeTaken(int error) {
    return error == EPERM || error == EBUSY;
}

// The kernel's fs.protected_fifos rule, for devices and sockets too: in a
// sticky, world-writable folder only what belongs to the caller or to the
// folder's owner is written, so that another user's FIFO there cannot take
// a privileged host's picture.
bool MayWriteSpecialFile(int folder, const struct stat& file) {
    struct stat folderStatus {};
    if (fstat(folder, &folderStatus) != 0) {
        return false;
    }
    const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    return !shared || file.st_uid == folderStatus.st_uid || file.st_uid == geteuid();
}

// The blocks a file of size bytes may take where the file system maps its
// blocks through blocks of pointers (ext2 and its kind, which reserve
// nothing): its data, and at each level of the map one block of 4-byte
// pointers for every blockSize / 4 below it. An upper bound: the first
// blocks need no map, and extents need far less.
std::uint64_t BlocksTaken(std::uint64_t size, std::uint64_t blockSize) {
    const std::uint64_t pointers = blockSize / 4;
    std::uint64_t level = (size + blockSize - 1) / blockSize;
    std::uint64_t total = level;
    while (level > 1 && pointers > 1) {
        level = (level + pointers - 1) / pointers;
        total += level;
    }
    return total;
}

// Room for size bytes in the regular file fd, holes included, without
// changing its length or content: from the file system itself (glibc's
// posix_fallocate would write into the file where this is refused), or,
// where it reserves nothing, by the free space it reports for the file's
// data and block map, though another writer may take that meanwhile.
bool Reserve(int fd, std::uint64_t size, const struct stat& status) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
        return true;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    struct statvfs space {};
    if (fstatvfs(fd, &space) != 0 || space.f_frsize == 0) {
        return false;
    }
    const std::uint64_t blockSize = space.f_frsize;
    const std::uint64_t wanted = BlocksTaken(size, blockSize) * blockSize;
    const std::uint64_t held = static_cast<std::uint64_t>(status.st_blocks) * 512;
    const std::uint64_t needed = wanted > held ? wanted - held : 0;
    return std::uint64_t{space.f_bavail} * blockSize >= needed;
}

// Writes the size bytes of content over the file fd from its start, in as
// few calls as the system allows, cuts it to that length and syncs it. A
// failure once the first byte went leaves the file empty: a partial picture
// must not pass for one.
bool WriteInPlace(int fd, const std::uint8_t* content, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t left = size - done;
        const ssize_t put = pwrite(fd, content + done, static_cast<std::size_t>(left < (1u << 30) ? left : (1u << 30)),
                                   static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<std::uint64_t>(put);
    }
    if (done == size && ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0) {
        return true;
    }
    if (done > 0 && ftruncate(fd, 0) == 0) {
        (void)fsync(fd);  // emptied as far as the system lets it be
    }
    return false;
}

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
        opened = MayWriteSpecialFile(folder_, existing) && OpenDevice();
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
    // Open for reading too: should the previous file's name turn out not to
    // be taken, the finished file is read back and written over it.
    file_ = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file_ < 0) {
        return false;
    }
    // It gets its name through /proc, since linking a descriptor directly
    // needs a privilege; without /proc it cannot get one at all. Once /proc
    // has shown a descriptor it is taken to stay: should it go, the link
    // fails and nothing is written.
    static std::atomic<bool> procShowsDescriptors{false};
    if (procShowsDescriptors.load(std::memory_order_relaxed)) {
        return true;
    }
    char procPath[32];
    ProcPathOf(file_, procPath);
    if (access(procPath, F_OK) == 0) {
        procShowsDescriptors.store(true, std::memory_order_relaxed);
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
        file_ = openat(folder_, temporary_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    // The new content is made in memory and goes over the old in one write
    // at the end, so that a kill can mix the two only during that write.
    // Without the memory, or the room on the disk, the file stays as it was.
    content_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size_ > 0 ? size_ : 1)]);
    return content_ && Reserve(file_, size_, status);
}

bool OutputFile::OpenDevice() {
    // Not waited for: a FIFO that nobody reads refuses the open (ENXIO).
    file_ = openat(folder_, name_, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file_ < 0) {
        return false;
    }
    mode_ = Mode::kDevice;
    return true;
}

bool OutputFile::WriteToDevice(const std::uint8_t* bytes, std::size_t length) {
    const signals::SigpipeHeldBack held;
    while (length > 0) {
        const ssize_t put = write(file_, bytes, length);
        if (put > 0) {
            bytes += put;
            length -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put == 0 || errno != EAGAIN) {
            return false;  // EPIPE among them: the reader has gone
        }
        // One deadline for the wait, however often signals cut it short:
        // waiting the whole time again after each would never end under a
        // periodic signal.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeviceWaitMilliseconds);
        pollfd ready{file_, POLLOUT, 0};
        int woken = 0;
        do {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()).count();
            woken = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
        } while (woken < 0 && errno == EINTR);
        if (woken <= 0) {
            return false;  // nobody took a byte in all that time
        }
    }
    return true;
}

bool OutputFile::Write(const void* buffer, std::size_t length) {
    // More than the size given to Open is a writer's mistake; it must not
    // reach the disk.
    if (mode_ == Mode::kClosed || (mode_ != Mode::kDevice && length > size_ - written_)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    switch (mode_) {
        case Mode::kDevice: return WriteToDevice(bytes, length);
        case Mode::kOverwrite:
            std::memcpy(content_.get() + written_, bytes, length);
            written_ += length;
            return true;
        default: break;
    }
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

std::int64_t OutputFile::CopyFrom(SourceFile& source, std::uint64_t length) {
    if (mode_ == Mode::kClosed || (mode_ != Mode::kDevice && length > size_ - written_)) {
        return -1;
    }
    std::uint64_t done = 0;
    if (mode_ == Mode::kReplace) {
        while (done < length) {
            const std::uint64_t left = length - done;
            const ssize_t copied = copy_file_range(source.fd_, nullptr, file_, nullptr,
                                                   static_cast<std::size_t>(left < (1u << 30) ? left : (1u << 30)), 0);
            if (copied > 0) {
                done += static_cast<std::uint64_t>(copied);
                written_ += static_cast<std::uint64_t>(copied);
                source.position_ += copied;
                continue;
            }
            if (copied == 0) {
                StartWriteback();
                return static_cast<std::int64_t>(done);  // the source's end
            }
            if (errno == EINTR) {
                continue;
            }
            // A kernel or file system that cannot copy between these two
            // files: through memory instead, from where this stopped.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                return -1;
            }
            break;
        }
        StartWriteback();
    }
    return CopyThroughMemory(source, done, length);
}

void OutputFile::StartWriteback() {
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
        case Mode::kOverwrite: done = written_ == size_ && WriteInPlace(file_, content_.get(), size_); break;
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
    const PreviousFile previous = CopyMetadata(folder_, name_, file_);
    const bool replacing = previous != PreviousFile::kAbsent;
    if (previous != PreviousFile::kCopied && named) {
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
        if (CopyMetadata(folder_, name_, file_) == PreviousFile::kCopied && fsync(file_) != 0) {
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
        // Discard removes the temporary.
        return replacing && NameCannotBeTaken(errno) && OverwriteWithNewFile();
    }
    temporary_[0] = '\0';
    SyncFolder();
    return true;
}

// The previous file keeps its name, but may be written: the finished new
// file, read back whole, goes over it in place as an overwrite would.
bool OutputFile::OverwriteWithNewFile() {
    std::unique_ptr<std::uint8_t[]> content(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size_)]);
    std::uint64_t got = 0;
    while (content && got < size_) {
        const ssize_t n =
            pread(file_, content.get() + got, static_cast<std::size_t>(size_ - got), static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::uint64_t>(n);
    }
    const int target = openat(folder_, name_, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    const bool written = content && target >= 0 && fstat(target, &status) == 0 && S_ISREG(status.st_mode) &&
                         Reserve(target, size_, status) && WriteInPlace(target, content.get(), size_);
    if (target >= 0) {
        close(target);
    }
    return written;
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
    content_.reset();
    mode_ = Mode::kClosed;
}

}  // namespace pictavo
