/*
 * Works on paths as plain strings, cutting them at slashes and dots. JoinPath cleans its folder
 * through NormalisePath before it adds the name, while BaseName and FolderOf cut at the last
 * slash. The two BMP functions ask EndsInBmp first and turn to ExtensionAt only for a name that
 * fails it.
 */
#include "paths.h"

#include <vector>

namespace pictavo::host {

std::string NormalisePath(const std::string& path) {
  if (path.empty())
    return path;
  std::vector<std::string> parts;
  size_t start = 0;
  // The last part sets slash to path.size(), so start passes the end by one and the loop stops.
  // "/a//./b/" gives the parts a and b, joined as "/a/b"; "./" gives none and comes out as ".".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos)
      slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".")
      parts.push_back(std::move(part));
    start = slash + 1;
  }
  std::string joined = path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      joined += '/';
    joined += parts[i];
  }
  return joined.empty() ? "." : joined;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string joined = NormalisePath(folder);
  if (joined.empty() || joined.back() != '/')
    joined += '/';
  return joined + name;
}

std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  // A lone "/" is kept, and its base name is then empty.
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

bool EndsInBmp(const std::string& name) {
  // Keeps size() - 4 from wrapping round on a shorter name.
  if (name.size() < 4)
    return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".bmp";
}

// Where the extension of a base name starts, or npos: a leading dot starts
// a hidden name, not an extension.
size_t ExtensionAt(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

}  // namespace

std::string BmpName(const std::string& name) {
  if (EndsInBmp(name))
    return name;
  // name must be a base name: ExtensionAt would take a dot in a folder for an extension. ".hidden"
  // becomes ".hidden.bmp".
  return name.substr(0, ExtensionAt(name)) + ".bmp";
}

std::string BmpNameWarning(const std::string& path) {
  if (EndsInBmp(path))
    return {};
  // With the folder cut off, "v1.2/photo" counts as having no extension.
  const std::string name = BaseName(path);
  const size_t dot = ExtensionAt(name);
  return dot == std::string::npos
             ? "written as a BMP file, although the name does not end in .bmp"
             : "written as a BMP file, although the name ends in " + name.substr(dot);
}

}  // namespace pictavo::host
