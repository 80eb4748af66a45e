#include "display_probe.h"

#include <dlfcn.h>

#include "exports.h"
#include "platform/display_backend.h"

namespace pictavo::host {

namespace {

using GetDisplayBackendFn = decltype(&::GetDisplayBackend);

// The platform library that the loaded Pictavo or Sandrel use: found by its
// SONAME among the libraries already in the process, or else loaded from
// where the host finds its libraries.
class PlatformLibrary {
 public:
  PlatformLibrary() {
    loaded_ = dlopen(DEVICE_PLATFORM_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (loaded_ == nullptr)
      own_.Open(DEVICE_PLATFORM_LIBRARY_FILE, error_);
  }
  ~PlatformLibrary() {
    if (loaded_ != nullptr)
      dlclose(loaded_);  // only gives back this reference
  }
  PlatformLibrary(const PlatformLibrary&) = delete;
  PlatformLibrary& operator=(const PlatformLibrary&) = delete;

  // dlsym hands back data pointers; POSIX guarantees they convert to functions.
  template <typename Function>
  Function Find(const char* name) {
    void* address = loaded_ != nullptr ? dlsym(loaded_, name) : own_.Symbol(name, error_);
    if (address == nullptr && error_.empty())
      error_ = std::string("the platform library has no ") + name;
    return reinterpret_cast<Function>(address);
  }
  const std::string& Error() const { return error_; }

 private:
  void* loaded_ = nullptr;
  SharedLibrary own_;
  std::string error_;
};

}  // namespace

std::string DisplayFound::WhyNothing() const {
  return backend == "none" ? "no display could be reached: " + description : description;
}

DisplayFound LastDisplayUse() {
  DisplayFound found;
  PlatformLibrary platform;
  const auto getDisplayBackend = platform.Find<GetDisplayBackendFn>("GetDisplayBackend");
  if (getDisplayBackend == nullptr) {
    found.backend = "none";
    found.description = platform.Error();
    return found;
  }
  char backend[32];
  char description[1024];
  found.answered = getDisplayBackend(backend, sizeof backend, description, sizeof description,
                                     &found.width, &found.height) != 0;
  found.backend = backend;
  found.description = description;
  return found;
}

}  // namespace pictavo::host
