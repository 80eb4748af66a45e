// The capture exports and the screen metric against a real X server and a
// real Wayland compositor showing a known pattern, checked byte for byte;
// with no display at all; with displays that deliver nothing, speak, or
// reset as their last client leaves.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"
#include "support/display_environment.h"
#include "support/exports_library.h"
#include "support/misbehaving_server.h"
#include "support/parallel_children.h"
#include "support/test_folder.h"
#include "support/x_authority_file.h"
#include "support/xvfb_server.h"
#if defined(PICTAVO_TEST_WAYLAND)
#include "support/wayland_compositor.h"
#endif

namespace {

using pictavo_test::ByteBuilder;
using pictavo_test::Bytes;
using pictavo_test::ReadWholeFile;
using test_support::TestFolder;
using test_support::Wide;

// At 3 bytes a pixel a row takes 720 bytes, already a multiple of 4, so the BMP rows need no
// padding and pixel n starts at byte 54 + 3 * n.
constexpr int kBandWidth = 240;
// First display row of both bands: the 268-row band covers rows 26 to 293, the 348-row band rows
// 26 to 373.
constexpr int kBandTop = 26;

// The 54 header bytes every capture of a band of this height begins with.
Bytes ExpectedHeaders(int bandHeight) {
    ByteBuilder b;
    // 720 is kBandWidth times 3 bytes, so 268 rows give 192960 pixel bytes and 348 rows give
    // 250560.
    const std::uint32_t pixelBytes = 720u * static_cast<std::uint32_t>(bandHeight);
    b.Put8('B').Put8('M').Put32(54 + pixelBytes).Put16(0).Put16(0).Put32(54);
    // The height is positive, which in a BMP means the rows are stored bottom-up; ExpectedCapture
    // relies on that order.
    b.Put32(40).Put32(kBandWidth).Put32(static_cast<std::uint32_t>(bandHeight)).Put16(1).Put16(24);
    b.Put32(0).Put32(pixelBytes).Put32(0).Put32(0).Put32(0).Put32(0);
    return b.Get();
}

// The whole file a correct capture of a width x height screen writes:
// display rows from the band's bottom up, black where the band leaves the
// screen.
Bytes ExpectedCapture(int bandHeight, int width, int height,
                      const std::function<test_support::Rgb(int, int)>& colorAt) {
    Bytes file = ExpectedHeaders(bandHeight);
    for (int row = 0; row < bandHeight; ++row) {
        // For a band of 268 rows, file row 0 is display row 26 + 268 - 1 = 293 and file row 267 is
        // display row 26.
        const int displayY = kBandTop + bandHeight - 1 - row;
        for (int x = 0; x < kBandWidth; ++x) {
            // Tested before colorAt, so that colours are asked for only on the screen. With the
            // 348-row band on a 320-row screen, file rows 0 to 53 stand for display rows 373 to
            // 320 and come out black.
            if (x >= width || displayY >= height) {
                file.insert(file.end(), {0, 0, 0});
                continue;
            }
            const test_support::Rgb c = colorAt(x, displayY);
            // A 24-bit BMP stores blue first.
            file.insert(file.end(), {c.b, c.g, c.r});
        }
    }
    return file;
}

// The lambda holds the server by reference, which is enough because it is used only while this
// call runs.
Bytes ExpectedCapture(int bandHeight, const test_support::XvfbServer& server) {
    return ExpectedCapture(bandHeight, server.Width(), server.Height(),
                           [&server](int x, int y) { return server.ExpectedColor(x, y); });
}

// Reports where two files part, instead of dumping a quarter megabyte.
void ExpectSameBytes(const Bytes& have, const Bytes& want) {
    // Equal sizes keep have[i] in range below. A fatal failure leaves only this function, so the
    // calling test goes on to its next check.
    ASSERT_EQ(have.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (have[i] != want[i]) {
            // A difference in the 54 header bytes is reported as row 0, column 0, so the byte
            // offset tells it apart from one in the first pixel. Byte 774 gives pixel (774 - 54) /
            // 3 = 240, which is row 1, column 0.
            const std::size_t pixel = i < 54 ? 0 : (i - 54) / 3;
            FAIL() << "first difference at byte " << i << " (file row " << pixel / kBandWidth << ", column "
                   << pixel % kBandWidth << "): have " << int{have[i]} << ", want " << int{want[i]};
        }
    }
}

struct Screen {
    int width;
    int height;
    int depth;
};

// Serves both TEST_P and TEST_F. Only the TEST_P body may call GetParam, since the TEST_F tests
// run without a parameter and choose their own screens.
class CaptureExport : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // library that did not load.
        ASSERT_TRUE(pictavo_.Ok()) << pictavo_.Error();
        ASSERT_TRUE(sandrel_.Ok()) << sandrel_.Error();
    }

    // No display is read: ScreenMetric answers 0, and the capture writes no
    // file, so a picture already at the path stays as it was.
    void ExpectNothingRead(test_support::SaveDisplayFn* save, int bandHeight) {
        EXPECT_EQ(sandrel_.screenMetric(1), 0);
        EXPECT_EQ(sandrel_.screenMetric(2), 0);
        const std::string existing = folder_.File("band.bmp");
        // Headers with no pixels behind them make a 54-byte file, so even an all-black capture
        // written over it would differ in size.
        const Bytes previous = ExpectedHeaders(bandHeight);
        pictavo_test::WriteWholeFile(existing, previous);
        // 999 is also what a successful capture returns, so the code proves nothing here; the
        // files have to show whether something was written.
        EXPECT_EQ(save(Wide(existing).c_str()), 999);
        ExpectSameBytes(ReadWholeFile(existing), previous);
        EXPECT_EQ(save(Wide(folder_.File("new.bmp")).c_str()), 999);
        // Comparing the whole listing rules out new.bmp and also any temporary file left beside
        // it.
        EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"band.bmp"});
    }

    // Members are destroyed in reverse order, so both library objects are gone before the folder
    // is.
    TestFolder folder_;
    test_support::PictavoLibrary pictavo_{PICTAVO_LIBRARY};
    test_support::SandrelLibrary sandrel_{SANDREL_LIBRARY};
};

TEST_P(CaptureExport, BothBandsMatchTheScreenByteForByte) {
    const Screen screen = GetParam();
    test_support::XvfbServer server(screen.width, screen.height, screen.depth);
    ASSERT_TRUE(server.Started()) << server.Error();
    // The pattern has to be on the screen before the captures, because ExpectedCapture takes its
    // pixels from the server's ExpectedColor.
    ASSERT_TRUE(server.PaintPattern()) << server.Error();
    test_support::UseXDisplay(server);

    const std::u16string qvgaPath = Wide(folder_.File("qvga.bmp"));
    const std::u16string wvgaPath = Wide(folder_.File("wvga.bmp"));
    EXPECT_EQ(pictavo_.saveQvga(qvgaPath.c_str()), 999);
    EXPECT_EQ(pictavo_.saveWvga(wvgaPath.c_str()), 999);

    const Bytes qvga = ReadWholeFile(folder_.File("qvga.bmp"));
    const Bytes wvga = ReadWholeFile(folder_.File("wvga.bmp"));
    // 54 + 720 * 268 = 193014 and 54 + 720 * 348 = 250614. Written as literals, they also check
    // the arithmetic in ExpectedHeaders.
    EXPECT_EQ(qvga.size(), 193014u);
    EXPECT_EQ(wvga.size(), 250614u);
    ExpectSameBytes(qvga, ExpectedCapture(268, server));
    ExpectSameBytes(wvga, ExpectedCapture(348, server));

    EXPECT_EQ(sandrel_.screenMetric(1), screen.width);
    EXPECT_EQ(sandrel_.screenMetric(2), screen.height);
    // Selectors 1 and 2 are the width and the height; the neighbours on either side, a negative
    // and a large value must all answer 0.
    for (std::int32_t other : {0, 3, -1, 1000}) {
        EXPECT_EQ(sandrel_.screenMetric(other), 0) << "selector " << other;
    }
}

// The last argument names each case after its screen, such as 480x800x24. GoogleTest requires
// these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Screens, CaptureExport,
                         ::testing::Values(Screen{480, 800, 24},  // served at 32 bits a pixel
                                           Screen{240, 320, 16},  // 5-6-5, shorter than the tall band
                                           Screen{480, 800, 8}),  // PseudoColor: through the colormap
                         [](const ::testing::TestParamInfo<Screen>& screen) {
                             return std::to_string(screen.param.width) + "x" + std::to_string(screen.param.height) +
                                    "x" + std::to_string(screen.param.depth);
                         });

TEST_F(CaptureExport, ReplacesAnExistingFileAndWritesNothingIntoAMissingFolder) {
    test_support::XvfbServer server(480, 800, 24);
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_TRUE(server.PaintPattern()) << server.Error();
    test_support::UseXDisplay(server);

    const std::string existing = folder_.File("existing.bmp");
    // Longer than the 193014 bytes of the capture, so a write that did not cut the old file short
    // would leave a tail of 0xAB and fail the size check.
    pictavo_test::WriteWholeFile(existing, Bytes(300000, 0xAB));
    const std::u16string existingPath = Wide(existing);
    EXPECT_EQ(pictavo_.saveQvga(existingPath.c_str()), 999);
    ExpectSameBytes(ReadWholeFile(existing), ExpectedCapture(268, server));

    // Neither a path in a folder that does not exist nor a null path may create anything: the
    // listing below must still hold existing.bmp alone.
    const std::u16string missingFolder = Wide(folder_.File("missing/band.bmp"));
    EXPECT_EQ(pictavo_.saveWvga(missingFolder.c_str()), 999);
    EXPECT_EQ(pictavo_.saveQvga(nullptr), 999);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"existing.bmp"});
}

// Both servers stay up and the libraries stay loaded, so a size or connection kept from the first
// display would show as 240 x 320 after the switch.
TEST_F(CaptureExport, ScreenMetricAsksAfreshOnEveryCall) {
    test_support::XvfbServer small(240, 320, 16);
    test_support::XvfbServer large(480, 800, 24);
    ASSERT_TRUE(small.Started()) << small.Error();
    ASSERT_TRUE(large.Started()) << large.Error();
    test_support::UseXDisplay(small);
    EXPECT_EQ(sandrel_.screenMetric(1), 240);
    EXPECT_EQ(sandrel_.screenMetric(2), 320);
    test_support::UseXDisplay(large);
    EXPECT_EQ(sandrel_.screenMetric(1), 480);
    EXPECT_EQ(sandrel_.screenMetric(2), 800);
}

TEST_F(CaptureExport, WithoutADisplayNothingBreaks) {
    ASSERT_EQ(unsetenv("DISPLAY"), 0);
    ASSERT_EQ(unsetenv("WAYLAND_DISPLAY"), 0);
    // By convention a Wayland client without WAYLAND_DISPLAY tries wayland-0 in XDG_RUNTIME_DIR,
    // so clearing the first two variables alone could still leave a display to find.
    ASSERT_EQ(unsetenv("XDG_RUNTIME_DIR"), 0);
    ExpectNothingRead(pictavo_.saveQvga, 268);
}

TEST_F(CaptureExport, ConcurrentCapturesAndConversionsMatchSingleThreadedOnes) {
    test_support::XvfbServer server(480, 800, 24);
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_TRUE(server.PaintPattern()) << server.Error();
    test_support::UseXDisplay(server);
    test_support::ConvertBitsFn* const convert = pictavo_.convert;

    // The reference: one capture, converted once to each depth, on one thread.
    const std::u16string band = Wide(folder_.File("band.bmp"));
    ASSERT_EQ(pictavo_.saveWvga(band.c_str()), 999);
    const int depths[] = {1, 4, 8, 16, 24, 32};
    std::vector<Bytes> reference;
    // The reference files are in the order of depths, so reference[i] is the conversion to
    // depths[i]; the final check depends on it.
    for (int depth : depths) {
        const std::u16string out = Wide(folder_.File("ref-" + std::to_string(depth) + ".bmp"));
        convert(band.c_str(), out.c_str(), depth);
        reference.push_back(ReadWholeFile(folder_.File("ref-" + std::to_string(depth) + ".bmp")));
    }
    const Bytes referenceBand = ReadWholeFile(folder_.File("band.bmp"));

    // Makes 48 captures and 48 conversions, spread over eight threads.
    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run. Everything else is shared
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Thread and round together make the output names unique, so no two threads write
                // the same file.
                const std::string tag = std::to_string(t) + "-" + std::to_string(round);
                const std::u16string capture = Wide(folder_.File("band-" + tag + ".bmp"));
                pictavo_.saveWvga(capture.c_str());
                // Over its six rounds each thread goes through all six depths, starting at a
                // different place: thread 7 in round 5 gets index 12 % 6 = 0, a depth of 1.
                const int depth = depths[(t + round) % 6];
                const std::u16string out = Wide(folder_.File("out-" + tag + ".bmp"));
                // All threads convert from the one band.bmp, so concurrent reads of the same
                // source are covered as well.
                convert(band.c_str(), out.c_str(), depth);
            }
        });
    }
    // All files must be finished before the comparison below reads them.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string tag = std::to_string(t) + "-" + std::to_string(round);
            SCOPED_TRACE(tag);
            EXPECT_EQ(ReadWholeFile(folder_.File("band-" + tag + ".bmp")), referenceBand);
            // The index must be computed as in the threads, or an output would be compared with
            // the reference of another depth.
            EXPECT_EQ(ReadWholeFile(folder_.File("out-" + tag + ".bmp")), reference[static_cast<std::size_t>((t + round) % 6)]);
        }
    }
}

using test_support::MisbehavingServer;
using test_support::Misbehaviour;
using test_support::ServerKind;
using test_support::UseWaylandSocket;
using test_support::UseXDisplay;

// A display that was reached but delivered no band, or none at all in
// time, leaves the picture already at the path as it was: no file is
// written in its place, black or otherwise. Each case in a child of its
// own, all at once, since some wait out the deadline.
TEST_F(CaptureExport, ADisplayThatDeliversNothingLeavesThePreviousFile) {
    test_support::XvfbServer stopped(480, 800, 24);
    ASSERT_TRUE(stopped.Started()) << stopped.Error();
    // Paused only once it has started, so this is a server that exists but no longer answers.
    stopped.Pause();
    // server is null for the stopped X server, which the test itself holds. use runs in the child
    // and selects the display there, so the setting does not reach the other cases.
    struct Case {
        std::string name;
        std::unique_ptr<MisbehavingServer> server;
        std::function<void()> use;
    };
    std::vector<Case> cases;
    const auto add = [&cases](const std::string& name, Misbehaviour misbehaviour, ServerKind kind) {
        auto server = std::make_unique<MisbehavingServer>(misbehaviour, kind);
        // The lambda keeps a plain pointer because the unique_ptr is moved into the case. The
        // server itself stays at its address when the vector grows.
        const MisbehavingServer* s = server.get();
        const bool x11 = kind == ServerKind::kX11;
        cases.push_back({name, std::move(server), [s, x11] { x11 ? UseXDisplay(s->DisplayName()) : UseWaylandSocket(s->SocketPath()); }});
    };
    cases.push_back({"a stopped X server", nullptr, [&stopped] { UseXDisplay(stopped.DisplayName()); }});
    add("an X server that closes the connection after the handshake", Misbehaviour::kX11ClosesAfterSetup, ServerKind::kX11);
    add("an X server that answers the handshake only", Misbehaviour::kX11SetupOnly, ServerKind::kX11);
    add("an X server that takes connections only", Misbehaviour::kAcceptsOnly, ServerKind::kX11);
    add("an X server whose queue is full", Misbehaviour::kQueueFull, ServerKind::kX11);
#if defined(PICTAVO_TEST_WAYLAND)
    add("a compositor whose copy is never ready", Misbehaviour::kWaylandNeverReady, ServerKind::kWayland);
    add("a compositor whose copy fails", Misbehaviour::kWaylandCopyFails, ServerKind::kWayland);
    add("a compositor that answers a copy with an error", Misbehaviour::kWaylandErrorOnCopy, ServerKind::kWayland);
    add("a compositor that takes connections only", Misbehaviour::kAcceptsOnly, ServerKind::kWayland);
#endif
    // Only 54 bytes, against 250614 for a real capture, so any picture written in its place is
    // noticed.
    const Bytes previous = ExpectedHeaders(348);
    std::vector<std::function<std::string()>> work;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The message is evaluated only when the check fails, which cannot happen with a null
        // server, so Error() is never called through null.
        ASSERT_TRUE(cases[i].server == nullptr || cases[i].server->Started()) << cases[i].server->Error();
        const std::string path = folder_.File("band-" + std::to_string(i) + ".bmp");
        pictavo_test::WriteWholeFile(path, previous);
        // cases is held by reference and must not change from here until the children have
        // reported; i and path are copied for each case.
        work.push_back([this, &cases, i, path] {
            cases[i].use();
            const int result = pictavo_.saveWvga(Wide(path).c_str());
            // An empty report means the case passed; any other text appears in the parent's
            // comparison.
            return result == 999 ? std::string() : "returned " + std::to_string(result);
        });
    }
    const std::vector<std::string> reports = test_support::ReportsFromChildren(work, std::chrono::seconds(30));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(reports[i], "");
        ExpectSameBytes(ReadWholeFile(folder_.File("band-" + std::to_string(i) + ".bmp")), previous);
    }
    // One file was laid down for each case, so a higher count means that a call left something
    // extra.
    EXPECT_EQ(folder_.Entries().size(), cases.size()) << "something else was written";
    // The server must stay stopped until every child has reported, or its case would meet a
    // working display.
    stopped.Resume();
}

// Nothing the call does reaches the host's standard error: not a
// compositor's error text with its escape sequences, not what its client
// library would have said about an event it does not know or descriptors
// it did not ask for, not an X server's reason for refusing a client
// without credentials. A server that wants a cookie is shown the user's.
TEST_F(CaptureExport, NothingReachesTheHostsStandardError) {
    const std::string cookie = "0123456789abcdef";
    const std::string serverAuthority = folder_.File("server-authority");
    const std::string userAuthority = folder_.File("user-authority");
    const auto write = [](const std::string& path, const std::string& text) { pictavo_test::WriteWholeFile(path, Bytes(text.begin(), text.end())); };
    // The server's entry names no host and no display number, as the number is not known before
    // the server has started.
    write(serverAuthority, test_support::XAuthorityBytes({{test_support::kXFamilyWild, "", "", "MIT-MAGIC-COOKIE-1", cookie}}));
    test_support::XvfbServer guarded(480, 800, 24, {"-auth", serverAuthority});
    ASSERT_TRUE(guarded.Started()) << guarded.Error();
    char host[256] = {};
    // The last byte is held back so that the name stays zero-terminated even if it fills the
    // buffer.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // Drops the leading colon, turning a name such as ":99" into "99", the form an authority entry
    // uses. This needs the server to be running, which is why the user's file is written second.
    const std::string number = guarded.DisplayName().substr(1);
    write(userAuthority, test_support::XAuthorityBytes({{test_support::kXFamilyLocal, host, number, "MIT-MAGIC-COOKIE-1", cookie}}));
    struct Case {
        std::string name;
        std::function<void()> use;
        // Whether a picture is expected. It keeps a case from passing merely because the call gave
        // up early and so had nothing to say.
        bool written;
    };
    // Owns the servers for the whole test, since the cases hold only plain pointers to them.
    std::vector<std::unique_ptr<MisbehavingServer>> servers;
    std::vector<Case> cases = {
        {"an X server refusing a client without a cookie", [&] { UseXDisplay(guarded.DisplayName()); setenv("XAUTHORITY", "/nonexistent", 1); }, false},
        {"an X server taking the user's cookie", [&] { UseXDisplay(guarded.DisplayName()); setenv("XAUTHORITY", userAuthority.c_str(), 1); }, true},
    };
#if defined(PICTAVO_TEST_WAYLAND)
    const auto add = [&](const std::string& name, Misbehaviour misbehaviour, bool written) {
        servers.push_back(std::make_unique<MisbehavingServer>(misbehaviour, ServerKind::kWayland));
        const MisbehavingServer* s = servers.back().get();
        cases.push_back({name, [s] { UseWaylandSocket(s->SocketPath()); }, written});
    };
    add("a compositor that answers a copy with an error", Misbehaviour::kWaylandErrorOnCopy, false);
    add("a compositor that sends an event wl_display does not have", Misbehaviour::kWaylandUnknownEvent, true);
    add("a compositor that sends descriptors nobody asked for", Misbehaviour::kWaylandDescriptorFlood, false);
#endif
    std::vector<std::function<std::string()>> work;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = folder_.File("band-" + std::to_string(i) + ".bmp");
        const std::string said = folder_.File("stderr-" + std::to_string(i));
        work.push_back([this, &cases, i, path, said] {
            cases[i].use();
            // Redirected after the display is chosen and just before the exports are called, so
            // the file holds what the calls themselves print.
            const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || dup2(err, STDERR_FILENO) < 0)
                return std::string("no stderr file");
            // The result is not looked at here; the parent judges the call by the size of the band
            // it left.
            pictavo_.saveWvga(Wide(path).c_str());
            sandrel_.screenMetric(1);
            return std::string();
        });
    }
    for (const auto& s : servers)
        ASSERT_TRUE(s->Started()) << s->Error();
    const std::vector<std::string> reports = test_support::ReportsFromChildren(work, std::chrono::seconds(30));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(reports[i], "");
        const Bytes said = ReadWholeFile(folder_.File("stderr-" + std::to_string(i)));
        // Compared as text, so that a failure shows the words that were printed.
        EXPECT_EQ(std::string(said.begin(), said.end()), "");
        // 250614 is a full 348-row band; where no picture is expected, the path must read back as
        // 0 bytes.
        EXPECT_EQ(ReadWholeFile(folder_.File("band-" + std::to_string(i) + ".bmp")).size(), cases[i].written ? 250614u : 0u);
    }
}

// Xvfb as xvfb-run starts it resets each time its last client leaves,
// closing the connections that arrive meanwhile; each call here is its only
// client. No capture is lost, and the screen's size comes whole.
TEST_F(CaptureExport, AServerThatResetsLosesNoCapture) {
    test_support::XvfbServer server(480, 800, 24, {}, test_support::Resets::kWhenTheLastClientLeaves);
    ASSERT_TRUE(server.Started()) << server.Error();
    test_support::UseXDisplay(server);
    // Each round makes three calls one after another, so a call can meet the reset that the one
    // before it set off.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::string path = folder_.File("band-" + std::to_string(round) + ".bmp");
        EXPECT_EQ(pictavo_.saveWvga(Wide(path).c_str()), 999);
        // Only the size is checked, because no pattern was painted on this server.
        EXPECT_EQ(ReadWholeFile(path).size(), 250614u);
        EXPECT_EQ(sandrel_.screenMetric(1), 480);
        EXPECT_EQ(sandrel_.screenMetric(2), 800);
    }
}

#if defined(PICTAVO_TEST_WAYLAND)

TEST_F(CaptureExport, BothBandsOfAWaylandCompositorMatchByteForByte) {
    test_support::SwayCompositor sway(480, 800);
    // A compositor that is unavailable skips the test, while one that is available but does not
    // start fails it.
    if (sway.Unavailable())
        GTEST_SKIP() << sway.Error();
    ASSERT_TRUE(sway.Started()) << sway.Error();
    ASSERT_EQ(setenv("WAYLAND_DISPLAY", sway.SocketPath().c_str(), 1), 0);
    // With no X display named, a matching picture can only have come from the compositor.
    ASSERT_EQ(unsetenv("DISPLAY"), 0);
    const auto shown = [](int x, int y) { return test_support::SwayCompositor::ShownColor(x, y, 480, 800); };

    const struct {
        const char* name;
        test_support::SaveDisplayFn* save;
        int height;
    } bands[] = {{"qvga.bmp", pictavo_.saveQvga, 268}, {"wvga.bmp", pictavo_.saveWvga, 348}};
    for (const auto& band : bands) {
        SCOPED_TRACE(band.name);
        const Bytes want = ExpectedCapture(band.height, 480, 800, shown);
        const std::u16string path = Wide(folder_.File(band.name));
        // The background appears a moment after the compositor starts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Captures at least once and repeats until the file matches or ten seconds have passed.
        // Running out of time is not reported here: the comparison after the loop then shows where
        // the files differ.
        do {
            EXPECT_EQ(band.save(path.c_str()), 999);
        } while (ReadWholeFile(folder_.File(band.name)) != want && std::chrono::steady_clock::now() < deadline);
        ExpectSameBytes(ReadWholeFile(folder_.File(band.name)), want);
    }
    EXPECT_EQ(sandrel_.screenMetric(1), 480);
    EXPECT_EQ(sandrel_.screenMetric(2), 800);
}

// A compositor that offers no screen copies is the display all the same:
// the X server DISPLAY names (XWayland under a compositor) does not stand
// in for it, and no display is read.
TEST_F(CaptureExport, AWaylandCompositorWithoutScreenCopiesGivesNoPicture) {
    test_support::BareCompositor compositor;
    ASSERT_TRUE(compositor.Started()) << compositor.Error();
    test_support::XvfbServer server(480, 800, 24);
    ASSERT_TRUE(server.Started()) << server.Error();
    // The X server is fully working and painted, so falling back to it would produce a picture and
    // a size of 480 x 800, which ExpectNothingRead would catch.
    ASSERT_TRUE(server.PaintPattern()) << server.Error();
    ASSERT_EQ(setenv("WAYLAND_DISPLAY", compositor.SocketPath().c_str(), 1), 0);
    ASSERT_EQ(setenv("DISPLAY", server.DisplayName().c_str(), 1), 0);
    ExpectNothingRead(pictavo_.saveWvga, 348);
}

#endif  // PICTAVO_TEST_WAYLAND

}  // namespace
