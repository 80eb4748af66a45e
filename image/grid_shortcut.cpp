#include "image/grid_shortcut.h"

#include <algorithm>
#include <iterator>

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

int ChannelOf(const PixelQuad& c, int channel) { return channel == 0 ? c.red : channel == 1 ? c.green : c.blue; }

bool SameColor(const PixelQuad& a, const PixelQuad& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

PixelQuad GridShortcut::GridColor(int index) {
    return PixelQuad{static_cast<std::uint8_t>(64 * ((index >> 6) & 3)),
                     static_cast<std::uint8_t>(32 * ((index >> 3) & 7)),
                     static_cast<std::uint8_t>(32 * (index & 7)), 0};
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
    // of the cell's range, the largest square of a rounding in it, and each
    // stray's least square of distance to it.
    int lowLevel[3][kCellsPerAxis];
    int highLevel[3][kCellsPerAxis];
    std::int32_t reach[3][kCellsPerAxis];
    std::int32_t strayNear[3][kCellsPerAxis][kMaxStrays];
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
            for (int s = 0; s < strayCount; ++s) {
                const int value = ChannelOf(strays[s], channel);
                const int gap = value < low ? low - value : value > high ? value - high : 0;
                strayNear[channel][k][s] = gap * gap;
            }
        }
    }

    for (unsigned v = 0; v < 256; ++v) {
        const int value = static_cast<int>(v);
        redKeys_[v] = static_cast<std::uint32_t>(RoundToLevel(value, 0)) << 16 | (v >> 3) << 10;
        greenKeys_[v] = static_cast<std::uint32_t>(RoundToLevel(value, 1)) << 19 | (v >> 3) << 5;
        blueKeys_[v] = static_cast<std::uint32_t>(RoundToLevel(value, 2)) << 22 | (v >> 3);
    }

    std::fill(std::begin(answered_), std::end(answered_), 0u);
    for (int r = 0; r < kCellsPerAxis; ++r) {
        for (int g = 0; g < kCellsPerAxis; ++g) {
            for (int b = 0; b < kCellsPerAxis; ++b) {
                bool answers = true;
                // A cell spans at most two levels a channel.
                for (int lr = lowLevel[0][r]; lr <= highLevel[0][r]; ++lr) {
                    for (int lg = lowLevel[1][g]; lg <= highLevel[1][g]; ++lg) {
                        for (int lb = lowLevel[2][b]; lb <= highLevel[2][b]; ++lb) {
                            answers &= !empty[lr | lg << 3 | lb << 6];
                        }
                    }
                }
                // A stray as near as the farthest rounding may win or tie.
                const std::int32_t farthest = reach[0][r] + reach[1][g] + reach[2][b];
                const std::int32_t* nearRed = strayNear[0][r];
                const std::int32_t* nearGreen = strayNear[1][g];
                const std::int32_t* nearBlue = strayNear[2][b];
                for (int s = 0; s < strayCount; ++s) {
                    answers &= nearRed[s] + nearGreen[s] + nearBlue[s] > farthest;
                }
                if (answers) {
                    const unsigned cell = static_cast<unsigned>(r << 10 | g << 5 | b);
                    answered_[cell >> 5] |= 1u << (cell & 31);
                }
            }
        }
    }
    usable_ = true;
    return true;
}

}  // namespace pictavo
