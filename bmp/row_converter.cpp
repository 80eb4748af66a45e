/*
 * Converts stored pixel rows from one depth or palette to another. The constructor compares the
 * two layouts once, picks a way and fills the table that the palette ways need; Convert then sends
 * each row through ConvertRow, which switches on that way and clears the padding last. The general
 * way unpacks a row to colours in ColorsOf and packs them again in PackColors. The buffers colors_
 * and indices_ are scratch that rows overwrite in turn, so one converter cannot serve two threads
 * at once.
 */
#include "bmp/row_converter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bmp/bmp_layout.h"
#include "bmp/row_packing.h"
#include "bmp/row_unpacking.h"
#include "bmp/rows_x86.h"
#include "image/cpu_features.h"
#include "image/standard_palette.h"

namespace pictavo {

namespace {

// The unused low bits of a row's last pixel byte at 1 and 4 bits are zero.
std::uint8_t LastByteMask(std::int32_t width, std::int32_t depth) {
    // A row of 10 pixels at 1 bit uses 2 bits of its last byte, giving the mask 0xC0; a row that
    // fills its last byte gets 0xFF.
    const auto usedBits = static_cast<int>((std::int64_t{width} * depth) % 8);
    return static_cast<std::uint8_t>(usedBits == 0 ? 0xFF : 0xFF << (8 - usedBits));
}

}  // namespace

// The lengths and the mask are computed from width_ and depth_, which must stay declared before
// them in the class, as members are initialised in the order of declaration.
RowConverter::RowConverter(const SourceFormat& source, const BitmapImage& destination)
    : source_(source),
      depth_(destination.ColorDepth()),
      width_(destination.Width()),
      outLength_(StoredRowLength(width_, depth_)),
      pixelBytes_((std::int64_t{width_} * depth_ + 7) / 8),
      lastByteMask_(LastByteMask(width_, depth_)),
      lookup_(destination.Palette(), depth_ <= 8 ? destination.ColorCount() : 0) {
    const auto width = static_cast<std::size_t>(width_);
    // A failed allocation leaves a null pointer instead of throwing. The converting methods use
    // the buffers unchecked, so Ready() has to be asked first.
    colors_.reset(new (std::nothrow) PixelQuad[width]);
    indices_.reset(new (std::nothrow) std::uint8_t[width]);
    ready_ = colors_ && indices_;

    if (source.depth == depth_ && (depth_ == 24 || depth_ == 32)) {
        way_ = Way::kCopy;
        inPlace_ = true;
    } else if (source.depth <= 8 && depth_ <= 8) {
        // A palette source holds no other colours than its palette's: their
        // nearest entries, found once, answer for every pixel.
        std::uint8_t nearest[256] = {};
        lookup_.Run(source.palette, std::int32_t{1} << source.depth, nearest);
        if (source.depth == depth_) {
            // Then a whole byte maps at once: its one, two or eight indices.
            way_ = Way::kMapBytes;
            // At 4 bits the byte 0x2A holds the indices 2 and 10; if their nearest entries are 5
            // and 1, it maps to 0x51.
            const int perByte = 8 / depth_;
            const unsigned indexMask = (1u << depth_) - 1;
            for (unsigned byte = 0; byte < 256; ++byte) {
                unsigned mapped = 0;
                for (int k = 0; k < perByte; ++k) {
                    const int shift = depth_ * (perByte - 1 - k);
                    mapped |= unsigned{nearest[(byte >> shift) & indexMask]} << shift;
                }
                map_[byte] = static_cast<std::uint8_t>(mapped);
            }
        } else {
            way_ = Way::kMapIndices;
            std::copy(nearest, nearest + 256, map_);
        }
    } else if (source.depth == 24 && depth_ == 1 && IsStandardPalette(destination.Palette(), 2)) {
        // The vector code's fixed threshold holds for this palette only; a 24-bit source with
        // another 1-bit palette stays with kColors and its look-up.
        way_ = Way::kBlackWhite24;
    }
}

RowConverter::~RowConverter() = default;

void RowConverter::Convert(const std::uint8_t* in, std::int64_t sourceRowLength, std::uint8_t* out,
                           std::int32_t count) {
    if (way_ == Way::kCopy && in == out && pixelBytes_ == outLength_) {
        return;  // already the destination's rows, with no padding to clear
    }
    // Rows step by each side's own length, so converting in place also needs sourceRowLength to
    // equal outLength_.
    const auto inLength = static_cast<std::size_t>(sourceRowLength);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto row = static_cast<std::size_t>(i);
        ConvertRow(in + row * inLength, inLength, out + row * static_cast<std::size_t>(outLength_));
    }
}

void RowConverter::ConvertRow(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out) {
    switch (way_) {
        case Way::kCopy:
            if (in != out) {
                std::memcpy(out, in, static_cast<std::size_t>(pixelBytes_));
            }
            break;
        case Way::kMapBytes:
            for (std::int64_t i = 0; i < pixelBytes_; ++i) {
                out[i] = map_[in[i]];
            }
            // Unused bits are mapped like pixels, and index 0 may map to a nonzero entry, so they
            // have to be cleared again here.
            out[pixelBytes_ - 1] &= lastByteMask_;
            break;
        case Way::kMapIndices: {
            const std::uint8_t* indices = in;
            if (source_.depth == 4) {
                UnpackIndices4(in, indices_.get(), width_);
                indices = indices_.get();
            } else if (source_.depth == 1) {
                UnpackIndices1(in, indices_.get(), width_);
                indices = indices_.get();
            }
            // Below 8 bits the mapping may overwrite indices_ while reading it, which works
            // because each element is read before it is replaced.
            std::uint8_t* mapped = depth_ == 8 ? out : indices_.get();
            for (std::int32_t x = 0; x < width_; ++x) {
                mapped[x] = map_[indices[x]];
            }
            if (depth_ != 8) {
                PackIndices(mapped, out);
            }
            break;
        }
        case Way::kBlackWhite24: PackBlackWhite24(in, inLength, out); break;
        case Way::kColors:
            // A 32-bit destination row is the row's colours themselves.
            PackColors(ColorsOf(in, inLength, depth_ == 32 ? reinterpret_cast<PixelQuad*>(out) : colors_.get()), out);
            break;
    }
    // Has to come after the packing, since PackRow24 may store up to two bytes beyond the last
    // pixel.
    ClearPadding(out);
}

const PixelQuad* RowConverter::ColorsOf(const std::uint8_t* in, std::size_t inLength, PixelQuad* into) {
    const std::int32_t width = width_;
    switch (source_.depth) {
        // The buffer into stays unused here: 32 bits to 32 bits goes by kCopy, so this result is
        // always packed to another depth.
        case 32: return reinterpret_cast<const PixelQuad*>(in);  // four bytes in the file's order
        case 24: UnpackRow24(in, inLength, into, width); return into;
        case 16: UnpackRow16(in, inLength, source_.masks, source_.shifts, into, width); return into;
        default: break;
    }
    // A palette source: each pixel takes its entry whole, alpha included.
    const std::uint8_t* indices = in;
    if (source_.depth == 4) {
        UnpackIndices4(in, indices_.get(), width);
        indices = indices_.get();
    } else if (source_.depth == 1) {
        UnpackIndices1(in, indices_.get(), width);
        indices = indices_.get();
    }
    for (std::int32_t x = 0; x < width; ++x) {
        into[x] = source_.palette[indices[x]];
    }
    return into;
}

void RowConverter::PackColors(const PixelQuad* colors, std::uint8_t* out) {
    switch (depth_) {
        case 32:
            // The colours are already in out when ColorsOf or WhiteRow wrote them there, and
            // memcpy must not be given overlapping ranges.
            if (colors != reinterpret_cast<const PixelQuad*>(out)) {
                std::memcpy(out, colors, 4 * static_cast<std::size_t>(width_));
            }
            break;
        case 24: PackRow24(colors, width_, out, static_cast<std::size_t>(outLength_)); break;
        case 16: PackRow16(colors, width_, out); break;
        case 8: lookup_.Run(colors, width_, out); break;
        default:
            lookup_.Run(colors, width_, indices_.get());
            PackIndices(indices_.get(), out);
            break;
    }
}

void RowConverter::PackIndices(const std::uint8_t* indices, std::uint8_t* out) {
    if (depth_ == 4) {
        PackIndices4(indices, width_, out);
    } else {
        PackIndices1(indices, width_, out);
    }
}

// White is nearer than black exactly when red + green + blue exceeds 382:
// the vector code asks that of the 24-bit pixels themselves, and what it
// leaves goes the general way, from its first byte of the row on.
void RowConverter::PackBlackWhite24(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out) {
    // Each vector step returns how many pixels it packed and the next goes on from there. That
    // count must be a multiple of 8 for out + done / 8 to start on a fresh byte: after 96 pixels,
    // work resumes at byte 288 of in and byte 12 of out.
    std::int32_t done = HaveAvx2() ? PackBlackWhite24Avx2(in, inLength, width_, out) : 0;
    if (HaveSsse3()) {
        const auto skipped = 3 * static_cast<std::size_t>(done);
        done += PackBlackWhite24Ssse3(in + skipped, inLength - skipped, width_ - done, out + done / 8);
    }
    const std::int32_t rest = width_ - done;
    if (rest > 0) {
        const auto skipped = 3 * static_cast<std::size_t>(done);
        // The rest is unpacked to the start of the scratch buffers, not to its place in the row,
        // so both are indexed from 0 again.
        UnpackRow24(in + skipped, inLength - skipped, colors_.get(), rest);
        lookup_.Run(colors_.get(), rest, indices_.get());
        PackIndices1(indices_.get(), rest, out + done / 8);
    }
}

void RowConverter::ClearPadding(std::uint8_t* out) const {
    std::memset(out + pixelBytes_, 0, static_cast<std::size_t>(outLength_ - pixelBytes_));
}

void RowConverter::WhiteRow(std::uint8_t* out) {
    if (depth_ <= 8) {
        // One colour: its nearest entry, found once, throughout.
        std::uint8_t index = 0;
        // The look-up runs for a single pixel, and the index it finds is then repeated across the
        // row.
        lookup_.Run(&kDefaultColor, 1, &index);
        std::fill_n(indices_.get(), width_, index);
        if (depth_ == 8) {
            std::copy(indices_.get(), indices_.get() + width_, out);
        } else {
            PackIndices(indices_.get(), out);
        }
        ClearPadding(out);
        return;
    }
    // At 32 bits the row is filled directly in out and PackColors has nothing left to copy; at 16
    // and 24 bits it packs from colors_.
    PixelQuad* colors = depth_ == 32 ? reinterpret_cast<PixelQuad*>(out) : colors_.get();
    std::fill_n(colors, width_, kDefaultColor);
    PackColors(colors, out);
    ClearPadding(out);
}

}  // namespace pictavo
