#!/usr/bin/env python3
"""What putting the new file durably in place costs: the same conversion
with every sync taken out (a preloaded library makes them no-ops), with the
syncs but no early writeback, and as it ships (syncs, and completed stretches
handed to the disk while the rest is still being made); cp, and cp followed
by a sync of the copy, for scale. Every output replaces an existing file, as
a conversion in place does. Commands run in turns (run_peers.py's timed()),
medians and ratios to the shipped conversion are printed.

Called by durable_replace.sh, which builds and draws the pictures.

With --compare BINDIR the host of another build (say, of the code before
the durable replace) is timed beside them.

Usage: durable_replace.py WORKDIR BINDIR [--runs N] [--compare BINDIR]
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_peers import timed  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workdir")
    parser.add_argument("bindir")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--compare", help="the bin folder of another build, timed beside")
    args = parser.parse_args()
    host = os.path.join(args.bindir, "pictavo")
    no_sync = os.path.join(args.bindir, "libpictavo-no-sync.so")
    no_writeback = os.path.join(args.bindir, "libpictavo-no-writeback.so")

    variants = [
        ("no sync", "LD_PRELOAD={} {} convert -y {{picture}} {{out}} --depth {{depth}}".format(no_sync, host)),
        ("sync, no early writeback",
         "LD_PRELOAD={} {} convert -y {{picture}} {{out}} --depth {{depth}}".format(no_writeback, host)),
        ("as shipped", "{} convert -y {{picture}} {{out}} --depth {{depth}}".format(host)),
        ("cp", "cp {picture} {out}"),
        ("cp + sync", "cp {picture} {out} && sync {out}"),
    ]
    if args.compare:
        other = os.path.join(args.compare, "pictavo")
        variants.insert(0, ("other build", other + " convert -y {picture} {out} --depth {depth}"))
    jobs = [("photo.bmp", "4000x3000", depth) for depth in (8, 24, 32)]
    jobs += [("band.bmp", "240x348", depth) for depth in (8, 24)]

    names = [name for name, _ in variants]
    print("| job | " + " | ".join(names) + " | sync cost (shipped - no sync) |")
    print("|---|" + "---|" * len(names) + "---|")
    for picture, tag, depth in jobs:
        commands = {}
        for number, (name, template) in enumerate(variants):
            out = f"out-{tag}-{depth}-{number}.bmp"
            commands[name] = template.format(picture=picture, out=out, depth=depth)
            timed(commands[name], args.workdir)  # the destination exists from here on
        runs = {name: [] for name in names}
        for round_number in range(args.runs):
            shift = round_number % len(names)
            for name in names[shift:] + names[:shift]:
                seconds = timed(commands[name], args.workdir)
                if seconds is not None:
                    runs[name].append(seconds)
        medians = {name: statistics.median(values) for name, values in runs.items() if values}
        shipped = medians.get("as shipped")
        cells = []
        for name in names:
            value = medians.get(name)
            if value is None:
                cells.append("failed")
            elif shipped and name != "as shipped":
                cells.append(f"{value * 1000:.1f} ms ({value / shipped:.2f})")
            else:
                cells.append(f"{value * 1000:.1f} ms")
        cost = (shipped - medians["no sync"]) * 1000 if shipped and "no sync" in medians else None
        cost_cell = f"{cost:.1f} ms" if cost is not None else "n/a"
        print(f"| {tag} 24->{depth} | " + " | ".join(cells) + f" | {cost_cell} |", flush=True)


if __name__ == "__main__":
    main()
