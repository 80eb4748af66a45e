#!/usr/bin/env python3
"""The band's in-process table: one BMPWGAConvertBits call against the floor
and against Pillow in its own process, on a disk folder and a tmpfs folder.

Usage: band_table.py BIN_DIR PALETTE8.bmp --disk DIR [--tmpfs DIR] [--rounds N]

Called by run_peers.sh. Each round runs pictavo-band-bench (the export
through dlopen, and the floor with and without syncs) and pillow_band.py on
each folder in turn, so that what the machine does meanwhile falls on all of
them alike; every figure is the median of all rounds' repetitions, each
repetition the mean of many calls; ratios come with the range of the
repetitions' ratios in brackets. Against the floor the ratio is the median
of BM_BandAgainstFloor's pairs, the export and the floor called one after
the other, so that a machine whose speed drifts weighs on both alike; the
times shown beside it are the medians of those pairs' calls. Prints a
Markdown table with the ratios: pictavo against the floor without syncs and
with them (the library's own replacement decides which one applies), and
against Pillow as it saves and as durably as the library (at 1, 8, 24 and
32 bits, the depths Pillow writes). Against Pillow the library is called
from Pillow's own Python process (ctypes), the two in turn, and the ratio is
the median of the pairs': the library's call then also meets the heap as a
host that does other work leaves it, which "pictavo alone" (call after call
in pictavo-band-bench) does not.
"""
import argparse
import collections
import json
import os
import statistics
import subprocess
import sys

DEPTHS = (1, 4, 8, 16, 24, 32)


def band_bench(bin_dir, folder, repetitions):
    """{name: [microseconds per call of each repetition]} from pictavo-band-bench."""
    output = subprocess.run(
        [os.path.join(bin_dir, "pictavo-band-bench"), f"--folder={folder}",
         "--benchmark_filter=BM_BandConvert|BM_BandAgainstFloor", f"--benchmark_repetitions={repetitions}", "--benchmark_min_time=0.1", "--benchmark_format=json"],
        check=True, stdout=subprocess.PIPE, text=True).stdout
    result = collections.defaultdict(list)
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("run_type") == "iteration" and "error_occurred" not in entry:
            # BM_BandConvert/8/real_time -> convert/8;
            # BM_BandAgainstFloor/8/1/manual_time -> paired-ratio/8/1, paired-pictavo/8/1, paired-floor/8/1
            parts = entry["run_name"].split("/")
            arguments = [p for p in parts[1:] if p not in ("real_time", "manual_time")]
            if parts[0] == "BM_BandConvert":
                result["/".join(["convert"] + arguments)].append(entry["real_time"])
            elif parts[0] == "BM_BandAgainstFloor":
                for counter in ("ratio", "pictavo_us", "floor_us"):
                    name = "paired-" + counter.replace("_us", "")
                    result["/".join([name] + arguments)].append(entry[counter])
        elif entry.get("error_occurred"):
            sys.exit(f"{entry['name']}: {entry.get('error_message')}")
    return result


def pillow(bin_dir, folder, palette, repetitions):
    here = os.path.dirname(os.path.abspath(__file__))
    # The same band, drawn by the same code as the benchmark's.
    source = os.path.join(folder, "pillow-source.bmp")
    subprocess.run([os.path.join(bin_dir, "pictavo-make-picture"), "240", "348", source], check=True,
                   stdout=subprocess.DEVNULL)
    output = subprocess.run(
        [sys.executable, os.path.join(here, "pillow_band.py"), source, folder, palette,
         "--repetitions", str(repetitions), "--seconds", "0.1",
         "--library", os.path.join(bin_dir, "libPictavo.so")],
        check=True, stdout=subprocess.PIPE, text=True).stdout
    os.unlink(source)
    return json.loads(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("palette8")
    parser.add_argument("--disk", required=True)
    parser.add_argument("--tmpfs")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    folders = [("disk", args.disk)] + ([("tmpfs", args.tmpfs)] if args.tmpfs else [])

    times = collections.defaultdict(list)
    for _ in range(args.rounds):
        for label, folder in folders:
            os.makedirs(folder, exist_ok=True)
            for name, values in band_bench(args.bin_dir, folder, args.repetitions).items():
                times[(label, name)].extend(values)
            for name, values in pillow(args.bin_dir, folder, args.palette8, args.repetitions).items():
                times[(label, name)].extend(values)

    def median(label, name):
        values = times.get((label, name))
        return statistics.median(values) if values else None

    def us(value):
        return f"{value:.0f} us" if value is not None else "n/a"

    def ratio_of(label, name):
        values = times.get((label, name))
        if not values:
            return "n/a"
        spread = f" ({min(values):.2f}–{max(values):.2f})" if len(values) > 1 else ""
        return f"{statistics.median(values):.2f}{spread}"

    print("| folder | depth | pictavo | floor | pictavo / floor | pictavo, synced floor beside it | floor, synced "
          "| pictavo / synced floor | pictavo alone | pictavo beside pillow | pillow | pictavo / pillow "
          "| pillow, durable | pictavo / durable pillow |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for label, _ in folders:
        for depth in DEPTHS:
            print(f"| {label} | {depth} | {us(median(label, f'paired-pictavo/{depth}/0'))} | "
                  f"{us(median(label, f'paired-floor/{depth}/0'))} | {ratio_of(label, f'paired-ratio/{depth}/0')} | "
                  f"{us(median(label, f'paired-pictavo/{depth}/1'))} | "
                  f"{us(median(label, f'paired-floor/{depth}/1'))} | {ratio_of(label, f'paired-ratio/{depth}/1')} | "
                  f"{us(median(label, f'convert/{depth}'))} | "
                  f"{us(median(label, f'paired-pictavo/pillow/{depth}'))} | "
                  f"{us(median(label, f'paired-pillow/pillow/{depth}'))} | "
                  f"{ratio_of(label, f'paired-ratio/pillow/{depth}')} | "
                  f"{us(median(label, f'paired-pillow/pillow-durable/{depth}'))} | "
                  f"{ratio_of(label, f'paired-ratio/pillow-durable/{depth}')} |")

if __name__ == "__main__":
    main()
