// Loading a library with dlopen and taking its function and data symbols,
// for the backends that load their display libraries at run time.
#ifndef PLATFORM_DYNAMIC_SYMBOLS_H
#define PLATFORM_DYNAMIC_SYMBOLS_H

#include <dlfcn.h>

#include <mutex>

namespace device_platform {

// Sets symbol to the address of name in library; false when it is missing.
// dlsym hands back data pointers; POSIX guarantees they convert to
// functions.
template <typename Symbol>
bool Bind(void* library, const char* name, Symbol& symbol) noexcept {
  symbol = reinterpret_cast<Symbol>(dlsym(library, name));
  return symbol != nullptr;
}

// Opens the library file once for the process and keeps it open: what its
// functions set up (error handlers, thread support) stays pointing into it.
// bindAll(library, functions) fills in the functions and does that set-up;
// false from it closes the library again. Null when the library or a
// symbol is missing. Each Functions type is loaded by one call site.
template <typename Functions, typename BindAll>
const Functions* LoadOnce(const char* file, BindAll bindAll) noexcept {
  static std::once_flag once;
  static Functions functions{};
  static bool loaded = false;
  std::call_once(once, [&] {
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      return;
    }
    Functions bound{};
    if (!bindAll(library, bound)) {
      dlclose(library);
      return;
    }
    functions = bound;
    loaded = true;
  });
  return loaded ? &functions : nullptr;
}

}  // namespace device_platform

#endif  // PLATFORM_DYNAMIC_SYMBOLS_H
