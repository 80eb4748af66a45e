#include "image/cell_answers.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

int Shifted(int value, int shift) { return std::min(value + shift, 255); }

}  // namespace

void CellAnswers::Reset(const int shifts[3]) {
    std::memset(answers_, kNone, sizeof answers_);
    for (int channel = 0; channel < 3; ++channel) {
        shifts_[channel] = shifts[channel];
        const int place = channel == 0 ? 10 : channel == 1 ? 5 : 0;
        for (int v = 0; v < 256; ++v) {
            cellKeys_[channel][v] = static_cast<std::uint16_t>((Shifted(v, shifts[channel]) / kCellSide) << place);
        }
    }
    ready_ = true;
}

void CellAnswers::RangeOf(int channel, int k, int& low, int& high) const {
    const int shift = shifts_[channel];
    low = std::max(0, k * kCellSide - shift);
    high = k == kCellsPerAxis - 1 ? 255 : k * kCellSide + kCellSide - 1 - shift;
}

std::int32_t CellAnswers::LookUpRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices,
                                    std::int32_t* missed) const {
    std::int32_t missedCount = 0;
    // Each place is written to missed and kept only where the cell has no
    // answer: no branch a colour.
    const auto answer = [&](std::int32_t place, unsigned cell) {
        const std::uint8_t index = answers_[cell];
        indices[place] = index;
        missed[missedCount] = place;
        missedCount += index == kNone ? 1 : 0;
    };
    std::int32_t i = 0;
#if defined(__SSE2__)
    // Eight colours at a time from the pixels' bytes, blue in the lowest of
    // a little-endian word: the shifts added with saturation, each
    // channel's top five bits moved into the cell, the eight cells packed
    // into 16-bit lanes.
    const __m128i shifts = _mm_set1_epi32(shifts_[2] | shifts_[1] << 8 | shifts_[0] << 16);
    const auto cellsOf = [&shifts](const PixelQuad* four) {
        const auto bits = [](int mask) { return _mm_set1_epi32(mask); };
        const __m128i v = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), shifts);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 9), bits(0x7C00)),
                                         _mm_and_si128(_mm_srli_epi32(v, 6), bits(0x03E0))),
                            _mm_and_si128(_mm_srli_epi32(v, 3), bits(0x001F)));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i cells = _mm_packs_epi32(cellsOf(colors + i), cellsOf(colors + i + 4));
        answer(i + 0, static_cast<unsigned>(_mm_extract_epi16(cells, 0)));
        answer(i + 1, static_cast<unsigned>(_mm_extract_epi16(cells, 1)));
        answer(i + 2, static_cast<unsigned>(_mm_extract_epi16(cells, 2)));
        answer(i + 3, static_cast<unsigned>(_mm_extract_epi16(cells, 3)));
        answer(i + 4, static_cast<unsigned>(_mm_extract_epi16(cells, 4)));
        answer(i + 5, static_cast<unsigned>(_mm_extract_epi16(cells, 5)));
        answer(i + 6, static_cast<unsigned>(_mm_extract_epi16(cells, 6)));
        answer(i + 7, static_cast<unsigned>(_mm_extract_epi16(cells, 7)));
    }
#endif
    for (; i < count; ++i) {
        answer(i, CellOf(colors[i]));
    }
    return missedCount;
}

}  // namespace pictavo
