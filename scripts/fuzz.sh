#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each one for SECONDS (default 60).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: bmp_codec_fuzzer convert_fuzzer
#                                              host_decode_fuzzer
#
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_JOBS (libFuzzer
# -fork workers per target, default 1: one core each), FUZZ_PARALLEL=1 (run the
# targets side by side instead of one after the other).
# The corpus that each run grows is kept in FUZZ_BUILD/corpus/TARGET; a crash
# leaves its input in FUZZ_BUILD/artifacts/TARGET and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bmp_codec_fuzzer convert_fuzzer host_decode_fuzzer)
build="${FUZZ_BUILD:-build-fuzz}"
jobs="${FUZZ_JOBS:-1}"

bash scripts/deps.sh cmake ninja-build clang libclang-rt-14-dev

# Everything is instrumented, the libraries included; the ceiling is lowered
# so that a file claiming a huge picture costs milliseconds, not seconds (the
# ceiling itself is tested at full size by the adversarial tests).
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -DPICTAVO_MAX_PIXELS=16384"
flags+=" -fsanitize-coverage-ignorelist=${PWD}/fuzz/coverage_ignore.txt"
cmake -S . -B "${build}" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DPICTAVO_BUILD_TESTS=OFF -DPICTAVO_BUILD_FUZZ=ON >/dev/null
seed_makers=(seed_maker)
for target in "${targets[@]}"; do
  [ "${target}" = host_decode_fuzzer ] && seed_makers+=(host_decode_seeds)
done
cmake --build "${build}" --target "${seed_makers[@]}" "${targets[@]}"

# Each run writes and renames a dozen small files per input: keep them in
# memory when the machine allows.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  local target="$1"
  local corpus="${build}/corpus/${target}" seeds="${build}/seeds/${target}"
  local artifacts="${build}/artifacts/${target}" log="${build}/logs/${target}.log"
  mkdir -p "${corpus}" "${seeds}" "${artifacts}" "$(dirname "${log}")"
  if [ "${target}" = host_decode_fuzzer ]; then
    "${build}/bin/host_decode_seeds" "${seeds}"
  elif [ "${target}" = convert_fuzzer ]; then
    "${build}/bin/seed_maker" "${seeds}" convert >/dev/null
  else
    "${build}/bin/seed_maker" "${seeds}" >/dev/null
  fi
  local extra=()
  [ -d "fuzz/regressions/${target}" ] && extra+=("fuzz/regressions/${target}")
  [ "${jobs}" -gt 1 ] && extra=(-fork="${jobs}" -ignore_crashes=0 "${extra[@]}")
  echo "== ${target}: ${seconds} s (log: ${log})"
  # The first folder is the corpus the run adds to; the others only seed it.
  local status=0
  "${build}/bin/${target}" -max_total_time="${seconds}" -timeout=30 -rss_limit_mb=2560 \
    -max_len=20000 -dict=fuzz/bmp.dict -print_final_stats=1 \
    -artifact_prefix="${artifacts}/" "${corpus}" "${seeds}" tests/data/bmpsuite "${extra[@]}" \
    >"${log}" 2>&1 || status=$?
  # A summary, where there is one: -fork runs print neither DONE nor the
  # final stats, only their workers' progress lines. Finding none is no
  # failure (this runs under errexit when the targets go side by side).
  { grep -E '^#[0-9]+.*(DONE|pulse|oom/timeout/crash)|stat::(number_of_executed_units|peak_rss_mb|new_units_added)' \
      "${log}" || true; } | tail -n 4
  if [ "${status}" -ne 0 ]; then
    echo "!! ${target} failed (exit ${status}); the input is in ${artifacts}:" >&2
    grep -E -A 30 'invariant broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "${log}" | head -n 60 >&2
    return 1
  fi
}

failed=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for target in "${targets[@]}"; do run_one "${target}" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "${pid}" || failed=1; done
else
  for target in "${targets[@]}"; do run_one "${target}" || failed=1; done
fi
exit "${failed}"
