// Reads a BMP file's headers, colour table or masks, then its stored rows
// band by band. The state each exit of Open leaves the image in is part of
// the contract, because the conversion goes on with whatever image that is.

#include "bmp/bmp_reader.h"

#include <algorithm>
#include <cstring>

#include "bmp/bmp_acceptance.h"
#include "bmp/bmp_layout.h"

namespace pictavo {

namespace {

int RightShiftToFiveBits(std::uint16_t mask) {
    int shift = 0;
    while ((mask >> shift) > 31) {
        ++shift;
    }
    return shift;
}

}  // namespace

BmpReader::~BmpReader() = default;

std::int64_t BmpReader::Read(void* buffer, std::int64_t length) {
    if (failed_) {
        return -1;
    }
    if (ended_ || length <= 0) {
        return 0;
    }
    const std::int64_t got = source_->Read(buffer, static_cast<std::size_t>(length));
    if (got < 0) {
        failed_ = true;
        return -1;
    }
    if (got < length) {
        ended_ = true;
    }
    return got;
}

bool BmpReader::Skip(std::int64_t count) {
    if (ended_ || failed_ || count <= 0) {
        return !failed_;
    }
    // Past the end is no error: the reads that follow find the end there.
    failed_ = !source_->Skip(count);
    return !failed_;
}

// Depth 1 with its two-entry palette, one white pixel; the resolution stays.
BmpReader::Opened BmpReader::Refuse(BitmapImage& image) {
    image.SetDimensions(1, 1);
    image.SetColorDepth(1);
    ended_ = true;
    return Opened::kRefused;
}

BmpReader::Opened BmpReader::Open(const char* path, BitmapImage& image) {
    switch (file_.Open(path)) {
        case SourceFile::Opened::kOpened: return Open(file_, image);
        case SourceFile::Opened::kNotAFile: return Refuse(image);
        case SourceFile::Opened::kFailed: break;
    }
    return Opened::kFailed;
}

BmpReader::Opened BmpReader::Open(ByteSource& source, BitmapImage& image) {
    source_ = &source;

    // Both headers in one read, then taken apart field by field. A file too
    // short to hold a signature counts as one with a broken header.
    std::uint8_t headerBytes[kHeadersSize];
    const std::int64_t got = Read(headerBytes, sizeof headerBytes);
    if (got < 0) {
        return Opened::kFailed;
    }
    if (got >= 2 && read_u16le(headerBytes) != kBmpSignature) {
        ended_ = true;
        return Opened::kNotBmp;  // not a BMP file: the image is left alone
    }
    if (got < kHeadersSize) {
        return Refuse(image);
    }
    // Only the first 40 bytes of the info header are read as fields. What a
    // longer one adds falls into the gap below, except at palette depths,
    // where the colour table follows the whole header (see below).
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER infoHeader{};
    GetHeaders(headerBytes, fileHeader, infoHeader);

    image.SetResolution(infoHeader.biXPelsPerMeter, infoHeader.biYPelsPerMeter);
    const std::int32_t depth = infoHeader.biBitCount;
    if (RefusalOf(infoHeader) != HeaderRefusal::kNone || !image.SetColorDepth(depth) ||
        !image.SetDimensions(infoHeader.biWidth, infoHeader.biHeight)) {
        return Refuse(image);
    }
    format_.depth = depth;
    format_.width = infoHeader.biWidth;
    format_.height = infoHeader.biHeight;

    // What lies between the info header's first 40 bytes and the rows, as
    // the file says.
    std::int64_t between = static_cast<std::int32_t>(fileHeader.bfOffBits - std::uint32_t{kHeadersSize});
    std::int64_t gap = between;
    if (depth <= 8) {
        // Writers of longer headers (108 and 124 bytes) put the colour table
        // after the whole header: its extra bytes are skipped, and the table
        // and the gap after it are counted from its end. A biSize that runs
        // past bfOffBits is not believed.
        const std::int64_t headerEnd = std::int64_t{kFileHeaderSize} + infoHeader.biSize;
        if (infoHeader.biSize > std::uint32_t{kInfoHeaderSize} && headerEnd <= fileHeader.bfOffBits) {
            if (!Skip(std::int64_t{infoHeader.biSize} - kInfoHeaderSize)) {
                return Opened::kFailed;
            }
            between = fileHeader.bfOffBits - headerEnd;
        }
        const std::int32_t fullTable = std::int32_t{1} << depth;
        const auto entries = static_cast<std::int32_t>(std::clamp<std::int64_t>(between / 4, 0, fullTable));
        std::uint8_t table[4 * 256];
        const std::int64_t tableBytes = Read(table, 4 * std::int64_t{entries});
        if (tableBytes < 0) {
            return Opened::kFailed;
        }
        // An entry that is not there keeps its standard colour; the entries
        // the file does not claim are white.
        for (std::int32_t i = 0; i < fullTable; ++i) {
            const std::uint8_t* quad = table + 4 * i;
            if (i >= entries) {
                image.SetPaletteEntry(i, kDefaultColor);
            } else if (4 * std::int64_t{i} + 4 <= tableBytes) {
                image.SetPaletteEntry(i, PixelQuad{quad[0], quad[1], quad[2], quad[3]});
            }
            format_.palette[i] = image.PaletteEntry(i);
        }
        gap = between - 4 * std::int64_t{fullTable};
    } else if (depth == 16 && infoHeader.biCompression == BI_BITFIELDS) {
        // Each mask is a 32-bit word on disk; only its low half can select
        // bits of a 16-bit pixel. A mask that is not there keeps the 5-5-5
        // one.
        std::uint8_t masks[12];
        const std::int64_t maskBytes = Read(masks, sizeof masks);
        if (maskBytes < 0) {
            return Opened::kFailed;
        }
        for (int m = 0; m < 3; ++m) {
            if (4 * m + 2 <= maskBytes) {
                format_.masks[m] = read_u16le(masks + 4 * m);
            }
        }
        gap -= 12;
    }
    if (gap > 0 && !Skip(gap)) {
        return Opened::kFailed;
    }
    for (int m = 0; m < 3; ++m) {
        format_.shifts[m] = RightShiftToFiveBits(format_.masks[m]);
    }
    rowLength_ = StoredRowLength(format_.width, depth);
    rowsUnread_ = format_.height;
    return Opened::kAccepted;
}

std::int32_t BmpReader::ReadRows(std::uint8_t* rows, std::int32_t count) {
    count = std::min(count, rowsUnread_);
    if (count <= 0) {
        return 0;
    }
    rowsUnread_ -= count;
    if (format_.depth == 16) {
        return ReadWords(rows, count);
    }
    const std::int64_t got = Read(rows, rowLength_ * count);
    // A row that is only partly there does not count: it and every row
    // after it come out white.
    return got < 0 ? -1 : static_cast<std::int32_t>(got / rowLength_);
}

std::int32_t BmpReader::CopyRows(OutputFile& out, std::int32_t count) {
    count = std::min(count, rowsUnread_);
    if (failed_ || !ReadsItsOwnFile()) {
        return -1;
    }
    if (ended_ || count <= 0) {
        return 0;
    }
    const std::int64_t remaining = file_.Remaining();
    const auto whole = static_cast<std::int32_t>(std::min<std::int64_t>(count, remaining / rowLength_));
    const std::int64_t length = rowLength_ * whole;
    if (out.CopyFrom(file_, static_cast<std::uint64_t>(length)) != length) {
        failed_ = true;  // the file shrank meanwhile, or the system failed
        return -1;
    }
    rowsUnread_ -= whole;
    // A row that is only partly there does not count: it and every row
    // after it come out white.
    ended_ = whole < count;
    return whole;
}

// A word that cannot be read keeps the last one read, so once the file runs
// out every remaining pixel repeats the last colour; if not even the first
// word arrives, no row does.
std::int32_t BmpReader::ReadWords(std::uint8_t* rows, std::int32_t count) {
    const std::int64_t wanted = rowLength_ * count;
    const std::int64_t got = Read(rows, wanted);
    if (got < 0) {
        return -1;
    }
    const std::int32_t width = format_.width;
    const auto wordAt = [&](std::int64_t k) { return rows + k / width * rowLength_ + 2 * (k % width); };
    // Words are read in turn, each whole or not at all, the bytes that end
    // a row among them; the first one missing ends the file for all after it.
    const std::int64_t present = got / rowLength_ * width + std::min<std::int64_t>(width, got % rowLength_ / 2);
    if (present > 0) {
        lastWord_ = read_u16le(wordAt(present - 1));
        haveWord_ = true;
    }
    if (!haveWord_) {
        return 0;
    }
    const std::int64_t words = std::int64_t{width} * count;
    for (std::int64_t k = present; k < words; ++k) {
        write_u16le(wordAt(k), lastWord_);
    }
    return count;
}

}  // namespace pictavo
