#!/usr/bin/env python3
"""Times one conversion, and cp of its source, right after different
commands, to show what the command before leaves behind.

On a virtual machine whose host takes back the memory its guest has left
free (free page reporting), a conversion that needs fresh memory is slow
once a second or two has passed since memory of its kind was freed, and
fast right after another conversion has freed its own; cp, which writes
into the pages of the file it truncates, is neither. How long the command
before ran then decides pictavo's time more than pictavo's own work. This
runs the 4000 x 3000 conversion at one depth and its cp, in turns, each
right after: another conversion, a pause, a busy loop of the same length,
and each peer. It also prints how much memory the guest reported to the
host meanwhile, where the kernel shows it.

Called by run_peers.sh in its work folder.

Usage: predecessors.py WORKDIR HOST [--depth D] [--rounds N] [--pause SECONDS]
"""
import argparse
import statistics

from run_peers import jobs, timed

REPORTED = "/sys/module/page_reporting/parameters/reported_kib"


def reported_kib():
    try:
        with open(REPORTED) as counter:
            return int(counter.read())
    except (OSError, ValueError):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workdir")
    parser.add_argument("host")
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pause", type=float, default=3.0)
    args = parser.parse_args()

    commands = next(c for job, picture, depth, c in jobs(args.host)
                    if picture == "photo.bmp" and depth == args.depth)
    before = {
        "another pictavo conversion": commands["pictavo"],
        f"a {args.pause:g} s pause": f"sleep {args.pause}",
        f"{args.pause:g} s of busy loop": f"timeout {args.pause} sh -c 'while :; do :; done'",
    }
    for tool in ("imagemagick", "pillow"):
        if tool in commands:
            before[tool] = commands[tool]

    start_kib = reported_kib()
    times = {(name, tool): [] for name in before for tool in ("pictavo", "cp")}
    for _ in range(args.rounds):
        for name, leading in before.items():
            for tool in ("pictavo", "cp"):
                timed(leading, args.workdir)
                seconds = timed(commands[tool], args.workdir)
                if seconds is not None:
                    times[(name, tool)].append(seconds * 1000)
    end_kib = reported_kib()

    print(f"24->{args.depth} of the 4000 x 3000 picture, and cp of it, right after ... "
          f"({args.rounds} rounds, medians in ms):")
    print(f"  {'':<28} {'pictavo':>8} {'cp':>6} {'ratio':>6}   pictavo's runs")
    for name in before:
        ours, cp = times[(name, "pictavo")], times[(name, "cp")]
        if ours and cp:
            ours_median, cp_median = statistics.median(ours), statistics.median(cp)
            runs = " ".join(f"{value:.0f}" for value in ours)
            print(f"  {name:<28} {ours_median:8.0f} {cp_median:6.0f} {ours_median / cp_median:6.2f}   ({runs})")
    if start_kib is not None and end_kib is not None:
        print(f"  memory the guest reported free to the host meanwhile: "
              f"{(end_kib - start_kib) / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
