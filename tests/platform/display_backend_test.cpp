// GetDisplayBackend without any display: what it says after a call that
// looked for one, how it fills the caller's buffers, and that each thread
// has its own.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/coredll.h"
#include "platform/display_backend.h"

namespace {

// No compositor at a name with a two-byte character, no X server, and
// (where the machine has none) no framebuffer.
class NoDisplayToRead : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fb0", F_OK) == 0) {
      GTEST_SKIP() << "this machine has a framebuffer device";
    }
    setenv("WAYLAND_DISPLAY", "w\xC3\xA4yland", 1);  // "wäyland"
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    unsetenv("DISPLAY");
    // The call whose search GetDisplayBackend then reports.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
  }
};

TEST_F(NoDisplayToRead, SaysWhyEveryBackendFailedInOrder) {
  char backend[32];
  char description[512];
  int width = -1;
  int height = -1;
  EXPECT_EQ(
      GetDisplayBackend(backend, sizeof backend, description, sizeof description, &width, &height),
      FALSE);
  EXPECT_STREQ(backend, "none");
  EXPECT_STREQ(description,
               "no Wayland compositor at /nonexistent/w\xC3\xA4yland: No such file or directory; "
               "DISPLAY is not set; /dev/fb0: No such file or directory");
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

// What one thread found is its own: another that has not looked at the
// display yet is told so.
TEST_F(NoDisplayToRead, EachThreadHasItsOwnLastUse) {
  std::string other;
  BOOL answered = TRUE;
  std::thread([&] {
    char backend[32];
    char description[128];
    answered = GetDisplayBackend(backend, sizeof backend, description, sizeof description, nullptr,
                                 nullptr);
    other = std::string(backend) + ": " + description;
  }).join();
  EXPECT_EQ(answered, FALSE);
  EXPECT_EQ(other, "none: no display has been asked for on this thread");
  char description[64];
  GetDisplayBackend(nullptr, 0, description, sizeof description, nullptr, nullptr);
  EXPECT_EQ(std::string(description).rfind("no Wayland compositor at", 0), 0u) << description;
}

// Text that does not fit is cut, never inside a character, and always
// terminated; a buffer of size 0 or less, or none, receives nothing.
TEST_F(NoDisplayToRead, CutsTextToTheBufferAtACharacterBoundary) {
  const std::string whole = "no Wayland compositor at /nonexistent/w\xC3\xA4yland";
  const std::size_t umlaut = whole.find('\xC3');
  const struct {
    const char* name;
    int size;
    std::string want;
  } cases[] = {
      {"one byte: the terminator alone", 1, ""},
      {"just before the character", static_cast<int>(umlaut) + 1, whole.substr(0, umlaut)},
      {"inside the character", static_cast<int>(umlaut) + 2, whole.substr(0, umlaut)},
      {"just after the character", static_cast<int>(umlaut) + 3, whole.substr(0, umlaut + 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char description[128];
    std::memset(description, '#', sizeof description);
    GetDisplayBackend(nullptr, 0, description, c.size, nullptr, nullptr);
    EXPECT_EQ(std::string(description), c.want);
  }
  char untouched[8] = "keep";
  char backend[3];
  GetDisplayBackend(backend, sizeof backend, untouched, 0, nullptr, nullptr);
  EXPECT_STREQ(untouched, "keep");
  EXPECT_STREQ(backend, "no");
  GetDisplayBackend(untouched, -5, nullptr, 100, nullptr, nullptr);
  EXPECT_STREQ(untouched, "keep");
}

}  // namespace
