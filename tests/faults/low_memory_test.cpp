// A host that is out of memory must see the calls fail quietly, not its
// process end: every export, called when the heap can give nothing at all,
// returns 999 and leaves the previous file as it was.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "faults/file_contract_testing.h"

#if defined(__SANITIZE_ADDRESS__)
#define CONTRACT_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONTRACT_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

using test_support::Wide;

TEST(LowMemory, ExportsReturnWithoutEndingTheHost) {
#if defined(CONTRACT_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's allocator ends the process itself when memory runs out";
#else
    test_support::TestFolder scratch;
    test_support::PictavoLibrary pictavo{PICTAVO_LIBRARY};
    ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
    unsetenv("DISPLAY");
    const std::string source = scratch.File("source.bmp");
    const std::string destination = scratch.File("destination.bmp");
    ASSERT_TRUE(robust_test::WriteFile(source, robust::WellFormed(24, 41, 30, 5)));
    const robust::Bytes previous = robust::WellFormed(8, 3, 3, 1);
    ASSERT_TRUE(robust_test::WriteFile(destination, previous));
    const std::u16string from = Wide(source);
    const std::u16string to = Wide(destination);

    const std::string report = robust_test::ReportFromChild([&]() -> std::string {
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return "setrlimit failed";
        // Whatever the heap still holds, of any size, is taken first (kept
        // in a volatile so that the compiler cannot drop the allocations).
        void* volatile taken = nullptr;
        for (std::size_t size = std::size_t{1} << 20; size > 0; size /= 4) {
            while ((taken = std::malloc(size)) != nullptr) {
            }
        }
        std::string wrong;
        for (int depth : {1, 8, 24}) {
            if (pictavo.convert(from.c_str(), to.c_str(), depth) != 999)
                wrong += "convert not 999; ";
        }
        if (pictavo.saveQvga(to.c_str()) != 999 || pictavo.saveWvga(to.c_str()) != 999)
            wrong += "capture not 999; ";
        return wrong;
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(robust_test::ReadFile(destination), previous);
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"destination.bmp", "source.bmp"}));
#endif
}

}  // namespace
