#!/usr/bin/env bash
# Line coverage of the product code (image/, bmp/, files/, pictavo/,
# sandrel/, platform/, host/) by the default test suite.
#
#   scripts/coverage.sh [CTEST_ARGS...]     e.g. -R '^Terminal\.' to look at a few tests
#
# Builds the coverage preset (build/coverage: unoptimised, gcov counters
# updated atomically, since the exports run on many threads at once),
# clears the counters the build itself left (the table generator runs during
# the build), runs the tests and writes into build/coverage/report/:
#   summary.txt     gcovr's table: lines, lines run, percentage, the missed
#                   line numbers, one row per file, sorted by file
#   uncovered.txt   every line no test reaches, file by file, with its text
#   coverage.json   gcovr's data, for other tools
#   gcov-errors.txt counters that could not be written (see below)
# The summary goes to stdout too. Environment: JOBS (build and test jobs,
# default 4), WITH_EXHAUSTIVE=1 (also the exhaustive look-up checks). Exits non-zero when a test fails (the report is still written,
# but a failing test's lines are not to be trusted).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${JOBS:-4}"
build=build/coverage
report="${build}/report"

bash scripts/deps.sh $(grep -v '^#' scripts/build-deps.txt)

echo "== coverage: configure and build (${build})"
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "${jobs}"

find "${build}" -name '*.gcda' -delete
# Some tests run the host as the unprivileged user pictavo-test; its
# counters must be writable by that user too, or the host says so on stderr
# and the tests that read stderr fail.
find "${build}" -name '*.gcno' -printf '%h\n' | sort -u | xargs -r chmod a+rwx
# A host run under a file-size limit (ulimit -f) cannot write its counters:
# libgcov's complaints go to a file instead of into the stderr the tests
# compare, and those runs' lines count as not reached.
mkdir -p "${report}"
errors="${PWD}/${report}/gcov-errors.txt"
rm -f "${errors}"
echo "== coverage: tests"
# The exhaustive look-up checks (label exhaustive) take half an hour
# unoptimised with counters and reach no line the other image tests do not.
select=(-LE exhaustive)
[ "${WITH_EXHAUSTIVE:-0}" = 1 ] && select=()
status=0
(umask 000 && GCOV_ERROR_FILE="${errors}" ctest --preset coverage -j "${jobs}" "${select[@]}" "$@") ||
  status=$?

echo "== coverage: report (${report})"
# The table generator in image/ runs during the build, not in a test; the
# tests check the tables it makes.
product='^(image|bmp|files|pictavo|sandrel|platform|host)/'
gcovr --root . --object-directory "${build}" --exclude-directories '.*/CompilerId(C|CXX)$' \
  --filter "${product}" --exclude '^build/' --exclude '^image/make_nearest_tables\.cpp$' \
  --txt "${report}/summary.txt" --json "${report}/coverage.json"
python3 - "${report}/coverage.json" "${report}/uncovered.txt" <<'EOF'
import json
import sys

data = json.load(open(sys.argv[1]))
with open(sys.argv[2], "w") as out:
    for entry in sorted(data["files"], key=lambda f: f["file"]):
        missed = [l["line_number"] for l in entry["lines"] if l["count"] == 0 and not l.get("gcovr/noncode")]
        if not missed:
            continue
        text = open(entry["file"], encoding="utf-8", errors="replace").read().split("\n")
        out.write(f"{entry['file']}: {len(missed)} lines not reached\n")
        for number in sorted(set(missed)):
            out.write(f"  {number:5d}  {text[number - 1].strip()}\n")
        out.write("\n")
EOF
cat "${report}/summary.txt"
echo "Lines no test reaches, with their text: ${report}/uncovered.txt"
exit "${status}"
