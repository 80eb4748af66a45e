#pragma once
// Helpers for the codec tests: BMP files assembled byte by byte, whole-file
// reads and writes, conversions in memory through the reader and the save
// step, and small picture fixtures.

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

#include "bmp/bmp_conversion.h"
#include "bmp/bmp_reader.h"
#include "image/bitmap_image.h"
#include "image/image_testing.h"
#include "support/memory_streams.h"
#include "support/test_folder.h"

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

using test_support::TestFolder;

// What a conversion makes of source at depth, all in memory: how the reader
// took it, the image it left (before the depth change), and the file.
struct Conversion {
    pictavo::BmpReader::Opened opened = pictavo::BmpReader::Opened::kFailed;
    pictavo::BitmapImage image;
    bool written = false;
    Bytes file;
};

// The conversion with the reader opened by open(reader, image).
template <typename Open>
Conversion ConvertWith(Open open, std::int32_t depth, const pictavo::BitmapImage& prior) {
    Conversion result;
    result.image = prior;
    pictavo::BmpReader reader;
    result.opened = open(reader, result.image);
    if (result.opened == pictavo::BmpReader::Opened::kFailed) {
        return result;
    }
    pictavo::BitmapImage image = result.image;
    image.SetColorDepth(depth);
    test_support::MemorySink out;
    result.written = pictavo::SaveBmp(image, reader, out);
    result.file = out.Bytes();
    return result;
}

inline Conversion ConvertInMemory(const Bytes& source, std::int32_t depth,
                                  const pictavo::BitmapImage& prior = pictavo::BitmapImage()) {
    test_support::MemorySource in(source);
    return ConvertWith([&in](pictavo::BmpReader& reader, pictavo::BitmapImage& image) { return reader.Open(in, image); },
                       depth, prior);
}

// The same with the source read from the file at path (null allowed).
inline Conversion ConvertFile(const char* path, std::int32_t depth,
                              const pictavo::BitmapImage& prior = pictavo::BitmapImage()) {
    return ConvertWith([path](pictavo::BmpReader& reader, pictavo::BitmapImage& image) { return reader.Open(path, image); },
                       depth, prior);
}

// A source as the conversion reads it: the image the reader left and every
// pixel, taken from the file that a conversion to 32 bits writes, which
// keeps all four bytes of each.
struct Picture {
    pictavo::BmpReader::Opened opened = pictavo::BmpReader::Opened::kFailed;
    pictavo::BitmapImage image;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<pictavo::PixelQuad> pixels;  // row 0, the top, first

    pictavo::PixelQuad At(std::int32_t x, std::int32_t y) const {
        return pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x));
    }
};

inline Picture PictureOf(const Conversion& at32Bits) {
    Picture picture;
    picture.opened = at32Bits.opened;
    picture.image = at32Bits.image;
    if (!at32Bits.written || at32Bits.file.size() < 54) {
        return picture;
    }
    const Bytes& file = at32Bits.file;
    picture.width = static_cast<std::int32_t>(Get32(file, 18));
    picture.height = static_cast<std::int32_t>(Get32(file, 22));
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::size_t row = 54 + static_cast<std::size_t>(picture.height - 1 - y) * 4 *
                                         static_cast<std::size_t>(picture.width);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::size_t at = row + 4 * static_cast<std::size_t>(x);
            picture.pixels.push_back(pictavo::PixelQuad{file.at(at), file.at(at + 1), file.at(at + 2), file.at(at + 3)});
        }
    }
    return picture;
}

inline Picture ReadPicture(const Bytes& source, const pictavo::BitmapImage& prior = pictavo::BitmapImage()) {
    return PictureOf(ConvertInMemory(source, 32, prior));
}

inline Picture ReadPictureFile(const char* path, const pictavo::BitmapImage& prior = pictavo::BitmapImage()) {
    return PictureOf(ConvertFile(path, 32, prior));
}

// Every pixel of picture compared with want(x, y); reports the first few
// differences with have and want.
template <typename Want>
void ExpectPixels(const Picture& picture, Want want) {
    int failures = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const pictavo::PixelQuad have = picture.At(x, y);
            const pictavo::PixelQuad w = want(x, y);
            if (have != w && ++failures <= 4) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): have "
                              << ::testing::PrintToString(have) << ", want "
                              << ::testing::PrintToString(w);
            }
        }
    }
}

// A 32-bit file of width x height whose pixel (x, y) is pixel(x, y), all
// four bytes: a source that carries any colour and alpha exactly.
template <typename Pixel>
Bytes Source32(std::int32_t width, std::int32_t height, Pixel pixel, std::int32_t xPerMeter = 0,
               std::int32_t yPerMeter = 0) {
    BmpHeaders h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 32;
    h.biXPelsPerMeter = xPerMeter;
    h.biYPelsPerMeter = yPerMeter;
    ByteBuilder b = Headers(h);
    for (std::int32_t y = height - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < width; ++x) {
            b.Quad(pixel(x, y));
        }
    }
    return b.Get();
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
