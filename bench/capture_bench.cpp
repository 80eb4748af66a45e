// The band's capture in the host's own process, one call at a time, as a
// host makes it: the library loaded with dlopen and SaveDisplayWVGA called
// by name. Each display this bench starts itself: an X server read through
// MIT-SHM, the same without MIT-SHM (XGetImage), and headless Sway
// (wlr-screencopy). Beside it, per display, the read of the band alone
// (display context, DIB section, BitBlt, release: the capture without its
// file), and the write of the same 250614 bytes as the export writes them
// (the BMP writer into the library's own file replacement), so that the
// table separates the two however the write changes. Every benchmark first checks what it produces.
//
//   pictavo-capture-bench [Google Benchmark options]
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bmp/bmp_writer.h"
#include "files/output_file.h"
#include "image/bitmap_image.h"
#include "platform/coredll.h"
#include "support/wayland_compositor.h"
#include "support/xvfb_server.h"

namespace {

constexpr int kBandWidth = 240;
constexpr int kBandTop = 26;
constexpr int kBandHeight = 348;
constexpr std::size_t kFileSize = 54 + 720 * kBandHeight;

using Bytes = std::vector<std::uint8_t>;

// The graphics functions, found through the loaded library as the export
// finds them.
struct Graphics {
    decltype(&::CreateDCW) createDC;
    decltype(&::CreateCompatibleDC) createCompatibleDC;
    decltype(&::CreateDIBSection) createDIBSection;
    decltype(&::SelectObject) selectObject;
    decltype(&::BitBlt) bitBlt;
    decltype(&::DeleteDC) deleteDC;
    decltype(&::DeleteObject) deleteObject;
};

struct Library {
    void* handle = nullptr;
    std::int32_t (*saveDisplayWVGA)(const char16_t*) = nullptr;
    Graphics graphics{};
};

Library& Pictavo() {
    static Library library = [] {
        Library l;
        l.handle = dlopen(PICTAVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr)
            return l;
        const auto find = [&l](const char* name) { return dlsym(l.handle, name); };
        l.saveDisplayWVGA = reinterpret_cast<std::int32_t (*)(const char16_t*)>(find("SaveDisplayWVGA"));
        l.graphics = Graphics{reinterpret_cast<decltype(&::CreateDCW)>(find("CreateDCW")),
                              reinterpret_cast<decltype(&::CreateCompatibleDC)>(find("CreateCompatibleDC")),
                              reinterpret_cast<decltype(&::CreateDIBSection)>(find("CreateDIBSection")),
                              reinterpret_cast<decltype(&::SelectObject)>(find("SelectObject")),
                              reinterpret_cast<decltype(&::BitBlt)>(find("BitBlt")),
                              reinterpret_cast<decltype(&::DeleteDC)>(find("DeleteDC")),
                              reinterpret_cast<decltype(&::DeleteObject)>(find("DeleteObject"))};
        return l;
    }();
    return library;
}

// The band's pixel rows as the capture reads them, bottom-up; empty when a
// step failed.
Bytes ReadBand(const Graphics& g) {
    HDC display = g.createDC(u"DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = g.createCompatibleDC(display);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, kBandWidth, kBandHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = g.createDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ displaced = g.selectObject(memory, bitmap);
    const BOOL copied = g.bitBlt(memory, 0, 0, kBandWidth, kBandHeight, display, 0, kBandTop, SRCCOPY);
    Bytes band;
    if (display != nullptr && copied != FALSE && bits != nullptr) {
        const auto* begin = static_cast<const std::uint8_t*>(bits);
        band.assign(begin, begin + 720 * kBandHeight);
    }
    g.deleteDC(memory);
    g.deleteDC(display);
    g.deleteObject(bitmap);
    g.deleteObject(displaced);
    return band;
}

// What a correct read of the band gives for a screen showing colorAt.
template <typename ColorAt>
Bytes ExpectedBand(ColorAt colorAt) {
    Bytes band;
    for (int row = kBandHeight - 1; row >= 0; --row) {
        for (int x = 0; x < kBandWidth; ++x) {
            const test_support::Rgb c = colorAt(x, kBandTop + row);
            band.insert(band.end(), {c.b, c.g, c.r});
        }
    }
    return band;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// One display to read, set up for the whole run.
struct Display {
    std::string name;
    std::vector<std::pair<std::string, std::string>> environment;  // empty value: unset
    Bytes expected;                                                // the band's pixel rows
    std::string unavailable;

    void Select() const {
        for (const auto& [variable, value] : environment) {
            if (value.empty()) {
                unsetenv(variable.c_str());
            } else {
                setenv(variable.c_str(), value.c_str(), 1);
            }
        }
    }
};

std::string ScratchFile() {
    static const std::string folder = [] {
        std::string path = (std::filesystem::temp_directory_path() / "pictavo-capture-bench-XXXXXX").string();
        return mkdtemp(path.data()) != nullptr ? path : std::string();
    }();
    return folder + "/band.bmp";
}

void BM_ReadBand(benchmark::State& state, const Display* display) {
    if (!display->unavailable.empty())
        return state.SkipWithError(display->unavailable.c_str());
    display->Select();
    const Library& library = Pictavo();
    if (ReadBand(library.graphics) != display->expected) {
        return state.SkipWithError("the band read is not the screen's");
    }
    for (auto _ : state) {
        Bytes band = ReadBand(library.graphics);
        benchmark::DoNotOptimize(band.data());
    }
}

void BM_SaveDisplayWVGA(benchmark::State& state, const Display* display) {
    if (!display->unavailable.empty())
        return state.SkipWithError(display->unavailable.c_str());
    display->Select();
    const Library& library = Pictavo();
    const std::string path = ScratchFile();
    const std::u16string widePath = Wide(path);
    library.saveDisplayWVGA(widePath.c_str());
    const Bytes file = ReadFile(path);
    if (file.size() != kFileSize ||
        !std::equal(display->expected.begin(), display->expected.end(), file.begin() + 54)) {
        return state.SkipWithError("the file written is not the screen's band");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(library.saveDisplayWVGA(widePath.c_str()));
    }
}

// The same 250614 bytes written as the export writes its file: the
// headers of a 240 x 348 24-bit picture and the rows through the BMP
// writer, into the library's own replacement of the file.
bool WriteBandFile(const std::string& path, const Bytes& rows) {
    pictavo::BitmapImage band;
    band.SetDimensions(kBandWidth, kBandHeight);
    pictavo::OutputFile out;
    pictavo::BmpWriter writer;
    return out.Open(path.c_str(), kFileSize) && writer.Open(out, band) && writer.Put(rows.data(), kBandHeight) &&
           writer.Commit();
}

void BM_WriteBandFile(benchmark::State& state) {
    const std::string path = ScratchFile();
    const Bytes rows(kFileSize - 54, 0x5A);
    const bool written = WriteBandFile(path, rows);
    const Bytes file = ReadFile(path);
    if (!written || file.size() != kFileSize || !std::equal(rows.begin(), rows.end(), file.begin() + 54)) {
        return state.SkipWithError("the file was not written");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteBandFile(path, rows));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (Pictavo().saveDisplayWVGA == nullptr || Pictavo().graphics.bitBlt == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", PICTAVO_LIBRARY, dlerror());
        return 1;
    }
    // A 480 x 800 screen of each kind, showing the test pattern.
    test_support::XvfbServer shared(480, 800, 24);
    test_support::XvfbServer plain(480, 800, 24, {"-extension", "MIT-SHM"});
    test_support::SwayCompositor sway(480, 800);
    const auto pattern = [](int x, int y) { return test_support::ExpectedPatternColor(x, y); };
    const auto shown = [](int x, int y) { return test_support::SwayCompositor::ShownColor(x, y, 480, 800); };
    std::vector<std::unique_ptr<Display>> displays;
    for (test_support::XvfbServer* server : {&shared, &plain}) {
        auto display = std::make_unique<Display>();
        display->name = server == &shared ? "X11_MIT_SHM" : "X11_XGetImage";
        display->environment = {{"DISPLAY", server->DisplayName()}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", ""}};
        display->expected = ExpectedBand(pattern);
        if (!server->Started() || !server->PaintPattern())
            display->unavailable = server->Error();
        displays.push_back(std::move(display));
    }
    {
        auto display = std::make_unique<Display>();
        display->name = "Wayland_Sway";
        display->environment = {{"WAYLAND_DISPLAY", sway.SocketPath()}, {"DISPLAY", ""}};
        display->expected = ExpectedBand(shown);
        if (!sway.Started())
            display->unavailable = sway.Error();
        displays.push_back(std::move(display));
    }
    // The background appears a moment after Sway starts.
    displays.back()->Select();
    for (int tries = 0; tries < 500 && displays.back()->unavailable.empty() &&
                        ReadBand(Pictavo().graphics) != displays.back()->expected;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    for (const auto& display : displays) {
        benchmark::RegisterBenchmark(("BM_ReadBand/" + display->name).c_str(), BM_ReadBand, display.get())
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_SaveDisplayWVGA/" + display->name).c_str(), BM_SaveDisplayWVGA, display.get())
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_WriteBandFile", BM_WriteBandFile)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(ScratchFile()).parent_path(), ignored);
    return 0;
}
