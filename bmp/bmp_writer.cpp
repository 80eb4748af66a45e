// Writes the headers, the colour table or masks, and then the rows the
// caller hands over, through one buffer.

#include "bmp/bmp_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bmp/bmp_layout.h"

namespace pictavo {

namespace {

constexpr std::int64_t kPageBytes = 4096;
// The buffer's size for a larger file. Below the heap's threshold for a
// block of its own (128 KiB), so that a host calling again gets back the
// pages it already had rather than fresh ones from the kernel.
constexpr std::int64_t kBufferBytes = std::int64_t{120} << 10;

// Everything before the rows: the two headers, then the colour table
// (1, 4, 8 bits) or the three masks (16 bits). Returns its length.
std::int64_t PutHead(const BitmapImage& image, std::uint8_t* head) {
    const std::int32_t width = image.Width();
    const std::int32_t height = image.Height();
    const std::int32_t depth = image.ColorDepth();
    const std::int64_t fileSize = SavedFileSize(width, height, depth);
    const std::int64_t rowsSize = StoredRowLength(width, depth) * height;

    BITMAPFILEHEADER fileHeader = NewFileHeader();
    fileHeader.bfSize = static_cast<std::uint32_t>(fileSize);
    fileHeader.bfOffBits = static_cast<std::uint32_t>(fileSize - rowsSize);
    fileHeader.bfReserved1 = 0;
    fileHeader.bfReserved2 = 0;

    BITMAPINFOHEADER infoHeader = NewInfoHeader();
    infoHeader.biSize = kInfoHeaderSize;
    infoHeader.biWidth = width;
    infoHeader.biHeight = height;
    infoHeader.biPlanes = 1;
    infoHeader.biBitCount = static_cast<std::uint16_t>(depth);
    infoHeader.biCompression = depth == 16 ? BI_BITFIELDS : BI_RGB;
    infoHeader.biSizeImage = static_cast<std::uint32_t>(rowsSize);
    infoHeader.biXPelsPerMeter = image.XPixelsPerMeter();
    infoHeader.biYPelsPerMeter = image.YPixelsPerMeter();
    infoHeader.biClrUsed = 0;
    infoHeader.biClrImportant = 0;

    std::uint8_t fileBytes[kFileHeaderSize];
    std::uint8_t infoBytes[kInfoHeaderSize];
    PutFileHeader(fileBytes, fileHeader);
    PutInfoHeader(infoBytes, infoHeader);
    std::memcpy(head, fileBytes, sizeof fileBytes);
    std::memcpy(head + kFileHeaderSize, infoBytes, sizeof infoBytes);
    std::uint8_t* const table = head + kHeadersSize;
    if (depth <= 8) {
        const std::int32_t entryCount = image.ColorCount();
        for (std::int32_t i = 0; i < entryCount; ++i) {
            const PixelQuad entry = image.PaletteEntry(i);
            table[4 * i + 0] = entry.blue;
            table[4 * i + 1] = entry.green;
            table[4 * i + 2] = entry.red;
            table[4 * i + 3] = entry.alpha;  // the reserved byte carries alpha
        }
        return kHeadersSize + 4 * std::int64_t{entryCount};
    }
    if (depth == 16) {
        write_u32le(table + 0, 0xF800);  // red, bits 15-11
        write_u32le(table + 4, 0x07E0);  // green, bits 10-5
        write_u32le(table + 8, 0x001F);  // blue, bits 4-0
        return kHeadersSize + 12;
    }
    return kHeadersSize;
}

}  // namespace

BmpWriter::~BmpWriter() = default;

bool BmpWriter::Open(ByteSink& sink, const BitmapImage& image) {
    sink_ = &sink;
    const std::int64_t fileSize = SavedFileSize(image.Width(), image.Height(), image.ColorDepth());
    rowLength_ = StoredRowLength(image.Width(), image.ColorDepth());
    // The whole file when it is small; otherwise room for a row beyond what
    // a page-aligned write may leave behind, however wide the row.
    capacity_ = std::min(fileSize, std::max(kBufferBytes, rowLength_ + kPageBytes));
    buffer_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity_)]);
    if (!buffer_) {
        return false;
    }
    filled_ = PutHead(image, buffer_.get());
    written_ = 0;
    failed_ = false;
    return true;
}

bool BmpWriter::WriteOut(bool wholePagesOnly) {
    std::int64_t length = filled_;
    if (wholePagesOnly) {
        // Up to the last page boundary of the file that the buffer reaches;
        // all of it when it reaches none.
        const std::int64_t beyond = (written_ + filled_) % kPageBytes;
        if (beyond < filled_) {
            length = filled_ - beyond;
        }
    }
    if (failed_ || !sink_->Write(buffer_.get(), static_cast<std::size_t>(length))) {
        failed_ = true;
        return false;
    }
    std::memmove(buffer_.get(), buffer_.get() + length, static_cast<std::size_t>(filled_ - length));
    filled_ -= length;
    written_ += length;
    return true;
}

std::int32_t BmpWriter::Room(std::int32_t wanted, std::uint8_t*& rows) {
    if (capacity_ - filled_ < rowLength_ && !WriteOut(/*wholePagesOnly=*/true)) {
        return 0;
    }
    rows = buffer_.get() + filled_;
    return static_cast<std::int32_t>(std::min<std::int64_t>(wanted, (capacity_ - filled_) / rowLength_));
}

void BmpWriter::Add(std::int32_t count) {
    filled_ += rowLength_ * count;
}

bool BmpWriter::Put(const std::uint8_t* rows, std::int32_t count) {
    if (filled_ > 0 && !WriteOut(/*wholePagesOnly=*/false)) {
        return false;
    }
    if (failed_ || !sink_->Write(rows, static_cast<std::size_t>(rowLength_ * count))) {
        failed_ = true;
        return false;
    }
    written_ += rowLength_ * count;
    return true;
}

bool BmpWriter::Commit() {
    // After a failure the sink is not committed: an OutputFile then throws
    // the new file away, and the destination stays as it was.
    return (filled_ == 0 || WriteOut(/*wholePagesOnly=*/false)) && sink_->Commit();
}

}  // namespace pictavo
