#!/usr/bin/env bash
# The sanitizer jobs that the asan preset does not cover:
#   tsan      the concurrency tests built and run under ThreadSanitizer
#   valgrind  the integration tests (exports, faults, concurrency) under
#             valgrind's memcheck: no leak, no invalid access, in the
#             optimised build that ships
#   (no argument: both)
# Build folders: the tsan preset's when CMakePresets.json has one, else
# build-robust-tsan (TSAN_BUILD); build-robust for memcheck (MEMCHECK_BUILD;
# CI points it at build/default, which test.sh has built already).
# Exits non-zero on any report.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(tsan valgrind)
bash scripts/deps.sh $(grep -v '^#' scripts/build-deps.txt)

# CMake's cache keeps the first flags it saw; these builds are only ever
# configured here, so configure them in full every time.
configure() {
  local dir="$1"; shift
  cmake -S . -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

run_tsan() {
  local dir
  if grep -q '"name": *"tsan"' CMakePresets.json; then
    dir=build/tsan
    echo "== tsan: concurrency tests under ThreadSanitizer (preset tsan)"
    cmake --preset tsan >/dev/null
  else
    dir="${TSAN_BUILD:-build-robust-tsan}"
    local flags="-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
    echo "== tsan: concurrency tests under ThreadSanitizer (${dir})"
    configure "${dir}" -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
  fi
  cmake --build "${dir}" --target pictavo_concurrency_tests
  # setarch -R: ThreadSanitizer's fixed memory layout clashes with the wide
  # address randomisation of recent kernels.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    setarch "$(uname -m)" -R "${dir}/bin/pictavo_concurrency_tests"
}

run_valgrind() {
  local dir="${MEMCHECK_BUILD:-build-robust}"
  echo "== valgrind: integration tests under memcheck (${dir})"
  configure "${dir}"
  local targets=(pictavo_fault_tests pictavo_concurrency_tests)
  # The export tests belong to another area; run them when they exist.
  grep -q 'pictavo_exports_tests' tests/exports/CMakeLists.txt 2>/dev/null && targets+=(pictavo_exports_tests)
  cmake --build "${dir}" --target "${targets[@]}"
  for test in "${targets[@]}"; do
    echo "-- ${test}"
    # Children forked by the tests are followed (fork keeps valgrind); the
    # helper programs they exec (Xvfb) are not ours to judge.
    valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
      --errors-for-leak-kinds=definite,indirect --track-fds=no --trace-children=no \
      "${dir}/bin/${test}" --gtest_brief=1
  done
}

for job in "${jobs[@]}"; do
  case "${job}" in
    tsan) run_tsan ;;
    valgrind) run_valgrind ;;
    *) echo "unknown job: ${job} (tsan, valgrind)" >&2; exit 2 ;;
  esac
done
