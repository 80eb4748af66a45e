/*
 * Works out from raw bytes what a BMP file should load as and what a conversion of it should
 * write, then compares or produces whole files on that basis. ExpectedLoad parses the headers once
 * and records where the rows start and how much of them is present; its Pixel then decodes single
 * pixels from the caller's bytes on demand. ExpectedConversion lays a target depth and palette
 * over such a load, and both hold references, so bytes, load and conversion must outlive their
 * users in that order. CheckSavedFile and ExpectedFile pull pixels through the conversion and
 * share PutRow and NearestMemo for encoding. Stored rows run bottom-up and are padded to four
 * bytes throughout.
 */
#include "fuzz/bmp_oracle.h"

#include "image/picture_limits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace robust {

namespace {

using pictavo::PixelQuad;

// The fourth byte is 0, not 255, and it matters: colour-table entries and 32-bit pixels are
// compared on all four bytes.
constexpr PixelQuad kWhite{255, 255, 255, 0};

// Little-endian read with no bounds check; the caller must already know that at + 4 bytes are
// there.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t U16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

PixelQuad Rgb(int r, int g, int b) {
    return PixelQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r), 0};
}

// Finds the shift that brings a mask down to at most 31, so a channel wider than five bits loses
// its low bits. 0x7C00 gives 10, while the six-bit 0x07E0 gives 6, since 0x07E0 >> 5 is still 63.
// A zero mask gives 0.
int ShiftToFiveBits(std::uint16_t mask) {
    int shift = 0;
    while ((mask >> shift) > 31) {
        ++shift;
    }
    return shift;
}

std::string Where(std::int32_t x, std::int32_t y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Rows and columns worth looking at in a picture too big to check whole:
// both edges, their neighbours, and a spread between.
std::vector<std::int32_t> Sample(std::int32_t extent, bool all) {
    std::vector<std::int32_t> picks;
    if (all) {
        for (std::int32_t i = 0; i < extent; ++i)
            picks.push_back(i);
        return picks;
    }
    for (std::int32_t i : {0, 1, 2, extent / 2, extent - 3, extent - 2, extent - 1}) {
        // Small extents push some of these picks out of range: for extent 1 only index 0 survives,
        // picked three times.
        if (i >= 0 && i < extent)
            picks.push_back(i);
    }
    // The product is taken in 64 bits because extent * 63 can overflow 32. With i below 64 the
    // result stays below extent.
    for (std::int32_t i = 0; i < 64; ++i)
        picks.push_back(static_cast<std::int32_t>(std::int64_t{extent} * i / 64));
    // unique drops only adjacent repeats, so the sort has to come first.
    std::sort(picks.begin(), picks.end());
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    return picks;
}

// All four bytes alike, compared as one word.
bool SameBytes(const PixelQuad& a, const PixelQuad& b) {
    // Copying into words avoids reading a PixelQuad through a pointer of another type; it relies
    // on the struct being exactly four bytes.
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::memcpy(&first, &a, sizeof first);
    std::memcpy(&second, &b, sizeof second);
    return first == second;
}

}  // namespace

std::string Describe(const PixelQuad& q) {
    char text[64];
    std::snprintf(text, sizeof text, "bgra(%d, %d, %d, %d)", q.blue, q.green, q.red, q.alpha);
    return text;
}

// Depths other than 1, 4 and 8 fall through to an empty table, and callers count on that for 16,
// 24 and 32 bits.
std::vector<PixelQuad> StandardPalette(int depth) {
    std::vector<PixelQuad> table;
    if (depth == 1) {
        table = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
    } else if (depth == 4) {
        for (int i = 0; i < 16; ++i) {
            // Bits 0, 1 and 2 of the index switch red, green and blue on; the upper half uses the
            // bright level. Index 1 is (128, 0, 0) and index 9 is (255, 0, 0).
            const int level = i < 8 ? 128 : 255;
            table.push_back(Rgb((i & 1) ? level : 0, (i & 2) ? level : 0, (i & 4) ? level : 0));
        }
        // Index 8 has none of its low three bits set, so the rule above made it a second black.
        table[8] = Rgb(192, 192, 192);
    } else if (depth == 8) {
        for (int i = 0; i < 256; ++i) {
            // Three bits of red, three of green and two of blue, from the low end of the index.
            // Index 74 gives red 32 * 2 = 64, green 32 * 1 = 32 and blue 64 * 1 = 64.
            table.push_back(Rgb(32 * (i % 8), 32 * ((i / 8) % 8), 64 * (i / 64)));
        }
        // The order of these steps matters: this overwrites the start of the colour cube, and the
        // fixed list below then replaces index 7 once more, turning 128 grey into 192 grey.
        for (int i = 0; i < 8; ++i) {
            table[static_cast<std::size_t>(i)] = Rgb((i & 1) ? 128 : 0, (i & 2) ? 128 : 0, (i & 4) ? 128 : 0);
        }
        const struct {
            int index, r, g, b;
        } fixed[] = {{7, 192, 192, 192},   {8, 192, 220, 192},   {9, 166, 202, 240}, {246, 255, 251, 240},
                     {247, 160, 160, 164}, {248, 128, 128, 128}, {249, 255, 0, 0},   {250, 0, 255, 0},
                     {251, 255, 255, 0},   {252, 0, 0, 255},     {253, 255, 0, 255}, {254, 0, 255, 255},
                     {255, 255, 255, 255}};
        for (const auto& f : fixed)
            table[static_cast<std::size_t>(f.index)] = Rgb(f.r, f.g, f.b);
    }
    return table;
}

int NearestIndex(const std::vector<PixelQuad>& palette, const PixelQuad& color) {
    int best = 0;
    // -1 marks that nothing has been measured yet, so the first entry is accepted whatever its
    // distance. An empty palette returns 0.
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long db = palette[i].blue - color.blue;
        const long dg = palette[i].green - color.green;
        const long dr = palette[i].red - color.red;
        const long d = db * db + dg * dg + dr * dr;
        // Strictly less, so a tie stays with the earlier entry. Against black and white, grey 128
        // is 3 * 128 * 128 = 49152 from black and 3 * 127 * 127 = 48387 from white, so it goes to
        // index 1.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::int64_t RowBytes(std::int64_t width, std::int64_t depth) {
    // Rounds the bits up to whole 32-bit words: three pixels at 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, 12 bytes.
    return (width * depth + 31) / 32 * 4;
}

// Checks run in the order that decides which refusal picture results, and the offsets are worked
// out only once the file is accepted. Pixel relies on result_ being false for every early return.
ExpectedLoad::ExpectedLoad(const Bytes& bytes, bool exists) : bytes_(bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Every refusal after the signature: depth 1, two-entry palette, 1 x 1.
    auto reset = [this] {
        result_ = false;
        depth_ = 1;
        width_ = height_ = 1;
        palette_ = StandardPalette(1);
    };
    if (!exists) {
        reset();
        return;
    }
    if (size >= 2 && (bytes[0] != 'B' || bytes[1] != 'M')) {
        return;  // not a BMP file: the fresh image stays as it was made
    }
    if (size < 54) {
        reset();  // header not intact (a file under 2 bytes gets this far too)
        return;
    }
    const std::uint32_t bfOffBits = U32(bytes, 10);
    const auto biWidth = static_cast<std::int32_t>(U32(bytes, 18));
    const auto biHeight = static_cast<std::int32_t>(U32(bytes, 22));
    const std::uint16_t biBitCount = U16(bytes, 28);
    const std::uint32_t biCompression = U32(bytes, 30);
    // Stored before the remaining checks, and reset does not touch it, so a file refused further
    // down still reports its own resolution.
    xPerMeter_ = static_cast<std::int32_t>(U32(bytes, 38));
    yPerMeter_ = static_cast<std::int32_t>(U32(bytes, 42));

    // What passes is compression 0 at any depth, or 3 together with 16 bits.
    if (biCompression == 1 || biCompression == 2 || biCompression > 3 || (biCompression == 3 && biBitCount != 16)) {
        reset();
        return;
    }
    if (biBitCount != 1 && biBitCount != 4 && biBitCount != 8 && biBitCount != 16 && biBitCount != 24 &&
        biBitCount != 32) {
        reset();
        return;
    }
    // The signs are tested first, so a negative height is refused here, and the product is formed
    // in 64 bits so that two large 32-bit sizes cannot wrap below the ceiling.
    if (biWidth <= 0 || biHeight <= 0 || std::int64_t{biWidth} * biHeight > pictavo::kMaxPixelCount ||
        biWidth > pictavo::kMaxColumnCount) {
        reset();
        return;
    }
    result_ = true;
    depth_ = biBitCount;
    width_ = biWidth;
    height_ = biHeight;

    // The subtraction wraps as unsigned and is then read as signed: a bfOffBits of 50 becomes -4.
    // Negative distances are tolerated, because the entry count and the final gap are both clamped
    // at 0.
    std::int64_t between = static_cast<std::int32_t>(bfOffBits - 54u);
    std::int64_t at = 54;
    std::int64_t gap = between;
    if (depth_ <= 8) {
        // A longer info header, when it ends by bfOffBits, comes whole
        // before the colour table.
        const std::uint32_t biSize = U32(bytes, 14);
        // With biSize 124 and bfOffBits 1162 the table starts at 138 and has 1024 bytes of room,
        // enough for 256 entries. When the longer header would run past bfOffBits, the table is
        // taken to start at 54 instead.
        if (biSize > 40 && 14 + std::int64_t{biSize} <= bfOffBits) {
            at = 14 + std::int64_t{biSize};
            between = bfOffBits - at;
        }
        const std::int32_t full = 1 << depth_;
        // Only whole entries that fit before the rows count, from none up to a full table.
        const auto entries = static_cast<std::int32_t>(std::clamp<std::int64_t>(between / 4, 0, full));
        palette_ = StandardPalette(depth_);
        for (std::int32_t i = 0; i < full; ++i) {
            // Two kinds of absent entry differ: one with no room before the rows turns white,
            // while one that has room but lies past the end of the file keeps its standard colour.
            if (i >= entries) {
                palette_[static_cast<std::size_t>(i)] = kWhite;
            } else if (at + 4 <= size) {
                const auto p = static_cast<std::size_t>(at);
                palette_[static_cast<std::size_t>(i)] = PixelQuad{bytes[p], bytes[p + 1], bytes[p + 2], bytes[p + 3]};
            }
            // Moves on even when the entry could not be read, so that every later read is past the
            // end as well.
            if (i < entries)
                at += 4;
        }
        // Measured against a full table, so a short one makes this negative. At 4 bits with
        // bfOffBits 64, the room is 10 bytes and two entries are read up to offset 62; the gap is
        // 10 - 64 = -54, and the rows start at 62, not 64.
        gap = between - 4 * std::int64_t{full};
    } else if (depth_ == 16 && biCompression == 3) {
        // Each mask takes four bytes but only its low two are used. A mask beyond the end of the
        // file keeps its 5-5-5 default.
        for (int m = 0; m < 3; ++m, at += 4) {
            if (at + 2 <= size)
                masks_[m] = U16(bytes, static_cast<std::size_t>(at));
        }
        gap -= 12;
    }
    // A negative gap counts as 0: rows never start before the end of what has been read. A 5-6-5
    // file with bfOffBits 54 therefore has its rows at 66, after the masks.
    rowsStart_ = at + std::max<std::int64_t>(gap, 0);

    if (depth_ == 16) {
        for (int m = 0; m < 3; ++m)
            shifts_[m] = ShiftToFiveBits(masks_[m]);
        // An odd width needs one padding word to reach a multiple of four bytes; width 3 gives 6 +
        // 2 = 8.
        const std::int64_t stride = 2 * std::int64_t{width_} + (width_ % 2 == 0 ? 0 : 2);
        if (size >= rowsStart_ + 2) {
            const std::int64_t available = size - rowsStart_;
            // Counts pixel words only, leaving padding out. For width 3 with 13 bytes available,
            // one full stride gives 3 words and the remaining 5 bytes give 2 more, 5 in all.
            wordsRead_ = available / stride * width_ + std::min<std::int64_t>(width_, available % stride / 2);
            // Bytes after the last row must not count as pixels.
            wordsRead_ = std::min(wordsRead_, std::int64_t{width_} * height_);
        }
    } else {
        rowBytes_ = RowBytes(width_, depth_);
    }
}

// x and y must lie inside the picture, as neither is checked. Truncation is handled differently by
// depth: 16-bit pictures work word by word, the others by whole rows.
PixelQuad ExpectedLoad::Pixel(std::int32_t x, std::int32_t y) const {
    if (!result_) {
        return kWhite;
    }
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const std::int64_t storedRow = std::int64_t{height_} - 1 - y;  // rows are stored bottom-up
    if (depth_ == 16) {
        if (wordsRead_ == 0) {
            return kWhite;  // not one word arrived
        }
        // A missing word repeats the last one read.
        const std::int64_t k = std::min(storedRow * width_ + x, wordsRead_ - 1);
        // k counts pixels in stored order without padding, so it is split into row and column
        // again here to step over the padding words.
        const std::int64_t stride = 2 * std::int64_t{width_} + (width_ % 2 == 0 ? 0 : 2);
        const std::uint16_t word =
            U16(bytes_, static_cast<std::size_t>(rowsStart_ + k / width_ * stride + 2 * (k % width_)));
        // Multiplying by 8 means a full five-bit channel comes out as 248, not 255. The
        // constructor's shifts keep the value at 31 or less, so the product fits a byte.
        auto channel = [&](int m) { return static_cast<std::uint8_t>(((word & masks_[m]) >> shifts_[m]) * 8); };
        return PixelQuad{channel(2), channel(1), channel(0), 0};
    }
    const std::int64_t rowAt = rowsStart_ + storedRow * rowBytes_;
    if (rowAt + rowBytes_ > size) {
        return kWhite;  // a row only partly there is not unpacked, nor any above it
    }
    const std::uint8_t* row = bytes_.data() + rowAt;
    switch (depth_) {
        case 32: return PixelQuad{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
        case 24: return PixelQuad{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
        // Any byte is a valid index, because the constructor fills 2^depth entries even for a
        // short table.
        case 8: return palette_[row[x]];
        // The left pixel of each pair sits in the high four bits.
        case 4: return palette_[static_cast<std::size_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F)];
        // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
        default: return palette_[static_cast<std::size_t>((row[x / 8] >> (7 - x % 8)) & 1)];
    }
}

ExpectedConversion::ExpectedConversion(const ExpectedLoad& load, std::int32_t requestedDepth)
    : load_(load), depth_(load.depth()) {
    const bool supported = requestedDepth == 1 || requestedDepth == 4 || requestedDepth == 8 || requestedDepth == 16 ||
                           requestedDepth == 24 || requestedDepth == 32;
    // A supported request equal to the source's depth still takes this branch, so an 8-bit source
    // asked for 8 bits loses its own palette to the standard one.
    if (supported) {
        depth_ = requestedDepth;
        palette_ = StandardPalette(requestedDepth);
    } else {
        palette_ = load.palette();
    }
}

namespace {

std::uint32_t Recorded(std::int32_t perMeter) {
    // A negative resolution is not replaced; it keeps its bit pattern, so -1 is expected as
    // 0xFFFFFFFF.
    return static_cast<std::uint32_t>(perMeter != 0 ? perMeter : 3780);
}

// The bytes of one stored row, padding included, for picture row y.
void PutRow(const ExpectedConversion& expected, std::int32_t y, const std::function<int(const PixelQuad&)>& index,
            std::uint8_t* row) {
    const std::int32_t d = expected.depth();
    // Callers reuse one buffer for all rows. Without clearing, the 4-bit and 1-bit cases, which OR
    // into the row, would mix in the previous row, and the padding would not be zero.
    std::memset(row, 0, static_cast<std::size_t>(RowBytes(expected.width(), d)));
    for (std::int32_t x = 0; x < expected.width(); ++x) {
        const PixelQuad p = expected.Pixel(x, y);
        switch (d) {
            case 32:
                row[4 * x] = p.blue;
                row[4 * x + 1] = p.green;
                row[4 * x + 2] = p.red;
                row[4 * x + 3] = p.alpha;
                break;
            case 24:
                row[3 * x] = p.blue;
                row[3 * x + 1] = p.green;
                row[3 * x + 2] = p.red;
                break;
            case 16: {
                // Green keeps six bits here although a 16-bit source supplies only five: 248 in
                // all channels becomes 31, 62, 31, the word 0xFFDF, whereas 255 gives 0xFFFF.
                const unsigned word = (unsigned{p.red} >> 3) << 11 | (unsigned{p.green} >> 2) << 5 | (unsigned{p.blue} >> 3);
                row[2 * x] = static_cast<std::uint8_t>(word);
                row[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
                break;
            }
            case 8: row[x] = static_cast<std::uint8_t>(index(p)); break;
            case 4: row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | index(p) << (x % 2 == 0 ? 4 : 0)); break;
            default: row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | index(p) << (7 - x % 8)); break;
        }
    }
}

// The nearest entry of palette for each colour, recent answers remembered:
// most pictures repeat their colours.
// Made only where there is a palette to search, on first use.
class NearestMemo {
public:
    explicit NearestMemo(const std::vector<PixelQuad>& palette) : palette_(palette) {}
    int operator()(const PixelQuad& p) {
        if (keys_.empty()) {
            // All bits set cannot equal a real key, since keys use only the low 24 bits, so an
            // unused slot never looks like a hit.
            keys_.assign(kSlots, ~std::uint32_t{0});
            answers_.assign(kSlots, 0);
        }
        // Alpha is left out because NearestIndex ignores it.
        const std::uint32_t key = std::uint32_t{p.blue} | std::uint32_t{p.green} << 8 | std::uint32_t{p.red} << 16;
        // The product wraps at 32 bits and its top ten bits pick one of 1024 slots.
        const std::size_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        // Comparing the whole key keeps answers right when two colours share a slot; the newer one
        // simply replaces the older.
        if (keys_[slot] != key) {
            keys_[slot] = key;
            // An index fits in a byte as long as the palette has at most 256 entries.
            answers_[slot] = static_cast<std::uint8_t>(NearestIndex(palette_, p));
        }
        return answers_[slot];
    }

private:
    static constexpr unsigned kSlotBits = 10;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    // Held by reference, so the palette must outlive the memo.
    const std::vector<PixelQuad>& palette_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint8_t> answers_;
};

}  // namespace

// Goes from the size to the header fields, then the table or masks, then the rows, and stops at
// the first difference.
std::string CheckSavedFile(const ExpectedConversion& expected, const Bytes& file, std::int64_t maxPixelsChecked) {
    const std::int32_t d = expected.depth();
    const std::int32_t w = expected.width();
    const std::int32_t h = expected.height();
    // Four bytes per palette entry, or three four-byte masks at 16 bits: 1024 at 8 bits, 12 at 16,
    // none at 24 and 32.
    const std::int64_t tableBytes = d <= 8 ? 4 * (std::int64_t{1} << d) : (d == 16 ? 12 : 0);
    const std::int64_t rowBytes = RowBytes(w, d);
    const std::int64_t total = 54 + tableBytes + rowBytes * h;
    // This has to come first: the reads below have no bounds checks and depend on the exact size.
    if (static_cast<std::int64_t>(file.size()) != total) {
        return "file of " + std::to_string(file.size()) + " bytes, want " + std::to_string(total);
    }
    const struct {
        const char* name;
        std::size_t at;
        int width;
        std::uint32_t want;
    } fields[] = {
        {"bfType", 0, 2, 0x4D42},
        {"bfSize", 2, 4, static_cast<std::uint32_t>(total)},
        {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},
        {"bfOffBits", 10, 4, static_cast<std::uint32_t>(54 + tableBytes)},
        {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, static_cast<std::uint32_t>(w)},
        {"biHeight", 22, 4, static_cast<std::uint32_t>(h)},
        {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, static_cast<std::uint32_t>(d)},
        {"biCompression", 30, 4, d == 16 ? 3u : 0u},
        {"biSizeImage", 34, 4, static_cast<std::uint32_t>(rowBytes * h)},
        {"biXPelsPerMeter", 38, 4, Recorded(expected.xPixelsPerMeter())},
        {"biYPelsPerMeter", 42, 4, Recorded(expected.yPixelsPerMeter())},
        {"biClrUsed", 46, 4, 0},
        {"biClrImportant", 50, 4, 0},
    };
    for (const auto& f : fields) {
        const std::uint32_t have = f.width == 2 ? U16(file, f.at) : U32(file, f.at);
        if (have != f.want) {
            return std::string(f.name) + " " + std::to_string(have) + ", want " + std::to_string(f.want);
        }
    }
    if (d <= 8) {
        for (std::int32_t i = 0; i < (1 << d); ++i) {
            const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
            const PixelQuad have{file[at], file[at + 1], file[at + 2], file[at + 3]};
            const PixelQuad want = expected.palette()[static_cast<std::size_t>(i)];
            // The fourth byte of each entry counts here too, unlike in the search for the nearest
            // colour.
            if (!SameBytes(have, want)) {
                return "colour-table entry " + std::to_string(i) + " " + Describe(have) + ", want " + Describe(want);
            }
        }
    } else if (d == 16) {
        if (U32(file, 54) != 0xF800 || U32(file, 58) != 0x07E0 || U32(file, 62) != 0x001F) {
            return "16-bit masks are not 5-6-5";
        }
    }
    NearestMemo nearest(expected.palette());
    const std::function<int(const PixelQuad&)> index = [&nearest](const PixelQuad& p) { return nearest(p); };
    const bool all = std::int64_t{w} * h <= maxPixelsChecked;
    std::vector<std::uint8_t> want(static_cast<std::size_t>(rowBytes));
    for (std::int32_t y : Sample(h, all)) {
        // Picture row y is stored h - 1 - y rows after the table, so the last picture row comes
        // first.
        const std::uint8_t* row = file.data() + 54 + tableBytes + (std::int64_t{h} - 1 - y) * rowBytes;
        if (all) {
            // Building the whole expected row lets one byte comparison cover pixels and padding
            // together.
            PutRow(expected, y, index, want.data());
            for (std::int64_t at = 0; at < rowBytes; ++at) {
                if (row[at] != want[static_cast<std::size_t>(at)]) {
                    // at * 8 / d turns the byte offset into a column: byte 4 at 24 bits is 32 / 24
                    // = pixel 1. In the padding this runs past the last column, so the colour
                    // shown is that of the last pixel.
                    return "byte " + std::to_string(at) + " of the stored row of picture row " + std::to_string(y) +
                           " is " + std::to_string(row[at]) + ", want " +
                           std::to_string(want[static_cast<std::size_t>(at)]) + " (pixel " +
                           Where(static_cast<std::int32_t>(at * 8 / d), y) + " " +
                           Describe(expected.Pixel(static_cast<std::int32_t>(std::min<std::int64_t>(at * 8 / d, w - 1)),
                                                   y)) +
                           ")";
                }
            }
            continue;
        }
        // Columns are sampled even in a narrow picture, because this path is taken on the total
        // pixel count alone.
        for (std::int32_t x : Sample(w, false)) {
            const PixelQuad p = expected.Pixel(x, y);
            bool same = true;
            switch (d) {
                case 32:
                    same = SameBytes(PixelQuad{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]}, p);
                    break;
                case 24: same = row[3 * x] == p.blue && row[3 * x + 1] == p.green && row[3 * x + 2] == p.red; break;
                case 16:
                    same = (row[2 * x] | row[2 * x + 1] << 8) ==
                           (((p.red >> 3) << 11) | ((p.green >> 2) << 5) | (p.blue >> 3));
                    break;
                case 8: same = row[x] == index(p); break;
                case 4: same = ((x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0x0F) == index(p); break;
                default: same = ((row[x / 8] >> (7 - x % 8)) & 1) == index(p); break;
            }
            if (!same) {
                return "stored pixel " + Where(x, y) + " does not encode " + Describe(p);
            }
        }
        // Padding: the bits after the last pixel and the bytes after them.
        const std::int64_t usedBits = std::int64_t{w} * d;
        // Bits are numbered from the top of each byte, in the order pixels are packed. At 1 bit
        // and width 10, bits 10 to 31 must be clear, which begins inside byte 1.
        for (std::int64_t bit = usedBits; bit < rowBytes * 8; ++bit) {
            if ((row[bit / 8] >> (7 - bit % 8)) & 1) {
                return "padding bit " + std::to_string(bit) + " of row " + std::to_string(y) + " is set";
            }
        }
    }
    return "";
}

std::int64_t ExpectedFileSize(const ExpectedConversion& expected) {
    const std::int32_t d = expected.depth();
    // Must stay in step with the same sum in CheckSavedFile, or a file built by ExpectedFile would
    // fail that check.
    const std::int64_t tableBytes = d <= 8 ? 4 * (std::int64_t{1} << d) : (d == 16 ? 12 : 0);
    return 54 + tableBytes + RowBytes(expected.width(), d) * expected.height();
}

Bytes ExpectedHead(const ExpectedConversion& expected) {
    const std::int32_t d = expected.depth();
    const std::int64_t rowBytes = RowBytes(expected.width(), d);
    const std::int64_t total = ExpectedFileSize(expected);
    const std::int64_t rows = rowBytes * expected.height();
    Bytes file;
    // Appends the low byte first, the order U16 and U32 read. Fields carry no offsets, so the
    // sequence of calls below is the layout.
    const auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    put(0x4D42, 2);
    put(static_cast<std::uint32_t>(total), 4);
    // Covers both two-byte reserved fields at once.
    put(0, 4);
    // The size without the rows is the offset at which they start: 54 plus the table or masks.
    put(static_cast<std::uint32_t>(total - rows), 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(expected.width()), 4);
    put(static_cast<std::uint32_t>(expected.height()), 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(d), 2);
    put(d == 16 ? 3 : 0, 4);
    put(static_cast<std::uint32_t>(rows), 4);
    put(Recorded(expected.xPixelsPerMeter()), 4);
    put(Recorded(expected.yPixelsPerMeter()), 4);
    put(0, 4);
    put(0, 4);
    // Writes nothing at 16, 24 and 32 bits, where the palette is empty.
    for (const PixelQuad& e : expected.palette()) {
        file.insert(file.end(), {e.blue, e.green, e.red, e.alpha});
    }
    if (d == 16) {
        put(0xF800, 4);
        put(0x07E0, 4);
        put(0x001F, 4);
    }
    return file;
}

Bytes ExpectedFile(const ExpectedConversion& expected) {
    const std::int64_t rowBytes = RowBytes(expected.width(), expected.depth());
    Bytes file = ExpectedHead(expected);
    // Reserves the final size up front so that appending rows need not reallocate.
    file.reserve(static_cast<std::size_t>(ExpectedFileSize(expected)));
    NearestMemo nearest(expected.palette());
    const std::function<int(const PixelQuad&)> index = [&nearest](const PixelQuad& p) { return nearest(p); };
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    // Counts down because the bottom picture row is stored first.
    for (std::int32_t y = expected.height() - 1; y >= 0; --y) {
        PutRow(expected, y, index, row.data());
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

}  // namespace robust
