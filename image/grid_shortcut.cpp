#include "image/grid_shortcut.h"

#include <algorithm>
#include <limits>

namespace pictavo {

namespace {

constexpr int kCellsPerAxis = CellAnswers::kCellsPerAxis;
// A margin no stray makes up: three of them still fit an int32_t.
constexpr std::int32_t kNeverReached = std::int32_t{1} << 24;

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

bool GridShortcut::Build(const PixelQuad* palette, std::int32_t count, CellAnswers& cells) {
    if (count != 256) {
        return false;
    }
    PixelQuad strays[kMaxStrays];
    int strayIndices[kMaxStrays];
    int strayCount = 0;
    bool empty[256] = {};
    for (int i = 0; i < 256; ++i) {
        if (!SameColor(palette[i], GridColor(i))) {
            if (strayCount == kMaxStrays) {
                return false;
            }
            strays[strayCount] = palette[i];
            strayIndices[strayCount++] = i;
            empty[i] = true;
        }
    }

    // Moved up by half a step less one, each channel's value has its
    // rounded level in its top bits, so a cell's colours all round alike.
    const int shifts[3] = {LevelStep(0) / 2 - 1, LevelStep(1) / 2 - 1, LevelStep(2) / 2 - 1};
    cells.Reset(shifts);
    // Per channel and cell coordinate: the level the cell's colours round
    // to (-1 where no value falls into it), and the largest square of a
    // rounding in it.
    int level[3][kCellsPerAxis];
    std::int32_t reach[3][kCellsPerAxis];
    int lowValue[3][kCellsPerAxis];
    int highValue[3][kCellsPerAxis];
    for (int channel = 0; channel < 3; ++channel) {
        for (int k = 0; k < kCellsPerAxis; ++k) {
            int low = 0;
            int high = 0;
            cells.RangeOf(channel, k, low, high);
            lowValue[channel][k] = low;
            highValue[channel][k] = high;
            level[channel][k] = high < low ? -1 : RoundToLevel(low, channel);
            std::int32_t largest = 0;
            for (int v = low; v <= high; ++v) {
                const int error = v - level[channel][k] * LevelStep(channel);
                largest = std::max(largest, error * error);
            }
            reach[channel][k] = largest;
        }
    }

    const auto roundedIndex = [&level](int r, int g, int b) {
        return static_cast<std::uint8_t>(level[0][r] | level[1][g] << 3 | level[2][b] << 6);
    };
    // Every cell answers with its rounding until a stray or an empty place
    // takes it out; each of those only reaches a few cells around it.
    for (int r = 0; r < kCellsPerAxis; ++r) {
        for (int g = 0; g < kCellsPerAxis; ++g) {
            for (int b = 0; b < kCellsPerAxis; ++b) {
                if (level[0][r] >= 0 && level[1][g] >= 0 && level[2][b] >= 0) {
                    cells.Set(CellAnswers::CellAt(r, g, b), roundedIndex(r, g, b));
                }
            }
        }
    }
    const auto takeOut = [&cells](int r, int g, int b) { cells.Set(CellAnswers::CellAt(r, g, b), CellAnswers::kNone); };
    for (int s = 0; s < strayCount; ++s) {
        // Where the stray's least square of distance to a cell, less the
        // cell's largest rounding square, summed over the channels, is
        // above 0, every colour of the cell is nearer its rounding. Only
        // the other cells need the exact test below.
        std::int32_t margin[3][kCellsPerAxis];
        std::int32_t least[3];
        // The stray against one grid level of a channel: for a value v,
        // (v - level)^2 - (v - stray)^2 is linear in v, so over a cell it
        // is greatest at one end of the cell's range.
        std::int32_t gain[3][kCellsPerAxis];
        for (int channel = 0; channel < 3; ++channel) {
            const int value = ChannelOf(strays[s], channel);
            least[channel] = std::numeric_limits<std::int32_t>::max();
            for (int k = 0; k < kCellsPerAxis; ++k) {
                const int low = lowValue[channel][k];
                const int high = highValue[channel][k];
                const int gap = value < low ? low - value : value > high ? value - high : 0;
                // No colour falls into a cell with an empty range: it never
                // needs taking out.
                margin[channel][k] = high < low ? kNeverReached : gap * gap - reach[channel][k];
                least[channel] = std::min(least[channel], margin[channel][k]);
                const int grid = level[channel][k] * LevelStep(channel);
                const auto towardsStray = [&](int v) { return (v - grid) * (v - grid) - (v - value) * (v - value); };
                gain[channel][k] = std::max(towardsStray(low), towardsStray(high));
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
                    if (margin[0][r] + margin[1][g] + margin[2][b] > 0) {
                        continue;
                    }
                    // The stray wins somewhere in the cell if it is nearer
                    // than the rounding there, or as near with a lower index.
                    const std::int32_t most = gain[0][r] + gain[1][g] + gain[2][b];
                    if (most > 0 || (most == 0 && strayIndices[s] < roundedIndex(r, g, b))) {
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
        const auto rounds = [&](int channel, int k) { return level[channel][k] == levels[channel]; };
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
    return true;
}

}  // namespace pictavo
