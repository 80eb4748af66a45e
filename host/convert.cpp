// pictavo convert: rewrites BMP files at another depth through
// BMPWGAConvertBits. The export answers 999 whatever happens, so the host
// checks what it can before the call and reads the destination after it.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <thread>

#include "bmp_probe.h"
#include "commands.h"
#include "exports.h"
#include "utf16.h"

namespace pictavo::host {

const char* const kConvertHelp =
    "Usage: pictavo convert SOURCE DESTINATION --depth N\n"
    "       pictavo convert --depth N --out-dir FOLDER SOURCE...\n"
    "\n"
    "Rewrites BMP files at N bits per pixel: 1, 4, 8, 16, 24 or 32. At 1, 4\n"
    "and 8 bits every pixel becomes its nearest colour in the standard palette\n"
    "of that depth; at 16 bits a 5-6-5 word. Any other N keeps each file's own\n"
    "depth. With --out-dir every SOURCE is written under its own name into\n"
    "FOLDER, several at a time.\n"
    "\n"
    "Options:\n"
    "  -d, --depth N        bits per pixel of the written files\n"
    "  -o, --out-dir FOLDER write each SOURCE into FOLDER\n"
    "  -h, --help           show this help\n"
    "\n"
    "Prints one line per written file: its name, width x height, depth and\n"
    "size. Exit status: 0 all written, 1 a file failed, 2 wrong usage.\n";

namespace {

struct Job {
  std::string source;
  std::string destination;
};

struct Options {
  std::string depthText;
  std::string outDir;
  bool hasDepth = false;
  bool hasOutDir = false;
  std::vector<std::string> files;
};

std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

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
    if (!isDepth && !isOutDir) return "unknown option '" + word + "'";
    if (!hasValue) {
      if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
      value = args[++i];
    }
    if (isDepth) {
      if (options.hasDepth) return "--depth given twice";
      options.hasDepth = true;
      options.depthText = value;
    } else {
      if (options.hasOutDir) return "--out-dir given twice";
      options.hasOutDir = true;
      options.outDir = value;
    }
  }
  return {};
}

bool ParseDepth(const std::string& text, int32_t& depth) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  depth = static_cast<int32_t>(value);
  return true;
}

std::string Size(uint64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Everything the host can find wrong with a source before the call; empty
// when the library will read it.
std::string SourceProblem(const std::string& source, Probe& probe) {
  probe = ProbeBmp(source);
  switch (probe.status) {
    case ProbeStatus::kOk: break;
    case ProbeStatus::kMissing: return source + ": no such file";
    case ProbeStatus::kFolder: return source + ": is a folder, not a BMP file";
    case ProbeStatus::kUnreadable: return source + ": cannot be read: " + probe.systemError;
    case ProbeStatus::kNotBmp: return source + ": not a BMP file (it does not begin with \"BM\")";
    case ProbeStatus::kShortHeader:
      return source + ": not a complete BMP file (" + Size(probe.headers.fileSize) +
             ", the headers alone take 54)";
  }
  const std::string refusal = ReaderRefusal(probe.headers);
  if (!refusal.empty()) return source + ": the library cannot read this BMP file: " + refusal;
  return {};
}

// Converts one file and says what became of it.
bool ConvertOne(const PictavoExports& exports, const Job& job, int32_t depth,
                std::vector<Line>& lines) {
  auto fail = [&lines](const std::string& text) {
    lines.push_back({LineKind::kError, text});
    return false;
  };
  const auto source16 = Utf8ToUtf16(job.source);
  if (!source16)
    return fail(job.source + ": the name is not valid UTF-8, so it has no UTF-16 form");
  const auto destination16 = Utf8ToUtf16(job.destination);
  if (!destination16) {
    return fail(job.destination + ": the name is not valid UTF-8, so it has no UTF-16 form");
  }

  Probe source;
  if (std::string problem = SourceProblem(job.source, source); !problem.empty()) {
    return fail(problem);
  }
  std::string folderProblem;
  if (!ParentFolderExists(job.destination, folderProblem)) {
    return fail(job.destination + ": " + folderProblem);
  }
  struct stat st {};
  if (stat(job.destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return fail(job.destination + ": is a folder; name the file to write");
  }

  const BmpHeaders& in = source.headers;
  const uint32_t expectedDepth =
      IsSupportedDepth(depth) ? static_cast<uint32_t>(depth) : in.biBitCount;
  if (!IsSupportedDepth(depth)) {
    lines.push_back({LineKind::kWarning,
                     job.source + ": depth " + std::to_string(depth) +
                         " is not one of 1, 4, 8, 16, 24, 32; the library keeps the file's own " +
                         std::to_string(in.biBitCount) + " bits"});
  }
  const uint64_t pixelBytes =
      StoredRowLength(in.biWidth, in.biBitCount) * static_cast<uint64_t>(in.biHeight);
  if (in.biBitCount != 16 && in.fileSize < uint64_t{in.bfOffBits} + pixelBytes) {
    lines.push_back({LineKind::kWarning,
                     job.source + ": the file ends within its pixel rows; the rows it lacks "
                                  "come out white"});
  }

  const FileStamp before = StampOf(job.destination);
  // The result is always 999 and tells nothing; the destination tells.
  exports.convertBits(source16->c_str(), destination16->c_str(), depth);
  const FileStamp after = StampOf(job.destination);
  if (SameStamp(before, after)) return fail(job.destination + ": not written");

  const Probe written = ProbeBmp(job.destination);
  if (written.status != ProbeStatus::kOk) {
    return fail(job.destination + ": written, but it is not a readable BMP file");
  }
  const BmpHeaders& out = written.headers;
  if (out.biWidth != in.biWidth || out.biHeight != in.biHeight || out.biBitCount != expectedDepth) {
    return fail(job.destination + ": written as " + std::to_string(out.biWidth) + " x " +
                std::to_string(out.biHeight) + " at " + std::to_string(out.biBitCount) +
                " bits instead of " + std::to_string(in.biWidth) + " x " +
                std::to_string(in.biHeight) + " at " + std::to_string(expectedDepth) +
                "; the library could not read " + job.source);
  }
  lines.push_back({LineKind::kResult, job.destination + ": " + std::to_string(out.biWidth) + " x " +
                                          std::to_string(out.biHeight) + ", " +
                                          DescribeDepth(out.biBitCount, out.biCompression) + ", " +
                                          Size(out.fileSize)});
  return true;
}

}  // namespace

bool ParentFolderExists(const std::string& path, std::string& why) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    why = "folder " + folder + " does not exist";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = folder + " is not a folder";
    return false;
  }
  return true;
}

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

  std::vector<Job> jobs;
  if (options.hasOutDir) {
    if (options.files.empty()) return console.Usage("no SOURCE files given", "convert");
    std::map<std::string, std::string> taken;
    for (const std::string& file : options.files) {
      const std::string name = BaseName(file);
      if (auto [it, fresh] = taken.emplace(name, file); !fresh) {
        return console.Usage(it->second + " and " + file + " would both be written to " +
                                 options.outDir + "/" + name,
                             "convert");
      }
      jobs.push_back({file, options.outDir + "/" + name});
    }
    struct stat st {};
    if (stat(options.outDir.c_str(), &st) != 0) {
      console.Error(options.outDir + ": folder does not exist");
      return kExitFailed;
    }
    if (!S_ISDIR(st.st_mode)) {
      console.Error(options.outDir + ": is not a folder");
      return kExitFailed;
    }
  } else {
    if (options.files.size() != 2) {
      return console.Usage("give SOURCE and DESTINATION, or --out-dir FOLDER and the sources",
                           "convert");
    }
    jobs.push_back({options.files[0], options.files[1]});
  }

  PictavoExports exports;
  if (std::string error; !LoadPictavo(exports, error)) {
    console.Error(error);
    return kExitFailed;
  }

  // The export keeps no state and shares nothing between calls, so files
  // convert side by side, one per worker.
  const size_t workers =
      std::min<size_t>(jobs.size(), std::max<size_t>(1, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  std::atomic<bool> anyFailed{false};
  {
    OrderedReport report(console, jobs.size(), console.StderrIsTerminal() && jobs.size() > 1);
    auto work = [&] {
      for (size_t i = next++; i < jobs.size(); i = next++) {
        std::vector<Line> lines;
        if (!ConvertOne(exports, jobs[i], depth, lines)) anyFailed = true;
        report.Finish(i, std::move(lines));
      }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
  }
  return anyFailed ? kExitFailed : kExitDone;
}

}  // namespace pictavo::host
