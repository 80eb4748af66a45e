// The export harness on Windows: the DLLs loaded with LoadLibraryW and
// their exports found with GetProcAddress, as a host does; files opened by
// wide path.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "export_harness.h"

namespace cross {

namespace {

template <class Function>
Function Find(HMODULE module, const char* name) {
    if (module == nullptr) {
        return nullptr;
    }
    // GetProcAddress gives a generic function pointer; the export's own type
    // is the one the header declares.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

const Exports& LoadedExports() {
    static const Exports exports = [] {
        Exports e;
        HMODULE pictavo = LoadLibraryW(L"Pictavo.dll");
        HMODULE sandrel = LoadLibraryW(L"Sandrel.dll");
        if (pictavo == nullptr || sandrel == nullptr) {
            std::fprintf(stderr, "LoadLibraryW failed: error %lu\n", GetLastError());
        }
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
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH) {
            std::abort();
        }
        for (unsigned attempt = 0;; ++attempt) {
            wchar_t name[64];
            std::swprintf(name, 64, L"cross-%lu-%u\\", GetCurrentProcessId(), attempt);
            const Text candidate = Text(temp) + name;
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                return candidate;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                std::abort();
            }
        }
    }();
    return folder;
}

Text SamplePath() {
    return CROSS_SAMPLE_BMP;
}

std::FILE* OpenFile(const Text& path, bool forWriting) {
    return _wfopen(path.c_str(), forWriting ? L"wb" : L"rb");
}

bool FileExists(const Text& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveFile(const Text& path) {
    DeleteFileW(path.c_str());
}

}  // namespace cross
