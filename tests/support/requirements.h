// What a test needs from the machine beyond the build: root, a tool such as
// strace or tmux, a second user, a display server. One rule for all of them:
//
//   REQUIRE_OR_SKIP(IsRoot(), "root, to mount a tmpfs");
//   REQUIRE_OR_SKIP(!sway.Unavailable(), sway.Error());
//
// In CI (PICTAVO_CI=1, which .ci/run sets) and in any run as root (root
// can install every package and make every user a test needs, as CI does)
// a test whose requirement is missing FAILS: a skip there proves nothing,
// and nobody reads it. In a developer's own unprivileged run it skips,
// saying what is missing. Use it in a test body or a fixture's SetUp; what
// is a std::string or a C string naming the requirement and why.
//
// Skips for any other reason (the machine has a framebuffer that would be
// read, a sanitised build holds more memory) stay plain GTEST_SKIP: they are
// not a requirement CI could meet.
//
// Header-only, on the standard library alone, so that every test area can
// use it and the helpers (which are built without GoogleTest for the
// benchmarks) can ask RequirementsAreMandatory(); the macro expands to
// GoogleTest's and needs <gtest/gtest.h> where it is used.
#ifndef TEST_SUPPORT_REQUIREMENTS_H
#define TEST_SUPPORT_REQUIREMENTS_H

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace test_support {

inline bool IsRoot() { return geteuid() == 0; }

// True where nothing a test needs may be missing: in CI, or as root.
inline bool RequirementsAreMandatory() {
  const char* ci = std::getenv("PICTAVO_CI");
  return IsRoot() || (ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0);
}

// The full name of an executable found on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

inline std::string MissingRequirement(const std::string& what) {
  if (RequirementsAreMandatory())
    return "needs " + what + ", which is missing (in CI or as root a test fails for that)";
  return "skipped: needs " + what + " (in CI or as root this fails)";
}

}  // namespace test_support

#define REQUIRE_OR_SKIP(met, what)                                \
  do {                                                            \
    if (!(met)) {                                                 \
      if (::test_support::RequirementsAreMandatory())             \
        GTEST_FAIL() << ::test_support::MissingRequirement(what); \
      else                                                        \
        GTEST_SKIP() << ::test_support::MissingRequirement(what); \
    }                                                             \
  } while (false)

#endif  // TEST_SUPPORT_REQUIREMENTS_H
