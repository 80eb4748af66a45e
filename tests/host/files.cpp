#include "files.h"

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

uint32_t get_u32le(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint64_t RowLength(int64_t width, int depth) {
  return (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) + 31) / 32 * 4;
}

}  // namespace

Bytes MakeBmp(const BmpFields& f) {
  const int depth = f.biBitCount;
  const uint32_t tableEntries = depth <= 8 ? (1u << depth) : 0u;
  const uint32_t offBits = 54 + 4 * tableEntries;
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
    const auto grey =
        static_cast<unsigned char>(tableEntries > 1 ? i * 255 / (tableEntries - 1) : 0);
    b.insert(b.end(), {grey, grey, grey, 0});
  }
  // The pixel bytes of a row, without its zero padding.
  const uint64_t used =
      (static_cast<uint64_t>(f.biWidth > 0 ? f.biWidth : 0) * static_cast<uint64_t>(depth) + 7) / 8;
  for (int32_t y = 0; y < rows; ++y) {
    for (uint64_t i = 0; i < rowLength; ++i) {
      b.push_back(i < used ? static_cast<unsigned char>(
                                 (i * 37 + static_cast<uint64_t>(y) * 91 + 13) & 0xFF)
                           : 0);
    }
  }
  return b;
}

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

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

uint64_t ExpectedFileSize(int32_t width, int32_t height, int depth) {
  const uint64_t between = depth <= 8 ? 4u * (1u << depth) : (depth == 16 ? 12u : 0u);
  return 54 + between + RowLength(width, depth) * static_cast<uint64_t>(height);
}

}  // namespace host_test
