// Hosts call plug-in exports from their own threads, often with small stacks
// (64 KiB thread pools; 128 KiB is a common C library default). Every export,
// with paths of every length and every width of character, must behave in
// such a thread exactly as on the main thread: the same file, or the same
// absence of one, and no crash. Paths once went onto the stack at three bytes
// a unit, up to 98 KiB each.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"
#include "support/exports_library.h"
#include "support/test_folder.h"
#include "support/xvfb_server.h"

namespace {

using pictavo_test::Bytes;
using pictavo_test::ReadWholeFile;
using test_support::TestFolder;

// Also under the sanitizers, whose red zones make every frame larger: the
// exports need a few KiB.
constexpr std::size_t kSmallStack = std::size_t{64} << 10;

// kSmallStack, or the smallest stack a thread may have where that is more
// (128 KiB on 64-bit ARM, whose pages may be 64 KiB).
std::size_t SmallestStack() {
    const long least = sysconf(_SC_THREAD_STACK_MIN);
    return least > 0 ? std::max(kSmallStack, static_cast<std::size_t>(least)) : kSmallStack;
}

// Runs call on a thread with a stack of SmallestStack() bytes.
void OnSmallStack(const std::function<void()>& call) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, SmallestStack()), 0);
    pthread_t thread;
    auto run = [](void* work) -> void* {
        (*static_cast<const std::function<void()>*>(work))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&call)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

struct CharacterKind {
    const char* name;
    std::u16string unit;  // one character: one 16-bit unit, or a surrogate pair
    const char* utf8;
};

const CharacterKind kKinds[] = {
    {"one byte", u"a", "a"},
    {"two bytes", u"\u00e9", "\xc3\xa9"},
    {"three bytes", u"\u4e2d", "\xe4\xb8\xad"},
    {"surrogate pairs", u"\U0001F600", "\xf0\x9f\x98\x80"},
};

// A relative path of exactly units 16-bit units: folders of up to 48
// characters each, so that no name passes the file system's 255 bytes, then
// the file's own name. For an odd count of a surrogate pair the last unit
// is a lone high surrogate, which no file can be named by. Also gives the
// UTF-8 form (empty when there is none) so that the test can make folders
// and files there itself.
struct TestPath {
    std::u16string wide;
    std::string utf8;
};

TestPath MakePath(const CharacterKind& kind, std::size_t units) {
    TestPath path;
    std::size_t inName = 0;
    while (path.wide.size() < units) {
        const std::size_t left = units - path.wide.size();
        if (inName == 48 && left > 1) {
            path.wide += u'/';
            path.utf8 += '/';
            inName = 0;
        } else if (kind.unit.size() <= left) {
            path.wide += kind.unit;
            path.utf8 += kind.utf8;
            ++inName;
        } else {
            path.wide += kind.unit[0];
            path.utf8.clear();
            break;
        }
    }
    return path;
}

// What a call left at path: the file's bytes, or "no file" (and then it is
// gone for the next call).
std::string Outcome(const TestPath& path) {
    if (path.utf8.empty()) {
        return "no file";
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path.utf8, error)) {
        return "no file";
    }
    const Bytes bytes = ReadWholeFile(path.utf8);
    std::filesystem::remove(path.utf8, error);
    return std::string(bytes.begin(), bytes.end());
}

class SmallStack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictavo_.Ok()) << pictavo_.Error();
        ASSERT_TRUE(server_.Started()) << server_.Error();
        ASSERT_TRUE(server_.PaintPattern()) << server_.Error();
        setenv("DISPLAY", server_.DisplayName().c_str(), 1);
        // Paths are relative, so that they can be as short as one unit.
        ASSERT_EQ(getcwd(previousFolder_, sizeof previousFolder_), previousFolder_);
        ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
        pictavo_test::WriteWholeFile("source.bmp", Source());
    }
    void TearDown() override {
        if (previousFolder_[0] != '\0') {
            EXPECT_EQ(chdir(previousFolder_), 0);
        }
    }

    // A small 24-bit picture with an odd width, so that rows are padded.
    static Bytes Source() {
        pictavo_test::BmpHeaders h;
        h.biWidth = 5;
        h.biHeight = 3;
        pictavo_test::ByteBuilder b = pictavo_test::Headers(h);
        for (std::uint32_t i = 0; i < 3 * 16; ++i)
            b.Put8(i * 29 + 7);
        return b.Get();
    }

    // The outcome of call (which writes to path) on the main thread and on
    // a small stack, which must be the same.
    void ExpectSameOnSmallStack(const TestPath& path, const std::function<std::int32_t()>& call,
                                bool wantFile) {
        std::int32_t result = 0;
        result = call();
        EXPECT_EQ(result, 999);
        const std::string onMain = Outcome(path);
        result = 0;
        OnSmallStack([&] { result = call(); });
        EXPECT_EQ(result, 999);
        const std::string onSmall = Outcome(path);
        EXPECT_TRUE(onSmall == onMain) << "main thread: " << onMain.size() << " bytes, small stack: "
                                       << onSmall.size() << " bytes";
        if (wantFile) {
            EXPECT_NE(onMain, "no file") << "the case proves nothing without a file";
        }
    }

    TestFolder folder_;
    test_support::PictavoLibrary pictavo_{PICTAVO_LIBRARY};
    test_support::XvfbServer server_{480, 800, 24};
    char previousFolder_[4096] = {};
};

TEST_F(SmallStack, EveryExportWithPathsOfEveryLengthAndWidth) {
    for (const CharacterKind& kind : kKinds) {
        for (std::size_t units : {1u, 260u, 4096u, 32767u}) {
            SCOPED_TRACE(::testing::Message() << units << " units of " << kind.name);
            const TestPath path = MakePath(kind, units);
            ASSERT_EQ(path.wide.size(), units);
            // Within the file system's limits a real file is made there.
            const bool fits = !path.utf8.empty() && path.utf8.size() < 4000;
            if (fits) {
                std::error_code ignored;
                std::filesystem::create_directories(std::filesystem::path(path.utf8).parent_path(), ignored);
            }
            const std::u16string source = u"source.bmp";
            ExpectSameOnSmallStack(
                path, [&] { return pictavo_.convert(source.c_str(), path.wide.c_str(), 8); }, fits);
            ExpectSameOnSmallStack(
                path, [&] { return pictavo_.saveQvga(path.wide.c_str()); }, fits);
            ExpectSameOnSmallStack(
                path, [&] { return pictavo_.saveWvga(path.wide.c_str()); }, fits);

            // The path as the source: converted into a file of a short name.
            const TestPath out = MakePath(kKinds[0], 7);
            if (fits) {
                pictavo_test::WriteWholeFile(path.utf8, Source());
            }
            ExpectSameOnSmallStack(
                out, [&] { return pictavo_.convert(path.wide.c_str(), out.wide.c_str(), 4); },
                /*wantFile=*/true);
        }
    }
}

}  // namespace
