// What only the Windows build can show, run under Wine with an X server
// painted with the known pattern: both captures byte for byte, the screen
// metric, registration with the framework on load and unload, and the
// version resource as the system reads it.
//
// CROSS_SCREEN (e.g. "480x800x24") names the screen that the runner set up;
// the Display tests need it.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "export_harness.h"
#include "platform/afx.h"
#include "screen_pattern.h"

namespace cross {
namespace {

struct Screen {
    int width = 0;
    int height = 0;
    int depth = 0;
};

bool ScreenUnderTest(Screen& screen) {
    const char* text = std::getenv("CROSS_SCREEN");
    return text != nullptr && std::sscanf(text, "%dx%dx%d", &screen.width, &screen.height, &screen.depth) == 3;
}

class Display : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ScreenUnderTest(screen_)) {
            GTEST_SKIP() << "CROSS_SCREEN is not set: no painted screen to check against";
        }
    }
    Screen screen_;
};

TEST_F(Display, ScreenMetricAnswersTheScreenSize) {
    const ScreenMetricFn metric = LoadedExports().screenMetric;
    ASSERT_NE(metric, nullptr);
    const struct {
        std::int32_t selector;
        std::int32_t want;
    } cases[] = {{1, screen_.width}, {2, screen_.height}, {0, 0}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(metric(c.selector), c.want) << "selector " << c.selector;
    }
}

TEST_F(Display, CapturesMatchThePatternByteForByte) {
    const Exports& exports = LoadedExports();
    ASSERT_NE(exports.saveDisplayQVGA, nullptr);
    ASSERT_NE(exports.saveDisplayWVGA, nullptr);
    const Screen screen = screen_;
    // Rows of the band below a smaller screen stay as the bitmap's memory
    // holds them: zero.
    const auto shown = [screen](int x, int y) -> std::uint32_t {
        return x < screen.width && y < screen.height ? PatternPixelForDepth(x, y, screen.depth) : 0u;
    };
    const struct {
        SaveDisplayFn save;
        int bandHeight;
        const wchar_t* name;
    } captures[] = {{exports.saveDisplayQVGA, 268, L"qvga.bmp"}, {exports.saveDisplayWVGA, 348, L"wvga.bmp"}};
    for (const auto& capture : captures) {
        const Text path = TestFolder() + capture.name;
        // An existing file is replaced, not appended to.
        ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(300000, 0xAB)));
        EXPECT_EQ(capture.save(path.c_str()), 999);
        std::vector<std::uint8_t> have;
        ASSERT_TRUE(ReadFileBytes(path, have)) << Printable(path);
        const std::vector<std::uint8_t> want = ExpectedCapture(capture.bandHeight, shown);
        ASSERT_EQ(have.size(), want.size()) << Printable(path);
        std::size_t firstDifference = 0;
        while (firstDifference < want.size() && have[firstDifference] == want[firstDifference]) {
            ++firstDifference;
        }
        EXPECT_EQ(firstDifference, want.size())
            << Printable(path) << ": first difference at byte " << firstDifference << ", have "
            << static_cast<int>(have[firstDifference]) << ", want " << static_cast<int>(want[firstDifference]);
    }
}

TEST_F(Display, CaptureToAMissingFolderWritesNothing) {
    const Text path = TestFolder() + L"no-such-folder\\band.bmp";
    EXPECT_EQ(LoadedExports().saveDisplayWVGA(path.c_str()), 999);
    EXPECT_FALSE(FileExists(path));
}

// Runs in a process of its own (the runner filters it), so that loading and
// unloading here are the libraries' first load and last unload.
TEST(Registration, EachLibraryRegistersOnLoadAndUnregistersOnUnload) {
    const wchar_t* const libraries[] = {L"Pictavo.dll", L"Sandrel.dll"};
    for (const wchar_t* name : libraries) {
        ASSERT_EQ(GetModuleHandleW(name), nullptr) << "already loaded";
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        HINSTANCE instance = module;
        EXPECT_EQ(AfxDynLinkLibraryCount(instance), 1);
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(GetModuleHandleW(name), nullptr);
        EXPECT_EQ(AfxDynLinkLibraryCount(instance), 0);
    }
    EXPECT_EQ(AfxListRegisteredModules(nullptr, 0), 0);
}

struct VersionCase {
    const wchar_t* library;
};

class VersionResource : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionResource, Is1001USEnglishUnicode) {
    HMODULE module = LoadLibraryW(GetParam().library);
    ASSERT_NE(module, nullptr);
    wchar_t path[MAX_PATH + 1];
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH + 1), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), L"1.0.0.1");
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Libraries, VersionResource,
                         ::testing::Values(VersionCase{L"Pictavo.dll"}, VersionCase{L"Sandrel.dll"}));

}  // namespace
}  // namespace cross
