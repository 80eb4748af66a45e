// The built host and what the tests run it with.
#ifndef PICTAVO_TESTS_HOST_HOST_UNDER_TEST_H
#define PICTAVO_TESTS_HOST_HOST_UNDER_TEST_H

#include <string>
#include <vector>

#include "process.h"

namespace host_test {

inline std::vector<std::string> HostCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv{PICTAVO_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs the host in folder with its output on pipes, as a script would.
inline ProcessResult RunHost(const std::vector<std::string>& args, const std::string& folder = {},
                             RunOptions options = {}) {
  options.folder = folder;
  // Colour would be wrong on a pipe anyway; the tests check that none appears
  // even when the environment does not forbid it.
  options.environment.emplace("NO_COLOR", std::nullopt);
  return Run(HostCommand(args), options);
}

}  // namespace host_test

#endif
