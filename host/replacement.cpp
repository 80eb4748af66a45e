/*
 * Settles whether a write may go ahead from the user's option, then the file system and, last, the
 * terminal. WouldReplace screens out destinations with nothing to replace, so a question is put
 * only for an existing regular file. An empty result means kWrite.
 */
#include "replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace pictavo::host {

bool WouldReplace(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone fails here and counts as nothing to
  // replace.
  return path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ReplacementVerdict DecideReplacement(const std::string& path, const std::string& shown,
                                     ExistingFiles existing, Console& console,
                                     const std::string& hint) {
  if (existing == ExistingFiles::kReplace || !WouldReplace(path))
    return {};
  if (existing == ExistingFiles::kKeep) {
    return {Verdict::kKept,
            {LineKind::kNote, shown + ": already exists, left as it is (--no-clobber)"}};
  }
  if (console.CanAsk()) {
    if (console.Confirm("replace " + shown + "?"))
      return {};
    return {Verdict::kDeclined, {LineKind::kNote, shown + ": not replaced"}};
  }
  return {Verdict::kRefused,
          {LineKind::kError, shown + ": already exists; " + kOverwriteHint + hint}};
}

}  // namespace pictavo::host
