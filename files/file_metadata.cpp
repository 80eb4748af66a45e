#include "files/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace pictavo {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The previous file's attributes, read through a descriptor that can read
// the file where the caller may, and otherwise through the path /proc gives
// a path-only descriptor: an ACL can be read without the right to read the
// file.
class AttributeSource {
public:
    AttributeSource(int fd, bool readable) : fd_(fd), readable_(readable) {
        std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd);
    }
    ssize_t List(char* names, std::size_t size) const {
        return readable_ ? flistxattr(fd_, names, size) : listxattr(path_, names, size);
    }
    ssize_t Get(const char* name, void* value, std::size_t size) const {
        return readable_ ? fgetxattr(fd_, name, value, size) : getxattr(path_, name, value, size);
    }

private:
    int fd_;
    bool readable_;
    char path_[32];
};

// A heap block that grows as needed, without throwing.
class GrowingBuffer {
public:
    bool Reserve(std::size_t size) {
        if (size <= size_) {
            return true;
        }
        block_.reset(new (std::nothrow) char[size]);
        size_ = block_ ? size : 0;
        return block_ != nullptr;
    }
    char* Data() { return block_.get(); }
    std::size_t Size() const { return size_; }

private:
    std::unique_ptr<char[]> block_;
    std::size_t size_ = 0;
};

// Asks for the size first and reads into a buffer of that size; the answer
// can grow in between (another process adding an attribute), so a few
// rounds are allowed. The length read, or -1.
template <typename Read>
ssize_t ReadGrowing(GrowingBuffer& buffer, Read read) {
    for (int round = 0; round < 4; ++round) {
        const ssize_t size = read(nullptr, 0);
        if (size <= 0) {
            return size;
        }
        if (!buffer.Reserve(static_cast<std::size_t>(size))) {
            return -1;
        }
        const ssize_t got = read(buffer.Data(), buffer.Size());
        if (got >= 0 || errno != ERANGE) {
            return got;
        }
    }
    return -1;
}

void CopyAttributes(const AttributeSource& source, int file) {
    GrowingBuffer names;
    const ssize_t listed = ReadGrowing(names, [&](char* out, std::size_t size) { return source.List(out, size); });
    if (listed < 0) {
        return;  // no attributes here, or none that can be listed
    }
    bool hasAccessAcl = false;
    GrowingBuffer value;
    for (const char* name = names.Data(); listed > 0 && name < names.Data() + listed; name += std::strlen(name) + 1) {
        hasAccessAcl = hasAccessAcl || std::strcmp(name, kAccessAcl) == 0;
        const ssize_t length =
            ReadGrowing(value, [&](char* out, std::size_t size) { return source.Get(name, out, size); });
        if (length >= 0) {
            // Refused for some names (trusted.* without privilege, a
            // security label the policy fixes): those are left as they are.
            (void)fsetxattr(file, name, value.Data(), static_cast<std::size_t>(length), 0);
        }
    }
    if (!hasAccessAcl) {
        // Made in a folder with a default ACL, the new file inherited one
        // the previous file did not have.
        (void)fremovexattr(file, kAccessAcl);
    }
}

}  // namespace

PreviousFile CopyMetadata(int folder, const char* name, int file) {
    int source = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool readable = source >= 0;
    if (!readable && errno != ENOENT) {
        // A path-only descriptor opens where reading is not allowed, and on
        // a link itself.
        source = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (source < 0) {
        return errno == ENOENT ? PreviousFile::kAbsent : PreviousFile::kNotCopied;
    }
    struct stat previous {};
    struct stat current {};
    if (fstat(source, &previous) != 0 || !S_ISREG(previous.st_mode) || fstat(file, &current) != 0) {
        close(source);
        return PreviousFile::kNotCopied;
    }
    if (current.st_uid != previous.st_uid || current.st_gid != previous.st_gid) {
        // Only a privileged caller may give a file away; any caller may
        // still keep the group where it belongs to it. Failing both leaves
        // the caller's own.
        const bool given = fchown(file, previous.st_uid, previous.st_gid) == 0;
        if (!given && fchown(file, static_cast<uid_t>(-1), previous.st_gid) != 0) {
            errno = 0;  // deliberately ignored: the picture matters more than its owner
        }
    }
    CopyAttributes(AttributeSource(source, readable), file);
    // Last: the owner change cleared the set-id bits, and with an ACL the
    // group bits are its mask, which this sets as the previous file had it.
    (void)fchmod(file, previous.st_mode & 07777);
    close(source);
    return PreviousFile::kCopied;
}

mode_t CurrentUmask() {
    constexpr mode_t kUnknown = 077;
    const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0) {
        return kUnknown;
    }
    // "Umask:" is the second line, after the short "Name:" one.
    char text[512];
    const ssize_t got = read(status, text, sizeof text - 1);
    close(status);
    if (got <= 0) {
        return kUnknown;
    }
    text[got] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (line == nullptr) {
        return kUnknown;
    }
    char* end = nullptr;
    const long mask = std::strtol(line + 7, &end, 8);
    return end != line + 7 && mask >= 0 && mask <= 0777 ? static_cast<mode_t>(mask) : kUnknown;
}

}  // namespace pictavo
