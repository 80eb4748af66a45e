/*
 * Starts a child, collects what it writes until its side closes, then reaps it for the exit code.
 * Run connects the child through pipes and RunOnTerminal through a pseudo-terminal; both build the
 * environment before forking and hand the child to Exec, which applies the options. Reading comes
 * before waiting, since a child blocked on a full pipe would never exit.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace host_test {

namespace {

std::vector<std::string> EnvironmentOf(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    // Split at the first =, so A=b=c gives A the value b=c.
    if (eq != std::string::npos)
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : vars)
    list.push_back(name + "=" + value);
  return list;
}

// The pointers reach into strings, which has to stay alive and unchanged until execve.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: never returns.
[[noreturn]] void Exec(std::vector<std::string> argv, std::vector<std::string> env,
                       const RunOptions& options) {
  // Each step that fails exits with its own code, 123 to 127, which tells them apart in the
  // result.
  if (options.fileSizeLimit) {
    const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(125);
  }
  // Joined before the user changes, while the process still has the rights to write to the group's
  // file.
  if (!options.controlGroupProcs.empty()) {
    const int procs = open(options.controlGroupProcs.c_str(), O_WRONLY);
    const std::string pid = std::to_string(getpid());
    if (procs < 0 || write(procs, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
      _exit(123);
    }
    close(procs);
  }
  if (options.user) {
    // The user goes last: once setuid has given up root, the other two calls would fail.
    if (setgroups(0, nullptr) != 0 || setgid(options.user->second) != 0 ||
        setuid(options.user->first) != 0) {
      _exit(124);
    }
  }
  // Entered after the change of user, who therefore needs access to the folder.
  if (!options.folder.empty() && chdir(options.folder.c_str()) != 0)
    _exit(126);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> vars = Pointers(env);
  execve(args[0], args.data(), vars.data());
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> env = EnvironmentOf(options);
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in =
        open(options.stdinFile.empty() ? "/dev/null" : options.stdinFile.c_str(), O_RDONLY);
    dup2(in, 0);
    // dup2 leaves close-on-exec off on the copies, so 1 and 2 survive execve while the original
    // pipe ends close.
    if (options.stdoutFile.empty()) {
      dup2(out[1], 1);
    } else {
      dup2(open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    }
    dup2(err[1], 2);
    Exec(argv, env, options);
  }
  // As long as the parent held a write end open, read would never report the end of output.
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Counts the pipes not yet at their end; from here on it hides the open() called above.
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips a negative descriptor and sets its revents to 0.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  result.exitCode = Wait(pid);
  return result;
}

ProcessResult RunOnTerminal(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> env = EnvironmentOf(options);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0)
    std::abort();
  if (pid == 0)
    Exec(argv, env, options);
  ProcessResult result;
  for (;;) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  close(master);
  result.exitCode = Wait(pid);
  return result;
}

}  // namespace host_test
