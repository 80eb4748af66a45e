// The exports with no display reachable (no X server named, no framebuffer),
// as on a build machine or under an emulator.

#include <gtest/gtest.h>

#include <cstdio>

#include "export_harness.h"

namespace cross {
namespace {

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

// The graphics results are not examined, so the band that could not be
// read is written as the bitmap's memory holds it: all zero.
TEST_F(NoDisplayTest, CapturesWriteAZeroBand) {
    const Exports& exports = LoadedExports();
    ASSERT_NE(exports.saveDisplayQVGA, nullptr);
    ASSERT_NE(exports.saveDisplayWVGA, nullptr);
    const auto black = [](int, int) { return 0u; };
    const struct {
        SaveDisplayFn save;
        int bandHeight;
        const Unit* name;
    } captures[] = {{exports.saveDisplayQVGA, 268, CROSS_TEXT("no-display-qvga.bmp")},
                    {exports.saveDisplayWVGA, 348, CROSS_TEXT("no-display-wvga.bmp")}};
    for (const auto& capture : captures) {
        const Text path = ScratchFolder() + capture.name;
        EXPECT_EQ(capture.save(path.c_str()), 999);
        std::vector<std::uint8_t> written;
        ASSERT_TRUE(ReadFileBytes(path, written)) << Printable(path);
        EXPECT_TRUE(written == ExpectedCapture(capture.bandHeight, black))
            << Printable(path) << ": " << written.size() << " bytes";
    }
    EXPECT_EQ(exports.saveDisplayQVGA(nullptr), 999);
}

}  // namespace
}  // namespace cross
