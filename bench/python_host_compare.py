#!/usr/bin/env python3
"""Two builds of libPictavo side by side in one Python process (ctypes, that
is dlopen, as a host written in Python loads it), call after call on one
source file: what pictavo-band-compare measures, but with the heap as a
Python host leaves it between calls rather than as a C++ loop does.

Usage: python_host_compare.py SOURCE.bmp BEFORE.so AFTER.so [--folder DIR] [--rounds N]
                              [--pillow] [DEPTH...]

Both libraries must write the same file first. Each round times five calls
of one and five of the other, which going first alternating; the medians of
the rounds' means are printed with their ratio, after / before. With
--pillow every call follows a Pillow conversion of the source (open, convert
to RGBA, save; not timed), a host doing other work between calls: memory
Pillow takes and gives back moves the top of the heap, which glibc may then
hand back to the kernel.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pillow_band import library_call, load_library  # noqa: E402

CALLS_PER_TURN = 5


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("depths", nargs="*", type=int, default=[1, 4, 8, 16, 24, 32])
    parser.add_argument("--folder")
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--pillow", action="store_true")
    args = parser.parse_intermixed_args()
    libraries = (load_library(args.before), load_library(args.after))
    folder = args.folder or tempfile.mkdtemp(prefix="pictavo-python-compare-")
    os.makedirs(folder, exist_ok=True)

    between = lambda: None  # noqa: E731
    if args.pillow:
        from PIL import Image

        other = os.path.join(folder, "pillow-between.bmp")

        def between():
            with Image.open(args.source) as image:
                image.convert("RGBA").save(other, "BMP")

    status = 0
    print("| depth | before | after | after / before |\n|---|---|---|---|")
    for depth in args.depths:
        outputs = [os.path.join(folder, f"python-compare-{k}-{depth}.bmp") for k in (0, 1)]
        for convert, out in zip(libraries, outputs):
            library_call(convert, args.source, out, depth)
        with open(outputs[0], "rb") as first, open(outputs[1], "rb") as second:
            if first.read() != second.read():
                print(f"at {depth} bits the two libraries write different files", file=sys.stderr)
                status = 1
                continue
        means = ([], [])
        for round_number in range(args.rounds):
            for turn in (0, 1):
                k = turn if round_number % 2 == 0 else 1 - turn
                spent = 0.0
                for _ in range(CALLS_PER_TURN):
                    between()
                    start = time.perf_counter()
                    library_call(libraries[k], args.source, outputs[k], depth)
                    spent += time.perf_counter() - start
                means[k].append(spent / CALLS_PER_TURN * 1e6)
        before, after = statistics.median(means[0]), statistics.median(means[1])
        print(f"| {depth} | {before:.0f} us | {after:.0f} us | {after / before:.2f} |", flush=True)
        for out in outputs:
            os.unlink(out)
    if args.pillow:
        os.unlink(os.path.join(folder, "pillow-between.bmp"))
    if not args.folder:
        os.rmdir(folder)
    sys.exit(status)


if __name__ == "__main__":
    main()
