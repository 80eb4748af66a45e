// Reads any bytes as a BMP file and converts them to every depth, all in
// memory, no file system call made: the reader's outcome and the image it
// leaves, every file written (each header field, the colour table or masks,
// every pixel and padding bit) held to an independent account of the
// format, which must take each written file, and one of them, a different
// depth from input to input, read back through the codec again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp/bmp_conversion.h"
#include "bmp/bmp_reader.h"
#include "fuzz/bmp_oracle.h"
#include "fuzz/fuzz_support.h"
#include "image/bitmap_image.h"
#include "tests/support/memory_streams.h"

namespace {

using pictavo::BitmapImage;
using pictavo::BmpReader;
using robust::Bytes;
using robust::Require;
using robust::RequireEmpty;

// The six, and one the image refuses: the source's own depth and palette.
constexpr int kDepths[] = {1, 4, 8, 16, 24, 32, 0};

// Reads bytes as the conversion does, into image, and checks the outcome
// and the image against the account. The reader is ready for the rows.
void OpenAndCheck(BmpReader& reader, test_support::MemorySource& in, BitmapImage& image,
                  const robust::ExpectedLoad& expected, const std::string& step) {
    const BmpReader::Opened opened = reader.Open(in, image);
    Require(opened != BmpReader::Opened::kFailed, step + ": memory cannot fail, yet the reader says so");
    Require((opened == BmpReader::Opened::kAccepted) == expected.result(),
            step + ": accepted " + std::to_string(opened == BmpReader::Opened::kAccepted));
    Require(image.ColorDepth() == expected.depth() && image.Width() == expected.width() &&
                image.Height() == expected.height(),
            step + ": depth " + std::to_string(image.ColorDepth()) + ", size " + std::to_string(image.Width()) + " x " +
                std::to_string(image.Height()));
    Require(
        image.XPixelsPerMeter() == expected.xPixelsPerMeter() && image.YPixelsPerMeter() == expected.yPixelsPerMeter(),
        step + ": resolution");
    for (std::size_t i = 0; i < expected.palette().size(); ++i) {
        Require(image.PaletteEntry(static_cast<std::int32_t>(i)) == expected.palette()[i],
                step + ": palette entry " + std::to_string(i));
    }
}

// The file a conversion of bytes at depth writes, checked against the
// account.
Bytes Converted(const Bytes& bytes, const robust::ExpectedLoad& expected, int depth, const std::string& step) {
    test_support::MemorySource in(bytes);
    BitmapImage image;
    BmpReader reader;
    OpenAndCheck(reader, in, image, expected, step);
    image.SetColorDepth(depth);
    test_support::MemorySink out;
    Require(pictavo::SaveBmp(image, reader, out) && out.Committed(), step + ": nothing written");
    RequireEmpty(robust::CheckSavedFile(robust::ExpectedConversion(expected, depth), out.Bytes()), step);
    return out.TakeBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);
    const robust::ExpectedLoad expected(bytes);
    // Past a million pixels each conversion writes megabytes of rows, mostly
    // white, and finds nothing a smaller picture would not; such claims are
    // held to the reading alone (fuzz builds lower the ceiling well below).
    if (std::int64_t{expected.width()} * expected.height() > (std::int64_t{1} << 20)) {
        test_support::MemorySource in(bytes);
        BitmapImage image;
        BmpReader reader;
        OpenAndCheck(reader, in, image, expected, "reading a large claim");
        return 0;
    }
    // Every file written is one the reader takes; one of them, a different
    // depth from one input to the next, is also read back whole, which
    // halves a run's work against reading back all seven.
    const int readBack = kDepths[size % (sizeof kDepths / sizeof kDepths[0])];
    for (int depth : kDepths) {
        const std::string step = "depth " + std::to_string(depth);
        const Bytes written = Converted(bytes, expected, depth, step);
        const robust::ExpectedLoad reread(written);
        Require(reread.result(), step + ": the file written is not one the reader takes");
        if (depth == readBack) {
            // What the conversion wrote, read again, must be what it says.
            Converted(written, reread, 32, step + ", read back");
        }
    }
    return 0;
}
