// The shared helpers of export_harness.h.

#include "export_harness.h"

namespace cross {

namespace {

// Reads and writes whole files, decodes BMP bytes independently, and builds the exact file that a
// capture must produce. The little-endian readers here feed Summarize, whose result PixelAt uses
// to locate a pixel, while ExpectedCapture emits the same layout from scratch. Files are opened
// through OpenFile, which each target supplies. Multi-byte values are assembled and split with
// shifts, so a big-endian host gets the same results. The readers do no bounds check, so a caller
// must establish the size first, as Summarize does.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

long Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<long>(r << 16 | g << 8 | b);
}

}  // namespace

// When the file cannot be opened, bytes keeps its old contents. An empty file gives true and an
// empty vector; a read error gives false and leaves whatever arrived before it.
bool ReadFileBytes(const Text& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = OpenFile(path, false);
    if (file == nullptr) {
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end of the file and on an error, so the stream has to be asked
    // which it was before it is closed.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool WriteFileBytes(const Text& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = OpenFile(path, true);
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose flushes the buffered data, so a full disk may show up only here. It stands first in
    // the condition so that the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

// Joins surrogate pairs before encoding: D83D DE00 becomes 0x1F600 and comes out as F0 9F 98 80. A
// surrogate without its partner is encoded alone as three bytes, so nothing is dropped.
std::string Printable(const Text& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Needs the 14-byte file header and the 40-byte info header, 54 bytes together; otherwise the
// result keeps valid false and zero fields. The fields are returned as found, without checking
// them against each other or the file size.
BmpSummary Summarize(const std::vector<std::uint8_t>& bytes) {
    BmpSummary summary;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        return summary;
    }
    summary.bfSize = U32(bytes, 2);
    summary.bfOffBits = U32(bytes, 10);
    summary.biWidth = static_cast<std::int32_t>(U32(bytes, 18));
    summary.biHeight = static_cast<std::int32_t>(U32(bytes, 22));
    summary.biBitCount = U16(bytes, 28);
    summary.biCompression = U32(bytes, 30);
    summary.valid = true;
    return summary;
}

long PixelAt(const std::vector<std::uint8_t>& bytes, int x, int y) {
    const BmpSummary s = Summarize(bytes);
    // A height of zero or below is refused, so the row arithmetic below can assume rows stored
    // bottom-up. The result -1 cannot be mistaken for a colour, since colours run from 0 to
    // 0xFFFFFF.
    if (!s.valid || x < 0 || y < 0 || x >= s.biWidth || y >= s.biHeight || s.biHeight <= 0) {
        return -1;
    }
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 *
    // 4 gives 12 bytes.
    const std::size_t stride = (static_cast<std::size_t>(s.biWidth) * s.biBitCount + 31) / 32 * 4;
    const std::size_t row = s.bfOffBits + static_cast<std::size_t>(s.biHeight - 1 - y) * stride;
    const std::size_t bit = static_cast<std::size_t>(x) * s.biBitCount;
    // Rounds the end of the pixel up to a whole byte, so the reads through p below stay inside the
    // vector. Pixel 3 at 4 bits ends at bit 16 and needs 2 bytes of its row.
    if (row + (bit + s.biBitCount + 7) / 8 > bytes.size()) {
        return -1;
    }
    const std::uint8_t* p = bytes.data() + row + bit / 8;
    switch (s.biBitCount) {
        case 1:
        case 4:
        case 8: {
            // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 0 gives a
            // shift of 4 and x = 1 a shift of 0.
            const unsigned shift = static_cast<unsigned>(8 - s.biBitCount - bit % 8);
            const unsigned index = (p[0] >> shift) & ((1u << s.biBitCount) - 1);
            // The palette is read from directly behind the 54 header bytes, in 4-byte entries
            // stored blue, green, red and one byte not used here. An index whose entry runs past
            // the end of the file gives -1.
            const std::size_t entry = 54 + 4 * static_cast<std::size_t>(index);
            if (entry + 3 > bytes.size()) {
                return -1;
            }
            return Rgb(bytes[entry + 2], bytes[entry + 1], bytes[entry]);
        }
        case 16: {
            const unsigned word = static_cast<unsigned>(p[0] | p[1] << 8);
            // Splits the word as 5-6-5; the scaling below maps each channel's maximum to 255 and
            // rounds down, so a 5-bit 16 becomes 16 * 255 / 31 = 131.
            const unsigned r = word >> 11, g = word >> 5 & 0x3F, b = word & 0x1F;
            return Rgb(r * 255 / 31, g * 255 / 63, b * 255 / 31);
        }
        case 24:
        case 32:
            return Rgb(p[2], p[1], p[0]);
        default:
            return -1;
    }
}

std::vector<std::uint8_t> ExpectedCapture(int bandHeight,
                                          const std::function<std::uint32_t(int x, int y)>& displayPixel) {
    constexpr int kWidth = 240;
    constexpr int kTop = 26;
    // A row is 720 bytes, already a multiple of 4, so no padding is written. A band of 268 rows
    // has 192960 pixel bytes and makes a file of 193014.
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(kWidth * 3 * bandHeight);
    std::vector<std::uint8_t> file;
    // Appends the lowest byte first, so 0x4D42 is stored as 42 4D, the letters B and M.
    const auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    put(0x4D42, 2);                                  // bfType "BM"
    put(54 + pixelBytes, 4);                         // bfSize
    put(0, 2);                                       // bfReserved1
    put(0, 2);                                       // bfReserved2
    put(54, 4);                                      // bfOffBits
    put(40, 4);                                      // biSize
    put(kWidth, 4);                                  // biWidth
    put(static_cast<std::uint32_t>(bandHeight), 4);  // biHeight, bottom-up
    put(1, 2);                                       // biPlanes
    put(24, 2);                                      // biBitCount
    put(0, 4);                                       // biCompression BI_RGB
    put(pixelBytes, 4);                              // biSizeImage
    put(0, 4);                                       // biXPelsPerMeter
    put(0, 4);                                       // biYPelsPerMeter
    put(0, 4);                                       // biClrUsed
    put(0, 4);                                       // biClrImportant
    // For a band of 268 the first row stored is display row 26 + 267 = 293, and the last is row
    // 26.
    for (int row = bandHeight - 1; row >= 0; --row) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t rgb = displayPixel(x, kTop + row);
            file.push_back(static_cast<std::uint8_t>(rgb));
            file.push_back(static_cast<std::uint8_t>(rgb >> 8));
            file.push_back(static_cast<std::uint8_t>(rgb >> 16));
        }
    }
    return file;
}

}  // namespace cross
