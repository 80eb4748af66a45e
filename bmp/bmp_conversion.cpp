#include "bmp/bmp_conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "bmp/bmp_layout.h"
#include "bmp/bmp_writer.h"
#include "bmp/row_converter.h"
#include "files/output_file.h"

namespace pictavo {

namespace {

// Source rows read at a time where they cannot be converted where they lie.
// As large as the writer's buffer, and below the heap's threshold for a
// block of its own for the same reason: the 240 x 348 band is read in three
// reads, not five.
constexpr std::int64_t kBandBytes = std::int64_t{120} << 10;

// count copies of row, doubling what is done each time: a picture one pixel
// wide can have hundreds of millions of rows.
void FillRows(std::uint8_t* rows, std::int32_t count, const std::uint8_t* row, std::int64_t rowLength) {
    const auto length = static_cast<std::size_t>(rowLength);
    std::memcpy(rows, row, length);
    for (std::size_t done = 1, total = static_cast<std::size_t>(count); done < total;) {
        const std::size_t more = std::min(done, total - done);
        std::memcpy(rows + done * length, rows, more * length);
        done += more;
    }
}

// The conversion into sink; when sink is the file being written, rows that
// need no change go from the source's file to it directly.
bool Save(const BitmapImage& image, BmpReader& source, ByteSink& sink, OutputFile* file) {
    RowConverter converter(source.Format(), image);
    if (!converter.Ready()) {
        return false;
    }
    const auto recordedResolution = [](std::int32_t perMeter) {
        return perMeter != 0 ? perMeter : std::int32_t{kDefaultPelsPerMeter};
    };
    BitmapImage recorded = image;
    recorded.SetResolution(recordedResolution(image.XPixelsPerMeter()), recordedResolution(image.YPixelsPerMeter()));
    BmpWriter writer;
    if (!writer.Open(sink, recorded)) {
        return false;
    }

    std::int32_t left = image.Height();
    if (file != nullptr && converter.CopiesRows() && source.ReadsItsOwnFile()) {
        // The kernel copies them from file to file, as cp does.
        if (!writer.Flush()) {
            return false;
        }
        const std::int32_t copied = source.CopyRows(*file, left);
        if (copied < 0) {
            return false;
        }
        writer.Added(copied);
        left -= copied;
    }

    // Rows that keep their layout are read straight into the writer's
    // buffer and converted there; the others pass through a band of their own.
    const bool inPlace = converter.InPlace();
    const std::int64_t sourceRowLength = std::max<std::int64_t>(source.RowLength(), 1);
    const auto bandRows =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(kBandBytes / sourceRowLength, 1, image.Height()));
    std::unique_ptr<std::uint8_t[]> band;
    if (!inPlace && left > 0) {
        band.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(sourceRowLength * bandRows)]);
        if (!band) {
            return false;
        }
    }
    const std::int64_t rowLength = writer.RowLength();
    std::unique_ptr<std::uint8_t[]> white;  // made when the first row is missing

    bool sourceEnded = false;
    while (left > 0) {
        std::uint8_t* rows = nullptr;
        const std::int32_t room = writer.Room(inPlace ? left : std::min(left, bandRows), rows);
        if (room == 0) {
            return false;
        }
        std::int32_t got = 0;
        if (!sourceEnded) {
            std::uint8_t* in = inPlace ? rows : band.get();
            got = source.ReadRows(in, room);
            if (got < 0) {
                return false;  // the system failed: what the file holds is unknown
            }
            converter.Convert(in, source.RowLength(), rows, got);
            sourceEnded = got < room;
        }
        if (got < room) {
            if (!white) {
                white.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rowLength)]);
                if (!white) {
                    return false;
                }
                converter.WhiteRow(white.get());
            }
            FillRows(rows + got * rowLength, room - got, white.get(), rowLength);
        }
        writer.Add(room);
        left -= room;
    }
    source.Close();
    return writer.Commit();
}

}  // namespace

bool SaveBmp(const BitmapImage& image, BmpReader& source, const char* path) {
    OutputFile out;
    if (!out.Open(path, static_cast<std::uint64_t>(SavedFileSize(image.Width(), image.Height(), image.ColorDepth())))) {
        return false;
    }
    // Where the file must be written in place, OutputFile keeps what it is
    // given until Commit: a destination that is the source itself has then
    // been read to its end before its first byte is overwritten.
    return Save(image, source, out, &out);
}

bool SaveBmp(const BitmapImage& image, BmpReader& source, ByteSink& sink) {
    return Save(image, source, sink, nullptr);
}

}  // namespace pictavo
