// File names as the host prints and joins them: lexical work only, nothing
// here looks at the file system.
#ifndef PICTAVO_HOST_PATHS_H
#define PICTAVO_HOST_PATHS_H

#include <string>

namespace pictavo::host {

// Repeated slashes and "." components dropped ("small//./x.bmp" becomes
// "small/x.bmp"). ".." stays: through a symbolic link it need not lead back
// to where it seems to.
std::string NormalisePath(const std::string& path);

// folder and name with exactly one slash between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last component ("x.bmp" of "small/x.bmp/"), and the folder that holds
// path ("." for a bare name, "/" for a name at the root).
std::string BaseName(const std::string& path);
std::string FolderOf(const std::string& path);

// The name a batch writes a source to: name itself when it ends in .bmp
// (in any case), else name with its extension, if any, replaced by .bmp
// ("photo.png" becomes "photo.bmp").
std::string BmpName(const std::string& name);

// Empty when path ends in .bmp; else a warning that the file is a BMP file
// all the same ("written as a BMP file, although the name ends in .png").
std::string BmpNameWarning(const std::string& path);

}  // namespace pictavo::host

#endif
