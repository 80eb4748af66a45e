// What one BMPWGAConvertBits call on the 240 x 348 band costs a host that
// loaded libPictavo with dlopen and calls it in its own process, against
// the floor of any conversion: read the source, write as many bytes as the
// converted file has the way the library puts a file in place, and rename.
//
//   pictavo-band-bench [--folder=DIR] [--library=PATH] [benchmark flags]
//
// --folder picks where the band and the outputs go (a fresh folder in the
// temporary folder by default): a disk and a tmpfs folder show what the
// file system's syncs cost. --library loads another build of libPictavo,
// to compare two builds with the same benchmark. Each conversion's output
// is checked against the plain conversion before anything is timed.
//
// BM_BandConvert/<depth>: one call of the export.
// BM_BandAgainstFloor/<depth>/<sync>: the two side by side, call after
// call, with the median of the pairs' ratios.
// BM_BandFloor/<depth>/<sync>: the floor for that depth's output size. The
// file goes to an unnamed temporary in the destination's folder (O_TMPFILE,
// mode 0600), given the destination's permission bits, linked under a
// hidden name and renamed over the destination; with sync 1 the file is
// synced before it is linked and the folder after the rename, as a durable
// replacement does.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/test_picture.h"
#include "fuzz/bmp_oracle.h"

namespace pictavo::bench {
namespace {

constexpr int kBandWidth = 240;
constexpr int kBandHeight = 348;

using ConvertBits = std::int32_t (*)(const char16_t*, const char16_t*, std::int32_t);

struct Setup {
    std::string folder;
    std::string library = PICTAVO_BAND_BENCH_LIBRARY;
    bool ownFolder = false;
    ConvertBits convert = nullptr;
    std::string source;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Output(const std::string& name) {
    return TheSetup().folder + "/" + name;
}

// The file the conversion must write at depth, as the independent account
// of the format builds it.
std::vector<std::uint8_t> PlainConversion(std::int32_t depth) {
    const std::vector<std::uint8_t> source = ReadFile(TheSetup().source);
    const robust::ExpectedLoad load(source);
    return robust::ExpectedFile(robust::ExpectedConversion(load, depth));
}

void BM_BandConvert(benchmark::State& state) {
    const auto depth = static_cast<std::int32_t>(state.range(0));
    const std::string out = Output("band-" + std::to_string(depth) + ".bmp");
    const std::u16string wideSource = Wide(TheSetup().source);
    const std::u16string wideOut = Wide(out);
    TheSetup().convert(wideSource.c_str(), wideOut.c_str(), depth);
    if (ReadFile(out) != PlainConversion(depth)) {
        state.SkipWithError("the converted file differs from the plain conversion");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(TheSetup().convert(wideSource.c_str(), wideOut.c_str(), depth));
    }
}
BENCHMARK(BM_BandConvert)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& buffer) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    std::size_t have = 0;
    for (;;) {
        if (have == buffer.size()) {
            buffer.resize(buffer.size() * 2 + 4096);
        }
        const ssize_t got = read(in, buffer.data() + have, buffer.size() - have);
        if (got <= 0) {
            close(in);
            return got == 0;
        }
        have += static_cast<std::size_t>(got);
    }
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// One floor call: see the top of the file.
bool Floor(const std::string& source, const std::string& folder, const std::string& name,
           const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& readBuffer, bool sync) {
    if (!ReadWhole(source, readBuffer)) {
        return false;
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    bool done = false;
    const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat existing {};
        if (fstatat(dir, name.c_str(), &existing, 0) == 0) {
            (void)fchmod(fd, existing.st_mode & 07777);
        }
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const std::string hidden = "." + name + ".floor";
        done = WriteAll(fd, bytes) && (!sync || fsync(fd) == 0) &&
               linkat(AT_FDCWD, self, dir, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
               renameat(dir, hidden.c_str(), dir, name.c_str()) == 0;
        done = close(fd) == 0 && done && (!sync || fsync(dir) == 0);
    }
    close(dir);
    return done;
}

void BM_BandFloor(benchmark::State& state) {
    const auto depth = static_cast<std::int32_t>(state.range(0));
    const bool sync = state.range(1) != 0;
    const std::vector<std::uint8_t> bytes(PlainConversion(depth).size(), 0);
    const std::string name = "floor-" + std::to_string(depth) + ".bmp";
    std::vector<std::uint8_t> readBuffer;
    if (!Floor(TheSetup().source, TheSetup().folder, name, bytes, readBuffer, sync)) {
        state.SkipWithError("the floor could not write its file");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Floor(TheSetup().source, TheSetup().folder, name, bytes, readBuffer, sync));
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BandFloor)->ArgsProduct({{1, 4, 8, 16, 24, 32}, {0, 1}})->UseRealTime()->Unit(benchmark::kMicrosecond);

// The export and the floor call after call, each call timed on its own:
// a machine whose speed drifts, as shared ones do, then slows both alike,
// and the ratio of each pair is what is reported. The time Google
// Benchmark shows is the export's; the counters give the medians of the
// export's calls, the floor's calls and the pairs' ratios.
void BM_BandAgainstFloor(benchmark::State& state) {
    const auto depth = static_cast<std::int32_t>(state.range(0));
    const bool sync = state.range(1) != 0;
    const std::string out = Output("paired-" + std::to_string(depth) + ".bmp");
    const std::u16string wideSource = Wide(TheSetup().source);
    const std::u16string wideOut = Wide(out);
    TheSetup().convert(wideSource.c_str(), wideOut.c_str(), depth);
    const std::vector<std::uint8_t> expected = PlainConversion(depth);
    if (ReadFile(out) != expected) {
        state.SkipWithError("the converted file differs from the plain conversion");
        return;
    }
    const std::vector<std::uint8_t> bytes(expected.size(), 0);
    const std::string name = "floor-paired-" + std::to_string(depth) + ".bmp";
    std::vector<std::uint8_t> readBuffer;
    std::vector<double> ours, floors, ratios;
    using Clock = std::chrono::steady_clock;
    // Which goes first alternates, so that neither always finds the
    // source the other has just read.
    bool floorFirst = true;
    for (auto _ : state) {
        double floorSeconds = 0;
        double oursSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const Clock::time_point start = Clock::now();
            if ((turn == 0) == floorFirst) {
                if (!Floor(TheSetup().source, TheSetup().folder, name, bytes, readBuffer, sync)) {
                    state.SkipWithError("the floor could not write its file");
                    return;
                }
                floorSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                benchmark::DoNotOptimize(TheSetup().convert(wideSource.c_str(), wideOut.c_str(), depth));
                oursSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        floorFirst = !floorFirst;
        state.SetIterationTime(oursSeconds);
        floors.push_back(floorSeconds * 1e6);
        ours.push_back(oursSeconds * 1e6);
        ratios.push_back(oursSeconds / floorSeconds);
    }
    const auto median = [](std::vector<double>& values) {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    };
    state.counters["pictavo_us"] = median(ours);
    state.counters["floor_us"] = median(floors);
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_BandAgainstFloor)
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Takes --folder= and --library= out of the arguments; false on a bad one.
bool TakeOptions(int& argc, char** argv) {
    Setup& setup = TheSetup();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--folder=", 0) == 0) {
            setup.folder = argument.substr(9);
        } else if (argument.rfind("--library=", 0) == 0) {
            setup.library = argument.substr(10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (setup.folder.empty()) {
        setup.folder = (std::filesystem::temp_directory_path() / ("pictavo-band-" + std::to_string(getpid()))).string();
        setup.ownFolder = true;
    }
    std::error_code error;
    std::filesystem::create_directories(setup.folder, error);
    return !error;
}

}  // namespace
}  // namespace pictavo::bench

int main(int argc, char** argv) {
    using namespace pictavo::bench;
    Setup& setup = TheSetup();
    if (!TakeOptions(argc, argv)) {
        std::fprintf(stderr, "cannot make the folder %s\n", setup.folder.c_str());
        return 2;
    }
    // As a host loads it: by path, its symbols kept to itself.
    void* library = dlopen(setup.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", setup.library.c_str(), dlerror());
        return 2;
    }
    setup.convert = reinterpret_cast<ConvertBits>(dlsym(library, "BMPWGAConvertBits"));
    if (setup.convert == nullptr) {
        std::fprintf(stderr, "%s has no BMPWGAConvertBits\n", setup.library.c_str());
        return 2;
    }
    setup.source = setup.folder + "/band.bmp";
    const std::vector<std::uint8_t> band = PhotoLikeBmp(kBandWidth, kBandHeight);
    std::ofstream(setup.source, std::ios::binary)
        .write(reinterpret_cast<const char*>(band.data()), static_cast<std::streamsize>(band.size()));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dlclose(library);
    std::error_code ignored;
    if (setup.ownFolder) {
        std::filesystem::remove_all(setup.folder, ignored);
    } else {
        for (const char* prefix : {"band", "floor-", "paired-"}) {
            for (const auto& entry : std::filesystem::directory_iterator(setup.folder, ignored)) {
                if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                    std::filesystem::remove(entry.path(), ignored);
                }
            }
        }
    }
    return 0;
}
