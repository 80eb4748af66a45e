/*
 * Looks up executables on PATH, runs them to completion in a forked child, and reads small files
 * whole. RunProgram builds its argument and environment arrays through PointersTo, then gathers
 * the child's stdout and stderr from one pipe before it asks for the exit status. Failures come
 * back as an empty string or -1, not as exceptions of their own.
 */
#include "programs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace test_support {

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty entry is skipped, not taken as the current folder: "/usr/bin::/bin" tries /usr/bin
    // and then /bin.
    if (folder.empty()) {
      continue;
    }
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::string();
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, std::string* output) {
  // Everything the child needs is made before fork.
  std::vector<std::string> argumentCopies = arguments;
  std::vector<char*> argv = PointersTo(argumentCopies);
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e)
    entries.emplace_back(*e);
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp = PointersTo(entries);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0)
      dup2(devNull, STDIN_FILENO);
    // The copies made by dup2 do not carry O_CLOEXEC, so the program keeps its output while both
    // original pipe ends close at execve.
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    // A failed execve reaches the caller as status 127; -1 stands for a failed pipe or fork, or an
    // end by signal.
    _exit(127);
  }
  // The read below sees end of file only when no writer is left, so the parent's own write end
  // must go first.
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // Draining comes before waitpid: a child that writes more than the pipe holds would block and
  // never exit. After a failed fork there is no writer, so this ends at once.
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  if (output != nullptr)
    *output = text;
  if (pid < 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pointers lead into the strings themselves, so adding to or changing the vector afterwards
// may leave them dangling.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
