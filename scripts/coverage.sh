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
# Some tests run the host and the libraries as the unprivileged user
# pictavo-test; the counters must be writable by that user too, or the host
# says so on stderr and the tests that read stderr fail. A default ACL on
# the counters' folders makes every counter file anyone writes there
# writable by all, whatever the writer's umask; without ACLs the tests run
# under umask 000 instead (the package's lintian check then fails on its
# folders' modes).
counter_folders=$(find "${build}" -name '*.gcno' -printf '%h\n' | sort -u)
echo "${counter_folders}" | xargs -r chmod a+rwx
test_umask=022
if ! echo "${counter_folders}" | xargs -r setfacl -d -m u::rwX,g::rwX,o::rwX 2>/dev/null; then
  echo "coverage: no default ACLs here; the tests run under umask 000" >&2
  test_umask=000
fi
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
(umask "${test_umask}" && GCOV_ERROR_FILE="${errors}" ctest --preset coverage -j "${jobs}" "${select[@]}" "$@") ||
  status=$?

echo "== coverage: report (${report})"
# The table generator in image/ runs during the build, not in a test; the
# tests check the tables it makes.
product='^(image|bmp|files|signals|pictavo|sandrel|platform|host)/'
# A forked child writes the counters it took over from its parent along
# with its own, some of them caught half-way through a function another
# thread was running: gcov then works out a few branch counts below zero,
# which gcovr cannot parse. Those branch lines are skipped; the line
# counts, all this report uses, stay whole.
gcovr --root . --object-directory "${build}" --exclude-directories '.*/CompilerId(C|CXX)$' \
  --filter "${product}" --exclude '^build/' --exclude '^image/make_nearest_tables\.cpp$' \
  --gcov-ignore-parse-errors \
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
