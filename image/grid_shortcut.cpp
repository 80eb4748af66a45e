#include "image/grid_shortcut.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

constexpr int kCellSide = 8;
constexpr int kCellsPerAxis = 256 / kCellSide;

// Levels of the red and green axes are 32 apart, 8 of them; blue's 64
// apart, 4 of them.
int LevelStep(int channel) { return channel == 2 ? 64 : 32; }
int LevelCount(int channel) { return channel == 2 ? 4 : 8; }

// The level nearest to value, the lower one on a tie.
int RoundToLevel(int value, int channel) {
    const int step = LevelStep(channel);
    return std::min((value + step / 2 - 1) / step, LevelCount(channel) - 1);
}

}  // namespace

PixelQuad GridShortcut::GridColor(int index) {
    return PixelQuad{static_cast<std::uint8_t>(64 * ((index >> 6) & 3)),
                     static_cast<std::uint8_t>(32 * ((index >> 3) & 7)),
                     static_cast<std::uint8_t>(32 * (index & 7)), 0};
}

std::int32_t GridShortcut::RoundRun(const PixelQuad* colors, std::int32_t count, std::uint8_t* indices,
                                    std::int32_t* missed) const {
    std::int32_t missedCount = 0;
    std::int32_t i = 0;
#if defined(__SSE2__)
    // Four colours at a time from the pixels' bytes, blue in the lowest of
    // a little-endian word. Adding 31 to blue and 15 to green and red with
    // saturation leaves each level in the channel's top bits, the last
    // level included; the index is those bits moved into place. The cell
    // is the top five bits of each channel.
    constexpr std::int32_t kGroup = 4;
    const __m128i halfSteps = _mm_set1_epi32(0x000F0F1F);
    const auto bits = [](std::int32_t mask) { return _mm_set1_epi32(mask); };
    for (; i + kGroup <= count; i += kGroup) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i));
        const __m128i up = _mm_adds_epu8(v, halfSteps);
        const __m128i index = _mm_or_si128(_mm_or_si128(_mm_and_si128(up, bits(0xC0)),
                                                        _mm_srli_epi32(_mm_and_si128(up, bits(0xE000)), 10)),
                                           _mm_srli_epi32(_mm_and_si128(up, bits(0xE00000)), 21));
        const __m128i cell = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(_mm_and_si128(v, bits(0xF80000)), 9),
                                                       _mm_srli_epi32(_mm_and_si128(v, bits(0xF800)), 6)),
                                          _mm_srli_epi32(_mm_and_si128(v, bits(0xF8)), 3));
        const __m128i words = _mm_packs_epi32(index, index);
        const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(indices + i, &four, sizeof four);
        alignas(16) std::uint32_t cells[kGroup];
        _mm_store_si128(reinterpret_cast<__m128i*>(cells), cell);
        for (std::int32_t k = 0; k < kGroup; ++k) {
            missed[missedCount] = i + k;
            missedCount += ((answered_[cells[k] >> 5] >> (cells[k] & 31)) & 1) != 0 ? 0 : 1;
        }
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t key = KeyOf(colors[i]);
        indices[i] = RoundedIndex(key);
        missed[missedCount] = i;
        missedCount += Answers(key) ? 0 : 1;
    }
    return missedCount;
}

bool GridShortcut::Build(const PixelQuad* palette, std::int32_t count) {
    usable_ = false;
    if (count != 256) {
        return false;
    }
    PixelQuad strays[kMaxStrays];
    int strayCount = 0;
    bool empty[256] = {};
    for (int i = 0; i < 256; ++i) {
        if (!SameColor(palette[i], GridColor(i))) {
            if (strayCount == kMaxStrays) {
                return false;
            }
            strays[strayCount++] = palette[i];
            empty[i] = true;
        }
    }

    // Per channel and cell coordinate: the rounded levels at the two ends
    // of the cell's range, and the largest square of a rounding in it.
    int lowLevel[3][kCellsPerAxis];
    int highLevel[3][kCellsPerAxis];
    std::int32_t reach[3][kCellsPerAxis];
    for (int channel = 0; channel < 3; ++channel) {
        for (int k = 0; k < kCellsPerAxis; ++k) {
            const int low = k * kCellSide;
            const int high = low + kCellSide - 1;
            lowLevel[channel][k] = RoundToLevel(low, channel);
            highLevel[channel][k] = RoundToLevel(high, channel);
            std::int32_t largest = 0;
            for (int v = low; v <= high; ++v) {
                const int error = v - RoundToLevel(v, channel) * LevelStep(channel);
                largest = std::max(largest, error * error);
            }
            reach[channel][k] = largest;
        }
    }

    for (unsigned v = 0; v < 256; ++v) {
        const int value = static_cast<int>(v);
        redKeys_[v] = static_cast<std::uint32_t>(RoundToLevel(value, 0)) << 16 | (v >> 3) << 10;
        greenKeys_[v] = static_cast<std::uint32_t>(RoundToLevel(value, 1)) << 19 | (v >> 3) << 5;
        blueKeys_[v] = static_cast<std::uint32_t>(RoundToLevel(value, 2)) << 22 | (v >> 3);
    }

    // Every cell answers until a stray or an empty place takes it out; each
    // of those only reaches a few cells around it.
    std::fill(std::begin(answered_), std::end(answered_), ~0u);
    const auto takeOut = [this](int r, int g, int b) {
        const unsigned cell = static_cast<unsigned>(r << 10 | g << 5 | b);
        answered_[cell >> 5] &= ~(1u << (cell & 31));
    };
    for (int s = 0; s < strayCount; ++s) {
        // A stray as near to a cell as the farthest rounding in it may win
        // or tie there: where its least square of distance, less the
        // cell's largest rounding square, summed over the channels, is 0
        // or below.
        std::int32_t margin[3][kCellsPerAxis];
        std::int32_t least[3];
        for (int channel = 0; channel < 3; ++channel) {
            const int value = ChannelOf(strays[s], channel);
            least[channel] = std::numeric_limits<std::int32_t>::max();
            for (int k = 0; k < kCellsPerAxis; ++k) {
                const int low = k * kCellSide;
                const int high = low + kCellSide - 1;
                const int gap = value < low ? low - value : value > high ? value - high : 0;
                margin[channel][k] = gap * gap - reach[channel][k];
                least[channel] = std::min(least[channel], margin[channel][k]);
            }
        }
        for (int r = 0; r < kCellsPerAxis; ++r) {
            if (margin[0][r] + least[1] + least[2] > 0) {
                continue;
            }
            for (int g = 0; g < kCellsPerAxis; ++g) {
                if (margin[0][r] + margin[1][g] + least[2] > 0) {
                    continue;
                }
                for (int b = 0; b < kCellsPerAxis; ++b) {
                    if (margin[0][r] + margin[1][g] + margin[2][b] <= 0) {
                        takeOut(r, g, b);
                    }
                }
            }
        }
    }
    // An empty place is out of every cell some colour of which rounds to it.
    for (int i = 0; i < 256; ++i) {
        if (!empty[i]) {
            continue;
        }
        const int levels[3] = {i & 7, (i >> 3) & 7, i >> 6};
        const auto rounds = [&](int channel, int k) {
            return lowLevel[channel][k] <= levels[channel] && levels[channel] <= highLevel[channel][k];
        };
        for (int r = 0; r < kCellsPerAxis; ++r) {
            if (!rounds(0, r)) {
                continue;
            }
            for (int g = 0; g < kCellsPerAxis; ++g) {
                if (!rounds(1, g)) {
                    continue;
                }
                for (int b = 0; b < kCellsPerAxis; ++b) {
                    if (rounds(2, b)) {
                        takeOut(r, g, b);
                    }
                }
            }
        }
    }
    usable_ = true;
    return true;
}

}  // namespace pictavo
