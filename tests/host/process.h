// Runs a program as a child process, the way a user runs the host.
#ifndef PICTAVO_TESTS_HOST_PROCESS_H
#define PICTAVO_TESTS_HOST_PROCESS_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host_test {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out;    // standard output (on a terminal: everything shown)
  std::string err;    // standard error (empty on a terminal)
};

struct RunOptions {
  std::string folder;  // working folder; empty for the current one
  // Changes to the environment: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> environment;
};

// stdout and stderr go to two pipes; stdin is /dev/null.
ProcessResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// stdin, stdout and stderr are one pseudo-terminal; out gets what it shows.
ProcessResult RunOnTerminal(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace host_test

#endif
