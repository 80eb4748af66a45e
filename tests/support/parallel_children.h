// Work run in child processes at once, for calls that may wait long: their
// waits overlap instead of adding up, and each child has an environment of
// its own.
//
//   const std::vector<std::string> reports = test_support::ReportsFromChildren(
//       {[] { setenv("DISPLAY", ":801", 1); return std::to_string(GetSystemMetrics(0)); }},
//       std::chrono::seconds(20));
#ifndef TEST_SUPPORT_PARALLEL_CHILDREN_H
#define TEST_SUPPORT_PARALLEL_CHILDREN_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Forks a child for each piece of work, all before any is waited for, and
// gives what each returned, in order. A child that is still running after
// limit is killed and reports that; one that ends otherwise than by
// returning says how. The work runs in a forked child: it must record
// nothing with the test framework.
std::vector<std::string> ReportsFromChildren(const std::vector<std::function<std::string()>>& work,
                                             std::chrono::seconds limit);

}  // namespace test_support

#endif  // TEST_SUPPORT_PARALLEL_CHILDREN_H
