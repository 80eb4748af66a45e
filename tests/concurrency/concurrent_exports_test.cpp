// Many callers at once, as the exports promise they may be: 8 threads run
// hundreds of conversions, captures and screen queries together, each call
// with files of its own, through the libraries loaded as a host loads them.
// Every file must be byte for byte what the same call wrote alone, and no
// call may leave anything behind. Built with ThreadSanitizer (the tsan
// preset), any data race between the calls fails the run.

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adversarial/robust_testing.h"
#include "fuzz/bmp_builder.h"
#include "support/xvfb_server.h"

namespace {

using robust::Bytes;
using test_support::Wide;

constexpr int kThreads = 8;
constexpr int kRounds = 4;  // every job this many times over

// One call of an export, with the file it owns.
struct Job {
    enum Kind { kConvert,
                kConvertOverSource,
                kCaptureQvga,
                kCaptureWvga,
                kWidth,
                kHeight } kind;
    int source = 0;  // index into the sources
    int depth = 0;
};

class ConcurrentExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
        ASSERT_TRUE(sandrel.Ok()) << sandrel.Error();

        ASSERT_TRUE(server.Started()) << server.Error();
        ASSERT_TRUE(server.PaintPattern()) << server.Error();
        // Set once, before any thread starts: nothing changes the
        // environment while the exports read it.
        setenv("DISPLAY", server.DisplayName().c_str(), 1);

        // Sources of every depth and shape, one cut short, one refused.
        int seed = 1;
        for (int depth : {1, 4, 8, 16, 24, 32}) {
            sources.push_back(robust::WellFormed(depth, 37 + depth, 23, static_cast<std::uint32_t>(seed++)));
        }
        sources.push_back(robust::WellFormed(16, 20, 9, 77, true));
        Bytes cut = robust::WellFormed(24, 64, 48, 5);
        cut.resize(cut.size() / 2);
        sources.push_back(cut);
        robust::BmpHeader refused;
        refused.compression = 1;
        sources.push_back(robust::Build(refused, {}, robust::Pattern(16, 2)));
        ASSERT_EQ(mkdir(scratch.File("in").c_str(), 0755), 0);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            ASSERT_TRUE(robust_test::WriteFile(SourcePath(static_cast<int>(i)), sources[i]));
        }

        for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
            for (int depth : {1, 4, 8, 16, 24, 32, 7})
                jobs.push_back({Job::kConvert, i, depth});
            jobs.push_back({Job::kConvertOverSource, i, 8});
        }
        jobs.push_back({Job::kCaptureQvga});
        jobs.push_back({Job::kCaptureWvga});
        jobs.push_back({Job::kWidth});
        jobs.push_back({Job::kHeight});
    }

    std::string SourcePath(int i) const { return scratch.File("in/" + std::to_string(i) + ".bmp"); }

    // Runs job j as call number `call`, writing under `folder`; returns what
    // the call produced (the file's bytes, or the metric as text) and "" in
    // `wrong` unless the export misbehaved.
    Bytes Run(std::size_t j, int call, const std::string& folder, std::string& wrong) {
        const Job& job = jobs[j];
        const std::string out = folder + "/" + std::to_string(call) + ".bmp";
        std::int32_t result = 999;
        switch (job.kind) {
            case Job::kConvert:
                result = pictavo.convert(Wide(SourcePath(job.source)).c_str(), Wide(out).c_str(), job.depth);
                break;
            case Job::kConvertOverSource:
                // The call's own copy, converted onto itself.
                if (!robust_test::WriteFile(out, sources[static_cast<std::size_t>(job.source)]))
                    wrong = "copy failed";
                result = pictavo.convert(Wide(out).c_str(), Wide(out).c_str(), job.depth);
                break;
            case Job::kCaptureQvga: result = pictavo.saveQvga(Wide(out).c_str()); break;
            case Job::kCaptureWvga: result = pictavo.saveWvga(Wide(out).c_str()); break;
            case Job::kWidth:
            case Job::kHeight: {
                const std::string metric = std::to_string(sandrel.screenMetric(job.kind == Job::kWidth ? 1 : 2));
                return Bytes(metric.begin(), metric.end());
            }
        }
        if (result != 999)
            wrong = "returned " + std::to_string(result);
        return robust_test::ReadFile(out);
    }

    test_support::TestFolder scratch;
    test_support::PictavoLibrary pictavo{PICTAVO_LIBRARY};
    test_support::SandrelLibrary sandrel{SANDREL_LIBRARY};
    test_support::XvfbServer server{480, 800, 24};
    std::vector<Bytes> sources;
    std::vector<Job> jobs;
};

TEST_F(ConcurrentExports, ManyCallersGetWhatOneCallerGets) {
    // Each job once, alone: the reference.
    ASSERT_EQ(mkdir(scratch.File("alone").c_str(), 0755), 0);
    std::vector<Bytes> alone(jobs.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        std::string wrong;
        alone[j] = Run(j, static_cast<int>(j), scratch.File("alone"), wrong);
        ASSERT_EQ(wrong, "") << "job " << j;
        ASSERT_FALSE(alone[j].empty()) << "job " << j << " wrote nothing alone";
    }

    // Then every job kRounds times over, 8 threads taking calls in turn, so
    // that different jobs of every kind overlap.
    ASSERT_EQ(mkdir(scratch.File("together").c_str(), 0755), 0);
    const int calls = static_cast<int>(jobs.size()) * kRounds;
    std::vector<Bytes> together(static_cast<std::size_t>(calls));
    std::vector<std::string> wrongs(static_cast<std::size_t>(calls));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int call = next++; call < calls; call = next++) {
                // Stride through the jobs so that neighbours in time differ.
                const auto j = static_cast<std::size_t>(call * 7) % jobs.size();
                together[static_cast<std::size_t>(call)] =
                    Run(j, call, scratch.File("together"), wrongs[static_cast<std::size_t>(call)]);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (int call = 0; call < calls; ++call) {
        const auto j = static_cast<std::size_t>(call * 7) % jobs.size();
        EXPECT_EQ(wrongs[static_cast<std::size_t>(call)], "") << "call " << call;
        EXPECT_TRUE(together[static_cast<std::size_t>(call)] == alone[j])
            << "call " << call << " (job " << j << ", kind " << jobs[j].kind << ") differs from the same job alone: "
            << together[static_cast<std::size_t>(call)].size() << " bytes against " << alone[j].size();
    }
    // Only the calls' own files: no temporary survived.
    for (const std::string& name : scratch.Entries("together")) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

}  // namespace
