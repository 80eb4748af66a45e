// Whether a file that already exists may be replaced. A conversion or a
// capture replaces its destination whole, so a mistyped name (a second
// picture given as the destination, "*.bmp" expanding to two files) would
// lose a picture: an existing file is replaced only when the user said so
// (-y), or answered yes when asked on a terminal.
#ifndef PICTAVO_HOST_REPLACEMENT_H
#define PICTAVO_HOST_REPLACEMENT_H

#include <string>

#include "console.h"

namespace pictavo::host {

enum class ExistingFiles {
  kAsk,      // the default: asked on a terminal, else refused
  kReplace,  // -y, --overwrite
  kKeep,     // -n, --no-clobber: left as they are
};

// The long and short forms, for messages and the option tables.
constexpr const char* kOverwriteHint = "-y (--overwrite) replaces it";

enum class Verdict {
  kWrite,     // nothing is there, or the user allows replacing it
  kKept,      // there, and --no-clobber keeps it
  kDeclined,  // there, and the user answered no
  kRefused,   // there, and nobody could be asked
};

struct ReplacementVerdict {
  Verdict verdict = Verdict::kWrite;
  Line line;  // what to say when not kWrite
};

// True when path names an existing file that a write would replace: a
// regular file, or a link to one. Standard output, devices and pipes are
// written, not replaced.
bool WouldReplace(const std::string& path);

// The verdict for writing to path (as given), shown as shown. Asks on the
// terminal, when standard input and standard error are one and existing
// is kAsk; hint is added to a refusal.
ReplacementVerdict DecideReplacement(const std::string& path, const std::string& shown,
                                     ExistingFiles existing, Console& console,
                                     const std::string& hint = {});

}  // namespace pictavo::host

#endif
