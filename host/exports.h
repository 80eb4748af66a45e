// Loads the libraries at run time the way a device's host application does
// and finds the exports by their undecorated names.
#ifndef PICTAVO_HOST_EXPORTS_H
#define PICTAVO_HOST_EXPORTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "pictavo/pictavo.h"
#include "sandrel/sandrel.h"

namespace pictavo::host {

// Owns one dlopen handle.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Tries each folder of LibrarySearchPath() in turn. On failure returns false
  // and error says where it looked and what the loader answered.
  bool Open(const std::string& fileName, std::string& error);
  // The address of an export, or null with error set.
  void* Symbol(const char* name, std::string& error) const;
  const std::string& Path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

// The folder of the running executable first, then the install tree's lib
// folder found from it, then the lib folder of the configured install prefix.
std::vector<std::string> LibrarySearchPath();

using ConvertBitsFn = int32_t (*)(const PICTAVO_WCHAR*, const PICTAVO_WCHAR*, int32_t);
using SaveDisplayFn = int32_t (*)(const PICTAVO_WCHAR*);
using ScreenMetricFn = int32_t (*)(int32_t);

struct PictavoExports {
  SharedLibrary library;
  ConvertBitsFn convertBits = nullptr;
  SaveDisplayFn saveDisplayQVGA = nullptr;
  SaveDisplayFn saveDisplayWVGA = nullptr;
};

struct SandrelExports {
  SharedLibrary library;
  ScreenMetricFn screenMetric = nullptr;
};

bool LoadPictavo(PictavoExports& exports, std::string& error);
bool LoadSandrel(SandrelExports& exports, std::string& error);

}  // namespace pictavo::host

#endif
