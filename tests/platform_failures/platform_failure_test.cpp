// What the capture and the start-up do when the platform lets them down,
// through a copy of libPictavo linked against a stand-in platform that can
// be told to fail: no display context, no memory context, no bitmap, no
// extension module, no framework object. The stand-in writes down every
// call, so that the order of the calls and the release of every handle can
// be checked.

#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "adversarial/robust_testing.h"
#include "failing_platform.h"

namespace {

using robust_test::Bytes;

using test_support::Wide;

// The calls of one capture, from the display context to the last release.
std::string CaptureCalls(const char* display, const char* memory, const char* bitmap, const char* displaced,
                         bool copied) {
    return std::string("CreateDCW = ") + display + "\n" +                                //
           "CreateCompatibleDC(" + display + ") = " + memory + "\n" +                    //
           "CreateDIBSection(" + memory + ") = " + bitmap + "\n" +                       //
           "SelectObject(" + memory + ", " + bitmap + ") = " + displaced + "\n" +        //
           "BitBlt(" + memory + ", " + display + ") = " + (copied ? "1" : "0") + "\n" +  //
           "DeleteDC(" + memory + ")\n" +                                                //
           "DeleteDC(" + display + ")\n" +                                               //
           "DeleteObject(" + bitmap + ")\n" +                                            //
           "DeleteObject(" + displaced + ")\n";
}

TEST(PlatformFailures, CaptureWritesOnlyWithABitmapAndReleasesEveryHandleInOrder) {
    test_support::TestFolder scratch;
    failing_platform::Fail(0);
    // The copy of libPictavo, loaded and unloaded by the test as a host does.
    test_support::PictavoLibrary pictavo(PICTAVO_ON_FAILING_PLATFORM);
    ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
    const struct {
        const char* name;
        unsigned failures;
        std::string calls;
        // What the file's pixel bytes hold; -1: no file, the previous one
        // stays (no display, no pixel memory, or a transfer that failed).
        int pixelByte;
    } cases[] = {
        {"all there", 0, CaptureCalls("display", "memory", "bitmap", "stock", true), failing_platform::kScreenByte},
        {"no display context", failing_platform::kNoDisplay, CaptureCalls("null", "memory", "bitmap", "stock", false),
         -1},
        {"no memory context", failing_platform::kNoMemoryContext,
         CaptureCalls("display", "null", "bitmap", "null", false), -1},
        {"no bitmap", failing_platform::kNoBitmap, CaptureCalls("display", "memory", "null", "null", false), -1},
        {"nothing at all", failing_platform::kNoDisplay | failing_platform::kNoMemoryContext | failing_platform::kNoBitmap,
         CaptureCalls("null", "null", "null", "null", false), -1},
    };
    const Bytes previous = {'B', 'M', 1, 2, 3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string destination = scratch.File("capture.bmp");
        ASSERT_TRUE(robust_test::WriteFile(destination, previous));
        failing_platform::Fail(c.failures);
        failing_platform::TakeCalls();
        EXPECT_EQ(pictavo.saveWvga(Wide(destination).c_str()), 999);
        EXPECT_EQ(failing_platform::TakeCalls(), c.calls);
        const Bytes file = robust_test::ReadFile(destination);
        if (c.pixelByte < 0) {
            EXPECT_EQ(file, previous) << "a file was written without the band";
        } else {
            ASSERT_EQ(file.size(), 54u + 720u * 348u);
            EXPECT_EQ(Bytes(file.begin() + 54, file.end()), Bytes(720u * 348u, static_cast<std::uint8_t>(c.pixelByte)));
        }
        EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"capture.bmp"});
    }
    failing_platform::Fail(0);
}

// Load: the raw hook first (it asks for the module state and parks its
// lists), then DllMain. DllMain answers 0 as soon as the framework refuses
// the extension module, before it makes any object; a missing object does
// not fail the load. Unload: DllMain ends the framework's use of the record.
// The exports work whatever the start-up came to.
TEST(PlatformFailures, StartUpRunsTheRawHookFirstAndStopsWhereTheFrameworkFails) {
    test_support::TestFolder scratch;
    const struct {
        const char* name;
        unsigned failures;
        std::string load;
        std::string unload;
    } cases[] = {
        {"all there", 0,
         "AfxGetModuleState\nAfxInitExtensionModule (lists parked) = 1\nnew CDynLinkLibrary = memory\nCDynLinkLibrary\n",
         "AfxTermExtensionModule\n"},
        {"no extension module", failing_platform::kNoExtensionModule,
         "AfxGetModuleState\nAfxInitExtensionModule (lists parked) = 0\n", "AfxTermExtensionModule (not set up)\n"},
        {"no framework object", failing_platform::kNoFrameworkObject,
         "AfxGetModuleState\nAfxInitExtensionModule (lists parked) = 1\nnew CDynLinkLibrary = null\n",
         "AfxTermExtensionModule\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failing_platform::Fail(c.failures);
        failing_platform::TakeCalls();
        test_support::PictavoLibrary pictavo(PICTAVO_ON_FAILING_PLATFORM);
        ASSERT_TRUE(pictavo.Ok()) << pictavo.Error();
        EXPECT_EQ(failing_platform::TakeCalls(), c.load);

        failing_platform::Fail(0);
        const std::string destination = scratch.File("capture.bmp");
        EXPECT_EQ(pictavo.saveWvga(Wide(destination).c_str()), 999);
        EXPECT_EQ(robust_test::ReadFile(destination).size(), 54u + 720u * 348u);
        unlink(destination.c_str());
        failing_platform::TakeCalls();

        pictavo.Close();
        EXPECT_EQ(failing_platform::TakeCalls(), c.unload);
    }
}

}  // namespace
