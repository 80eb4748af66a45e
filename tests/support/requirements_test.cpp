// Where a test whose requirement is missing fails and where it skips. The
// unprivileged side is played by a child that drops to nobody when this
// process is root.
#include "requirements.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

constexpr uid_t kNobody = 65534;

void NeedsSomethingMissing() { REQUIRE_OR_SKIP(false, "a tool named nothing-there"); }

enum Outcome { kSkipped = 10, kFailed = 11, kNeither = 12, kCannotDrop = 13 };

// What NeedsSomethingMissing does in a process with PICTAVO_CI=ci (unset
// when null), as nobody when asUnprivileged, else as this process's user.
int OutcomeIn(const char* ci, bool asUnprivileged) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (asUnprivileged && test_support::IsRoot() &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotDrop);
    }
    if (ci == nullptr)
      unsetenv("PICTAVO_CI");
    else
      setenv("PICTAVO_CI", ci, 1);
    testing::TestPartResultArray results;
    {
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      NeedsSomethingMissing();
    }
    if (results.size() != 1 ||
        std::string(results.GetTestPartResult(0).message()).find("a tool named nothing-there") ==
            std::string::npos) {
      _exit(kNeither);
    }
    _exit(results.GetTestPartResult(0).skipped()          ? kSkipped
          : results.GetTestPartResult(0).fatally_failed() ? kFailed
                                                          : kNeither);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Requirements, MissingOneFailsInCiAndAsRootAndSkipsOtherwise) {
  const struct {
    const char* ci;
    bool asUnprivileged;
    int outcome;
  } cases[] = {
      {nullptr, true, kSkipped}, {"", true, kSkipped},   {"0", true, kSkipped},
      {"1", true, kFailed},      {"yes", true, kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("PICTAVO_CI=") + (c.ci != nullptr ? c.ci : "(unset)"));
    EXPECT_EQ(OutcomeIn(c.ci, c.asUnprivileged), c.outcome);
  }
  if (test_support::IsRoot()) {
    EXPECT_EQ(OutcomeIn(nullptr, false), kFailed) << "root, who can install anything";
    EXPECT_EQ(OutcomeIn("0", false), kFailed) << "root, who can install anything";
  }
}

TEST(Requirements, FindProgramLooksOnPath) {
  EXPECT_EQ(test_support::FindProgram("sh").empty(), false);
  EXPECT_EQ(test_support::FindProgram("nothing-there-by-this-name"), "");
}

}  // namespace
