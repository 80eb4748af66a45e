#!/usr/bin/env python3
"""Pillow doing in its own process what one BMPWGAConvertBits call does to
the band: open the file, map it to the depth, save it; timed call by call.

Usage: pillow_band.py SOURCE.bmp FOLDER PALETTE8.bmp [--repetitions N] [--seconds S]
                      [--library libPictavo.so]

For each depth (1, 8, 24, 32; Pillow writes no 4- or 16-bit BMP file) it
runs N repetitions of about S seconds each and prints, as one JSON object,
each repetition's mean time of a call in microseconds, as
pictavo-band-bench reports its repetitions; band_table.py takes medians.
Two ways of saving: "pillow", Pillow's own save into the destination; and
"pillow-durable", the same bytes written as the library replaces a file:
an unnamed temporary in the folder (O_TMPFILE, mode 0600), synced, linked
under a hidden name, renamed over the destination, and the folder synced.

With --library the library is loaded into this process as well (ctypes,
that is dlopen, as a host does) and each way of saving is timed in pairs
instead: one BMPWGAConvertBits call and one Pillow call, which goes first
alternating, so that a machine whose speed drifts slows both alike. For each
repetition the median of its pairs' ratios (library / Pillow) and of each
side's times are reported under "paired-ratio/...", "paired-pictavo/..."
and "paired-pillow/...". The library writes the band at the same depth into
the same folder; its call must return 999 and leave a BMP file of the size
that depth's file has.

The 8-bit mapping takes the palette of PALETTE8.bmp (the standard one, as
pictavo writes it) without dithering; the 1-bit one is Pillow's threshold,
also without dithering. Neither is exact nearest-colour mapping; only the
time is compared.
"""
import argparse
import ctypes
import io
import json
import os
import statistics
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


def load_library(path):
    convert = ctypes.CDLL(path).BMPWGAConvertBits
    # The paths are UTF-16 code units, zero-ended, as the export takes them.
    convert.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32)
    convert.restype = ctypes.c_int32
    return convert


def wide(path):
    return path.encode("utf-16-le") + b"\0\0"


def library_call(convert, source, destination, depth):
    """One call of the export, which always returns 999."""
    if convert(wide(source), wide(destination), depth) != 999:
        sys.exit("BMPWGAConvertBits did not return 999")


def check_library_file(path, source, depth):
    with Image.open(source) as image:
        width, height = image.size
    row = (width * depth + 31) // 32 * 4
    between = 4 << depth if depth <= 8 else 12 if depth == 16 else 0
    with open(path, "rb") as written:
        head = written.read(2)
    if head != b"BM" or os.path.getsize(path) != 54 + between + row * height:
        sys.exit(f"the library's {depth}-bit file is not the size a {width} x {height} file has")


def measure_pairs(convert, source, folder, name, to_depth, save, depth, repetitions, seconds):
    """Per repetition: the median ratio of the pairs, and each side's median time in microseconds."""
    ours_path = os.path.join(folder, f"pictavo-{depth}.bmp")
    library_call(convert, source, ours_path, depth)
    check_library_file(ours_path, source, depth)
    one_call(source, folder, name, to_depth, save)
    ratios, ours_medians, theirs_medians = [], [], []
    library_first = True
    for _ in range(repetitions):
        pair_ratios, ours, theirs = [], [], []
        start = time.perf_counter()
        while time.perf_counter() - start < seconds or not pair_ratios:
            times = {}
            for turn in (0, 1):
                began = time.perf_counter()
                if (turn == 0) == library_first:
                    library_call(convert, source, ours_path, depth)
                    times["ours"] = time.perf_counter() - began
                else:
                    one_call(source, folder, name, to_depth, save)
                    times["theirs"] = time.perf_counter() - began
            library_first = not library_first
            pair_ratios.append(times["ours"] / times["theirs"])
            ours.append(times["ours"] * 1e6)
            theirs.append(times["theirs"] * 1e6)
        ratios.append(statistics.median(pair_ratios))
        ours_medians.append(statistics.median(ours))
        theirs_medians.append(statistics.median(theirs))
    os.unlink(ours_path)
    return ratios, ours_medians, theirs_medians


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
    parser.add_argument("--library")
    args = parser.parse_args()
    convert = load_library(args.library) if args.library else None
    with Image.open(args.palette8) as palette_file:
        palette_file.load()
        palette = palette_file
        if palette.mode != "P":
            sys.exit("the palette file must be an 8-bit BMP file")
        result = {}
        for depth in (1, 8, 24, 32):
            for label, save in (("pillow", plain_save), ("pillow-durable", durable_save)):
                name = f"pillow-{depth}.bmp"
                if convert is None:
                    result[f"{label}/{depth}"] = measure(args.source, args.folder, name, mapper(depth, palette),
                                                         save, args.repetitions, args.seconds)
                else:
                    ratios, ours, theirs = measure_pairs(convert, args.source, args.folder, name,
                                                         mapper(depth, palette), save, depth, args.repetitions,
                                                         args.seconds)
                    result[f"paired-ratio/{label}/{depth}"] = ratios
                    result[f"paired-pictavo/{label}/{depth}"] = ours
                    result[f"paired-pillow/{label}/{depth}"] = theirs
                os.unlink(os.path.join(args.folder, name))
    json.dump(result, sys.stdout)
    print()


if __name__ == "__main__":
    main()
