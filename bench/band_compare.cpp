// Two builds of libPictavo side by side in one host process, call after
// call on the 240 x 348 band: what a change to the library gains or costs
// a host, on a machine whose speed drifts while it is measured.
//
//   pictavo-band-compare BEFORE.so AFTER.so [--folder=DIR] [--rounds=N] [--picture=WxH | --source=FILE]
//                        [DEPTH...]
//
// --picture converts the photo-like picture of that size instead (say
// 4000x3000, the photo of the other benchmarks); --source a copy of FILE,
// such as the band at another depth, made in the folder.
// Both libraries are loaded with dlopen by path (two files, so two copies,
// whatever their names). For each depth (all six by default) both must
// write the same file first; then each round times five calls of one and
// five of the other, which going first alternating, and the medians of the
// rounds' means are printed with their ratio, after / before.

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/test_picture.h"

namespace {

using ConvertBits = std::int32_t (*)(const char16_t*, const char16_t*, std::int32_t);

constexpr int kCallsPerTurn = 5;

std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ConvertBits Load(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    auto convert = reinterpret_cast<ConvertBits>(dlsym(library, "BMPWGAConvertBits"));
    if (convert == nullptr) {
        std::fprintf(stderr, "%s has no BMPWGAConvertBits\n", path);
    }
    return convert;
}

double Median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> libraries;
    std::vector<std::int32_t> depths;
    std::string folder;
    int rounds = 60;
    int width = 240;
    int height = 348;
    std::string given;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--folder=", 0) == 0) {
            folder = argument.substr(9);
        } else if (argument.rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, std::atoi(argument.c_str() + 9));
        } else if (argument.rfind("--picture=", 0) == 0) {
            if (std::sscanf(argument.c_str() + 10, "%dx%d", &width, &height) != 2 || width < 1 || height < 1) {
                std::fprintf(stderr, "--picture wants WIDTHxHEIGHT, not %s\n", argument.c_str() + 10);
                return 2;
            }
        } else if (argument.rfind("--source=", 0) == 0) {
            given = argument.substr(9);
        } else if (libraries.size() < 2) {
            libraries.push_back(argv[i]);
        } else {
            depths.push_back(std::atoi(argv[i]));
        }
    }
    if (libraries.size() != 2) {
        std::fprintf(stderr,
                     "usage: %s BEFORE.so AFTER.so [--folder=DIR] [--rounds=N] [--picture=WxH | --source=FILE] "
                     "[DEPTH...]\n",
                     argv[0]);
        return 2;
    }
    if (depths.empty()) {
        depths = {1, 4, 8, 16, 24, 32};
    }
    const ConvertBits convert[2] = {Load(libraries[0]), Load(libraries[1])};
    if (convert[0] == nullptr || convert[1] == nullptr) {
        return 2;
    }
    const bool ownFolder = folder.empty();
    if (ownFolder) {
        folder = (std::filesystem::temp_directory_path() / "pictavo-band-compare-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
    }
    const std::string source = folder + "/band.bmp";
    if (given.empty()) {
        const std::vector<std::uint8_t> band = pictavo::bench::PhotoLikeBmp(width, height);
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(band.data()), static_cast<std::streamsize>(band.size()));
    } else {
        const std::vector<char> bytes = ReadFile(given);
        if (bytes.empty()) {
            std::fprintf(stderr, "cannot read %s\n", given.c_str());
            return 2;
        }
        std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::u16string wideSource = Wide(source);

    int status = 0;
    std::printf("| depth | before | after | after / before |\n|---|---|---|---|\n");
    for (const std::int32_t depth : depths) {
        std::u16string out[2];
        for (int k = 0; k < 2; ++k) {
            out[k] = Wide(folder + "/compare-" + std::to_string(k) + "-" + std::to_string(depth) + ".bmp");
            convert[k](wideSource.c_str(), out[k].c_str(), depth);
        }
        const auto narrow = [](const std::u16string& path) { return std::string(path.begin(), path.end()); };
        if (ReadFile(narrow(out[0])) != ReadFile(narrow(out[1]))) {
            std::fprintf(stderr, "at %d bits the two libraries write different files\n", depth);
            status = 1;
            continue;
        }
        std::vector<double> means[2];
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const int k = round % 2 == 0 ? turn : 1 - turn;
                const auto start = std::chrono::steady_clock::now();
                for (int call = 0; call < kCallsPerTurn; ++call) {
                    convert[k](wideSource.c_str(), out[k].c_str(), depth);
                }
                const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
                means[k].push_back(spent.count() / kCallsPerTurn);
            }
        }
        const double before = Median(means[0]);
        const double after = Median(means[1]);
        std::printf("| %d | %.0f us | %.0f us | %.2f |\n", depth, before, after, after / before);
    }
    std::error_code ignored;
    if (ownFolder) {
        std::filesystem::remove_all(folder, ignored);
    } else {
        std::filesystem::remove(source, ignored);
        for (const std::int32_t depth : depths) {
            for (int k = 0; k < 2; ++k) {
                std::filesystem::remove(folder + "/compare-" + std::to_string(k) + "-" + std::to_string(depth) + ".bmp",
                                        ignored);
            }
        }
    }
    return status;
}
