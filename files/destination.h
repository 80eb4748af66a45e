#pragma once
// Where a write to a path lands on Linux: the folder and the name of the
// file that opening the path for writing would create or replace.
//
// A destination that is a symbolic link is written through to the file the
// link names, so that the link stays; the chain is followed here, link by
// link, rather than by the kernel, because the new file is made beside its
// final name and then given that name. So are the links among the folders
// on the way, one component at a time. Relative link targets resolve
// against the link's own folder. More than 40 links in all (a loop among
// them) are refused, as the kernel refuses them. So is any link, last
// component or folder on the way, in a sticky, world-writable folder (such
// as /tmp) that belongs neither to the folder's owner nor to the caller:
// the kernel's fs.protected_symlinks rule, applied here whatever that
// setting, so that a privileged host cannot be steered by another user's
// link into replacing a file elsewhere.

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>

namespace pictavo {

struct Destination {
    Destination() = default;
    ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    int folder = -1;               // closed by the destructor
    char name[NAME_MAX + 1] = {};  // a single name in folder, never empty
    bool exists = false;           // whether name was taken when it was found,
    struct stat status {};         // and then what it was (never a link)
};

// Fills where for path (narrow, not null). False, with errno set, when path
// names a folder or ends in a slash, a folder on the way does not exist, a
// name is too long, or the link chain is refused.
bool FindDestination(const char* path, Destination& where);

}  // namespace pictavo
