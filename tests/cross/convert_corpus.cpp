// Converts a fixed set of BMP files to every depth through the exported
// BMPWGAConvertBits, so that the files one target writes can be compared
// byte for byte with another's.
//
//   convert_corpus <output-folder> <sample.bmp> [<input.bmp>...]
//
// Every input goes to depths 1, 4, 8, 16, 24, 32 and 0 (unsupported, so
// the file's own) as <folder>-<name>.to<depth>.bmp. The sample is also
// converted to each supported depth (gen-<depth>.bmp), and each of those
// again to every depth, so that every depth is read as well as written.
// Exit status 1 when an expected file is missing.

#include <cstdio>
#include <string>
#include <vector>

#include "pictavo/pictavo.h"

namespace {

#if defined(_WIN32)
using Text = std::wstring;
#else
using Text = std::u16string;
#endif

const int kDepths[] = {1, 4, 8, 16, 24, 32, 0};

// The paths come from the build: ASCII.
Text Widen(const std::string& ascii) {
    return Text(ascii.begin(), ascii.end());
}

// "<parent>-<name>" of a path, which keeps the names of the test corpus
// folders apart.
std::string Label(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos || slash == 0) {
        return name;
    }
    const auto before = path.find_last_of("/\\", slash - 1);
    const std::string parent = path.substr(before == std::string::npos ? 0 : before + 1,
                                           slash - (before == std::string::npos ? 0 : before + 1));
    return parent + "-" + name;
}

bool Exists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

bool Convert(const std::string& source, const std::string& destination, int depth) {
    const Text wideSource = Widen(source);
    const Text wideDestination = Widen(destination);
    if (BMPWGAConvertBits(wideSource.c_str(), wideDestination.c_str(), depth) != PICTAVO_DONE) {
        std::fprintf(stderr, "%s: the export did not return 999\n", destination.c_str());
        return false;
    }
    if (!Exists(destination)) {
        std::fprintf(stderr, "%s: not written\n", destination.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: convert_corpus <output-folder> <sample.bmp> [<input.bmp>...]\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = true;
    int written = 0;

    std::vector<std::string> inputs(argv + 2, argv + argc);
    for (const std::string& input : inputs) {
        for (const int depth : kDepths) {
            ok &= Convert(input, folder + Label(input) + ".to" + std::to_string(depth) + ".bmp", depth);
            ++written;
        }
    }
    for (const int generated : kDepths) {
        if (generated == 0) {
            continue;
        }
        const std::string name = folder + "gen-" + std::to_string(generated) + ".bmp";
        ok &= Convert(argv[2], name, generated);
        ++written;
        for (const int depth : kDepths) {
            ok &= Convert(name, folder + "gen-" + std::to_string(generated) + ".to" + std::to_string(depth) + ".bmp",
                          depth);
            ++written;
        }
    }
    std::printf("%d files written to %s\n", written, argv[1]);
    return ok ? 0 : 1;
}
