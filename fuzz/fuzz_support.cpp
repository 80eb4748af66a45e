/*
 * Keeps one scratch folder per process in a function-local static, so the first TestFolder call
 * makes it and a normal exit removes it. The file helpers report failure through their return
 * value and leave the decision to the caller. A scratch folder that cannot be made and a call to
 * Fail both end in abort, which runs no static destructors, so the folder then stays on disk.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace robust {

namespace {

std::string MakeScratch() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, or the folder would be made at the root. mkdtemp overwrites
    // the six X's in place, so pattern ends up holding the real name.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/robust-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

struct Scratch {
    std::string folder = MakeScratch();
    ~Scratch() {
        std::error_code ignored;  // best effort: nothing to tell at exit
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

const std::string& TestFolder() {
    static Scratch scratch;
    return scratch.folder;
}

bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // The file is closed even after a short write, and closing flushes the buffer, so a full disk
    // may show only here.
    return std::fclose(file) == 0 && written;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        out.insert(out.end(), chunk, chunk + got);
    }
    // fread gives 0 both at the end and on an error. Only ferror tells them apart, and it must be
    // asked before fclose.
    const bool clean = std::ferror(file) == 0;
    std::fclose(file);
    return clean;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace robust
