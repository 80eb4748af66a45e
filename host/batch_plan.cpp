/*
 * Compares files by what they are on disk rather than by name. FindClash records the identity of
 * each source it can stat, then takes the destinations in batch order, looking each one up first
 * among the earlier outputs and then among the sources, and describes the first clash it meets. It
 * changes nothing on disk, so its answer holds only for the moment of the call. MakeOutputFolder
 * does the one write here.
 */
#include "batch_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include "paths.h"

namespace pictavo::host {

namespace {

// What a name will be written as: an existing file by its device and inode,
// a name yet to be made by its full path with every link resolved, so that
// two names for one file compare equal either way.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // only when nothing exists there yet
  // An existing file has an empty path, and a name yet to be made has zero device and inode, so
  // one ordering serves both kinds.
  bool operator<(const Identity& other) const {
    return std::tie(device, inode, path) < std::tie(other.device, other.inode, other.path);
  }
};

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return {};
  std::string real(resolved);
  std::free(resolved);
  return real;
}

// A dangling link is written through to the name it holds.
std::string FollowLinks(std::string path) {
  // The limit ends a circle of links, such as two that point at each other.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
      break;
    const std::string link(target, static_cast<size_t>(n));
    // A relative target counts from the folder holding the link, not from the working folder.
    path = link[0] == '/' ? link : JoinPath(FolderOf(path), link);
  }
  return path;
}

Identity IdentityOf(const std::string& path) {
  Identity id;
  struct stat st {};
  // stat follows links, so a link to an existing file gets the identity of that file.
  if (stat(path.c_str(), &st) == 0) {
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  const std::string followed = FollowLinks(path);
  // The file itself does not exist, so only its folder can be resolved. If that is missing too,
  // the normalised name has to serve.
  const std::string folder = RealPath(FolderOf(followed));
  id.path = folder.empty() ? NormalisePath(followed) : JoinPath(folder, BaseName(followed));
  return id;
}

}  // namespace

std::string FindClash(const std::vector<PlannedFile>& files, bool replaceSources) {
  std::map<Identity, size_t> sources;
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat st {};
    // A source that cannot be examined is left out. When two entries share a source, emplace keeps
    // the first index.
    if (stat(files[i].source.c_str(), &st) == 0)
      sources.emplace(Identity{st.st_dev, st.st_ino, {}}, i);
  }
  std::map<Identity, size_t> outputs;
  for (size_t i = 0; i < files.size(); ++i) {
    const PlannedFile& file = files[i];
    const Identity id = IdentityOf(file.destination);
    // A failed emplace returns the earlier entry, whose index names the other picture in the
    // message.
    if (auto [it, fresh] = outputs.emplace(id, i); !fresh) {
      return NormalisePath(files[it->second].destination) + " and " +
             NormalisePath(file.destination) + " are one file: the picture of " +
             NormalisePath(files[it->second].source) + " or of " + NormalisePath(file.source) +
             " would be lost";
    }
    const auto source = sources.find(id);
    if (source == sources.end())
      continue;
    if (source->second != i) {
      return NormalisePath(file.destination) + " is " +
             NormalisePath(files[source->second].source) +
             ", another source of this batch, which could be replaced before it is read";
    }
    if (!replaceSources) {
      return NormalisePath(file.destination) + " would replace its source " +
             NormalisePath(file.source) + " (--replace-sources allows it)";
    }
  }
  return {};
}

std::string MakeOutputFolder(const std::string& folder) {
  // A folder that already exists is no error, so error stays clear.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return error == std::errc::not_a_directory || error == std::errc::file_exists
               ? "is not a folder"
               : "the folder cannot be made: " + error.message();
  }
  return {};
}

}  // namespace pictavo::host
