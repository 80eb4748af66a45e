#pragma once
// Turns a source's stored rows into the destination's stored rows, a band
// at a time, without going through a whole picture.
//
// The way is chosen once per conversion from the two layouts:
// - the same 24- or 32-bit layout: the rows are the destination's as they
//   stand, padding cleared (InPlace);
// - a palette source to a palette depth: each source index maps through a
//   table of nearest destination entries made from the source's palette, a
//   byte at a time where the depths agree;
// - any other: the row's colours, then the destination's packing of them
//   (at 1, 4 and 8 bits through the nearest-colour look-up).
// Every destination row has its padding cleared, so that buffers can be
// reused as they come.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bmp/source_format.h"
#include "image/bitmap_image.h"
#include "image/palette_lookup.h"

namespace pictavo {

class RowConverter {
public:
    // destination gives the depth, width and palette to write; its palette
    // is read in place and must outlive the converter.
    RowConverter(const SourceFormat& source, const BitmapImage& destination);
    ~RowConverter();
    RowConverter(const RowConverter&) = delete;
    RowConverter& operator=(const RowConverter&) = delete;

    // False when the memory for its row buffers was not there.
    bool Ready() const { return ready_; }
    // True when the source's rows already have the destination's layout:
    // Convert may then be given the same rows as input and output.
    bool InPlace() const { return inPlace_; }
    // True when the source's stored rows are the destination's byte for
    // byte, padding included: they need not pass through memory at all.
    bool CopiesRows() const { return way_ == Way::kCopy && pixelBytes_ == outLength_; }
    std::int64_t DestinationRowLength() const { return outLength_; }

    // count rows from in (sourceRowLength bytes apart) into out
    // (DestinationRowLength() apart).
    void Convert(const std::uint8_t* in, std::int64_t sourceRowLength, std::uint8_t* out, std::int32_t count);

    // One destination row of white pixels with alpha 0: what stands for a
    // row the source does not hold.
    void WhiteRow(std::uint8_t* out);

private:
    enum class Way { kCopy, kMapBytes, kMapIndices, kBlackWhite24, kColors };

    void ConvertRow(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out);
    // The row's colours: in place where the source is 32 bits, else in
    // colors_ (or straight in out when out is 32 bits).
    const PixelQuad* ColorsOf(const std::uint8_t* in, std::size_t inLength, PixelQuad* into);
    void PackColors(const PixelQuad* colors, std::uint8_t* out);
    void PackIndices(const std::uint8_t* indices, std::uint8_t* out);
    void PackBlackWhite24(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out);
    void ClearPadding(std::uint8_t* out) const;

    SourceFormat source_;
    std::int32_t depth_;
    std::int32_t width_;
    std::int64_t outLength_;
    std::int64_t pixelBytes_;  // of a destination row, the last one partly used at 1 and 4 bits
    std::uint8_t lastByteMask_;
    PaletteLookup lookup_;
    Way way_ = Way::kColors;
    bool inPlace_ = false;
    bool ready_ = false;
    // Source index to destination index (kMapIndices), or source byte to
    // destination byte (kMapBytes).
    std::uint8_t map_[256] = {};
    std::unique_ptr<PixelQuad[]> colors_;
    std::unique_ptr<std::uint8_t[]> indices_;
};

}  // namespace pictavo
