// The host's commands. Each takes the words after its name and returns the
// exit code: 0 done, 1 failed, 2 wrong usage.
#ifndef PICTAVO_HOST_COMMANDS_H
#define PICTAVO_HOST_COMMANDS_H

#include <string>
#include <vector>

#include "console.h"

namespace pictavo::host {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

int RunConvert(const Args& args, Console& console);
int RunCapture(const Args& args, Console& console);
int RunScreen(const Args& args, Console& console);

extern const char* const kConvertHelp;
extern const char* const kCaptureHelp;
extern const char* const kScreenHelp;

}  // namespace pictavo::host

#endif
