// Clashes within a batch that would lose a picture, found before anything is
// written: an output that is one of the batch's sources, and two outputs
// that are one file. Names alone do not show them: a symbolic link in the
// output folder can lead anywhere.
#ifndef PICTAVO_HOST_BATCH_PLAN_H
#define PICTAVO_HOST_BATCH_PLAN_H

#include <string>
#include <vector>

namespace pictavo::host {

struct PlannedFile {
  std::string source;       // as the export will be given it
  std::string destination;  // likewise
};

// Empty when no output replaces a source and no two outputs are one file;
// else what clashes. An output that is its own source is allowed when
// replaceSources is set (the conversion writes over its source, which the
// library does safely); one that is another file's source never is, since the
// workers run in no fixed order and it could be replaced before it is read.
std::string FindClash(const std::vector<PlannedFile>& files, bool replaceSources);

// Makes folder and the folders above it that are missing, as mkdir -p does.
// Returns empty, or why it cannot be made.
std::string MakeOutputFolder(const std::string& folder);

}  // namespace pictavo::host

#endif
