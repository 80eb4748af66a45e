// The two libraries loaded as a host loads them: dlopen by the path the
// build gives, each export resolved by its undecorated name with the type
// its header declares, and the library closed again when the object goes.
//
//   test_support::PictavoLibrary pictavo(PICTAVO_LIBRARY);
//   ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
//   EXPECT_EQ(pictavo.convert(Wide(source).c_str(), Wide(destination).c_str(), 8), 999);
//
// Nothing is linked against the libraries: the headers only lend their
// declarations' types, so a change of an export's signature breaks the
// tests' build instead of their calls.
#ifndef TEST_SUPPORT_EXPORTS_LIBRARY_H
#define TEST_SUPPORT_EXPORTS_LIBRARY_H

#include <string>
#include <type_traits>

#include "pictavo/pictavo.h"
#include "sandrel/sandrel.h"

namespace test_support {

using ConvertBitsFn = decltype(BMPWGAConvertBits);
using SaveDisplayFn = decltype(SaveDisplayQVGA);
static_assert(std::is_same_v<SaveDisplayFn, decltype(SaveDisplayWVGA)>);
using ScreenMetricFn = decltype(ScreenMetric);

// A shared library opened with dlopen (RTLD_NOW | RTLD_LOCAL).
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* path);
  ~LoadedLibrary() { Close(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Loaded, and every export asked for was found.
  bool Ok() const { return error_.empty(); }
  // Empty while Ok(); otherwise why not: dlopen's message, or the library's
  // path and the names of the exports it lacks.
  const std::string& Error() const { return error_; }

  // The export called name, or nullptr (Error() then names it).
  template <typename Fn>
  Fn* Symbol(const char* name) {
    return reinterpret_cast<Fn*>(Address(name));
  }

  // Unloads the library now (its start-up's counterpart runs); the exports
  // found before must not be called after this.
  void Close();

 private:
  void* Address(const char* name);

  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

// libPictavo with its three exports.
class PictavoLibrary : public LoadedLibrary {
 public:
  explicit PictavoLibrary(const char* path)
      : LoadedLibrary(path),
        convert(Symbol<ConvertBitsFn>("BMPWGAConvertBits")),
        saveQvga(Symbol<SaveDisplayFn>("SaveDisplayQVGA")),
        saveWvga(Symbol<SaveDisplayFn>("SaveDisplayWVGA")) {}

  ConvertBitsFn* const convert;
  SaveDisplayFn* const saveQvga;
  SaveDisplayFn* const saveWvga;
};

// libSandrel with its one export.
class SandrelLibrary : public LoadedLibrary {
 public:
  explicit SandrelLibrary(const char* path)
      : LoadedLibrary(path), screenMetric(Symbol<ScreenMetricFn>("ScreenMetric")) {}

  ScreenMetricFn* const screenMetric;
};

// UTF-8 to the UTF-16 the exports take; the tests give it only well-formed
// text.
std::u16string Wide(const std::string& utf8);

}  // namespace test_support

#endif
