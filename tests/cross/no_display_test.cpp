// The exports with no display reachable (no X server named, no framebuffer),
// as on a build machine or under an emulator.

#include <gtest/gtest.h>

#include <cstdio>

#include "export_harness.h"

namespace cross {
namespace {

// Checks that without a display the metric export answers 0 and the captures return 999 while
// leaving the disk as it was. The fixture guards both groups: it skips a test when /dev/fb0 can be
// opened and fails it when DISPLAY is set, since either could provide a screen. The functions come
// from LoadedExports, and the files go into TestFolder.
bool FramebufferPresent() {
    std::FILE* device = std::fopen("/dev/fb0", "rb");
    if (device == nullptr) {
        return false;
    }
    std::fclose(device);
    return true;
}

class NoDisplayTest : public ::testing::Test {
protected:
    // A skip or a fatal failure here keeps the test body from running.
    void SetUp() override {
        if (FramebufferPresent()) {
            GTEST_SKIP() << "/dev/fb0 is a display here";
        }
        ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run without DISPLAY";
    }
};

struct MetricCase {
    std::int32_t selector;
};

class NoDisplayMetricTest : public NoDisplayTest, public ::testing::WithParamInterface<MetricCase> {};

TEST_P(NoDisplayMetricTest, AnswersZero) {
    ASSERT_NE(LoadedExports().screenMetric, nullptr);
    EXPECT_EQ(LoadedExports().screenMetric(GetParam().selector), 0);
}

INSTANTIATE_TEST_SUITE_P(Selectors, NoDisplayMetricTest,
                         ::testing::Values(MetricCase{1}, MetricCase{2}, MetricCase{0}, MetricCase{3},
                                           MetricCase{-1}));

// With no display there is nothing to copy: no file is written, and a
// picture already at the path stays as it was.
TEST_F(NoDisplayTest, CapturesWriteNoFile) {
    const Exports& exports = LoadedExports();
    ASSERT_NE(exports.saveDisplayQVGA, nullptr);
    ASSERT_NE(exports.saveDisplayWVGA, nullptr);
    // Five bytes are too few for a complete bitmap, so a capture written over them would be
    // noticed in the comparison.
    const std::vector<std::uint8_t> previous = {'B', 'M', 1, 2, 3};
    // Each export gets file names of its own, so a file left by one cannot affect the checks on
    // the other.
    const struct {
        SaveDisplayFn save;
        const Unit* existing;
        const Unit* fresh;
    } captures[] = {
        {exports.saveDisplayQVGA, CROSS_TEXT("no-display-qvga.bmp"), CROSS_TEXT("no-display-new-qvga.bmp")},
        {exports.saveDisplayWVGA, CROSS_TEXT("no-display-wvga.bmp"), CROSS_TEXT("no-display-new-wvga.bmp")}};
    for (const auto& capture : captures) {
        const Text existing = TestFolder() + capture.existing;
        ASSERT_TRUE(WriteFileBytes(existing, previous)) << Printable(existing);
        // The return value is 999 although nothing is saved, so only the file's contents show
        // whether the capture held back.
        EXPECT_EQ(capture.save(existing.c_str()), 999);
        std::vector<std::uint8_t> kept;
        ASSERT_TRUE(ReadFileBytes(existing, kept)) << Printable(existing);
        EXPECT_TRUE(kept == previous) << Printable(existing) << ": " << kept.size() << " bytes";
        const Text fresh = TestFolder() + capture.fresh;
        EXPECT_EQ(capture.save(fresh.c_str()), 999);
        EXPECT_FALSE(FileExists(fresh)) << Printable(fresh);
    }
    EXPECT_EQ(exports.saveDisplayQVGA(nullptr), 999);
}

}  // namespace
}  // namespace cross
