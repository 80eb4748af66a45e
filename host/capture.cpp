// pictavo capture: saves the QVGA or WVGA band of the display through
// SaveDisplayQVGA / SaveDisplayWVGA, says which display was read, and checks
// that the file came out.
#include <unistd.h>

#include "bmp_probe.h"
#include "command_line.h"
#include "commands.h"
#include "output_target.h"
#include "display_probe.h"
#include "exports.h"
#include "paths.h"
#include "pictavo/capture_band.h"
#include "replacement.h"
#include "utf16.h"

namespace pictavo::host {

// The extern declaration in commands.h gives this constant external linkage; without that header a
// const at namespace scope would be private to this file and could not be linked from elsewhere.
const char* const kCaptureHelp =
    "Usage: pictavo capture qvga|wvga OUTPUT\n"
    "\n"
    "Saves a band of the display as a 24-bit BMP file: 240 pixels wide from\n"
    "the left edge, starting at display row 26, 268 rows high (qvga) or 348\n"
    "rows high (wvga). The display read is a Wayland compositor that offers\n"
    "screen copies (WAYLAND_DISPLAY, else wayland-0 in XDG_RUNTIME_DIR), else\n"
    "the X server named by DISPLAY, else the framebuffer /dev/fb0; one that\n"
    "does not answer within 3 seconds is given up. An OUTPUT of - is standard\n"
    "output. When the display delivers nothing, nothing is written.\n"
    "\n"
    "An existing OUTPUT is replaced only with -y, or when you answer yes on a\n"
    "terminal.\n"
    "\n"
    "Options:\n"
    "  -y, --overwrite    replace an existing OUTPUT without asking\n"
    "  -n, --no-clobber   leave an existing OUTPUT as it is\n"
    "  -q, --quiet        print errors only\n"
    "  -h, --help         show this help\n"
    "\n"
    "Prints the file's name, size and the display it came from.\n"
    "Exit status: 0 written, 1 not written, 2 wrong usage.\n";

namespace {

// The null flag field makes getopt_long return the letter in the last field, so the long and short
// spellings reach RunCapture as the same code. The all-zero entry ends the table.
const option kLongOptions[] = {
    {"overwrite", no_argument, nullptr, 'y'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Runs from cheap checks to costly ones: the words, the terminal and the replacement question are
// settled before the library is loaded and the display read. The written file is then checked
// before it is passed on.
int RunCapture(const Args& args, Console& console) {
  ParsedWords parsed;
  if (std::string error = ParseWords(args, "ynqh", kLongOptions, parsed); !error.empty())
    return console.Usage(error, "capture");
  ExistingFiles existing = ExistingFiles::kAsk;
  for (const auto& [code, value] : parsed.options) {
    if (code == 'q')
      console.SetQuiet();
    // The policy set by an earlier option shows the conflict in either order, while -y -y or -n -n
    // passes.
    if ((code == 'y' && existing == ExistingFiles::kKeep) ||
        (code == 'n' && existing == ExistingFiles::kReplace)) {
      return console.Usage("-y (--overwrite) and -n (--no-clobber) contradict each other",
                           "capture");
    }
    if (code == 'y' || code == 'n')
      existing = code == 'y' ? ExistingFiles::kReplace : ExistingFiles::kKeep;
  }
  const std::vector<std::string>& words = parsed.operands;
  if (words.size() != 2)
    return console.Usage("give the band (qvga or wvga) and OUTPUT", "capture");
  const std::string& band = words[0];
  int bandHeight = 0;
  if (band == "qvga") {
    // The height also selects the export further down, so the two band heights have to stay
    // different.
    bandHeight = kQvgaBandHeight;
  } else if (band == "wvga") {
    bandHeight = kWvgaBandHeight;
  } else {
    return console.Usage("the band is qvga or wvga, not '" + band + "'", "capture");
  }

  OutputTarget output(words[1]);
  // Tests the name as given, before any question is asked. The path handed to the library is
  // converted separately below, because LibraryPath may differ from this word.
  if (!Utf8ToUtf16(words[1])) {
    console.Error(output.Shown() + ": the name is not valid UTF-8, so it has no UTF-16 form");
    return kExitFailed;
  }
  if (words[1] == "-" && isatty(STDOUT_FILENO) == 1) {
    return console.Usage(
        "standard output is a terminal, which shows no picture; redirect it to a file "
        "(> screen.bmp) or name the OUTPUT",
        "capture");
  }
  if (const ReplacementVerdict verdict =
          DecideReplacement(words[1], output.Shown(), existing, console);
      verdict.verdict != Verdict::kWrite) {
    console.Write(verdict.line);
    return verdict.verdict == Verdict::kKept ? kExitDone : kExitFailed;
  }
  // Prepare is handed this folder for the output, so it has to live past the export, the probe and
  // PassOn.
  ScratchFolder scratch;
  // Going by the sizes in the help text, a row of 240 pixels at 3 bytes is 720 bytes and needs no
  // padding, so the qvga band takes 720 * 268 = 192960 bytes and the wvga band 720 * 348 = 250560,
  // plus the headers. The casts keep the product in 64 bits.
  if (std::string why = output.Prepare(
          kHeadersSize + uint64_t{kBandRowBytes} * static_cast<uint64_t>(bandHeight), scratch);
      !why.empty()) {
    console.Error(output.Shown() + ": " + why);
    return kExitFailed;
  }
  if (output.IsStandardOutput())
    console.SendResultsToStderr();  // stdout carries the picture

  PictavoExports exports;
  if (std::string error; !LoadPictavo(exports, error)) {
    console.Error(error);
    return kExitFailed;
  }
  const auto path16 = Utf8ToUtf16(output.LibraryPath());
  if (!path16) {
    console.Error(output.Shown() + ": the name has no UTF-16 form");
    return kExitFailed;
  }
  // The result is always 999; the file tells what happened, and the
  // platform which display was read, or why none was.
  if (bandHeight == kQvgaBandHeight) {
    // The pointer stays good during the call because path16 lives until the function returns.
    exports.saveDisplayQVGA(path16->c_str());
  } else {
    exports.saveDisplayWVGA(path16->c_str());
  }
  // Taken directly after the export, since it describes the latest use of the display. Both the
  // failure message and the result line draw on it.
  const DisplayFound display = LastDisplayUse();
  if (std::string why = output.CheckWritten(); !why.empty()) {
    // A display that delivered nothing leaves no file, whatever the path.
    console.Error(output.Shown() + ": " +
                  (display.answered ? why : "not written: " + display.WhyNothing()));
    return kExitFailed;
  }
  // With the band starting at row 26, qvga needs 26 + 268 = 294 rows: a 240 x 320 display passes,
  // a 320 x 240 one gets the warning. The capture still goes on.
  if (display.width < kBandWidth || display.height < kBandTop + bandHeight) {
    console.Warning("the screen of " + display.description + " is " +
                    std::to_string(display.width) + " x " + std::to_string(display.height) +
                    "; the part of the band beyond it comes out black");
  }
  // Reads the file back before PassOn, so that an unreadable picture is reported instead of being
  // passed on.
  const Probe written = ProbeBmp(output.LibraryPath());
  if (written.status != ProbeStatus::kOk) {
    console.Error(output.Shown() + ": written, but it is not a readable BMP file");
    return kExitFailed;
  }
  if (std::string why = output.PassOn(); !why.empty()) {
    console.Error(output.Shown() + ": " + why);
    return kExitFailed;
  }
  // Judges the name the user typed, not the library's path, and only for a file, as standard
  // output has no name to judge.
  if (std::string warning = output.IsFile() ? BmpNameWarning(words[1]) : ""; !warning.empty())
    console.Warning(output.Shown() + ": " + warning);
  const BmpHeaders& h = written.headers;
  console.Result(output.Shown() + ": " + std::to_string(h.biWidth) + " x " +
                 std::to_string(h.biHeight) + ", " + DescribeDepth(h.biBitCount, h.biCompression) +
                 ", " + std::to_string(h.fileSize) + " bytes, from " + display.description);
  return kExitDone;
}

}  // namespace pictavo::host
