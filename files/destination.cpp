#include "files/destination.h"

#include <fcntl.h>
#include <string.h>  // memrchr
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/path_buffer.h"

namespace pictavo {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// Opens the folder part of path (everything before the last slash; "." when
// there is none) relative to base, and copies the last part into name.
// False, with errno set, when the last part is empty or too long or the
// folder cannot be opened.
bool OpenFolderOf(int base, const char* path, std::size_t length, int& folder, char (&name)[NAME_MAX + 1]) {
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

    PathBuffer<char> folderPath;
    if (slash == nullptr) {
        folderPath.Assign(".", 1);
    } else if (!folderPath.Assign(path, slash == path ? 1 : static_cast<std::size_t>(slash - path))) {
        errno = ENOMEM;
        return false;
    }
    // An absolute folder part ignores base. Opened for reading where it may
    // be read, so that it can be synced once the file has its name; a
    // folder that may only be written and searched is still a destination.
    folder = openat(base, folderPath.Data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == EACCES) {
        folder = openat(base, folderPath.Data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return folder >= 0;
}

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

}  // namespace

Destination::~Destination() {
    if (folder >= 0) {
        close(folder);
    }
}

bool FindDestination(const char* path, Destination& where) {
    if (!OpenFolderOf(AT_FDCWD, path, std::strlen(path), where.folder, where.name)) {
        return false;
    }
    PathBuffer<char> target;
    for (int links = 0;; ++links) {
        struct stat& status = where.status;
        if (fstatat(where.folder, where.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            where.exists = false;
            return errno == ENOENT;  // a name not yet taken: the file is made there
        }
        if (!S_ISLNK(status.st_mode)) {
            where.exists = true;
            return true;
        }
        if (links == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        if (!MayFollow(where.folder, status)) {
            errno = EACCES;
            return false;
        }
        // The size lstat gives is the target's length, except on the few
        // file systems that report 0; the longest target the kernel takes
        // is PATH_MAX - 1 bytes.
        const std::size_t room = status.st_size > 0 && status.st_size < PATH_MAX
                                     ? static_cast<std::size_t>(status.st_size) + 1
                                     : std::size_t{PATH_MAX};
        if (!target.Reserve(room)) {
            errno = ENOMEM;
            return false;
        }
        const ssize_t length = readlinkat(where.folder, where.name, target.Data(), room);
        if (length <= 0 || static_cast<std::size_t>(length) >= room) {
            if (length >= 0) {
                errno = length == 0 ? ENOENT : ENAMETOOLONG;  // empty, or changed while it was read
            }
            return false;
        }
        int next = -1;
        if (!OpenFolderOf(where.folder, target.Data(), static_cast<std::size_t>(length), next, where.name)) {
            return false;
        }
        close(where.folder);
        where.folder = next;
    }
}

}  // namespace pictavo
