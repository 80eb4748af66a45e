/*
 * Builds BMP and PNG files in memory, reads BMP headers and pixels back, and moves bytes to and
 * from disk. The small put helpers append to the end of a buffer, so the order of calls is the
 * file layout: little-endian for BMP, big-endian for PNG. RowLength is the one rule for BMP row
 * padding, shared by the builder, the pixel reader and the size prediction. No state is kept
 * between calls.
 */
#include "files.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace host_test {

namespace {

void put_u16le(Bytes& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put_u32le(Bytes& b, uint32_t v) {
  put_u16le(b, v & 0xFFFF);
  put_u16le(b, v >> 16);
}

// Does no bounds check, so at + 3 must lie inside b; HeadersOf checks the size first. Each byte is
// widened before its shift, since a byte of 0x80 or more moved up 24 bits would not fit a signed
// int.
uint32_t get_u32le(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Rounds the row's bits up to whole 32-bit words: 7 pixels at 24 bits are 168 bits, (168 + 31) /
// 32 = 6 words, so 24 bytes for 21 bytes of pixels.
uint64_t RowLength(int64_t width, int depth) {
  return (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) + 31) / 32 * 4;
}

void put_u32be(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<unsigned char>(v >> shift));
}

// The length counts the data alone, while the checksum covers the four type bytes as well, hence
// the joined copy.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
  put_u32be(png, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  put_u32be(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

}  // namespace

Bytes MakePng(const PngFields& f, const std::vector<Bytes>& rows) {
  // Samples per pixel, indexed by colour type; 0 marks the numbers PNG does not define.
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const size_t pixelBytes = static_cast<size_t>(kChannels[f.colourType] * f.bitDepth / 8);
  Bytes filtered;  // every row with filter byte 0 (none)
  if (!f.interlaced) {
    for (const Bytes& row : rows) {
      filtered.push_back(0);
      filtered.insert(filtered.end(), row.begin(), row.end());
    }
  } else {
    // Adam7: each pass takes every n-th pixel of every m-th row.
    static const uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    // Each entry is first column, first row, column step, row step. Pixels are picked out of rows,
    // which must hold f.height full rows.
    for (const auto& pass : kPasses) {
      for (uint32_t y = pass[1]; y < f.height; y += pass[3]) {
        // A pass without columns adds nothing, not even filter bytes: at width 4, the second pass
        // starts at column 4 and is left out.
        if (pass[0] >= f.width)
          break;
        filtered.push_back(0);
        for (uint32_t x = pass[0]; x < f.width; x += pass[2]) {
          const auto at = rows[y].begin() + static_cast<std::ptrdiff_t>(x * pixelBytes);
          filtered.insert(filtered.end(), at, at + static_cast<std::ptrdiff_t>(pixelBytes));
        }
      }
    }
  }
  // compress takes the buffer's capacity in packedSize and replaces it with the length used, so
  // the buffer is cut down afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
  Bytes packed(packedSize);
  if (compress(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size())) !=
      Z_OK) {
    throw std::runtime_error("zlib cannot compress");
  }
  packed.resize(packedSize);
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_u32be(header, f.width);
  put_u32be(header, f.height);
  header.insert(header.end(),
                {f.bitDepth, f.colourType, 0, 0, f.interlaced ? uint8_t{1} : uint8_t{0}});
  PutChunk(png, "IHDR", header);
  // PNG wants the palette before the transparency, and both before the image data.
  if (!f.palette.empty())
    PutChunk(png, "PLTE", f.palette);
  if (!f.transparency.empty())
    PutChunk(png, "tRNS", f.transparency);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

// Walks the stored rows from last to first. A file too short for its headers, or with a negative
// height, gives no pixels, and a row cut short discards those already gathered.
Bytes PixelsOf24(const Bytes& bmp) {
  const Headers h = HeadersOf(bmp);
  Bytes pixels;
  const uint64_t rowLength = RowLength(h.width, 24);
  for (int32_t y = h.height - 1; y >= 0; --y) {
    const size_t at = h.offBits + static_cast<size_t>(rowLength) * static_cast<size_t>(y);
    if (at + 3 * static_cast<size_t>(h.width) > bmp.size())
      return {};
    pixels.insert(pixels.end(), bmp.begin() + static_cast<std::ptrdiff_t>(at),
                  bmp.begin() + static_cast<std::ptrdiff_t>(at + 3 * static_cast<size_t>(h.width)));
  }
  return pixels;
}

Bytes MakeBmp(const BmpFields& f) {
  const int depth = f.biBitCount;
  const uint32_t tableEntries = depth <= 8 ? (1u << depth) : 0u;
  const uint32_t offBits = 54 + 4 * tableEntries;
  // A negative height marks a top-down file: the header keeps the sign, the row count drops it.
  const int32_t rows = f.biHeight < 0 ? -f.biHeight : f.biHeight;
  const uint64_t rowLength = RowLength(f.biWidth > 0 ? f.biWidth : 0, depth);
  const auto imageSize = static_cast<uint32_t>(rowLength * static_cast<uint64_t>(rows));
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  put_u32le(b, offBits + imageSize);  // bfSize
  put_u16le(b, 0);                    // bfReserved1
  put_u16le(b, 0);                    // bfReserved2
  put_u32le(b, offBits);              // bfOffBits
  put_u32le(b, 40);                   // biSize
  put_u32le(b, static_cast<uint32_t>(f.biWidth));
  put_u32le(b, static_cast<uint32_t>(f.biHeight));
  put_u16le(b, 1);  // biPlanes
  put_u16le(b, f.biBitCount);
  put_u32le(b, f.biCompression);
  put_u32le(b, imageSize);  // biSizeImage
  put_u32le(b, 3780);       // biXPelsPerMeter
  put_u32le(b, 3780);       // biYPelsPerMeter
  put_u32le(b, 0);          // biClrUsed
  put_u32le(b, 0);          // biClrImportant
  for (uint32_t i = 0; i < tableEntries; ++i) {
    // Spreads the greys from 0 to 255: at 4 bits entry 1 is 255 / 15 = 17. A single entry would
    // divide by zero, so it is 0.
    const auto grey =
        static_cast<unsigned char>(tableEntries > 1 ? i * 255 / (tableEntries - 1) : 0);
    b.insert(b.end(), {grey, grey, grey, 0});
  }
  // The pixel bytes of a row, without its zero padding.
  const uint64_t used =
      (static_cast<uint64_t>(f.biWidth > 0 ? f.biWidth : 0) * static_cast<uint64_t>(depth) + 7) / 8;
  for (int32_t y = 0; y < rows; ++y) {
    for (uint64_t i = 0; i < rowLength; ++i) {
      // Row 0 starts 13, 50, 87 and row 1 starts at 104, so shifted or swapped rows show up.
      b.push_back(i < used ? static_cast<unsigned char>(
                                 (i * 37 + static_cast<uint64_t>(y) * 91 + 13) & 0xFF)
                           : 0);
    }
  }
  return b;
}

// 54 bytes are the 14-byte file header plus the 40-byte info header. The signature is not checked.
Headers HeadersOf(const Bytes& data) {
  Headers h;
  if (data.size() < 54)
    return h;
  h.offBits = get_u32le(data, 10);
  h.width = static_cast<int32_t>(get_u32le(data, 18));
  h.height = static_cast<int32_t>(get_u32le(data, 22));
  h.depth = static_cast<uint16_t>(data[28] | (data[29] << 8));
  return h;
}

// A file that cannot be opened reads as empty, without an error.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Flushing here brings out a failed write while it can still be thrown; a failed open ends here
  // too.
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

// Follows links, so a link to a missing file counts as absent, as does a path that cannot be
// examined.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

uint64_t ExpectedFileSize(int32_t width, int32_t height, int depth) {
  // At 16 bits the 12 bytes are three masks, which MakeBmp does not write. For 7 x 5 at 8 bits the
  // sum is 54 + 1024 + 8 * 5 = 1118.
  const uint64_t between = depth <= 8 ? 4u * (1u << depth) : (depth == 16 ? 12u : 0u);
  return 54 + between + RowLength(width, depth) * static_cast<uint64_t>(height);
}

}  // namespace host_test
