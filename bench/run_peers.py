#!/usr/bin/env python3
"""Times whole commands side by side and prints medians and ratios.

Called by run_peers.sh, which builds the project, installs the peers and
draws the pictures. Every job's commands run in turns (one run of each, then
the next round), so that a machine that slows down or speeds up during the
run treats them all alike. A command whose first run already takes longer
than --slow seconds gets fewer runs. The table gives each command's median,
pictavo's range beside it, and pictavo's ratios to cp and to the fastest
peer as the median and range of the rounds' ratios (the ratio of medians
where the peer ran only once).

Usage: run_peers.py WORKDIR HOST [--runs N] [--slow SECONDS] [--limit SECONDS] [--markdown FILE] [--alone]
       run_peers.py WORKDIR HOST --peak-memory PICTURE

With --peak-memory it times nothing: it prints pictavo's peak resident
memory converting PICTURE (a file in WORKDIR) at each depth.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time


LIMIT = 240.0
DEPTHS = (1, 4, 8, 16, 24, 32)


def timed(command, cwd):
    """Wall time of one run of a shell command; None when it fails, inf when
    it runs past the limit. The wait blocks (a wait with a timeout polls,
    and its sleeps would round every time up)."""
    process = None
    stopped = []

    def stop():
        stopped.append(True)
        os.killpg(process.pid, 9)

    start = time.perf_counter()
    process = subprocess.Popen(command, shell=True, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    timer = threading.Timer(LIMIT, stop)
    timer.start()
    returncode = process.wait()
    elapsed = time.perf_counter() - start
    timer.cancel()
    if stopped:
        return float("inf")
    return elapsed if returncode == 0 else None


def peak_kib(command, cwd):
    """Peak resident memory of a command, from /usr/bin/time -v, in KiB."""
    result = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", command], cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return None


def jobs(host, alone=False):
    """(job, picture, depth, {tool: command}) for every conversion timed."""
    im = "/usr/bin/convert"
    py = "python3 -c"
    result = []
    for picture, tag in (("photo.bmp", "4000x3000"), ("band.bmp", "240x348")):
        for depth in DEPTHS:
            out = f"out-{tag}-{depth}"
            commands = {
                "cp": f"cp {picture} {out}-cp.bmp",
                "pictavo": f"{host} convert -y {picture} {out}-pictavo.bmp --depth {depth}",
            }
            if tag == "4000x3000" and not alone:
                if depth in (1, 4, 8):
                    kind = "Bilevel" if depth == 1 else "Palette"
                    commands["imagemagick"] = (f"{im} {picture} +dither -remap pal{depth}.ppm "
                                               f"-type {kind} BMP3:{out}-im.bmp")
                    commands["netpbm"] = (f"bmptopnm {picture} | pnmremap -nofloyd -mapfile=pal{depth}.ppm"
                                          f" | ppmtobmp -bpp {depth} > {out}-netpbm.bmp")
                    if depth != 4:  # Pillow writes no 4-bit BMP
                        tail = ".convert('1')" if depth == 1 else ""
                        commands["pillow"] = (
                            f"{py} \"from PIL import Image; p=Image.open('pal{depth}.ppm'); "
                            f"q=Image.new('P',(1,1)); q.putpalette(p.convert('RGB').tobytes()); "
                            f"Image.open('{picture}').quantize(palette=q, dither=Image.Dither.NONE){tail}"
                            f".save('{out}-pillow.bmp')\"")
                elif depth == 16:
                    commands["imagemagick"] = (f"{im} {picture} -define bmp:subtype=RGB565 BMP:{out}-im.bmp")
                elif depth == 24:
                    commands["imagemagick"] = f"{im} {picture} -type TrueColor BMP3:{out}-im.bmp"
                    commands["pillow"] = f"{py} \"from PIL import Image; Image.open('{picture}').save('{out}-pillow.bmp')\""
                    commands["netpbm"] = f"bmptopnm {picture} | ppmtobmp -bpp 24 > {out}-netpbm.bmp"
                elif depth == 32:
                    commands["imagemagick"] = f"{im} {picture} -alpha on BMP:{out}-im.bmp"
                    commands["pillow"] = (f"{py} \"from PIL import Image; "
                                          f"Image.open('{picture}').convert('RGBA').save('{out}-pillow.bmp')\"")
            result.append((f"{tag} 24->{depth}", picture, depth, commands))
    return result


def paired_ratio(rounds, other):
    """pictavo's time over other's in each round where both ran: the median
    and the range, as text; None when fewer than two rounds had both."""
    ratios = [r["pictavo"] / r[other] for r in rounds if other and "pictavo" in r and r.get(other)]
    if len(ratios) < 2:
        return None
    return f"{statistics.median(ratios):.2f} ({min(ratios):.2f}–{max(ratios):.2f})"


def print_peak_memory(work, host, picture):
    print(f"| {picture} | " + " | ".join(f"{depth} bits" for depth in DEPTHS) + " |")
    print("|---|" + "---|" * len(DEPTHS))
    cells = []
    for depth in DEPTHS:
        memory = peak_kib(f"{host} convert -y {picture} out-large-{depth}.bmp --depth {depth}", work)
        cells.append(f"{memory / 1024:.1f} MiB" if memory else "failed")
    print("| peak RSS | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workdir")
    parser.add_argument("host")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--slow", type=float, default=15.0)
    parser.add_argument("--limit", type=float, default=240.0)
    parser.add_argument("--markdown")
    parser.add_argument("--alone", action="store_true",
                        help="time pictavo against cp only, without the peers between them")
    parser.add_argument("--peak-memory", metavar="PICTURE",
                        help="print only pictavo's peak memory converting PICTURE at each depth")
    args = parser.parse_args()
    work = args.workdir
    if args.peak_memory:
        print_peak_memory(work, args.host, args.peak_memory)
        return
    global LIMIT
    LIMIT = args.limit

    rows = []
    for job, picture, depth, commands in jobs(args.host, args.alone):
        # The first run of each command warms the caches and tells which
        # commands are too slow for many runs.
        first = {tool: timed(command, work) for tool, command in commands.items()}
        runs = {tool: [] for tool in commands}
        for tool, seconds in first.items():
            if seconds is None:
                print(f"{job}: {tool} failed: {commands[tool]}", file=sys.stderr)
            elif seconds >= args.slow:
                runs[tool].append(seconds)  # its only run
        tools = list(commands)
        rounds = []  # each round's {tool: seconds}, for ratios of runs made side by side
        for round_number in range(args.runs):
            # Each round starts one command further on, so that no command
            # always runs right after the same other one: what a command
            # leaves behind (freed memory, cold caches) falls on each in turn.
            shift = round_number % len(tools)
            this_round = {}
            for tool in tools[shift:] + tools[:shift]:
                command = commands[tool]
                seconds = first[tool]
                if seconds is None or seconds >= args.slow:
                    continue
                value = timed(command, work)
                if value is not None:
                    runs[tool].append(value)
                    this_round[tool] = value
            rounds.append(this_round)
        medians = {tool: statistics.median(values) for tool, values in runs.items() if values}
        peers = {tool: m for tool, m in medians.items() if tool not in ("cp", "pictavo")}
        ours = medians.get("pictavo")
        fastest_tool = min(peers, key=peers.get) if peers else None
        memory = peak_kib(commands["pictavo"], work)
        rows.append((job, depth, ours, medians.get("cp"), fastest_tool, peers, memory,
                     {tool: len(values) for tool, values in runs.items()}, runs.get("pictavo", []),
                     paired_ratio(rounds, "cp"), paired_ratio(rounds, fastest_tool)))
        print(f"{job}: " + ", ".join(f"{tool} {m * 1000:.0f} ms" for tool, m in medians.items() if m != float("inf")),
              file=sys.stderr, flush=True)

    lines = []
    lines.append("| job | pictavo | cp | pictavo / cp | fastest peer | peer | pictavo / peer | "
                 "imagemagick | pillow | netpbm | peak RSS |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for job, depth, ours, cp, fastest_tool, peers, memory, counts, ours_runs, cp_ratio, peer_ratio in rows:
        def ms(value):
            if value is None:
                return "n/a"
            if value == float("inf"):
                return f"> {LIMIT:.0f} s"
            return f"{value * 1000:.0f} ms"
        fastest = peers.get(fastest_tool) if fastest_tool else None
        ratio_cp = cp_ratio or (f"{ours / cp:.2f}" if ours and cp else "n/a")
        ratio_peer = peer_ratio or (f"{ours / fastest:.2f}" if ours and fastest else "n/a")
        peer_cells = []
        for tool in ("imagemagick", "pillow", "netpbm"):
            value = peers.get(tool)
            note = f" ({counts[tool]} run)" if value is not None and counts[tool] < args.runs else ""
            peer_cells.append(ms(value) + note if value is not None else "n/a")
        peak = f"{memory / 1024:.1f} MiB" if memory else "n/a"
        spread = f" ({ms(min(ours_runs))}–{ms(max(ours_runs))})" if len(ours_runs) > 1 else ""
        lines.append(f"| {job} | {ms(ours)}{spread} | {ms(cp)} | {ratio_cp} | {fastest_tool or 'n/a'} | "
                     f"{ms(fastest)} | {ratio_peer} | " + " | ".join(peer_cells) + f" | {peak} |")
    table = "\n".join(lines)
    print(table)
    if args.markdown:
        with open(args.markdown, "w") as out:
            out.write(table + "\n")


if __name__ == "__main__":
    main()
