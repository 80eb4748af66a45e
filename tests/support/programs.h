// Finding and running the helper programs the tests start.
#ifndef TEST_SUPPORT_PROGRAMS_H
#define TEST_SUPPORT_PROGRAMS_H

#include <string>
#include <vector>

namespace test_support {

// The executable called name in a folder of PATH, or empty.
std::string FindOnPath(const std::string& name);

// Runs program with arguments (argv[0] included) and extra environment
// entries ("NAME=value") on top of this process's, waits for it, and gives
// its exit status (-1 when it could not run or was killed). output, when
// given, receives what it wrote to stdout and stderr.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}, std::string* output = nullptr);

// Pointers to the strings, null-terminated, for execv and friends; valid as
// long as the strings are.
std::vector<char*> PointersTo(std::vector<std::string>& strings);

// The whole content of a (small) file, or empty.
std::string ReadTextFile(const std::string& path);

}  // namespace test_support

#endif  // TEST_SUPPORT_PROGRAMS_H
