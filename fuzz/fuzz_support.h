#pragma once
// What the fuzz targets share: a private scratch folder per process, whole
// file reads and writes, and a failure that libFuzzer records as a crash.

#include <cstdint>
#include <string>
#include <vector>

namespace robust {

// A folder of this process's own, made on first use and removed at exit.
const std::string& TestFolder();

bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
// False when the file cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

// Names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);

// Prints what went wrong and aborts, so that the input is kept as a crash.
[[noreturn]] void Fail(const std::string& what);

inline void Require(bool condition, const std::string& what) {
    if (!condition)
        Fail(what);
}
// Fails when a check returned a description of a difference.
inline void RequireEmpty(const std::string& difference, const std::string& context) {
    if (!difference.empty())
        Fail(context + ": " + difference);
}

}  // namespace robust
