#!/usr/bin/env python3
"""Pillow doing in its own process what one BMPWGAConvertBits call does to
the band: open the file, map it to the depth, save it; timed call by call.

Usage: pillow_band.py SOURCE.bmp FOLDER PALETTE8.bmp [--repetitions N] [--seconds S]

For each depth (1, 8, 24, 32; Pillow writes no 4- or 16-bit BMP file) it
runs N repetitions of about S seconds each and prints, as one JSON object,
each repetition's mean time of a call in microseconds, as
pictavo-band-bench reports its repetitions; band_table.py takes medians.
Two ways of saving: "pillow", Pillow's own save into the destination; and
"pillow-durable", the same bytes written as the library replaces a file:
an unnamed temporary in the folder (O_TMPFILE, mode 0600), synced, linked
under a hidden name, renamed over the destination, and the folder synced.

The 8-bit mapping takes the palette of PALETTE8.bmp (the standard one, as
pictavo writes it) without dithering; the 1-bit one is Pillow's threshold,
also without dithering. Neither is exact nearest-colour mapping; only the
time is compared.
"""
import argparse
import io
import json
import os
import sys
import time

from PIL import Image


def mapper(depth, palette):
    if depth == 1:
        return lambda image: image.convert("1", dither=Image.Dither.NONE)
    if depth == 8:
        return lambda image: image.quantize(palette=palette, dither=Image.Dither.NONE)
    if depth == 24:
        return lambda image: image.convert("RGB")
    if depth == 32:
        return lambda image: image.convert("RGBA")
    raise ValueError(depth)


def plain_save(image, folder, name):
    image.save(os.path.join(folder, name), "BMP")


def durable_save(image, folder, name):
    buffer = io.BytesIO()
    image.save(buffer, "BMP")
    folder_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fd = os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600)
        try:
            view = memoryview(buffer.getbuffer())
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
            hidden = "." + name + ".pillow"
            os.link(f"/proc/self/fd/{fd}", hidden, dst_dir_fd=folder_fd, follow_symlinks=True)
            os.rename(hidden, name, src_dir_fd=folder_fd, dst_dir_fd=folder_fd)
        finally:
            os.close(fd)
        os.fsync(folder_fd)
    finally:
        os.close(folder_fd)


def one_call(source, folder, name, to_depth, save):
    with Image.open(source) as image:
        save(to_depth(image), folder, name)


def measure(source, folder, name, to_depth, save, repetitions, seconds):
    """Each repetition's mean time of a call, in microseconds."""
    one_call(source, folder, name, to_depth, save)  # warm: imports, caches
    means = []
    for _ in range(repetitions):
        calls = 0
        start = time.perf_counter()
        while True:
            one_call(source, folder, name, to_depth, save)
            calls += 1
            elapsed = time.perf_counter() - start
            if elapsed >= seconds:
                break
        means.append(elapsed / calls * 1e6)
    return means


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("folder")
    parser.add_argument("palette8")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.3)
    args = parser.parse_args()
    with Image.open(args.palette8) as palette_file:
        palette_file.load()
        palette = palette_file
        if palette.mode != "P":
            sys.exit("the palette file must be an 8-bit BMP file")
        result = {}
        for depth in (1, 8, 24, 32):
            for label, save in (("pillow", plain_save), ("pillow-durable", durable_save)):
                name = f"pillow-{depth}.bmp"
                result[f"{label}/{depth}"] = measure(args.source, args.folder, name, mapper(depth, palette), save,
                                                     args.repetitions, args.seconds)
                os.unlink(os.path.join(args.folder, name))
    json.dump(result, sys.stdout)
    print()


if __name__ == "__main__":
    main()
