#include "files/destination.h"

#include <fcntl.h>
#include <string.h>  // memrchr
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/path_buffer.h"

namespace pictavo {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// The kernel's fs.protected_symlinks rule for one link: in a sticky,
// world-writable folder only links of the caller or of the folder's owner
// are followed.
bool MayFollow(int folder, const struct stat& link) {
    struct stat folderStatus {};
    if (fstat(folder, &folderStatus) != 0) {
        return false;
    }
    const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == folderStatus.st_uid || link.st_uid == geteuid();
}

// The target of the link called name in folder, into target. False, with
// errno set, when it cannot be read whole.
bool ReadLink(int folder, const char* name, const struct stat& link, PathBuffer<char>& target, std::size_t& length) {
    // The size lstat gives is the target's length on most file systems; some
    // report 0, and /proc a fixed 64 for its links to open files whatever
    // the path. A target that fills the room is read again with room for
    // the longest the kernel takes, PATH_MAX - 1 bytes.
    std::size_t room = link.st_size > 0 && link.st_size < PATH_MAX ? static_cast<std::size_t>(link.st_size) + 1
                                                                   : std::size_t{PATH_MAX};
    for (;;) {
        if (!target.Reserve(room)) {
            errno = ENOMEM;
            return false;
        }
        const ssize_t got = readlinkat(folder, name, target.Data(), room);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            errno = ENOENT;  // an empty target names nothing
            return false;
        }
        if (static_cast<std::size_t>(got) < room) {
            target.Data()[got] = '\0';
            length = static_cast<std::size_t>(got);
            return true;
        }
        if (room == PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        room = PATH_MAX;
    }
}

// Opens the folder path names, relative to base, with flags, in one call
// when no link lies on the way: the kernel then refuses any link (ELOOP),
// which sends the caller to the walk below. -1 with ENOSYS where the kernel
// (or a sandbox) does not offer the call.
int OpenWithoutLinks(int base, const char* path, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    open_how how{};
    how.flags = static_cast<__u64>(static_cast<unsigned>(flags | O_DIRECTORY | O_CLOEXEC));
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, base, path, &how, sizeof how));
#else
    (void)base;
    (void)path;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// Opens the folder that path (length bytes, not zero-terminated) names,
// relative to base, one component at a time: every link met on the way is
// followed here, under the rule above, and counted against kMaxLinks, so
// that no link the kernel's rule would refuse steers a write anywhere. An
// absolute path ignores base. Returns a path-only descriptor, or -1 with
// errno set.
int OpenFolderPath(int base, const char* path, std::size_t length, int& links) {
    const bool absolute = length > 0 && path[0] == '/';
    int current = openat(absolute ? AT_FDCWD : base, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t at = 0;
    while (current >= 0 && at < length) {
        const char* start = path + at;
        const char* slash = static_cast<const char*>(std::memchr(start, '/', length - at));
        const std::size_t partLength = slash != nullptr ? static_cast<std::size_t>(slash - start) : length - at;
        at += partLength + 1;
        if (partLength == 0 || (partLength == 1 && start[0] == '.')) {
            continue;
        }
        if (partLength > NAME_MAX) {
            close(current);
            errno = ENAMETOOLONG;
            return -1;
        }
        char part[NAME_MAX + 1];
        std::memcpy(part, start, partLength);
        part[partLength] = '\0';
        int next = -1;
        struct stat status {};
        if (std::strcmp(part, "..") != 0 && fstatat(current, part, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            PathBuffer<char> target;
            std::size_t targetLength = 0;
            if (++links > kMaxLinks) {
                errno = ELOOP;
            } else if (!MayFollow(current, status)) {
                errno = EACCES;
            } else if (ReadLink(current, part, status, target, targetLength)) {
                next = OpenFolderPath(current, target.Data(), targetLength, links);
            }
        } else {
            // Not a link when it was looked at: one put there since is not
            // followed, and what is not a folder fails here.
            next = openat(current, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int error = errno;
        close(current);
        errno = error;
        current = next;
    }
    return current;
}

// Opens the folder part of path (everything before the last slash; "." when
// there is none) relative to base, and copies the last part into name.
// False, with errno set, when the last part is empty or too long or the
// folder cannot be opened.
bool OpenFolderOf(int base, const char* path, std::size_t length, int& folder, char (&name)[NAME_MAX + 1], int& links) {
    const char* slash = static_cast<const char*>(memrchr(path, '/', length));
    const char* last = slash != nullptr ? slash + 1 : path;
    const auto lastLength = static_cast<std::size_t>(path + length - last);
    if (lastLength == 0) {
        errno = EISDIR;
        return false;
    }
    if (lastLength > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name, last, lastLength);
    name[lastLength] = '\0';

    const std::size_t folderLength = slash == nullptr ? 0 : slash == path ? 1 : static_cast<std::size_t>(slash - path);
    // Most paths hold no link: one call opens their folder.
    PathBuffer<char> folderPath;
    if (!folderPath.Assign(folderLength > 0 ? path : ".", folderLength > 0 ? folderLength : 1)) {
        errno = ENOMEM;
        return false;
    }
    folder = OpenWithoutLinks(base, folderPath.Data(), O_RDONLY);
    if (folder < 0 && errno == EACCES) {
        folder = OpenWithoutLinks(base, folderPath.Data(), O_PATH);
    }
    if (folder >= 0) {
        return true;
    }
    if (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EINVAL) {
        return false;  // what the walk would meet too: a folder missing, no right to look in
    }
    const int walked = OpenFolderPath(base, path, folderLength, links);
    if (walked < 0) {
        return false;
    }
    // Opened for reading where it may be read, so that it can be synced
    // once the file has its name; a folder that may only be written and
    // searched is still a destination.
    folder = openat(walked, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == EACCES) {
        folder = walked;
        return true;
    }
    const int error = errno;
    close(walked);
    errno = error;
    return folder >= 0;
}

}  // namespace

Destination::~Destination() {
    if (folder >= 0) {
        close(folder);
    }
}

bool FindDestination(const char* path, Destination& where) {
    int links = 0;
    if (!OpenFolderOf(AT_FDCWD, path, std::strlen(path), where.folder, where.name, links)) {
        return false;
    }
    PathBuffer<char> target;
    for (;;) {
        struct stat& status = where.status;
        if (fstatat(where.folder, where.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            where.exists = false;
            return errno == ENOENT;  // a name not yet taken: the file is made there
        }
        if (!S_ISLNK(status.st_mode)) {
            where.exists = true;
            return true;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        if (!MayFollow(where.folder, status)) {
            errno = EACCES;
            return false;
        }
        std::size_t length = 0;
        if (!ReadLink(where.folder, where.name, status, target, length)) {
            return false;
        }
        int next = -1;
        if (!OpenFolderOf(where.folder, target.Data(), length, next, where.name, links)) {
            return false;
        }
        close(where.folder);
        where.folder = next;
    }
}

}  // namespace pictavo
