#!/usr/bin/env python3
"""Makes the README gallery in samples/gallery/, every picture a PNG:
- the sample converted by the host at 1, 4, 8 and 16 bits;
- the three standard palettes (1, 4 and 8 bits) as swatches, read from the
  colour tables of files the host wrote;
- a crop of a photograph (scikit-image's coffee.png, CC0; see SOURCES.md)
  converted by the host at 16, 8, 4 and 1 bits beside the original.

Usage: python3 scripts/make-gallery.py [PICTAVO]
PICTAVO is the built host (default build/default/bin/pictavo). Needs Debian's
python3-pil and python3-skimage, only to regenerate. The BMP decoding here is
independent of the library's reader, so the pictures also cross-check what
the library wrote.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

DEPTHS = (1, 4, 8, 16)
PHOTO_CROP = (150, 40, 390, 200)  # left, top, right, bottom: 240 x 160, the cup
SWATCH = {1: (2, 24), 4: (8, 24), 8: (16, 12)}  # columns, square size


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


def read_palette(path):
    """The colour table of a BMP file at 1, 4 or 8 bits, as (r, g, b)."""
    data = open(path, "rb").read()
    bi_size, = struct.unpack_from("<I", data, 14)
    depth, = struct.unpack_from("<H", data, 28)
    table = data[14 + bi_size: 14 + bi_size + 4 * (1 << depth)]
    return [(table[i + 2], table[i + 1], table[i]) for i in range(0, len(table), 4)]


def swatches(colours, columns, size):
    """Squares of size pixels, columns to a row, a 1-pixel grey gap around each."""
    rows = (len(colours) + columns - 1) // columns
    width, height = columns * (size + 1) + 1, rows * (size + 1) + 1
    pixels = [[(128, 128, 128)] * width for _ in range(height)]
    for i, colour in enumerate(colours):
        top, left = 1 + (i // columns) * (size + 1), 1 + (i % columns) * (size + 1)
        for y in range(top, top + size):
            pixels[y][left:left + size] = [colour] * size
    return width, height, pixels


def convert(host, source, destination, depth):
    subprocess.run([host, "convert", "-y", source, destination, "--depth", str(depth)],
                   check=True, stdout=subprocess.DEVNULL)


def make_palettes(host, sample, gallery, tmp):
    for depth, (columns, size) in SWATCH.items():
        bmp = os.path.join(tmp, f"palette-{depth}.bmp")
        convert(host, sample, bmp, depth)
        write_png(os.path.join(gallery, f"palette-{depth}.png"),
                  *swatches(read_palette(bmp), columns, size))


def make_photo(host, gallery, tmp):
    # Only here: the rest needs no third-party module.
    from PIL import Image
    import skimage
    photo = os.path.join(os.path.dirname(skimage.__file__), "data", "coffee.png")
    crop = os.path.join(tmp, "photo.bmp")
    Image.open(photo).convert("RGB").crop(PHOTO_CROP).save(crop, "BMP")
    write_png(os.path.join(gallery, "photo-24.png"), *read_bmp(crop))
    for depth in DEPTHS:
        bmp = os.path.join(tmp, f"photo-{depth}.bmp")
        convert(host, crop, bmp, depth)
        write_png(os.path.join(gallery, f"photo-{depth}.png"), *read_bmp(bmp))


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
            convert(host, sample, bmp, depth)
            write_png(os.path.join(gallery, f"sample-{depth}.png"), *read_bmp(bmp))
        make_palettes(host, sample, gallery, tmp)
        make_photo(host, gallery, tmp)
    print(os.path.relpath(gallery))


if __name__ == "__main__":
    main()
