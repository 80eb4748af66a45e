#!/usr/bin/env python3
"""Mutation testing on demand: does a test fail when the code breaks?

Changes one thing at a time in the files that carry the project's promises,
rebuilds (incrementally, in build/mutate), runs the tests that concern the
file and says which changes no test noticed. The changes are the classic
ones, made line by line on code only (comments, string and character
literals, preprocessor lines and static_asserts are left alone):

  comparison   a comparison flipped or loosened: < <=, > >=, == !=
  logic        && and || swapped
  constant     an integer literal off by one (n+1)
  call         a call made as a statement of its own removed; a call tested
               against 0 or -1 replaced by 0, one negated by ! replaced by
               true (the call "succeeds" without running)
  negation     the condition of an if or a while negated (one-line ones)

A mutant whose tests fail (or time out) is killed; one that does not
compile is "not built"; one whose tests pass is run again against the whole
default suite and, if that passes too, survived. Survivors a person has
judged equivalent (no test can tell them apart from the code) are listed in
the report's "Equivalent mutants" table and counted apart.

  scripts/mutate.py                          the default files, one after the other
  scripts/mutate.py --files host/console.cpp --line-range 120-140
  scripts/mutate.py --list --files platform/fbdev_image.cpp
  scripts/mutate.py --files bmp/bmp_writer.cpp --limit 20 --jobs 8

The file is restored after every mutant, on Ctrl-C and on errors too; a run
killed outright leaves the original in build/mutate/originals/, which the
next run puts back first. The results replace the files' sections of
docs/mutation.md (--report); the rest of that document is kept.
"""

import argparse
import datetime
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mutate"
ORIGINALS = BUILD / "originals"

# The files that carry the promises of the README and the headers.
DEFAULT_FILES = [
    "files/output_file.cpp",
    "files/destination.cpp",
    "bmp/bmp_reader.cpp",
    "bmp/bmp_writer.cpp",
    "image/palette_lookup.cpp",
    "host/console.cpp",
    "host/write_diagnosis.cpp",
    "platform/display_fbdev.cpp",
    "platform/fbdev_image.cpp",
    "platform/pixel_format.cpp",
    "platform/x11_image.cpp",
    "platform/output_picture.cpp",
]

# Which tests concern a file, by the longest matching path prefix: test
# programs, or for files whose program holds far more than their tests, a
# ctest -R expression and the program. Only a first, quick verdict: a
# mutant these miss is run against the whole suite before it counts as
# survived.
PLATFORM_CORE_TESTS = ["platform_core_tests", "platform_x11_tests"]
TESTS_BY_PREFIX = {
    "host/console.cpp": (r"(^|/)(Terminal|ProgressBarTest|Console|ConvertBatch|StandardStreams"
                         r"|Devices|Convert|UsageTest|Batch|Quiet)\.", ["host_test"]),
    "host/write_diagnosis.cpp": (r"(^|/)(WhyNotWritten|WhyNotWrittenTest|Devices|StandardStreams"
                                 r"|Convert|ConvertRefusalTest|Batch|BatchClashTest|Capture)\.",
                                 ["host_test"]),
    "files/output_file.cpp": (r"(^|/)(InPlace|FullDisk|Replace|Metadata|SpecialFiles|Symlinks|ExportFaults"
                              r"|LowMemory|BmpWriterFaultTest|SourceFile|OutputFile)\.",
                              ["pictavo_file_contract_tests", "pictavo_fault_tests", "pictavo_bmp_tests",
                               "pictavo_files_tests"]),
    "files/destination.cpp": (r"(^|/)(Symlinks|InPlace|Replace|Metadata|SpecialFiles|ExportFaults"
                              r"|BmpWriterFaultTest|FindDestination)\.",
                              ["pictavo_file_contract_tests", "pictavo_fault_tests", "pictavo_bmp_tests",
                               "pictavo_files_tests"]),
    "platform/pixel_format.cpp": PLATFORM_CORE_TESTS,
    "platform/fbdev_image.cpp": PLATFORM_CORE_TESTS,
    "platform/x11_image.cpp": PLATFORM_CORE_TESTS,
    "platform/output_picture.cpp": PLATFORM_CORE_TESTS,
    "files/": ["pictavo_file_contract_tests", "pictavo_fault_tests", "pictavo_exports_tests",
               "pictavo_bmp_tests", "pictavo_platform_failure_tests", "cross_export_tests",
               "pictavo_concurrency_tests", "host_test"],
    "bmp/": ["pictavo_bmp_tests", "reader_rules_tests", "pictavo_adversarial_tests",
             "robust_codec_replay", "robust_convert_replay", "pictavo_exports_tests",
             "cross_export_tests", "pictavo_fault_tests"],
    "image/": ["pictavo_image_tests", "pictavo_exactness_tests", "pictavo_exhaustive_nearest",
               "pictavo_bmp_tests", "pictavo_adversarial_tests"],
    "host/": ["host_test", "reader_rules_tests"],
    "platform/": ["platform_core_tests", "platform_library_tests", "platform_x11_tests",
                  "platform_wayland_tests", "pictavo_exports_tests", "cross_export_tests",
                  "pictavo_concurrency_tests", "host_test"],
    "pictavo/": ["pictavo_exports_tests", "cross_export_tests", "pictavo_fault_tests",
                 "pictavo_concurrency_tests", "pictavo_platform_failure_tests", "host_test"],
    "sandrel/": ["pictavo_exports_tests", "cross_export_tests", "host_test"],
}

REPORT_BEGIN = "<!-- mutate.py: results begin -->"
REPORT_END = "<!-- mutate.py: results end -->"
EQUIVALENT_HEADING = "## Equivalent mutants"


@dataclass
class Mutant:
    path: str      # relative to the repository
    line: int      # 1-based
    column: int    # 0-based, in the original line
    original: str  # the text replaced
    replacement: str
    change: str    # what a person reads: "`<` → `<=`"

    def apply(self, lines):
        text = lines[self.line - 1]
        mutated = text[:self.column] + self.replacement + text[self.column + len(self.original):]
        return lines[:self.line - 1] + [mutated] + lines[self.line:]

    def code(self, lines):
        return lines[self.line - 1].strip()


# ---------------------------------------------------------------------------
# Finding mutants


def masked_lines(lines):
    """Each line with comments and the insides of string and character
    literals blanked out, so that positions still match the original."""
    result = []
    in_block_comment = False
    for text in lines:
        out = []
        i = 0
        while i < len(text):
            if in_block_comment:
                end = text.find("*/", i)
                if end < 0:
                    out.append(" " * (len(text) - i))
                    i = len(text)
                else:
                    out.append(" " * (end + 2 - i))
                    i = end + 2
                    in_block_comment = False
                continue
            c = text[i]
            if text.startswith("//", i):
                out.append(" " * (len(text) - i))
                break
            if text.startswith("/*", i):
                in_block_comment = True
                out.append("  ")
                i += 2
                continue
            if c in "\"'":
                # A digit separator (1'000) is not a character literal.
                if c == "'" and i > 0 and text[i - 1].isalnum():
                    out.append(c)
                    i += 1
                    continue
                j = i + 1
                while j < len(text) and text[j] != c:
                    j += 2 if text[j] == "\\" else 1
                j = min(j, len(text) - 1)
                out.append(c + " " * (j - i - 1) + text[j])
                i = j + 1
                continue
            out.append(c)
            i += 1
        result.append("".join(out))
    return result


def lines_to_skip(lines, masked):
    """Preprocessor lines (with their continuations), static_asserts and raw
    string literals, as 0-based line numbers."""
    skip = set()
    continuation = False
    assert_depth = 0
    for number, (text, code) in enumerate(zip(lines, masked)):
        if continuation or code.lstrip().startswith("#"):
            skip.add(number)
            continuation = text.rstrip().endswith("\\")
            continue
        if re.search(r'(?<![\w])(u8|u|U|L)?R"', text):
            skip.add(number)
        if assert_depth > 0 or "static_assert" in code:
            skip.add(number)
            assert_depth += code.count("(") - code.count(")")
            if assert_depth <= 0 and "static_assert" not in code:
                assert_depth = 0
    return skip


def matching_paren(code, open_at):
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


COMPARISONS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
KEYWORDS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype",
            "static_assert", "static_cast", "reinterpret_cast", "const_cast", "dynamic_cast",
            "noexcept", "catch", "throw", "new", "delete", "case", "do", "else", "assert"}
CALLEE = re.compile(r"[A-Za-z_][\w]*(?:::[A-Za-z_]\w*)*(?:(?:\.|->)[A-Za-z_]\w*)*(?=\()")
INTEGER = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.'])")


def mutants_of_line(path, number, text, code, starts_statement):
    found = []

    def add(column, original, replacement, change):
        found.append(Mutant(path, number + 1, column, original, replacement, change))

    for m in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)", code):
        op = m.group(1)
        add(m.start(), op, COMPARISONS[op], f"`{op}` → `{COMPARISONS[op]}`")
    for m in re.finditer(r"(?<=\s)(&&|\|\|)(?=\s)", code):
        op = m.group(1)
        other = "||" if op == "&&" else "&&"
        add(m.start(), op, other, f"`{op}` → `{other}`")
    for m in INTEGER.finditer(code):
        digits, suffix = m.group(1), m.group(2)
        value = int(digits, 0) if not (len(digits) > 1 and digits[0] == "0" and digits[1] not in "xX") \
            else int(digits, 8)
        is_hex = digits[:2].lower() == "0x"
        spelled = (hex(value + 1) if is_hex else str(value + 1)) + suffix
        add(m.start(), m.group(0), spelled, f"`{m.group(0)}` → `{spelled}`")

    # A call as a statement of its own: removed.
    stripped = code.strip()
    statement = re.match(r"^(\(void\)\s*)?([A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*)\(", stripped)
    if (statement and starts_statement and stripped.endswith(");")
            and statement.group(2).split("::")[-1] not in KEYWORDS):
        start = code.index(stripped)
        close = matching_paren(code, start + statement.end() - 1)
        if close == start + len(stripped) - 2:
            original = text[start:start + len(stripped)]
            add(start, original, ";", f"call `{statement.group(2)}(...)` removed")

    # A call whose result a condition tests: made to succeed.
    for m in CALLEE.finditer(code):
        name = m.group(0)
        if name.split("::")[-1] in KEYWORDS or name in ("defined",):
            continue
        close = matching_paren(code, m.end())
        if close < 0:
            continue
        call = text[m.start():close + 1]
        after = code[close + 1:]
        before = code[:m.start()].rstrip()
        if re.match(r"\s*(==|!=|<|>=)\s*(0|-1)(?![\w.])", after):
            add(m.start(), call, "0", f"`{name}(...)` → `0`")
        elif before.endswith("!") and not before.endswith("!!"):
            add(m.start(), call, "true", f"`{name}(...)` → `true`")

    # The condition of a one-line if or while: negated.
    for m in re.finditer(r"\b(if|while)\s*\(", code):
        open_at = m.end() - 1
        close = matching_paren(code, open_at)
        if close < 0:
            continue
        # In "if (init; condition)" only the condition is negated.
        start = open_at + 1
        depth = 0
        for i in range(open_at + 1, close):
            depth += {"(": 1, ")": -1}.get(code[i], 0)
            if code[i] == ";" and depth == 0:
                start = i + 1
        while start < close and code[start] == " ":
            start += 1
        condition = text[start:close]
        add(start, condition, f"!({condition})", f"`{m.group(1)}` condition negated")

    # The same change twice on a line: say which one.
    changes = [m.change for m in found]
    for mutant, change in zip(found, changes):
        columns = sorted(m.column for m, c in zip(found, changes) if c == change)
        if len(columns) > 1:
            mutant.change += f" (#{columns.index(mutant.column) + 1})"
    return found


def find_mutants(path, lines, line_range):
    masked = masked_lines(lines)
    skip = lines_to_skip(lines, masked)
    mutants = []
    previous = ";"  # the code line before this one
    for number, (text, code) in enumerate(zip(lines, masked)):
        if not code.strip():
            continue
        # A line that goes on an expression begun above starts no statement;
        # one after a block, a statement, a label or the head of an if,
        # else, while or for without braces does.
        starts_statement = previous[-1] in ";{}:" or re.match(
            r"^(}\s*)?(else|(else\s+)?if\s*\(.*\)|(while|for)\s*\(.*\))$", previous) is not None
        previous = code.strip()
        if number in skip:
            continue
        if line_range and not (line_range[0] <= number + 1 <= line_range[1]):
            continue
        mutants.extend(mutants_of_line(path, number, text, code, starts_statement))
    return mutants


# ---------------------------------------------------------------------------
# Building and testing


class Interrupted(Exception):
    pass


STOP_SIGNALS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


def on_signal(signum, frame):
    raise Interrupted(f"signal {signum}")


# No test writes a file anywhere near this size; a mutant that writes for
# ever is stopped by SIGXFSZ here instead of filling the disk before its
# time runs out. Only the soft limit: tests lower and raise it themselves.
FILE_SIZE_LIMIT = 4 << 30


def limit_file_size():
    _, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    soft = FILE_SIZE_LIMIT if hard == resource.RLIM_INFINITY else min(FILE_SIZE_LIMIT, hard)
    resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))


def run(command, timeout, **kwargs):
    """Runs command in a process group of its own, ended whole on timeout or
    interruption, with files limited in size. Returns (exit status or None
    on timeout, output)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, start_new_session=True, preexec_fn=limit_file_size, **kwargs)
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        return None, output
    except BaseException:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise


def restore_leftovers():
    """Puts back originals that a run killed outright left behind."""
    if not ORIGINALS.is_dir():
        return
    for saved in ORIGINALS.rglob("*"):
        if saved.is_file():
            target = ROOT / saved.relative_to(ORIGINALS)
            shutil.copyfile(saved, target)
            saved.unlink()
            print(f"restored {target.relative_to(ROOT)} from an interrupted run", file=sys.stderr)


def configure_and_build(jobs):
    status, output = run(["cmake", "--preset", "mutate"], 600, cwd=ROOT)
    if status != 0:
        sys.exit("configure failed:\n" + output[-4000:])
    return build(jobs)


def build(jobs, targets=()):
    command = ["cmake", "--build", "--preset", "mutate", "-j", str(jobs)]
    if targets:
        command += ["--target", *targets]
    status, output = run(command, 1800, cwd=ROOT)
    return status == 0, output


def tests_by_program():
    status, output = run(["ctest", "--preset", "mutate", "--show-only=json-v1"], 120, cwd=ROOT)
    if status != 0:
        sys.exit("cannot list the tests:\n" + output[-4000:])
    programs = {}
    for test in json.loads(output)["tests"]:
        command = test.get("command") or ["?"]
        programs.setdefault(os.path.basename(command[0]), []).append(test["name"])
    return programs


def test_selection(path, programs):
    """The ctest -R expression of the file's first tests, their programs
    (which are also their build targets) and a line naming them."""
    prefix = max((p for p in TESTS_BY_PREFIX if path.startswith(p)), key=len, default=None)
    if prefix is None:
        return None, [], "the whole suite"
    if isinstance(TESTS_BY_PREFIX[prefix], tuple):
        expression, targets = TESTS_BY_PREFIX[prefix]
        return expression, targets, f"{', '.join(targets)} matching {expression}"
    chosen = [p for p in TESTS_BY_PREFIX[prefix] if p in programs]
    names = [name for program in chosen for name in programs[program]]
    return "^(" + "|".join(re.escape(n) for n in names) + ")$", chosen, ", ".join(chosen)


# Devices the tests write to as destinations. A mutant of the file
# replacement may take one for a regular file and rename a new file over
# it, for the whole machine. Where the script may (as root), the tests run
# in a mount namespace of their own in which each is bound over itself: a
# mount point, which no rename replaces. The mounts the tests make go with
# the namespace too, even when a test is killed before it unmounts them.
PROTECTED_DEVICES = ["/dev/null", "/dev/full", "/dev/zero"]


def with_devices_protected(command):
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return command
    binds = " && ".join(f"mount --bind {d} {d}" for d in PROTECTED_DEVICES)
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            f'{binds} && exec "$@"', "sh"] + command


def run_tests(selection, jobs, timeout):
    command = ["ctest", "--preset", "mutate", "-j", str(jobs), "--timeout", str(timeout),
               "--stop-on-failure", "--output-on-failure"]
    if selection:
        command += ["-R", selection]
    status, output = run(with_devices_protected(command), max(3600, timeout * 4), cwd=ROOT)
    return status == 0, output


# ---------------------------------------------------------------------------
# The report


def parse_equivalents(report_text):
    """(file, code, change) of the survivors a person judged equivalent."""
    known = set()
    section = report_text.split(EQUIVALENT_HEADING, 1)
    if len(section) < 2:
        return known
    for row in section[1].splitlines():
        if not row.startswith("|") or row.startswith("|---") or row.startswith("| File"):
            continue
        cells = [c.strip() for c in row.strip().strip("|").split(" | ")]
        if len(cells) >= 3:
            known.add((cells[0].strip("`"), unescape_cell(cells[1]), cells[2].replace("\\|", "|")))
    return known


def cell(text):
    return "`" + text.replace("|", "\\|").replace("`", "'") + "`"


def unescape_cell(text):
    return text.strip("`").replace("\\|", "|")


def file_section(path, result):
    lines = [f"### {path}", ""]
    lines.append(f"{result['date']}, commit {result['commit']}, {result['minutes']:.0f} min; "
                 f"first run: {result['tests']}.")
    if result.get("line_range"):
        lines[-1] += f" Lines {result['line_range']} only."
    lines += ["", "| Mutants | Killed | Survived | Equivalent | Not built |",
              "|---|---|---|---|---|",
              f"| {result['total']} | {result['killed']} | {len(result['survived'])} | "
              f"{len(result['equivalent'])} | {result['not_built']} |", ""]
    if result["survived"]:
        lines += ["| Line | Code | Change |", "|---|---|---|"]
        for line, code, change in result["survived"]:
            lines.append(f"| {line} | {cell(code)} | {change.replace('|', chr(92) + '|')} |")
        lines.append("")
    return "\n".join(lines)


def write_report(report, results):
    text = report.read_text() if report.exists() else ""
    if REPORT_BEGIN not in text:
        text = (text.rstrip() + "\n\n" if text else "# Mutation testing\n\n") + \
            f"## Results\n\n{REPORT_BEGIN}\n{REPORT_END}\n\n{EQUIVALENT_HEADING}\n\n" + \
            "| File | Code | Change | Why no test can fail |\n|---|---|---|---|\n"
    head, rest = text.split(REPORT_BEGIN, 1)
    body, tail = rest.split(REPORT_END, 1)
    sections = {}
    for block in re.split(r"(?m)^(?=### )", body):
        if block.startswith("### "):
            sections[block.splitlines()[0][4:].strip()] = block.strip()
    for path, result in results.items():
        sections[path] = file_section(path, result)
    body = "\n\n".join(sections[p].strip() for p in sorted(sections))
    report.write_text(f"{head}{REPORT_BEGIN}\n{body}\n{REPORT_END}{tail}")


# ---------------------------------------------------------------------------


def mutate_file(path, mutants, lines, args, selection, targets, described, equivalents):
    source = ROOT / path
    original = source.read_text()
    saved = ORIGINALS / path
    saved.parent.mkdir(parents=True, exist_ok=True)
    result = {"total": len(mutants), "killed": 0, "not_built": 0, "survived": [],
              "equivalent": [], "tests": described}
    started = time.monotonic()
    for index, mutant in enumerate(mutants, 1):
        where = f"{path}:{mutant.line}"
        code = mutant.code(lines)
        shutil.copyfile(source, saved)
        try:
            source.write_text("\n".join(mutant.apply(lines)) + ("\n" if original.endswith("\n") else ""))
            # Only what the first tests need; everything before the whole suite.
            built, _ = build(args.jobs, targets)
            if not built:
                verdict = "not built"
            else:
                passed, _ = run_tests(selection, args.jobs, args.timeout)
                if passed and selection and not args.no_confirm:
                    built, _ = build(args.jobs)
                    passed = built and run_tests(None, args.jobs, args.timeout)[0]
                verdict = "not built" if not built else "survived" if passed else "killed"
        finally:
            # Not to be cut short by a second Ctrl-C.
            blocked = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
            source.write_text(original)
            saved.unlink()
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
        if verdict == "survived" and (path, code, mutant.change) in equivalents:
            verdict = "equivalent"
        if verdict == "killed":
            result["killed"] += 1
        elif verdict == "not built":
            result["not_built"] += 1
        else:
            result[verdict].append((mutant.line, code, mutant.change))
        print(f"[{index}/{len(mutants)}] {where}: {mutant.change}: {verdict}", flush=True)
    # The last mutant's objects are stale; leave the build matching the code.
    build(args.jobs)
    result["minutes"] = (time.monotonic() - started) / 60
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("--files", nargs="+", default=DEFAULT_FILES, metavar="FILE",
                        help="source files, relative to the repository (default: %(default)s)")
    parser.add_argument("--jobs", type=int, default=4, help="build and test jobs (default 4)")
    parser.add_argument("--limit", type=int, help="at most this many mutants of each file")
    parser.add_argument("--line-range", metavar="FIRST-LAST", help="only these lines")
    parser.add_argument("--list", action="store_true", help="list the mutants, run nothing")
    parser.add_argument("--timeout", type=int, default=300, help="seconds per test (default 300)")
    parser.add_argument("--no-confirm", action="store_true",
                        help="count a mutant the file's tests miss as survived without "
                             "running the whole suite")
    parser.add_argument("--report", default="docs/mutation.md",
                        help="Markdown report to update (default %(default)s)")
    parser.add_argument("--no-report", action="store_true", help="write no report")
    args = parser.parse_args()

    line_range = None
    if args.line_range:
        first, _, last = args.line_range.partition("-")
        line_range = (int(first), int(last or first))

    restore_leftovers()
    plan = []
    for path in args.files:
        path = os.path.relpath(os.path.abspath(path), ROOT) if os.path.isabs(path) else path
        source = ROOT / path
        if not source.is_file():
            sys.exit(f"no such file: {path}")
        lines = source.read_text().split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        mutants = find_mutants(path, lines, line_range)[:args.limit]
        plan.append((path, lines, mutants))

    if args.list:
        for path, lines, mutants in plan:
            for m in mutants:
                print(f"{path}:{m.line}: {m.change}    {m.code(lines)}")
            print(f"{path}: {len(mutants)} mutants")
        return 0

    # Ctrl-C raises KeyboardInterrupt; kill and a closed terminal stop the
    # run the same way, unless the caller chose to ignore them (nohup).
    for stop in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(stop) != signal.SIG_IGN:
            signal.signal(stop, on_signal)
    report = ROOT / args.report
    equivalents = parse_equivalents(report.read_text()) if report.exists() else set()
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, text=True,
                            capture_output=True).stdout.strip()
    try:
        print("== building build/mutate", flush=True)
        built, output = configure_and_build(args.jobs)
        if not built:
            sys.exit("the unmutated code does not build:\n" + output[-4000:])
        programs = tests_by_program()
        results = {}
        for path, lines, mutants in plan:
            selection, targets, described = test_selection(path, programs)
            print(f"== {path}: {len(mutants)} mutants; tests: {described}", flush=True)
            passed, output = run_tests(selection, args.jobs, args.timeout)
            if not passed:
                sys.exit(f"the tests of {path} fail without a mutant:\n" + output[-4000:])
            result = mutate_file(path, mutants, lines, args, selection, targets, described,
                                 equivalents)
            result.update(date=datetime.date.today().isoformat(), commit=commit,
                          line_range=args.line_range)
            results[path] = result
            print(f"== {path}: {result['killed']} killed, {len(result['survived'])} survived, "
                  f"{len(result['equivalent'])} equivalent, {result['not_built']} not built "
                  f"({result['minutes']:.1f} min)", flush=True)
            for line, code, change in result["survived"]:
                print(f"   survived {path}:{line}: {change}    {code}")
            if not args.no_report:
                write_report(report, {path: result})
    except (KeyboardInterrupt, Interrupted):
        print("interrupted; the file being mutated is restored", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
