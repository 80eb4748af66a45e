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
    "the framebuffer /dev/fb0.\n"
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
  const int32_t height = exports.screenMetric(SANDREL_SCREEN_HEIGHT);
  const DisplayFound display = ProbeDisplay();
  // 0 is the library's answer when no display is reachable.
  if (width <= 0 || height <= 0) {
    console.Error(display.reached
                      ? "ScreenMetric answers " + std::to_string(width) + " x " +
                            std::to_string(height) + " although " + display.name + " answers"
                      : "no display could be reached: " + display.whyNot);
    return kExitFailed;
  }
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (!display.reached) {
    // The size came, but the screen cannot be read: a capture shows nothing.
    console.Result(size);
    console.Warning(display.whyNot);
    return kExitDone;
  }
  console.Result(size + ", from " + display.name);
  return kExitDone;
}

}  // namespace pictavo::host
