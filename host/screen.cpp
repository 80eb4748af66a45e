// pictavo screen: the screen's size as ScreenMetric reports it, and the
// display that answered.
#include "command_line.h"
#include "commands.h"
#include "display_probe.h"
#include "exports.h"

namespace pictavo::host {

const char* const kScreenHelp =
    "Usage: pictavo screen\n"
    "\n"
    "Prints the width and height of the screen in pixels, as WIDTH x HEIGHT,\n"
    "from the Sandrel library's ScreenMetric, and the display that answered:\n"
    "a Wayland compositor that offers screen copies (WAYLAND_DISPLAY, else\n"
    "wayland-0 in XDG_RUNTIME_DIR), else the X server named by DISPLAY, else\n"
    "the framebuffer /dev/fb0. A display that does not answer within 3 seconds\n"
    "is given up.\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this help\n"
    "\n"
    "Exit status: 0 done, 1 no display could be reached, 2 wrong usage.\n";

int RunScreen(const Args& args, Console& console) {
  static const option kLongOptions[] = {{"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  ParsedWords parsed;
  if (std::string error = ParseWords(args, "h", kLongOptions, parsed); !error.empty())
    return console.Usage(error, "screen");
  if (!parsed.operands.empty())
    return console.Usage("screen takes no arguments", "screen");
  SandrelExports exports;
  if (std::string error; !LoadSandrel(exports, error)) {
    console.Error(error);
    return kExitFailed;
  }
  const int32_t width = exports.screenMetric(SANDREL_SCREEN_WIDTH);
  // A display that gave no width is not waited for a second time.
  const int32_t height = width > 0 ? exports.screenMetric(SANDREL_SCREEN_HEIGHT) : 0;
  // Which display answered the last of the two, or why it did not.
  const DisplayFound display = LastDisplayUse();
  // 0 is the library's answer when no display answers.
  if (width <= 0 || height <= 0) {
    console.Error(display.WhyNothing());
    return kExitFailed;
  }
  console.Result(std::to_string(width) + " x " + std::to_string(height) + ", from " +
                 display.description);
  return kExitDone;
}

}  // namespace pictavo::host
