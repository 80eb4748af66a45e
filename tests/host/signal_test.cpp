// A host ended by SIGINT, SIGTERM or SIGHUP while it holds standard input
// in its scratch folder: the folder goes, and the process ends by the
// signal that came, as a shell expects of it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "files.h"
#include "host_under_test.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

// A file that something in folder holds, or empty.
std::string FindFile(const std::string& folder, const std::string& name) {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    if (entry.path().filename() == name)
      return entry.path();
  }
  return {};
}

class SignalTest : public testing::TestWithParam<int> {};

TEST_P(SignalTest, ScratchFolderGoesAndTheSignalEndsTheHost) {
  const int signal = GetParam();
  TestFolder folder;
  fs::create_directory(folder.File("tmp"));
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The shell may have left these signals blocked or ignored; a user's
    // host starts with them as they come by default.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    dup2(input[0], STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("TMPDIR", folder.File("tmp").c_str(), 1);
    execl(PICTAVO_HOST_PATH, PICTAVO_HOST_PATH, "convert", "-", folder.File("out.bmp").c_str(),
          "-d", "8", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // Half a picture: the host keeps it and waits for the rest.
  const Bytes picture = MakeBmp({64, 64, 24, 0});
  ASSERT_EQ(write(input[1], picture.data(), picture.size() / 2),
            static_cast<ssize_t>(picture.size() / 2));
  std::string kept;
  for (int wait = 0; wait < 200 && kept.empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kept = FindFile(folder.File("tmp"), "0-input.bmp");
  }
  ASSERT_FALSE(kept.empty()) << "the host kept no standard input";

  ASSERT_EQ(kill(pid, signal), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(input[1]);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
      << "status " << status << ": not ended by signal " << signal;
  EXPECT_TRUE(fs::is_empty(folder.File("tmp"))) << "left behind: " << kept;
  EXPECT_FALSE(Exists(folder.File("out.bmp")));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(sigabbrev_np(p.param));
                         });

}  // namespace
}  // namespace host_test
