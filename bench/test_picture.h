#pragma once
// The photo-like test picture shared by the benchmarks and the picture tool.
// Pure functions of the size and the coordinates: the same size always gives
// the same picture, on any machine.

#include <cmath>
#include <cstdint>
#include <vector>

#include "image/pixel_quad.h"

namespace pictavo::bench {

struct Rgb {
    int red;
    int green;
    int blue;
};

inline std::uint32_t Mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

inline int Clamp255(double value) {
    return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
}

// Pixel (x, y) of a width x height picture, row 0 at the top.
inline Rgb PhotoLikePixel(int x, int y, int width, int height) {
    const double u = static_cast<double>(x) / width;
    const double v = static_cast<double>(y) / height;
    double r;
    double g;
    double b;
    const double horizon = 0.45 + 0.05 * std::sin(u * 9.0) + 0.03 * std::sin(u * 23.0 + 1.0);
    if (v < horizon) {
        // Sky: deep blue overhead to a warm haze at the horizon, with clouds.
        const double t = v / horizon;
        const double cloud = 0.5 + 0.5 * std::sin(u * 17.0 + std::sin(v * 11.0) * 2.0) * std::sin(v * 29.0 + u * 5.0);
        r = 40 + 190 * t + 50 * cloud;
        g = 90 + 120 * t + 45 * cloud;
        b = 200 + 40 * t + 15 * cloud;
    } else {
        // Ground: fields of green and brown, darker towards the bottom.
        const double t = (v - horizon) / (1 - horizon);
        const double field = 0.5 + 0.5 * std::sin(u * 31.0 + t * 7.0) * std::cos(u * 3.0 - t * 13.0);
        r = (110 + 60 * field) * (1.05 - 0.6 * t);
        g = (130 + 70 * (1 - field)) * (1.05 - 0.55 * t);
        b = (40 + 30 * field) * (1.05 - 0.7 * t);
    }
    // Lit discs in many hues, each with a shadowed side.
    for (int k = 0; k < 9; ++k) {
        const double cx = 0.08 + 0.11 * k;
        const double cy = 0.25 + 0.5 * ((k * 37) % 10) / 10.0;
        const double radius = 0.04 + 0.015 * (k % 4);
        const double dx = (u - cx) * width / height;
        const double dy = v - cy;
        const double d2 = (dx * dx + dy * dy) / (radius * radius);
        if (d2 < 1) {
            const double light = 0.25 + 0.75 * (1 - d2) * (0.6 + 0.4 * (-dx - dy) / radius);
            const double hue = k / 9.0 * 6.283185307;
            r = light * (128 + 127 * std::cos(hue));
            g = light * (128 + 127 * std::cos(hue - 2.094));
            b = light * (128 + 127 * std::cos(hue + 2.094));
        }
    }
    // A dark doorway and a saturated sign, the corners of the colour cube.
    if (u > 0.70 && u < 0.78 && v > 0.62 && v < 0.95) {
        r *= 0.08;
        g *= 0.06;
        b *= 0.05;
    }
    if (u > 0.15 && u < 0.30 && v > 0.80 && v < 0.88) {
        r = 235;
        g = 30 + 40 * u;
        b = 25;
    }
    // Sensor noise: brighter areas carry more of it, as in a camera picture.
    const std::uint32_t h = Mix(static_cast<std::uint32_t>(y) * 0x9E3779B1u ^ static_cast<std::uint32_t>(x));
    const double level = 10.0 + (r + g + b) / 24.0;
    r += level * ((static_cast<int>(h & 0xFF) - 128) / 64.0);
    g += level * ((static_cast<int>((h >> 8) & 0xFF) - 128) / 64.0);
    b += level * ((static_cast<int>((h >> 16) & 0xFF) - 128) / 64.0);
    return Rgb{Clamp255(r), Clamp255(g), Clamp255(b)};
}

// The picture as a complete 24-bit bottom-up BMP file.
inline std::vector<std::uint8_t> PhotoLikeBmp(int width, int height) {
    const std::size_t rowLength = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t size = 54 + rowLength * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> file(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, static_cast<std::uint32_t>(rowLength * static_cast<std::size_t>(height)));
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = file.data() + 54 + rowLength * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const Rgb c = PhotoLikePixel(x, y, width, height);
            row[3 * x + 0] = static_cast<std::uint8_t>(c.blue);
            row[3 * x + 1] = static_cast<std::uint8_t>(c.green);
            row[3 * x + 2] = static_cast<std::uint8_t>(c.red);
        }
    }
    return file;
}

// The picture's pixels in the order a conversion meets them: row by row,
// the bottom row first, as the file stores them.
inline std::vector<PixelQuad> PhotoLikePixelsInFileOrder(int width, int height) {
    std::vector<PixelQuad> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = PhotoLikePixel(x, y, width, height);
            pixels.push_back(PixelQuad{static_cast<std::uint8_t>(c.blue), static_cast<std::uint8_t>(c.green),
                                       static_cast<std::uint8_t>(c.red), 0});
        }
    }
    return pixels;
}

// Distinct colours among the pixels of a file made by PhotoLikeBmp.
inline std::uint64_t DistinctColours(const std::vector<std::uint8_t>& file) {
    const auto read32 = [&](std::size_t at) {
        return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
               std::uint32_t{file[at + 3]} << 24;
    };
    const auto width = static_cast<std::size_t>(read32(18));
    const auto height = static_cast<std::size_t>(read32(22));
    const std::size_t rowLength = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint64_t> seen(std::size_t{1} << 18, 0);
    std::uint64_t count = 0;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = file.data() + 54 + rowLength * y;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t colour =
                std::uint32_t{row[3 * x]} | std::uint32_t{row[3 * x + 1]} << 8 | std::uint32_t{row[3 * x + 2]} << 16;
            std::uint64_t& word = seen[colour >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (colour & 63);
            count += (word & bit) == 0;
            word |= bit;
        }
    }
    return count;
}

}  // namespace pictavo::bench
