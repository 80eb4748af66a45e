#pragma once
// Writes a BMP file: the headers and the colour table or masks that an
// image's size, depth, palette and resolution call for, then the stored rows
// as the caller makes them, bottom row first, into a sink: for the library
// an OutputFile, which replaces the destination whole or not at all.
//
//     OutputFile out;
//     if (!out.Open(path, SavedFileSize(width, height, depth))) return;
//     BmpWriter writer;
//     if (!writer.Open(out, image)) return;
//     while (rows remain) { writer.Room(wanted, rows) ... fill them ... writer.Add(count); }
//     writer.Commit();
//
// Rows gather in one buffer and go out when it is full, in writes that end
// on page boundaries of the file; a small file goes out in a single write,
// headers and rows together. On ext4 each write whose end is not on a page
// boundary made the sync before the file takes its name slower.

#include <cstdint>
#include <memory>

#include "files/byte_streams.h"
#include "image/bitmap_image.h"

namespace pictavo {

class BmpWriter {
public:
    BmpWriter() = default;
    ~BmpWriter();
    BmpWriter(const BmpWriter&) = delete;
    BmpWriter& operator=(const BmpWriter&) = delete;

    // Starts image's file in sink (which must outlive the writer), at the
    // image's depth, recording its resolution as it stands (0 included).
    // Nothing reaches the sink yet. False when the buffer's memory is not
    // there.
    bool Open(ByteSink& sink, const BitmapImage& image);

    std::int64_t RowLength() const { return rowLength_; }

    // Room for up to wanted stored rows (wanted at least 1) in the buffer,
    // writing out what is there when not even one row fits. Returns how
    // many rows fit and sets rows to the first; 0 when a write failed.
    std::int32_t Room(std::int32_t wanted, std::uint8_t*& rows);
    // The first count rows of the room are filled.
    void Add(std::int32_t count);

    // count rows laid out elsewhere, written as they stand, after what the
    // buffer holds.
    bool Put(const std::uint8_t* rows, std::int32_t count);

    // Writes out what the buffer holds, so that rows can go to the sink
    // some other way; they count as count rows added.
    bool Flush() { return filled_ == 0 || WriteOut(/*wholePagesOnly=*/false); }
    void Added(std::int32_t count) { written_ += rowLength_ * count; }

    // Writes what is left and commits the sink. False when anything failed;
    // the sink then keeps nothing.
    bool Commit();

private:
    bool WriteOut(bool wholePagesOnly);

    ByteSink* sink_ = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::int64_t capacity_ = 0;
    std::int64_t filled_ = 0;
    std::int64_t written_ = 0;  // bytes of the file before the buffer's first
    std::int64_t rowLength_ = 0;
    bool failed_ = false;
};

}  // namespace pictavo
