#pragma once
// Which file an open descriptor or handle reaches, whatever names lead to
// it: two paths (a link, a second hard link, "a/../a") name the same file
// exactly when their identities are equal.

#include <cstdint>

namespace pictavo {

struct FileIdentity {
    std::uint64_t device = 0;  // the file system's device (Linux) or volume serial number (Windows)
    std::uint64_t file = 0;    // the inode or file index on it
    bool known = false;        // false when the system could not tell

    bool SameAs(const FileIdentity& other) const {
        return known && other.known && device == other.device && file == other.file;
    }
};

}  // namespace pictavo
