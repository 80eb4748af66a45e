// The host's decoding step: any bytes as a source file, told apart as BMP,
// PNG or JPEG and decoded as the host decodes a file the library cannot
// read. Beyond surviving, a decoded picture must fit its own size and its
// plain BMP file must decode to the same pixels again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/picture_file.h"
#include "image/picture_limits.h"

namespace {

void Broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictavo::host;
    DecodeLimits limits;
    limits.maxPixels = pictavo::kMaxPixelCount;
    limits.maxColumns = pictavo::kMaxColumnCount;
    // The last byte chooses whether a short file is given up early, as the
    // host does without --allow-truncated.
    limits.stopWhenTruncated = size > 0 && (data[size - 1] & 1) != 0;
    DecodedPicture picture;
    if (!DecodePicture(data, size, limits, picture).empty() || picture.pixels.empty()) {
        return 0;
    }
    if (picture.width <= 0 || picture.height <= 0 ||
        static_cast<std::int64_t>(picture.width) * picture.height > limits.maxPixels ||
        picture.pixels.size() !=
            4u * static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        Broken("the pixels do not fit the picture's size");
    }
    std::vector<std::uint8_t> plain;
    WritePlainBmp(picture, [&plain](const std::uint8_t* bytes, std::size_t count) {
        plain.insert(plain.end(), bytes, bytes + count);
        return true;
    });
    if (plain.size() != PlainBmpSize(picture)) {
        Broken("the plain file is not the size it claims");
    }
    DecodedPicture again;
    DecodeLimits plainLimits = limits;
    plainLimits.stopWhenTruncated = false;
    if (!DecodePicture(plain.data(), plain.size(), plainLimits, again).empty() || again.truncated) {
        Broken("the plain file does not decode");
    }
    if (again.width != picture.width || again.height != picture.height ||
        again.keepsFourthByte != picture.keepsFourthByte) {
        Broken("the plain file decodes to another size or layout");
    }
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        // The fourth byte is written only when it means something.
        if ((i % 4 != 3 || picture.keepsFourthByte) && again.pixels[i] != picture.pixels[i]) {
            Broken("the plain file decodes to other pixels");
        }
    }
    return 0;
}
