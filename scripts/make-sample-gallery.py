#!/usr/bin/env python3
"""Makes the README gallery: the sample converted by the host at 1, 4, 8 and
16 bits, each saved as a PNG in samples/gallery/.

Usage: python3 scripts/make-sample-gallery.py [PICTAVO]
PICTAVO is the built host (default build/default/bin/pictavo). The BMP
decoding here is independent of the library's reader, so the pictures also
cross-check what the library wrote.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

DEPTHS = (1, 4, 8, 16)


def read_bmp(path):
    """Returns (width, height, rows of (r, g, b) tuples, top row first)."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    off_bits, = struct.unpack_from("<I", data, 10)
    bi_size, width, height, _planes, depth, compression = struct.unpack_from("<IiiHHI", data, 14)
    palette = []
    if depth <= 8:
        for i in range(1 << depth):
            b, g, r, _ = data[14 + bi_size + 4 * i: 18 + bi_size + 4 * i]
            palette.append((r, g, b))
    masks = (0x7C00, 0x03E0, 0x001F)
    if depth == 16 and compression == 3:
        masks = struct.unpack_from("<III", data, 14 + bi_size)
    row_length = (width * depth + 31) // 32 * 4
    rows = []
    for y in range(height):
        start = off_bits + row_length * (height - 1 - y)
        row = data[start:start + row_length]
        out = []
        for x in range(width):
            if depth in (1, 4, 8):
                per_byte = 8 // depth
                byte = row[x // per_byte]
                shift = 8 - depth * (x % per_byte + 1)
                out.append(palette[(byte >> shift) & ((1 << depth) - 1)])
            elif depth == 16:
                word, = struct.unpack_from("<H", row, 2 * x)
                chans = []
                for mask in masks:
                    shift = (mask & -mask).bit_length() - 1
                    top = mask >> shift
                    chans.append(((word & mask) >> shift) * 255 // top)
                out.append(tuple(chans))
            else:
                step = depth // 8
                b, g, r = row[step * x: step * x + 3]
                out.append((r, g, b))
        rows.append(out)
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    host = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "default", "bin", "pictavo")
    sample = os.path.join(root, "samples", "sample.bmp")
    gallery = os.path.join(root, "samples", "gallery")
    os.makedirs(gallery, exist_ok=True)
    write_png(os.path.join(gallery, "sample-24.png"), *read_bmp(sample))
    with tempfile.TemporaryDirectory() as tmp:
        for depth in DEPTHS:
            bmp = os.path.join(tmp, f"sample-{depth}.bmp")
            subprocess.run([host, "convert", sample, bmp, "--depth", str(depth)], check=True)
            write_png(os.path.join(gallery, f"sample-{depth}.png"), *read_bmp(bmp))
    print(os.path.relpath(gallery))


if __name__ == "__main__":
    main()
