#include "bmp_layouts.h"

#include <algorithm>
#include <array>

#include "bmp/bmp_layout.h"

namespace pictavo::host {

namespace {

// The compressions beyond the four the library's layout names.
constexpr uint32_t kJpeg = 4;
constexpr uint32_t kPng = 5;
constexpr uint32_t kAlphaBitfields = 6;

// One channel of a pixel word: where its mask sits and how to widen it.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (mask == 0)
      return;
    while (((mask >> shift) & 1u) == 0)
      ++shift;
    while (shift + bits < 32 && (mask >> (shift + bits)) != 0)
      ++bits;  // up to the highest bit set: a mask with holes counts whole
  }
  // The channel at 8 bits: the top 8 of a wider one, a narrower one scaled
  // so that its largest value is 255.
  uint8_t Value(uint32_t word) const {
    if (bits == 0)
      return 0;
    const uint32_t v = (word & mask) >> shift;
    if (bits >= 8)
      return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t largest = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + largest / 2) / largest);
  }
  // 16-bit pixels follow the library's rule for them: each channel cut to
  // 5 bits and not widened (white reads as 248), as the library reads the
  // bottom-up files of the same layout.
  uint8_t FiveBitValue(uint16_t word) const {
    const uint16_t m = static_cast<uint16_t>(mask);
    int s = 0;
    while ((m >> s) > 31)
      ++s;
    return static_cast<uint8_t>(((word & m) >> s) * 8);
  }
};

struct Layout {
  int32_t width = 0;
  int32_t rows = 0;
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  Channel red{0}, green{0}, blue{0}, alpha{0};
  std::array<uint8_t, 4 * 256> palette{};  // blue, green, red, spare; white beyond the table
};

void Put(DecodedPicture& picture, int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r,
         uint8_t a) {
  uint8_t* p =
      picture.pixels.data() +
      4 * (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x));
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = a;
}

void PutIndex(DecodedPicture& picture, const Layout& layout, int32_t x, int32_t y, unsigned index) {
  const uint8_t* entry = layout.palette.data() + 4 * index;
  // Alpha 0, as the library's default colour has: the plain file is 24-bit.
  Put(picture, x, y, entry[0], entry[1], entry[2], 0);
}

// A stored row, rowLength bytes at in, into picture row y.
void DecodeRow(const uint8_t* in, const Layout& layout, int32_t y, DecodedPicture& picture) {
  const int32_t width = layout.width;
  switch (layout.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const int bits = layout.bitCount;
      const unsigned perByte = 8u / static_cast<unsigned>(bits);
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t byte = in[static_cast<size_t>(x) / perByte];
        const unsigned shift =
            8 - static_cast<unsigned>(bits) * (static_cast<unsigned>(x) % perByte + 1);
        PutIndex(picture, layout, x, y, (byte >> shift) & ((1u << bits) - 1));
      }
      break;
    }
    case 16:
      for (int32_t x = 0; x < width; ++x) {
        const uint16_t word = read_u16le(in + 2 * static_cast<size_t>(x));
        Put(picture, x, y, layout.blue.FiveBitValue(word), layout.green.FiveBitValue(word),
            layout.red.FiveBitValue(word), layout.alpha.bits != 0 ? layout.alpha.Value(word) : 0);
      }
      break;
    case 24:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 3 * static_cast<size_t>(x);
        Put(picture, x, y, p[0], p[1], p[2], 0);
      }
      break;
    case 32:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 4 * static_cast<size_t>(x);
        if (layout.compression == BI_RGB) {
          Put(picture, x, y, p[0], p[1], p[2],
              p[3]);  // the spare byte is kept, as the library does
        } else {
          const uint32_t word = read_u32le(p);
          Put(picture, x, y, layout.blue.Value(word), layout.green.Value(word),
              layout.red.Value(word), layout.alpha.bits != 0 ? layout.alpha.Value(word) : 0);
        }
      }
      break;
    default: break;
  }
}

void DecodeUncompressed(const uint8_t* data, size_t size, size_t offBits, const Layout& layout,
                        DecodedPicture& picture) {
  const uint64_t rowLength = (static_cast<uint64_t>(layout.width) * layout.bitCount + 31) / 32 * 4;
  for (int32_t stored = 0; stored < layout.rows; ++stored) {
    const uint64_t at = offBits + rowLength * static_cast<uint64_t>(stored);
    // Only whole rows, as the library reads a short file.
    if (at > size || size - at < rowLength) {
      picture.truncated = true;
      return;
    }
    const int32_t y = layout.topDown ? stored : layout.rows - 1 - stored;
    DecodeRow(data + at, layout, y, picture);
  }
}

// Run-length coded rows (bottom-up): pairs of a count and an index (two
// alternating indices at 4 bits), or a zero count and an escape: 0 ends the
// line, 1 the picture, 2 moves right and up, 3 or more starts that many
// literal indices padded to a 16-bit boundary. What the codes skip takes
// the first palette colour, as other decoders show it; what the data never
// reaches because it ends early stays white.
void DecodeRunLength(const uint8_t* data, size_t size, size_t at, const Layout& layout,
                     DecodedPicture& picture) {
  const bool four = layout.compression == BI_RLE4;
  for (int32_t y = 0; y < layout.rows; ++y) {
    for (int32_t x = 0; x < layout.width; ++x)
      PutIndex(picture, layout, x, y, 0);
  }
  int64_t x = 0;
  int64_t y = layout.rows - 1;  // the picture row being written
  auto put = [&](unsigned index) {
    if (x < layout.width && y >= 0)
      PutIndex(picture, layout, static_cast<int32_t>(x), static_cast<int32_t>(y), index);
    ++x;
  };
  bool ended = false;
  while (y >= 0 && !ended) {
    if (size - std::min(at, size) < 2)
      break;  // the data ends before the end-of-picture code
    const unsigned count = data[at];
    const unsigned value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count && x < layout.width; ++i)
        put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        --y;
        break;
      case 1:  // end of picture
        ended = true;
        break;
      case 2:  // delta
        if (size - std::min(at, size) < 2) {
          at = size;
          break;
        }
        x += data[at];
        y -= data[at + 1];
        at += 2;
        break;
      default: {  // literal indices
        const size_t bytes = four ? (value + 1) / 2 : value;
        const size_t padded = (bytes + 1) / 2 * 2;
        if (size - std::min(at, size) < bytes) {
          at = size;
          break;
        }
        for (unsigned i = 0; i < value; ++i)
          put(four ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0x0F) : data[at + i]);
        at += std::min(padded, size - at);
        break;
      }
    }
  }
  if (ended || y < 0)
    return;
  // Not a whole line was reached above y, nor the rest of line y.
  picture.truncated = true;
  for (int64_t row = 0; row <= y; ++row) {
    for (int64_t column = row == y ? std::max<int64_t>(x, 0) : 0; column < layout.width; ++column) {
      Put(picture, static_cast<int32_t>(column), static_cast<int32_t>(row), 0xFF, 0xFF, 0xFF, 0);
    }
  }
}

std::string Describe(const Layout& layout) {
  std::string what;
  if (layout.compression == BI_RLE8)
    return "run-length coded BMP (BI_RLE8)";
  if (layout.compression == BI_RLE4)
    return "run-length coded BMP (BI_RLE4)";
  if (layout.compression == BI_BITFIELDS || layout.compression == kAlphaBitfields) {
    what = std::to_string(layout.bitCount) + "-bit BMP with colour masks";
    if (layout.alpha.bits != 0)
      what += " and alpha";
  } else {
    what = std::to_string(layout.bitCount) + "-bit BMP";
  }
  return layout.topDown ? "top-down " + what : what;
}

}  // namespace

std::string DecodeBmp(const uint8_t* data, size_t size, const DecodeLimits& limits,
                      DecodedPicture& picture) {
  if (size < kHeadersSize || data[0] != 'B' || data[1] != 'M')
    return "not a complete BMP file";
  uint8_t headers[kHeadersSize];
  std::copy(data, data + kHeadersSize, headers);
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  GetHeaders(headers, file, info);
  const uint32_t bfOffBits = file.bfOffBits;
  const uint32_t biSize = info.biSize;
  if (biSize < kInfoHeaderSize) {
    return "info headers of " + std::to_string(biSize) + " bytes (an OS/2 layout) cannot be read";
  }
  if (biSize > size - kFileHeaderSize)
    return "its info header of " + std::to_string(biSize) + " bytes runs past the end of the file";
  Layout layout;
  layout.bitCount = info.biBitCount;
  layout.compression = info.biCompression;
  layout.width = info.biWidth;
  layout.topDown = info.biHeight < 0;
  layout.rows =
      info.biHeight == INT32_MIN ? 0 : (info.biHeight < 0 ? -info.biHeight : info.biHeight);
  const uint32_t biClrUsed = info.biClrUsed;
  const uint16_t bits = layout.bitCount;
  switch (layout.compression) {
    case BI_RGB:
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
          bits != 32) {
        return std::to_string(bits) + " bits per pixel cannot be read";
      }
      break;
    case BI_RLE8:
    case BI_RLE4:
      if (bits != (layout.compression == BI_RLE8 ? 8 : 4)) {
        return "run-length coding (BI_RLE" + std::to_string(layout.compression == BI_RLE8 ? 8 : 4) +
               ") at " + std::to_string(bits) + " bits per pixel cannot be read";
      }
      if (layout.topDown)
        return "run-length coded rows cannot be stored top-down";
      break;
    case BI_BITFIELDS:
    case kAlphaBitfields:
      if (bits != 16 && bits != 32)
        return "colour masks at " + std::to_string(bits) + " bits per pixel cannot be read";
      break;
    case kJpeg: return "a JPEG picture inside a BMP file (BI_JPEG) cannot be read";
    case kPng: return "a PNG picture inside a BMP file (BI_PNG) cannot be read";
    default: return "compression " + std::to_string(layout.compression) + " cannot be read";
  }

  // Masks sit in the info header from its 52-byte form on, else right
  // after the 40-byte one.
  const size_t masksAt = kHeadersSize;
  const bool withAlpha = layout.compression == kAlphaBitfields || biSize >= 56;
  if (layout.compression == BI_BITFIELDS || layout.compression == kAlphaBitfields) {
    const size_t count = withAlpha ? 4 : 3;
    if (size < masksAt + 4 * count)
      return "its colour masks run past the end of the file";
    layout.red = Channel(read_u32le(data + masksAt));
    layout.green = Channel(read_u32le(data + masksAt + 4));
    layout.blue = Channel(read_u32le(data + masksAt + 8));
    if (withAlpha)
      layout.alpha = Channel(read_u32le(data + masksAt + 12));
  } else if (bits == 16) {
    layout.red = Channel(0x7C00);
    layout.green = Channel(0x03E0);
    layout.blue = Channel(0x001F);
  }
  if (bits <= 8) {
    layout.palette.fill(0xFF);
    const uint32_t entries = biClrUsed != 0 && biClrUsed < (1u << bits) ? biClrUsed : 1u << bits;
    const size_t tableAt = kFileHeaderSize + static_cast<size_t>(biSize);
    const size_t tableEnd = std::min<size_t>(size, std::max<size_t>(bfOffBits, tableAt));
    const size_t present =
        tableEnd > tableAt ? std::min<size_t>(entries, (tableEnd - tableAt) / 4) : 0;
    std::copy(data + tableAt, data + tableAt + 4 * present, layout.palette.begin());
  }

  picture.truncationEffect = "the rows it lacks come out white";
  picture.xPelsPerMeter = info.biXPelsPerMeter;
  picture.yPelsPerMeter = info.biYPelsPerMeter;
  const bool runLength = layout.compression == BI_RLE8 || layout.compression == BI_RLE4;
  if (!runLength && limits.stopWhenTruncated && layout.width > 0 && layout.rows > 0) {
    // A header that claims far more rows than the file holds costs no
    // memory when the short file is refused anyway.
    const uint64_t rowLength =
        (static_cast<uint64_t>(std::max(layout.width, 0)) * bits + 31) / 32 * 4;
    if (bfOffBits > size || (size - bfOffBits) / std::max<uint64_t>(rowLength, 1) <
                                static_cast<uint64_t>(layout.rows)) {
      picture.width = layout.width;
      picture.height = layout.rows;
      picture.description = Describe(layout);
      picture.truncated = true;
      return {};
    }
  }
  if (std::string refusal = AllocatePicture(layout.width, layout.rows, limits, picture);
      !refusal.empty()) {
    return refusal;
  }
  picture.description = Describe(layout);
  picture.keepsFourthByte = (bits == 32 && layout.compression == BI_RGB) || layout.alpha.bits != 0;
  if (runLength) {
    DecodeRunLength(data, size, bfOffBits, layout, picture);
  } else {
    DecodeUncompressed(data, size, bfOffBits, layout, picture);
  }
  if (layout.alpha.bits != 0) {
    for (size_t i = 3; i < picture.pixels.size(); i += 4)
      picture.transparent = picture.transparent || picture.pixels[i] != 0xFF;
  }
  return {};
}

}  // namespace pictavo::host
