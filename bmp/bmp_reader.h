#pragma once
// Reads a BMP file for a conversion: everything before the rows when it is
// opened, then the stored rows a band at a time, bottom row first as the
// file holds them, so that no more than a band is ever held.
//
// It accepts bottom-up files, BI_RGB at 1, 4, 8, 16, 24 or 32 bits and
// BI_BITFIELDS at 16 bits, and refuses the rest. Opening leaves the image
// (size, depth, palette, resolution) in the state each outcome defines; the
// conversion goes on with whatever image that is.
//
//     BitmapImage image;
//     BmpReader reader;
//     if (reader.Open(path, image) == BmpReader::Opened::kFailed) { nothing may be written }
//     ... reader.ReadRows(band, rows) until the image's height is served

#include <cstdint>

#include "bmp/source_format.h"
#include "files/output_file.h"
#include "files/source_file.h"
#include "image/bitmap_image.h"

namespace pictavo {

class BmpReader {
public:
    enum class Opened {
        // The headers were taken: the image has the file's size, depth,
        // palette and resolution, and its rows follow.
        kAccepted,
        // The file does not begin with "BM": the image is as it was.
        kNotBmp,
        // No file to read (missing, null or empty path, not a regular file)
        // or one refused (broken header, compression, depth, size): the
        // image is reset to 1 x 1 at depth 1 with the standard two-entry
        // palette. Its resolution is the file's when the header was read
        // whole, else as it was.
        kRefused,
        // The system failed (no memory, no descriptors, an I/O error): the
        // file may be fine, so nothing must be written in its name. The image
        // is as it was.
        kFailed,
    };

    BmpReader() = default;
    ~BmpReader();
    BmpReader(const BmpReader&) = delete;
    BmpReader& operator=(const BmpReader&) = delete;

    // Opens the file at path (narrow: UTF-8) and reads it as below.
    Opened Open(const char* path, BitmapImage& image);
    // Reads everything before the rows from source, which must outlive the
    // reader; kRefused here means a refused header.
    Opened Open(ByteSource& source, BitmapImage& image);

    // The stored rows' layout. An image that was not accepted has no rows to
    // read; its format is then a 24-bit one that nothing is read in.
    const SourceFormat& Format() const { return format_; }
    std::int64_t RowLength() const { return rowLength_; }

    // Reads the next count stored rows into rows, RowLength() bytes each.
    // Returns how many arrived whole: fewer than count once the file has
    // ended, and 0 ever after. At 16 bits a word that is missing repeats the
    // last one read, so rows always come whole once one word was read. -1
    // when the system failed: what the file holds is then unknown.
    std::int32_t ReadRows(std::uint8_t* rows, std::int32_t count);

    // True when the rows come from the file Open(path, ...) opened.
    bool ReadsItsOwnFile() const { return source_ == &file_; }

    // Writes the next count stored rows to out as they stand, where they
    // already are the destination's rows, without reading them through
    // memory where the system can copy between files. Only rows the file
    // holds whole are written; returns how many, or -1 when the system
    // failed or the file changed meanwhile. For a reader of its own file.
    std::int32_t CopyRows(OutputFile& out, std::int32_t count);

    // Lets go of the file it opened, once the rows are read: on Windows a
    // file still open may not be replaced, and the source may be the
    // destination.
    void Close() { file_.Close(); }

private:
    // Reads up to length bytes as the file still holds them. Once a read
    // comes up short every later one reads nothing: the reader reads front
    // to back once.
    std::int64_t Read(void* buffer, std::int64_t length);
    bool Skip(std::int64_t count);
    Opened Refuse(BitmapImage& image);
    std::int32_t ReadWords(std::uint8_t* rows, std::int32_t count);

    SourceFile file_;
    ByteSource* source_ = nullptr;
    SourceFormat format_;
    std::int64_t rowLength_ = 0;
    std::int32_t rowsUnread_ = 0;  // of the picture's height
    bool ended_ = false;
    bool failed_ = false;
    // 16 bits: the last whole word read, once there was one.
    bool haveWord_ = false;
    std::uint16_t lastWord_ = 0;
};

}  // namespace pictavo
