// Runs a program as a child process, the way a user runs the host.
#ifndef PICTAVO_TESTS_HOST_PROCESS_H
#define PICTAVO_TESTS_HOST_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host_test {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out;    // standard output (on a terminal: everything shown)
  std::string err;    // standard error (empty on a terminal)
};

using Environment = std::map<std::string, std::optional<std::string>>;

struct RunOptions {
  RunOptions() = default;
  RunOptions(std::string inFolder, Environment changes)
      : folder(std::move(inFolder)), environment(std::move(changes)) {}

  std::string folder;  // working folder; empty for the current one
  // Changes to the environment: a value sets the variable, nullopt removes it.
  Environment environment;
  // Files for stdin (else /dev/null) and stdout (else a pipe into out).
  std::string stdinFile;
  std::string stdoutFile;
  // The child's RLIMIT_FSIZE, in bytes.
  std::optional<uint64_t> fileSizeLimit;
  // The cgroup.procs file of a control group to run in.
  std::string controlGroupProcs;
  // Run as this user and group (a root test process dropping its rights).
  std::optional<std::pair<uid_t, gid_t>> user;
};

// stdout and stderr go to two pipes; stdin is /dev/null.
ProcessResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// stdin, stdout and stderr are one pseudo-terminal; out gets what it shows.
ProcessResult RunOnTerminal(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace host_test

#endif
