// Loads any bytes as a BMP file, then gives the picture each depth in turn
// and saves it, holding every step to the image's invariants and to an
// independent account of the format: the loaded picture is what the bytes
// say, a depth change touches no pixel and installs the standard palette, the
// saved file encodes every pixel, loads back, and leaves no temporary behind.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/bmp_oracle.h"
#include "fuzz/fuzz_support.h"
#include "image/bitmap_image.h"

namespace {

using robust::Bytes;
using robust::Require;
using robust::RequireEmpty;

constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

// The picture's pixels column by column, as loaded.
std::vector<pictavo::PixelQuad> Snapshot(const pictavo::BitmapImage& image) {
    std::vector<pictavo::PixelQuad> pixels;
    pixels.reserve(static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height()));
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        pixels.insert(pixels.end(), image.Column(x), image.Column(x) + image.Height());
    }
    return pixels;
}

// Pixels must survive depth changes untouched: every one is compared with
// the picture as loaded, which CompareImage held to the bytes.
void RequireSamePixels(const pictavo::BitmapImage& image, const std::vector<pictavo::PixelQuad>& loaded, int depth) {
    Require(static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height()) == loaded.size(),
            "size changed by SetColorDepth(" + std::to_string(depth) + ")");
    const auto height = static_cast<std::size_t>(image.Height());
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        if (std::memcmp(image.Column(x), loaded.data() + static_cast<std::size_t>(x) * height,
                        height * sizeof(pictavo::PixelQuad)) != 0) {
            robust::Fail("column " + std::to_string(x) + " changed by SetColorDepth(" + std::to_string(depth) + ")");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = robust::ScratchFolder();
    const std::string source = folder + "/in.bmp";
    const std::string saved = folder + "/out.bmp";
    Require(robust::WriteWholeFile(source, data, size), "cannot write the input file");
    const Bytes bytes(data, data + size);

    pictavo::BitmapImage image;
    const bool loaded = image.LoadBmp(source.c_str());
    const robust::ExpectedLoad expected(bytes);
    Require(loaded == expected.result(), std::string("LoadBmp returned ") + (loaded ? "true" : "false"));
    RequireEmpty(robust::CompareImage(image, expected), "after LoadBmp");

    // Depths outside the six are refused and change nothing.
    for (int refused : {0, 2, 3, 15, 64, -1}) {
        const std::int32_t before = image.ColorDepth();
        Require(!image.SetColorDepth(refused), "SetColorDepth(" + std::to_string(refused) + ") accepted");
        Require(image.ColorDepth() == before, "refused SetColorDepth changed the depth");
    }

    // Past a million pixels the six saves take seconds to minutes at the
    // full ceiling and find nothing that a smaller picture would not; such
    // claims are held to the load alone (and to the memory bound by the
    // adversarial tests).
    if (std::int64_t{image.Width()} * image.Height() > (std::int64_t{1} << 20)) {
        return 0;
    }
    const std::vector<pictavo::PixelQuad> loadedPixels = Snapshot(image);
    for (int depth : kDepths) {
        const std::string step = "depth " + std::to_string(depth);
        Require(image.SetColorDepth(depth), "SetColorDepth(" + std::to_string(depth) + ") refused");
        RequireEmpty(robust::CheckInvariants(image), "after SetColorDepth, " + step);
        const auto standard = robust::StandardPalette(depth);
        for (std::size_t i = 0; i < standard.size(); ++i) {
            Require(image.PaletteEntry(static_cast<std::int32_t>(i)) == standard[i],
                    step + ": palette entry " + std::to_string(i) + " is not the standard colour");
        }
        RequireSamePixels(image, loadedPixels, depth);

        Require(image.SaveBmp(saved.c_str()), step + ": SaveBmp failed");
        RequireEmpty(robust::CheckInvariants(image), "after SaveBmp, " + step);
        Bytes file;
        Require(robust::ReadWholeFile(saved, file), step + ": saved file unreadable");
        RequireEmpty(robust::CheckSavedFile(image, file), "saved file, " + step);
        const auto names = robust::ListFolder(folder);
        Require(names == std::vector<std::string>{"in.bmp", "out.bmp"},
                step + ": the folder holds " + std::to_string(names.size()) + " entries, want 2");

        // What the writer wrote, the reader must read as written.
        pictavo::BitmapImage again;
        Require(again.LoadBmp(saved.c_str()), step + ": the saved file does not load");
        const robust::ExpectedLoad reread(file);
        RequireEmpty(robust::CompareImage(again, reread), "reloaded, " + step);
    }
    return 0;
}
