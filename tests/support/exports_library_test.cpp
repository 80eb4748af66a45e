// What the loader says when a library or an export is missing, and that it
// unloads what it loaded.

#include "exports_library.h"

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

namespace {

using test_support::PictavoLibrary;
using test_support::SandrelLibrary;

// RTLD_NOLOAD makes dlopen answer without loading: a handle if the library is already in the
// process, nullptr if not. That handle counts as one more reference, so it is closed again; kept,
// it would itself hold the library in memory and fail the checks for unloading.
bool StillLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  dlclose(handle);
  return true;
}

TEST(ExportsLibrary, FindsEveryExportAndUnloadsWhenItGoes) {
  {
    PictavoLibrary pictavo(PICTAVO_LIBRARY);
    SandrelLibrary sandrel(SANDREL_LIBRARY);
    ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
    ASSERT_TRUE(sandrel.Ok()) << sandrel.Error();
    EXPECT_NE(pictavo.convert, nullptr);
    EXPECT_NE(pictavo.saveQvga, nullptr);
    // Ok() has already ruled out nullptr, so this catches both names resolving to one function.
    EXPECT_NE(pictavo.saveWvga, pictavo.saveQvga);
    EXPECT_EQ(sandrel.screenMetric(0), 0);  // a selector that asks nothing
    // The destructor calls Close a second time at the end of the block, so a repeated call is
    // exercised too.
    sandrel.Close();
    EXPECT_FALSE(StillLoaded(SANDREL_LIBRARY)) << "Close left libSandrel loaded";
    EXPECT_TRUE(StillLoaded(PICTAVO_LIBRARY));
  }
  EXPECT_FALSE(StillLoaded(PICTAVO_LIBRARY)) << "the loader left libPictavo loaded";
}

TEST(ExportsLibrary, NamesTheMissingLibraryAndEveryMissingExport) {
  const PictavoLibrary wrong(SANDREL_LIBRARY);  // loads, but has none of the three
  EXPECT_TRUE(wrong.Loaded());
  EXPECT_FALSE(wrong.Ok());
  // Compared whole, so the order counts: the names come in the order in which PictavoLibrary's
  // initialisers look them up.
  EXPECT_EQ(wrong.Error(),
            std::string(SANDREL_LIBRARY) +
                " has no export BMPWGAConvertBits, SaveDisplayQVGA, SaveDisplayWVGA");
  EXPECT_EQ(wrong.convert, nullptr);

  const std::string missing = std::string(PICTAVO_LIBRARY) + ".missing";
  const SandrelLibrary none(missing.c_str());
  EXPECT_FALSE(none.Loaded());
  EXPECT_FALSE(none.Ok());
  // Only the path is looked for, as the rest of the message is dlopen's own wording.
  EXPECT_NE(none.Error().find(missing), std::string::npos) << none.Error();
  EXPECT_EQ(none.screenMetric, nullptr);
}

TEST(ExportsLibrary, WidensUtf8ToUtf16) {
  const struct {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"a/b.bmp", u"a/b.bmp"},
      {"\xC3\xA9", u"\u00E9"},              // two bytes
      {"\xE5\x9B\xBE.bmp", u"\u56FE.bmp"},  // three bytes
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // four bytes: a surrogate pair
      {"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test_support::Wide(c.utf8), c.utf16) << c.utf8;
  }
}

}  // namespace
