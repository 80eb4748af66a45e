#pragma once
// What a replacement file takes over from the file it replaces, on Linux.

#include <sys/types.h>

namespace pictavo {

// Gives file (open for writing, not yet named) the metadata of the file
// called name in folder: its owner and group where the caller may set them,
// every extended attribute the caller can read and set (the access ACL
// among them; an ACL the new file inherited and the old one lacks goes), and
// then its exact mode. The owner comes first because changing it clears
// the set-id bits. Each part is done as far as the system allows; a part it
// refuses is skipped, since the picture matters more than its metadata.
// Says what it found under name: finding out is what it has to open anyway,
// so the caller need not look first.
enum class PreviousFile {
    kAbsent,   // nothing is called name
    kCopied,   // a regular file, whose metadata file now has
    kNotCopied // something else is there (a link, a folder, a device), or
               // it could not be opened
};
PreviousFile CopyMetadata(int folder, const char* name, int file);

// The process's file-creation mask, read without changing it (setting it to
// read it would race with other threads creating files); 077 when it cannot
// be read, so that a file gets too few rights rather than too many.
mode_t CurrentUmask();

}  // namespace pictavo
