// pictavo: a command-line host for the Pictavo and Sandrel libraries.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "console.h"
#include "scratch_folder.h"

namespace {

using pictavo::host::Args;

constexpr const char* kMainHelp =
    "Usage: pictavo COMMAND [ARGUMENTS]\n"
    "\n"
    "Loads the Pictavo and Sandrel libraries as a device's host application\n"
    "does, calls them, and tells what they did.\n"
    "\n"
    "Commands:\n"
    "  convert   rewrite BMP files at another colour depth\n"
    "  capture   save a band of the display as a 24-bit BMP file\n"
    "  screen    print the width and height of the screen\n"
    "  help      show the help of a command\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this help; 'pictavo COMMAND --help' for a command\n"
    "  --version    print the version\n"
    "\n"
    "Results go to standard output, messages to standard error.\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

const char* HelpOf(const std::string& command) {
  if (command == "convert")
    return pictavo::host::kConvertHelp;
  if (command == "capture")
    return pictavo::host::kCaptureHelp;
  if (command == "screen")
    return pictavo::host::kScreenHelp;
  return nullptr;
}

int Dispatch(const std::string& command, const Args& rest, pictavo::host::Console& console) {
  if (command == "-h" || command == "--help") {
    std::fputs(kMainHelp, stdout);
    return pictavo::host::kExitDone;
  }
  if (command == "--version") {
    std::printf("pictavo %s\n", PICTAVO_HOST_VERSION);
    return pictavo::host::kExitDone;
  }
  if (command == "help") {
    if (rest.empty()) {
      std::fputs(kMainHelp, stdout);
      return pictavo::host::kExitDone;
    }
    // "help --help" and "help help" ask for this same help.
    if (rest[0] == "-h" || rest[0] == "--help" || rest[0] == "help") {
      std::fputs(kMainHelp, stdout);
      return pictavo::host::kExitDone;
    }
    const char* help = HelpOf(rest[0]);
    if (help == nullptr)
      return console.Usage("no command '" + rest[0] + "'", "");
    std::fputs(help, stdout);
    return pictavo::host::kExitDone;
  }
  if (const char* help = HelpOf(command)) {
    for (const std::string& word : rest) {
      if (word == "--")
        break;
      // -h alone or in a bundle of short options (-yh), --help or a prefix
      // of it, as getopt_long would read them.
      const bool shortHelp = word.size() > 1 && word[0] == '-' && word[1] != '-' &&
                             word.find('h') != std::string::npos &&
                             word.find_first_of("do") > word.find('h');
      const bool longHelp = word.size() > 3 && std::string("--help").rfind(word, 0) == 0;
      if (shortHelp || longHelp) {
        std::fputs(help, stdout);
        return pictavo::host::kExitDone;
      }
    }
  }
  if (command == "convert")
    return pictavo::host::RunConvert(rest, console);
  if (command == "capture")
    return pictavo::host::RunCapture(rest, console);
  if (command == "screen")
    return pictavo::host::RunScreen(rest, console);
  return console.Usage("no command '" + command + "'", "");
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away or a file-size limit reached is a failed write
  // to report, not a reason to die with a scratch folder left behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl-C, a kill or a closed terminal leave no scratch folder behind.
  pictavo::host::RemoveScratchFoldersOnSignals();
  pictavo::host::Console console;
  if (argc < 2)
    return console.Usage("no command given", "");
  const std::string command = argv[1];
  const Args rest(argv + 2, argv + argc);
  return console.Finish(Dispatch(argv[1], rest, console));
}
