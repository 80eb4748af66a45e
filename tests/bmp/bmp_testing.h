#pragma once
// Helpers for the codec tests: BMP files assembled byte by byte, whole-file
// reads and writes, and small picture fixtures.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
#include "image/image_testing.h"
#include "support/scratch_folder.h"

namespace pictavo_test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian byte builder.
class ByteBuilder {
public:
    ByteBuilder& Put8(std::uint32_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value & 0xFFu));
        return *this;
    }
    ByteBuilder& Put16(std::uint32_t value) { return Put8(value).Put8(value >> 8); }
    ByteBuilder& Put32(std::uint32_t value) { return Put16(value & 0xFFFFu).Put16(value >> 16); }
    ByteBuilder& PutSigned32(std::int32_t value) { return Put32(static_cast<std::uint32_t>(value)); }
    ByteBuilder& Put(const Bytes& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    ByteBuilder& Quad(const pictavo::PixelQuad& q) {
        return Put8(q.blue).Put8(q.green).Put8(q.red).Put8(q.alpha);
    }
    ByteBuilder& Fill(std::size_t count, std::uint8_t value) {
        bytes_.insert(bytes_.end(), count, value);
        return *this;
    }
    std::size_t Size() const { return bytes_.size(); }
    const Bytes& Get() const { return bytes_; }

private:
    Bytes bytes_;
};

// The fields of the two header records; Headers() lays them out as 54 bytes.
struct BmpHeaders {
    std::uint8_t signature0 = 0x42;
    std::uint8_t signature1 = 0x4D;
    std::uint32_t bfSize = 0;
    std::uint32_t bfOffBits = 54;
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 1;
    std::int32_t biHeight = 1;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 24;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 3780;
    std::int32_t biYPelsPerMeter = 3780;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

inline ByteBuilder Headers(const BmpHeaders& h) {
    ByteBuilder b;
    b.Put8(h.signature0).Put8(h.signature1).Put32(h.bfSize).Put16(0).Put16(0).Put32(h.bfOffBits);
    b.Put32(h.biSize).PutSigned32(h.biWidth).PutSigned32(h.biHeight).Put16(h.biPlanes);
    b.Put16(h.biBitCount).Put32(h.biCompression).Put32(h.biSizeImage);
    b.PutSigned32(h.biXPelsPerMeter).PutSigned32(h.biYPelsPerMeter);
    b.Put32(h.biClrUsed).Put32(h.biClrImportant);
    return b;
}

// Stored row length: width x depth bits in whole bytes, padded to 4.
inline std::int32_t StoredRowLength(std::int32_t width, std::int32_t depth) {
    const std::int64_t bytes = (std::int64_t{width} * depth + 7) / 8;
    return static_cast<std::int32_t>((bytes + 3) / 4 * 4);
}

inline std::uint32_t Get16(const Bytes& bytes, std::size_t offset) {
    return std::uint32_t{bytes.at(offset)} | std::uint32_t{bytes.at(offset + 1)} << 8;
}
inline std::uint32_t Get32(const Bytes& bytes, std::size_t offset) {
    return Get16(bytes, offset) | Get16(bytes, offset + 2) << 16;
}

inline Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "could not write test file " << path;
}

using test_support::ScratchFolder;

// Every pixel of image compared with want(x, y); reports the first few
// differences with have and want.
template <typename Want>
void ExpectPixels(const pictavo::BitmapImage& image, Want want) {
    int failures = 0;
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            const pictavo::PixelQuad have = image.Column(x)[y];
            const pictavo::PixelQuad w = want(x, y);
            if (have != w && ++failures <= 4) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): have "
                              << ::testing::PrintToString(have) << ", want "
                              << ::testing::PrintToString(w);
            }
        }
    }
}

// A 5 x 3 "F" with an odd width and no symmetry: any flip, transposition or
// channel swap shows.
//   F F F . .
//   F F . . .
//   F . . . .
inline bool InFShape(std::int32_t x, std::int32_t y) {
    return (y == 0 && x < 3) || (y == 1 && x < 2) || (y == 2 && x == 0);
}

}  // namespace pictavo_test
