/*
 * Finds shared libraries in a fixed list of folders, loads them and resolves their exports into
 * typed function pointers. LoadPictavo and LoadSandrel open the library first and look up symbols
 * through it afterwards. The library handle lives in the same struct as the pointers and is closed
 * with it, so no pointer may be called once its struct is gone.
 */
#include "exports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace pictavo::host {

namespace {

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsFile(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr)
    dlclose(handle_);  // deliberately ignored: the process goes on or ends
}

std::vector<std::string> LibrarySearchPath() {
  std::vector<std::string> folders;
  const std::string self = ExecutableFolder();
  // When the executable's folder is unknown, both entries derived from it are left out and only
  // the configured one remains.
  if (!self.empty()) {
    folders.push_back(self);
    folders.push_back(self + "/" PICTAVO_BIN_TO_LIB);
  }
  folders.push_back(PICTAVO_INSTALL_LIBDIR);
  return folders;
}

bool SharedLibrary::Open(const std::string& fileName, std::string& error) {
  std::string looked;
  for (const std::string& folder : LibrarySearchPath()) {
    const std::string candidate = folder + "/" + fileName;
    // Only a missing file moves the search on. A file that exists but cannot be loaded ends it
    // below, so its loader error is reported rather than hidden by a copy in a later folder.
    if (!IsFile(candidate)) {
      looked += (looked.empty() ? "" : ", ") + folder;
      continue;
    }
    // RTLD_NOW: a missing dependency shows here, not in the middle of a call.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      error = "cannot load " + candidate + ": " + (why != nullptr ? why : "unknown reason");
      return false;
    }
    handle_ = handle;
    path_ = candidate;
    return true;
  }
  error = "cannot find " + fileName + " (looked in " + looked + ")";
  return false;
}

void* SharedLibrary::Symbol(const char* name, std::string& error) const {
  dlerror();
  void* address = dlsym(handle_, name);
  // error is written only on failure, so a later successful lookup does not erase an earlier
  // message.
  if (address == nullptr)
    error = path_ + " has no export " + name;
  return address;
}

bool LoadPictavo(PictavoExports& exports, std::string& error) {
  if (!exports.library.Open(PICTAVO_LIBRARY_FILE, error))
    return false;
  // dlsym hands back data pointers; POSIX guarantees they convert to functions.
  exports.convertBits =
      reinterpret_cast<ConvertBitsFn>(exports.library.Symbol("BMPWGAConvertBits", error));
  exports.saveDisplayQVGA =
      reinterpret_cast<SaveDisplayFn>(exports.library.Symbol("SaveDisplayQVGA", error));
  exports.saveDisplayWVGA =
      reinterpret_cast<SaveDisplayFn>(exports.library.Symbol("SaveDisplayWVGA", error));
  // All the lookups have run by now; if several exports are missing, error names the last of them.
  return exports.convertBits != nullptr && exports.saveDisplayQVGA != nullptr &&
         exports.saveDisplayWVGA != nullptr;
}

bool LoadSandrel(SandrelExports& exports, std::string& error) {
  if (!exports.library.Open(SANDREL_LIBRARY_FILE, error))
    return false;
  exports.screenMetric =
      reinterpret_cast<ScreenMetricFn>(exports.library.Symbol("ScreenMetric", error));
  return exports.screenMetric != nullptr;
}

}  // namespace pictavo::host
