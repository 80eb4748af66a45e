// The export harness on Linux: the libraries opened with dlopen by file
// name, files named by UTF-8 paths.

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>

#include "export_harness.h"

namespace cross {

namespace {

// Loads both libraries, creates the scratch folder and turns 16-bit paths into UTF-8 for the C
// file functions. LoadedExports and TestFolder keep their results in function-local statics, so
// the first call does the work and later calls return the same objects.
std::string Narrow(const Text& path) {
    return Printable(path);
}

Text Widen(const std::string& utf8) {
    // The paths that come in here are the build's own: ASCII.
    return Text(utf8.begin(), utf8.end());
}

void* Open(const char* file) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps one library's names from satisfying the other's.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "dlopen %s: %s\n", file, dlerror());
    }
    return library;
}

template <class Function>
Function Find(void* library, const char* name) {
    // A null handle can mean the default search scope to dlsym, so a failed load is answered with
    // null before asking.
    return library == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

const Exports& LoadedExports() {
    static const Exports exports = [] {
        Exports e;
        void* pictavo = Open(CROSS_PICTAVO_LIBRARY);
        void* sandrel = Open(CROSS_SANDREL_LIBRARY);
        e.convertBits = Find<ConvertBitsFn>(pictavo, "BMPWGAConvertBits");
        e.saveDisplayQVGA = Find<SaveDisplayFn>(pictavo, "SaveDisplayQVGA");
        e.saveDisplayWVGA = Find<SaveDisplayFn>(pictavo, "SaveDisplayWVGA");
        e.screenMetric = Find<ScreenMetricFn>(sandrel, "ScreenMetric");
        return e;
    }();
    return exports;
}

Text TestFolder() {
    static const Text folder = [] {
        std::string pattern = CROSS_SCRATCH_PARENT "/cross-XXXXXX";
        // mkdtemp replaces the X characters in place, so the string must be writable and the
        // separator can be added only afterwards.
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return Widen(pattern + "/");
    }();
    return folder;
}

Text SamplePath() {
    return Widen(CROSS_SAMPLE_BMP);
}

std::FILE* OpenFile(const Text& path, bool forWriting) {
    return std::fopen(Narrow(path).c_str(), forWriting ? "wb" : "rb");
}

bool FileExists(const Text& path) {
    std::FILE* file = std::fopen(Narrow(path).c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

void RemoveFile(const Text& path) {
    std::remove(Narrow(path).c_str());
}

}  // namespace cross
