// pictavo convert: rewrites pictures as BMP files at another depth through
// BMPWGAConvertBits. The export answers 999 whatever happens, so the host
// checks what it can before the call and reads the destination after it;
// what the library cannot read, the host decodes into a plain BMP file
// first.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include "image/picture_limits.h"

#include "batch_plan.h"
#include "bmp_probe.h"
#include "command_line.h"
#include "commands.h"
#include "output_target.h"
#include "exports.h"
#include "memory_budget.h"
#include "paths.h"
#include "replacement.h"
#include "source_check.h"
#include "source_decoding.h"
#include "utf16.h"

namespace pictavo::host {

const char* const kConvertHelp =
    "Usage: pictavo convert SOURCE DESTINATION --depth N\n"
    "       pictavo convert --depth N --out-dir FOLDER SOURCE...\n"
    "\n"
    "Rewrites pictures as BMP files at N bits per pixel: 1, 4, 8, 16, 24 or 32.\n"
    "At 1, 4 and 8 bits every pixel becomes its nearest colour in the standard\n"
    "palette of that depth (no dithering); at 16 bits a 5-6-5 word. A SOURCE is\n"
    "a BMP, PNG or JPEG file. With --out-dir every SOURCE is written into\n"
    "FOLDER (made if missing) under its own name, ending in .bmp, several at a\n"
    "time. A SOURCE or DESTINATION of - is standard input or output.\n"
    "\n"
    "An existing file is replaced only with -y, or when you answer yes on a\n"
    "terminal; otherwise it is left as it is and reported.\n"
    "\n"
    "Options:\n"
    "  -d, --depth N         bits per pixel of the written files\n"
    "  -o, --out-dir FOLDER  write each SOURCE into FOLDER\n"
    "  -y, --overwrite       replace existing files without asking\n"
    "  -n, --no-clobber      leave existing files as they are, and go on\n"
    "  --replace-sources     let an output replace its own source\n"
    "  --allow-truncated     convert files that end within their pixel data\n"
    "                        (what they lack comes out white)\n"
    "  -q, --quiet           print errors only\n"
    "  -h, --help            show this help\n"
    "\n"
    "Prints one line per written file: its name, width x height, depth and\n"
    "size, and what was decoded when the source was not a BMP file the library\n"
    "reads itself; a batch ends with how many were written, failed and skipped.\n"
    "Exit status: 0 all written, 1 a file failed or was skipped, 2 wrong usage.\n";

namespace {

// The values index the four counters in RunConvert and Summary, so a new outcome needs larger
// arrays there. Convert uses kSkipped for a job given up before the library is called and kFailed
// for one that goes wrong afterwards.
enum class Outcome { kWritten, kFailed, kSkipped, kKept };

struct Job {
  std::string source;       // as given; "-" is standard input
  std::string destination;  // likewise, "-" standard output
  // Decided before the conversions start (an existing file kept, or not
  // to be replaced): the line to print instead of converting.
  std::optional<std::pair<Outcome, Line>> decided;
};

// The depth stays text until RunConvert checks it, so that a mistake can be quoted as typed. The
// has flags tell an option that was not given from one given with an empty value, as in --depth=.
struct Options {
  std::string depthText;
  std::string outDir;
  bool hasDepth = false;
  bool hasOutDir = false;
  bool replaceSources = false;
  bool allowTruncated = false;
  bool quiet = false;
  ExistingFiles existing = ExistingFiles::kAsk;
  std::vector<std::string> files;
};

// Starts above the range of a character, so these codes cannot collide with a short option letter
// or with the codes getopt_long uses for operands and errors.
enum LongOnly { kReplaceSources = 256, kAllowTruncated };

const option kLongOptions[] = {
    {"depth", required_argument, nullptr, 'd'},
    {"out-dir", required_argument, nullptr, 'o'},
    {"overwrite", no_argument, nullptr, 'y'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"replace-sources", no_argument, nullptr, kReplaceSources},
    {"allow-truncated", no_argument, nullptr, kAllowTruncated},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Parses the words of the command; returns an error text on a usage mistake.
std::string ParseOptions(const Args& args, Options& options) {
  ParsedWords parsed;
  if (std::string error = ParseWords(args, "d:o:ynqh", kLongOptions, parsed); !error.empty())
    return error;
  // Collected first and compared after the loop, so the conflict is found in either order and a
  // repeated -y or -n does no harm.
  bool overwrite = false;
  bool noClobber = false;
  for (const auto& [code, value] : parsed.options) {
    switch (code) {
      case 'd':
        if (options.hasDepth)
          return "--depth given twice";
        options.hasDepth = true;
        options.depthText = value;
        break;
      case 'o':
        if (options.hasOutDir)
          return "--out-dir given twice";
        options.hasOutDir = true;
        options.outDir = value;
        break;
      case 'y': overwrite = true; break;
      case 'n': noClobber = true; break;
      case 'q': options.quiet = true; break;
      case kReplaceSources: options.replaceSources = true; break;
      case kAllowTruncated: options.allowTruncated = true; break;
      default: break;  // -h is answered before parsing
    }
  }
  if (overwrite && noClobber)
    return "-y (--overwrite) and -n (--no-clobber) contradict each other";
  options.existing = overwrite   ? ExistingFiles::kReplace
                     : noClobber ? ExistingFiles::kKeep
                                 : ExistingFiles::kAsk;
  options.files = std::move(parsed.operands);
  return {};
}

// Accepts only a whole number that fits 32 bits; whether the depth is one of the six supported is
// left to IsSupportedDepth. "8" passes, while "8x" and "abc" fail because strtoll stops before the
// end of the text.
bool ParseDepth(const std::string& text, int32_t& depth) {
  // Without this test an empty value would be read as 0, since strtoll then stops right at the
  // terminator.
  if (text.empty())
    return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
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

// Compares device and inode, so a link or another spelling of the path still counts as the same
// file. A path that cannot be looked up gives false, which covers a destination that does not
// exist yet.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The memory a conversion holds, taken from the budget once (when its
// picture's size is known, before a decoder allocates it, or before the
// call) and given back when the conversion is over.
class BudgetShare {
 public:
  explicit BudgetShare(MemoryBudget& budget) : budget_(budget) {}
  ~BudgetShare() {
    if (taken_ != 0)
      budget_.Give(taken_);
  }
  // A copy would give the same bytes back to the budget a second time.
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  void Take(uint64_t bytes) {
    // Only the first amount other than 0 counts. For a decoded picture the decoder's share stands
    // and the later request before the library call has no effect.
    if (taken_ == 0) {
      budget_.Take(bytes);
      taken_ = bytes;
    }
  }

 private:
  MemoryBudget& budget_;
  uint64_t taken_ = 0;
};

// One instance serves every worker thread at once. Convert is const and keeps the state of a job
// in local variables, so the members are only read or passed along; the objects behind the
// references belong to RunConvert and outlive the threads.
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

// Takes a job through checking, decoding if needed, the library call, the check of the result and
// the handing over. Messages are added to lines and not printed here, so that OrderedReport can
// keep the files in order.
Outcome Converter::Convert(const Job& job, std::vector<Line>& lines) const {
  auto say = [&lines](LineKind kind, const std::string& text) { lines.push_back({kind, text}); };
  if (job.decided) {
    lines.push_back(job.decided->second);
    return job.decided->first;
  }
  const bool fromStdin = job.source == "-";
  // Standard input has been saved to a file by now, and its path takes the place of "-", because
  // the library reads from a path.
  const std::string sourcePath = fromStdin ? standardInput_ : job.source;
  const std::string sourceShown = fromStdin ? "standard input" : NormalisePath(job.source);
  OutputTarget destination(job.destination);
  const std::string& shown = destination.Shown();
  auto skip = [&](const std::string& text) {
    say(LineKind::kError, text);
    return Outcome::kSkipped;
  };
  auto fail = [&](const std::string& text) {
    say(LineKind::kError, text);
    return Outcome::kFailed;
  };

  // Both names are tested before any work is done, so a name that cannot be converted costs no
  // decoding and no memory.
  if (!Utf8ToUtf16(sourcePath)) {
    return skip(sourceShown + ": the name is not valid UTF-8, so it has no UTF-16 form");
  }
  if (!Utf8ToUtf16(job.destination)) {
    return skip(shown + ": the name is not valid UTF-8, so it has no UTF-16 form");
  }
  SourceFacts source;
  // Fills in source as well as checking it: its probe supplies the headers used below, and its
  // decode flag chooses between the library reading the file itself and the host decoding it
  // first.
  if (std::string problem = CheckSource(sourcePath, allowTruncated_, source); !problem.empty()) {
    return skip(sourceShown + ": " + problem);
  }
  for (const std::string& warning : source.warnings)
    say(LineKind::kWarning, sourceShown + ": " + warning);

  // Declared ahead of the decoded copy and its remover. Locals are destroyed in reverse, so the
  // share goes back to the budget after those are gone, on the early returns as well.
  BudgetShare memory(budget_);
  std::string librarySource = sourcePath;
  DecodedSource decoded;
  if (source.decode) {
    const uint64_t fileBytes = source.probe.headers.fileSize;
    const std::string why = DecodeIntoScratch(
        sourcePath, allowTruncated_, scratch_,
        [&](int32_t width, int32_t height) {
          memory.Take(DecodingMemory(width, height, fileBytes));
        },
        decoded);
    if (!why.empty())
      return skip(sourceShown + ": " + why);
    for (const std::string& warning : decoded.warnings)
      say(LineKind::kWarning, sourceShown + ": " + warning);
    if (decoded.truncated) {
      say(LineKind::kWarning, sourceShown + ": the " + decoded.description +
                                  " file ends within its pixel data; " + decoded.truncationEffect);
    }
    // From here on the decoded copy stands in for the source. It is probed again so that the size
    // estimate and the later comparison use the headers of the file the library will read.
    librarySource = decoded.path;
    source.probe = ProbeBmp(librarySource);
  }
  // The decoded copy is the host's own: gone once the call has read it.
  struct Remover {
    // Refers to decoded.path, which is declared earlier and so outlives this object. The path is
    // filled only by decoding; for a source the library reads itself it stays empty, and the
    // user's own file is not unlinked.
    const std::string& path;
    ~Remover() {
      if (!path.empty())
        unlink(path.c_str());  // deliberately unchecked: the scratch folder goes too
    }
  } removeDecoded{decoded.path};

  const BmpHeaders& in = source.probe.headers;
  const auto bytes = static_cast<uint64_t>(SavedFileSize(in.biWidth, in.biHeight, depth_));
  if (std::string why = destination.Prepare(bytes, scratch_); !why.empty()) {
    return skip(shown + ": " + why);
  }
  // Converted afresh because these may not be the names tested above: the source can be the
  // decoded copy, and the library may be given another path than the destination.
  const auto source16 = Utf8ToUtf16(librarySource);
  const auto destination16 = Utf8ToUtf16(destination.LibraryPath());
  if (!source16 || !destination16)
    return skip(shown + ": the name has no UTF-16 form");

  memory.Take(LibraryConversionMemory(in.biWidth));
  // The result is always 999 and tells nothing; the destination tells.
  exports_.convertBits(source16->c_str(), destination16->c_str(), depth_);

  if (std::string why = destination.CheckWritten(); !why.empty())
    return fail(shown + ": " + why);
  const Probe written = ProbeBmp(destination.LibraryPath());
  if (written.status != ProbeStatus::kOk) {
    return fail(shown + ": written, but it is not a readable BMP file");
  }
  const BmpHeaders& out = written.headers;
  // A readable file is not proof enough, so it has to match the source in width and height and the
  // request in depth. A 100 x 50 picture converted at 8 bits must read back as 100 x 50 at 8, or
  // the job fails.
  if (out.biWidth != in.biWidth || out.biHeight != in.biHeight ||
      out.biBitCount != static_cast<uint32_t>(depth_)) {
    return fail(shown + ": written as " + std::to_string(out.biWidth) + " x " +
                std::to_string(out.biHeight) + " at " + std::to_string(out.biBitCount) +
                " bits instead of " + std::to_string(in.biWidth) + " x " +
                std::to_string(in.biHeight) + " at " + std::to_string(depth_) +
                "; the library could not read " + sourceShown);
  }
  // Comes after all the checks, so that a result which failed them is not passed on.
  if (std::string why = destination.PassOn(); !why.empty())
    return fail(shown + ": " + why);
  if (std::string warning = destination.IsFile() ? BmpNameWarning(job.destination) : "";
      !warning.empty()) {
    say(LineKind::kWarning, shown + ": " + warning);
  }
  // Said for each depth below 32, and only when decoding found transparency.
  if (decoded.transparent && depth_ < 32) {
    say(LineKind::kNote, sourceShown + ": its transparency is kept only at 32 bits; at " +
                             std::to_string(depth_) + " the colours under it show");
  }
  // The largest 5-bit value, 31, moved up three places is 31 * 8 = 248, or F8, and not 255.
  // Sources the host decoded are left out, as their pixels did not reach the library as the user's
  // 16-bit file.
  if (!source.decode && in.biBitCount == 16 && depth_ > 16) {
    say(LineKind::kNote, sourceShown +
                             ": 16-bit pixels are read at 5 bits a channel and not widened, "
                             "so white comes out as #F8F8F8");
  }
  say(LineKind::kResult,
      shown + ": " + std::to_string(out.biWidth) + " x " + std::to_string(out.biHeight) + ", " +
          DescribeDepth(out.biBitCount, out.biCompression) + ", " + Size(out.fileSize) +
          (source.decode ? ", decoded from " + decoded.description : ""));
  return Outcome::kWritten;
}

// The jobs of a batch: every source into the folder under its own name,
// ending in .bmp, no two under the same one.
std::string PlanBatch(const Options& options, std::vector<Job>& jobs) {
  // Maps each output name to the source that claimed it first. emplace leaves an existing entry
  // alone, so on a clash it->second is still the earlier source: a/x.png and b/x.jpg both want
  // x.bmp, and the message names the two.
  std::map<std::string, std::string> taken;
  for (const std::string& file : options.files) {
    // Refusing "-" here means that in a batch no job reads standard input, so RunConvert needs to
    // look at the first job only.
    if (file == "-")
      return "standard input (-) has no name to write into --out-dir";
    const std::string name = BmpName(BaseName(file));
    const std::string destination = JoinPath(options.outDir, name);
    if (auto [it, fresh] = taken.emplace(name, file); !fresh) {
      return NormalisePath(it->second) + " and " + NormalisePath(file) +
             " would both be written to " + destination;
    }
    jobs.push_back({file, destination, std::nullopt});
  }
  return {};
}

// Taking the array by reference fixes its length at four, so an array of another length does not
// compile.
std::string Summary(const size_t (&counts)[4]) {
  const size_t kept = counts[static_cast<int>(Outcome::kKept)];
  return std::to_string(counts[static_cast<int>(Outcome::kWritten)]) + " written, " +
         std::to_string(counts[static_cast<int>(Outcome::kFailed)]) + " failed, " +
         std::to_string(counts[static_cast<int>(Outcome::kSkipped)]) + " skipped" +
         (kept > 0 ? ", " + std::to_string(kept) + " kept (--no-clobber)" : "");
}

// What becomes of each job's existing destination, decided before any
// conversion starts, so that questions come one at a time and first.
void DecideReplacements(const Options& options, bool batch, std::vector<Job>& jobs,
                        Console& console) {
  for (Job& job : jobs) {
    const std::string shown = NormalisePath(job.destination);
    // "-" is left out because SameFile would look for a file of that name. In a batch without
    // --replace-sources, a destination that is its own source goes through the ordinary decision
    // below.
    if (job.source != "-" && SameFile(job.source, job.destination) &&
        (options.replaceSources || !batch)) {
      // Writing over its own source: said with --replace-sources.
      if (options.replaceSources)
        continue;
      const ReplacementVerdict verdict =
          DecideReplacement(job.destination, shown, options.existing, console,
                            ", as does --replace-sources; it is the source itself");
      if (verdict.verdict != Verdict::kWrite) {
        // The stored line is what Convert later returns in place of converting. An empty decided
        // means go ahead, which is how --replace-sources gets through above without a question.
        job.decided = std::make_pair(
            verdict.verdict == Verdict::kKept ? Outcome::kKept : Outcome::kSkipped, verdict.line);
      }
      continue;
    }
    const ReplacementVerdict verdict =
        DecideReplacement(job.destination, shown, options.existing, console);
    if (verdict.verdict != Verdict::kWrite) {
      job.decided = std::make_pair(
          verdict.verdict == Verdict::kKept ? Outcome::kKept : Outcome::kSkipped, verdict.line);
    }
  }
}

}  // namespace

// Settles all that can be refused before the conversions start: usage, name clashes, the output
// folder, replacements, standard input and the library. Then it shares the jobs out among threads
// and turns the four counts into an exit code.
int RunConvert(const Args& args, Console& console) {
  Options options;
  if (std::string error = ParseOptions(args, options); !error.empty()) {
    return console.Usage(error, "convert");
  }
  // Set before any worker exists, because Console reads the flag without a lock. Usage mistakes
  // are errors and still get printed.
  if (options.quiet)
    console.SetQuiet();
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
    // Both clash checks come before MakeOutputFolder, so a batch refused for its names does not
    // leave a new folder behind.
    if (std::string clash = PlanBatch(options, jobs); !clash.empty()) {
      return console.Usage(clash, "convert");
    }
    std::vector<PlannedFile> planned;
    for (const Job& job : jobs)
      planned.push_back({job.source, job.destination});
    if (std::string clash = FindClash(planned, options.replaceSources); !clash.empty()) {
      return console.Usage(clash, "convert");
    }
    if (std::string error = MakeOutputFolder(options.outDir); !error.empty()) {
      console.Error(NormalisePath(options.outDir) + ": " + error);
      return kExitFailed;
    }
  } else {
    if (options.files.size() != 2) {
      return console.Usage("give SOURCE and DESTINATION, or --out-dir FOLDER and the sources",
                           "convert");
    }
    jobs.push_back({options.files[0], options.files[1], std::nullopt});
  }

  // jobs has at least one entry here: an empty batch was refused above, and the other branch adds
  // exactly one job.
  if (jobs[0].source == "-" && isatty(STDIN_FILENO) == 1) {
    return console.Usage("standard input is a terminal; pipe a picture into it", "convert");
  }
  if (!batch && jobs[0].destination == "-" && isatty(STDOUT_FILENO) == 1) {
    return console.Usage(
        "standard output is a terminal, which shows no picture; redirect it to a file "
        "(> out.bmp) or name the DESTINATION",
        "convert");
  }
  // Runs on the main thread before the workers start, so that no conversion output comes between
  // the questions. It follows MakeOutputFolder, so the folder exists when the destinations are
  // looked at.
  DecideReplacements(options, batch, jobs, console);

  // Declared before the converter and the threads, so it is destroyed after they are done with the
  // files inside it.
  ScratchFolder scratch;
  std::string standardInput;
  // A job already decided will not be converted, so its input is left unread. An empty path from
  // KeepStandardInput means failure, with the reason in error.
  if (jobs[0].source == "-" && !jobs[0].decided) {
    std::string error;
    standardInput = KeepStandardInput(scratch, error);
    if (standardInput.empty()) {
      console.Error(error);
      return kExitFailed;
    }
  }
  if (!batch && OutputTarget(jobs[0].destination).IsStandardOutput()) {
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
  // Dividing first keeps the product from overflowing: 8 GiB available gives 8 / 4 * 3 = 6 GiB for
  // conversions. An answer of 0 is taken as unknown and sets no limit.
  MemoryBudget budget(available != 0 ? available / 4 * 3 : std::numeric_limits<uint64_t>::max());
  const Converter converter(exports, depth, options, scratch, standardInput, budget);
  // hardware_concurrency may return 0, hence the lower bound of one. Three files on eight cores
  // get three workers, since more would find nothing to do.
  const size_t workers =
      std::min<size_t>(jobs.size(), std::max<size_t>(1, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  std::atomic<size_t> counts[4] = {0, 0, 0, 0};
  {
    // The enclosing block ends the report after the threads are joined, and its destructor takes
    // the bar away before the summary is written.
    OrderedReport report(console, jobs.size(),
                         console.CanShowProgress() && !console.Quiet() && jobs.size() > 1);
    auto work = [&] {
      // The atomic increment hands each index to one worker only, so a slow file does not hold up
      // the others. Every worker stops at its first index past the end.
      for (size_t i = next++; i < jobs.size(); i = next++) {
        std::vector<Line> lines;
        ++counts[static_cast<int>(converter.Convert(jobs[i], lines))];
        report.Finish(i, std::move(lines));
      }
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too: four workers mean three new threads.
    for (size_t t = 1; t < workers; ++t)
      threads.emplace_back(work);
    work();
    // The threads use report, counts and scratch by reference, so all of them have to end before
    // any of those is read for the totals or destroyed.
    for (std::thread& thread : threads)
      thread.join();
  }
  const size_t totals[4] = {counts[0], counts[1], counts[2], counts[3]};
  if (batch)
    console.Write({LineKind::kSummary, Summary(totals)});
  // A file kept because of --no-clobber counts as done. Of five jobs, four written and one kept
  // end with status 0, while four written and one skipped end with 1.
  const size_t done =
      totals[static_cast<int>(Outcome::kWritten)] + totals[static_cast<int>(Outcome::kKept)];
  return done == jobs.size() ? kExitDone : kExitFailed;
}

}  // namespace pictavo::host
