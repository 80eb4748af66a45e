#!/usr/bin/env python3
"""Draws the sample picture the project ships: samples/sample.bmp.

240 x 348 pixels, 24 bits, the size of the WVGA band, so that a display
showing it at row 26 captures back to the same picture. It holds smooth hue
and brightness gradients, a grey ramp, saturated bars and a few shapes, so
that the 1-, 4-, 8- and 16-bit conversions each look different. No text.
The picture is asymmetric, so flips and red/blue swaps show.

Usage: python3 scripts/make-sample.py [OUTPUT]   (default samples/sample.bmp)
"""
import colorsys
import math
import os
import struct
import sys

WIDTH, HEIGHT = 240, 348


def hue(h, s=1.0, v=1.0):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return round(r * 255), round(g * 255), round(b * 255)


def pixel(x, y):
    # Rows 0-119: the hue circle left to right, white at the top fading to
    # full colour and on to black.
    if y < 120:
        t = y / 119
        r, g, b = hue(x / WIDTH)
        if t < 0.5:
            k = t * 2
            return tuple(round(255 + (c - 255) * k) for c in (r, g, b))
        k = (1 - t) * 2
        return tuple(round(c * k) for c in (r, g, b))
    # Rows 120-143: a smooth grey ramp over the left two thirds, eight hard
    # steps on the right.
    if y < 144:
        if x < 160:
            v = round(x * 255 / 159)
        else:
            v = round(((x - 160) // 10) * 255 / 7)
        return v, v, v
    # Rows 144-275: a diagonal sky-to-sand gradient with shapes on it.
    if y < 276:
        sy = y - 144
        t = (x + sy) / (WIDTH + 131)
        base = (round(40 + 200 * t), round(90 + 120 * t), round(200 - 150 * t))
        # A red disc with a soft orange rim, left of centre.
        d = math.hypot(x - 70, sy - 60)
        if d < 38:
            return (230, 30, 40) if d < 32 else (250, 150, 30)
        # A green triangle pointing up, right of centre.
        if 20 <= sy <= 110 and abs(x - 175) <= (sy - 20) * 0.55:
            return 30, 170, 70
        # A blue square, bottom left, cut by a white diagonal line.
        if 10 <= x < 50 and 95 <= sy < 128:
            if abs((x - 10) - (sy - 95)) <= 1:
                return 255, 255, 255
            return 20, 40, 200
        # A yellow ring around a magenta dot, bottom right.
        d2 = math.hypot(x - 205, sy - 112)
        if d2 < 6:
            return 220, 0, 200
        if 12 <= d2 < 17:
            return 250, 230, 20
        return base
    # Rows 276-347: saturated bars in the upper half, a soft radial glow
    # from cyan to purple below.
    if y < 312:
        bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
                (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
        return bars[x * len(bars) // WIDTH]
    d = math.hypot(x - 60, y - 330) / 190
    r, g, b = hue(0.5 + 0.3 * min(d, 1.0), 0.8, 1.0 - 0.5 * min(d, 1.0))
    return r, g, b


def write_bmp(path):
    row_length = (WIDTH * 3 + 3) // 4 * 4
    image_size = row_length * HEIGHT
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 54 + image_size, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, image_size,
                            3780, 3780, 0, 0))
        for y in range(HEIGHT - 1, -1, -1):  # bottom-up
            row = bytearray()
            for x in range(WIDTH):
                r, g, b = pixel(x, y)
                row += bytes((b, g, r))
            row += bytes(row_length - len(row))
            f.write(row)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "samples", "sample.bmp")
    write_bmp(out)
    print(os.path.relpath(out))


if __name__ == "__main__":
    main()
