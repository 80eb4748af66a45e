// pictavo convert: rewrites BMP files at another depth through
// BMPWGAConvertBits. The export answers 999 whatever happens, so the host
// checks what it can before the call and reads the destination after it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>

#include "image/picture_limits.h"

#include "batch_plan.h"
#include "bmp_probe.h"
#include "commands.h"
#include "destination.h"
#include "exports.h"
#include "memory_budget.h"
#include "paths.h"
#include "source_check.h"
#include "utf16.h"

namespace pictavo::host {

const char* const kConvertHelp =
    "Usage: pictavo convert SOURCE DESTINATION --depth N\n"
    "       pictavo convert --depth N --out-dir FOLDER SOURCE...\n"
    "\n"
    "Rewrites BMP files at N bits per pixel: 1, 4, 8, 16, 24 or 32. At 1, 4\n"
    "and 8 bits every pixel becomes its nearest colour in the standard palette\n"
    "of that depth (no dithering); at 16 bits a 5-6-5 word. With --out-dir\n"
    "every SOURCE is written under its own name into FOLDER, several at a\n"
    "time. A SOURCE or DESTINATION of - is standard input or output.\n"
    "\n"
    "Options:\n"
    "  -d, --depth N         bits per pixel of the written files\n"
    "  -o, --out-dir FOLDER  write each SOURCE into FOLDER\n"
    "  --replace-sources     let an output of --out-dir replace its own source\n"
    "  --allow-truncated     convert files that hold less than half the pixel\n"
    "                        data their header claims (the rest comes out white)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Prints one line per written file: its name, width x height, depth and\n"
    "size; a batch ends with how many were written, failed and skipped.\n"
    "Exit status: 0 all written, 1 a file failed or was skipped, 2 wrong usage.\n";

namespace {

struct Job {
  std::string source;       // as given; "-" is standard input
  std::string destination;  // likewise, "-" standard output
};

struct Options {
  std::string depthText;
  std::string outDir;
  bool hasDepth = false;
  bool hasOutDir = false;
  bool replaceSources = false;
  bool allowTruncated = false;
  std::vector<std::string> files;
};

enum class Outcome { kWritten, kFailed, kSkipped };

// Parses the words of the command; returns an error text on a usage mistake.
std::string ParseOptions(const Args& args, Options& options) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      options.files.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word == "--replace-sources") {
      options.replaceSources = true;
      continue;
    }
    if (word == "--allow-truncated") {
      options.allowTruncated = true;
      continue;
    }
    std::string name = word;
    std::string value;
    bool hasValue = false;
    if (const size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
      hasValue = true;
    }
    const bool isDepth = name == "-d" || name == "--depth";
    const bool isOutDir = name == "-o" || name == "--out-dir";
    if (!isDepth && !isOutDir)
      return "unknown option '" + word + "'";
    if (!hasValue) {
      if (i + 1 >= args.size())
        return "option '" + name + "' needs a value";
      value = args[++i];
    }
    if (isDepth) {
      if (options.hasDepth)
        return "--depth given twice";
      options.hasDepth = true;
      options.depthText = value;
    } else {
      if (options.hasOutDir)
        return "--out-dir given twice";
      options.hasOutDir = true;
      options.outDir = value;
    }
  }
  return {};
}

bool ParseDepth(const std::string& text, int32_t& depth) {
  if (text.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
    return false;
  depth = static_cast<int32_t>(value);
  return true;
}

std::string Size(uint64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

class Converter {
 public:
  Converter(const PictavoExports& exports, int32_t depth, const Options& options,
            ScratchFolder& scratch, const std::string& standardInput, MemoryBudget& budget)
      : exports_(exports),
        depth_(depth),
        allowTruncated_(options.allowTruncated),
        scratch_(scratch),
        standardInput_(standardInput),
        budget_(budget) {}

  // Converts one file and says what became of it.
  Outcome Convert(const Job& job, std::vector<Line>& lines) const;

 private:
  const PictavoExports& exports_;
  int32_t depth_;
  bool allowTruncated_;
  ScratchFolder& scratch_;
  const std::string& standardInput_;
  MemoryBudget& budget_;
};

Outcome Converter::Convert(const Job& job, std::vector<Line>& lines) const {
  auto say = [&lines](LineKind kind, const std::string& text) { lines.push_back({kind, text}); };
  const bool fromStdin = job.source == "-";
  const std::string sourcePath = fromStdin ? standardInput_ : job.source;
  const std::string sourceShown = fromStdin ? "standard input" : NormalisePath(job.source);
  Destination destination(job.destination);
  const std::string& shown = destination.Shown();
  auto skip = [&](const std::string& text) {
    say(LineKind::kError, text);
    return Outcome::kSkipped;
  };
  auto fail = [&](const std::string& text) {
    say(LineKind::kError, text);
    return Outcome::kFailed;
  };

  if (!Utf8ToUtf16(sourcePath)) {
    return skip(sourceShown + ": the name is not valid UTF-8, so it has no UTF-16 form");
  }
  if (!Utf8ToUtf16(job.destination)) {
    return skip(shown + ": the name is not valid UTF-8, so it has no UTF-16 form");
  }
  SourceFacts source;
  if (std::string problem = CheckSource(sourcePath, allowTruncated_, source); !problem.empty()) {
    return skip(sourceShown + ": " + problem);
  }
  for (const std::string& warning : source.warnings)
    say(LineKind::kWarning, sourceShown + ": " + warning);

  const BmpHeaders& in = source.probe.headers;
  const auto bytes = static_cast<uint64_t>(SavedFileSize(in.biWidth, in.biHeight, depth_));
  if (std::string why = destination.Prepare(bytes, scratch_); !why.empty()) {
    return skip(shown + ": " + why);
  }
  const auto source16 = Utf8ToUtf16(sourcePath);
  const auto destination16 = Utf8ToUtf16(destination.LibraryPath());
  if (!source16 || !destination16)
    return skip(shown + ": the name has no UTF-16 form");

  const uint64_t memory = ConversionMemory(in.biWidth, in.biHeight);
  budget_.Take(memory);
  // The result is always 999 and tells nothing; the destination tells.
  exports_.convertBits(source16->c_str(), destination16->c_str(), depth_);
  budget_.Give(memory);

  if (std::string why = destination.CheckWritten(); !why.empty())
    return fail(shown + ": " + why);
  const Probe written = ProbeBmp(destination.LibraryPath());
  if (written.status != ProbeStatus::kOk) {
    return fail(shown + ": written, but it is not a readable BMP file");
  }
  const BmpHeaders& out = written.headers;
  if (out.biWidth != in.biWidth || out.biHeight != in.biHeight ||
      out.biBitCount != static_cast<uint32_t>(depth_)) {
    return fail(shown + ": written as " + std::to_string(out.biWidth) + " x " +
                std::to_string(out.biHeight) + " at " + std::to_string(out.biBitCount) +
                " bits instead of " + std::to_string(in.biWidth) + " x " +
                std::to_string(in.biHeight) + " at " + std::to_string(depth_) +
                "; the library could not read " + sourceShown);
  }
  if (std::string why = destination.PassOn(); !why.empty())
    return fail(shown + ": " + why);
  say(LineKind::kResult,
      shown + ": " + std::to_string(out.biWidth) + " x " + std::to_string(out.biHeight) + ", " +
          DescribeDepth(out.biBitCount, out.biCompression) + ", " + Size(out.fileSize));
  return Outcome::kWritten;
}

// The jobs of a batch: every source into the folder under its own name,
// no two under the same one.
std::string PlanBatch(const Options& options, std::vector<Job>& jobs) {
  std::map<std::string, std::string> taken;
  for (const std::string& file : options.files) {
    if (file == "-")
      return "standard input (-) has no name to write into --out-dir";
    const std::string name = BaseName(file);
    const std::string destination = JoinPath(options.outDir, name);
    if (auto [it, fresh] = taken.emplace(name, file); !fresh) {
      return NormalisePath(it->second) + " and " + NormalisePath(file) +
             " would both be written to " + destination;
    }
    jobs.push_back({file, destination});
  }
  return {};
}

std::string Summary(size_t written, size_t failed, size_t skipped) {
  return std::to_string(written) + " written, " + std::to_string(failed) + " failed, " +
         std::to_string(skipped) + " skipped";
}

}  // namespace

int RunConvert(const Args& args, Console& console) {
  Options options;
  if (std::string error = ParseOptions(args, options); !error.empty()) {
    return console.Usage(error, "convert");
  }
  if (!options.hasDepth)
    return console.Usage("--depth N is needed (1, 4, 8, 16, 24 or 32)", "convert");
  int32_t depth = 0;
  if (!ParseDepth(options.depthText, depth)) {
    return console.Usage("--depth takes a whole number, not '" + options.depthText + "'",
                         "convert");
  }
  if (!IsSupportedDepth(depth)) {
    return console.Usage("--depth " + options.depthText + ": the depth is 1, 4, 8, 16, 24 or 32",
                         "convert");
  }

  std::vector<Job> jobs;
  const bool batch = options.hasOutDir;
  if (batch) {
    if (options.files.empty())
      return console.Usage("no SOURCE files given", "convert");
    if (std::string clash = PlanBatch(options, jobs); !clash.empty()) {
      return console.Usage(clash, "convert");
    }
    struct stat st {};
    if (stat(options.outDir.c_str(), &st) != 0) {
      console.Error(NormalisePath(options.outDir) + ": folder does not exist");
      return kExitFailed;
    }
    if (!S_ISDIR(st.st_mode)) {
      console.Error(NormalisePath(options.outDir) + ": is not a folder");
      return kExitFailed;
    }
    std::vector<PlannedFile> planned;
    for (const Job& job : jobs)
      planned.push_back({job.source, job.destination});
    if (std::string clash = FindClash(planned, options.replaceSources); !clash.empty()) {
      return console.Usage(clash, "convert");
    }
  } else {
    if (options.files.size() != 2) {
      return console.Usage("give SOURCE and DESTINATION, or --out-dir FOLDER and the sources",
                           "convert");
    }
    jobs.push_back({options.files[0], options.files[1]});
  }

  ScratchFolder scratch;
  std::string standardInput;
  if (jobs[0].source == "-") {
    if (isatty(STDIN_FILENO) == 1) {
      return console.Usage("standard input is a terminal; pipe a BMP file into it", "convert");
    }
    std::string error;
    standardInput = KeepStandardInput(scratch, error);
    if (standardInput.empty()) {
      console.Error(error);
      return kExitFailed;
    }
  }
  if (!batch && Destination(jobs[0].destination).IsStandardOutput()) {
    console.SendResultsToStderr();  // stdout carries the picture
  }

  PictavoExports exports;
  if (std::string error; !LoadPictavo(exports, error)) {
    console.Error(error);
    return kExitFailed;
  }

  // The export keeps no state and shares nothing between calls, so files
  // convert side by side, one per worker, as many at once as fit in memory.
  // A quarter of what is available is left for everything else.
  const uint64_t available = AvailableMemory();
  MemoryBudget budget(available != 0 ? available / 4 * 3 : std::numeric_limits<uint64_t>::max());
  const Converter converter(exports, depth, options, scratch, standardInput, budget);
  const size_t workers =
      std::min<size_t>(jobs.size(), std::max<size_t>(1, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  std::atomic<size_t> counts[3] = {0, 0, 0};
  {
    OrderedReport report(console, jobs.size(), console.StderrIsTerminal() && jobs.size() > 1);
    auto work = [&] {
      for (size_t i = next++; i < jobs.size(); i = next++) {
        std::vector<Line> lines;
        ++counts[static_cast<int>(converter.Convert(jobs[i], lines))];
        report.Finish(i, std::move(lines));
      }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t)
      threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
      thread.join();
  }
  const size_t written = counts[static_cast<int>(Outcome::kWritten)];
  if (batch) {
    console.Write({LineKind::kSummary, Summary(written, counts[static_cast<int>(Outcome::kFailed)],
                                               counts[static_cast<int>(Outcome::kSkipped)])});
  }
  return written == jobs.size() ? kExitDone : kExitFailed;
}

}  // namespace pictavo::host
