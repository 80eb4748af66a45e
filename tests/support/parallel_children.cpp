/*
 * Runs each piece of work in a forked child and gathers the text it returns through a pipe. The
 * children are started first; one poll loop then reads their pipes until they have all ended or
 * the shared limit has passed. Stragglers are killed, the children are reaped, and the reports
 * come back in the order of the work.
 */
#include "parallel_children.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "child_exit.h"

namespace test_support {

namespace {

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the pipe it reports through
  std::string report;
};

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

std::vector<std::string> ReportsFromChildren(const std::vector<std::function<std::string()>>& work,
                                             std::chrono::seconds limit) {
  std::vector<Child> children(work.size());
  // Flushed so that no child inherits buffered output and writes it again.
  std::fflush(nullptr);
  for (std::size_t i = 0; i < work.size(); ++i) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      children[i].report = "pipe failed";
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      WriteAll(ends[1], work[i]());
      ExitChild(0);
    }
    // The parent must drop its write end, or the pipe would never report its end.
    close(ends[1]);
    if (pid < 0) {
      close(ends[0]);
      children[i].report = "fork failed";
      continue;
    }
    children[i].pid = pid;
    children[i].output = ends[0];
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<Child*> whose;
    for (Child& child : children) {
      if (child.output >= 0) {
        waiting.push_back({child.output, POLLIN, 0});
        whose.push_back(&child);
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (waiting.empty() || left.count() <= 0)
      break;
    // An interrupted poll leaves revents at zero, so the loop just comes round with less time
    // left.
    if (poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
      break;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0)
        continue;
      char chunk[4096];
      const ssize_t got = read(waiting[k].fd, chunk, sizeof chunk);
      if (got > 0) {
        whose[k]->report.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // The end of the pipe or a read error retires the child from polling; -1 marks that.
        close(whose[k]->output);
        whose[k]->output = -1;
      }
    }
  }
  std::vector<std::string> reports;
  for (Child& child : children) {
    // A pipe still open here means the child did not finish; text it already sent is kept before
    // the note.
    if (child.output >= 0) {
      kill(child.pid, SIGKILL);
      close(child.output);
      child.report += "still running after " + std::to_string(limit.count()) + " s, killed";
    }
    int status = 0;
    if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid) {
      // SIGKILL is passed over because the kill above has already been reported.
      if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        child.report += "ended by signal " + std::to_string(WTERMSIG(status));
      else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        child.report += "exited " + std::to_string(WEXITSTATUS(status));
    }
    reports.push_back(child.report);
  }
  return reports;
}

}  // namespace test_support
