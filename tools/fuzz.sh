#!/usr/bin/env bash
# Builds a fuzz target with clang, libFuzzer and the sanitizers (in the
# sanitizer build build-asan/, see tools/sanitize-env.sh) and runs it from its
# corpus: FUZZ_TARGET=fuzz_input (the default; the job input reader and the
# task set-up, corpus tests/fuzz/corpus, dictionary tests/fuzz/torvan.dict) or
# FUZZ_TARGET=fuzz_files (the readers of the ReaxFF, LM, bank, template and
# LAMMPS and Gaussian output files, corpus tests/fuzz/files_corpus).
#
# Usage: tools/fuzz.sh [SECONDS [JOBS [libFuzzer options...]]]
#   SECONDS  run time (default 120); JOBS parallel fuzzing processes (default 1)
#   e.g. tools/fuzz.sh 1800 3            half an hour on three cores
#        tools/fuzz.sh 0 3 -runs=340000  a fixed number of executions per process
# With FUZZ_FAST=1 the runs use build-fuzz (UBSan without ASan, -O2, several
# times faster) and the corpus they leave is replayed under both sanitizers.
# New inputs go to build-asan/fuzz-run/corpus (fuzz_files: fuzz-run-files/); a crash, a hang (10 s) or a
# runaway allocation (2 GB) ends the run with a non-zero status and leaves its
# input in build-asan/fuzz-run/artifacts/: fix the fault and add the input to
# tests/fuzz/corpus, where the test FuzzCorpus.Replay runs it in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-120}
jobs=${2:-1}
shift $(( $# < 2 ? $# : 2 ))
target=${FUZZ_TARGET:-fuzz_input}
case "$target" in
  fuzz_input) seeds=tests/fuzz/corpus run=build-asan/fuzz-run
              extra=(-max_len=8192 -dict="$root/tests/fuzz/torvan.dict") ;;
  fuzz_files) seeds=tests/fuzz/files_corpus run=build-asan/fuzz-run-files extra=(-max_len=16384) ;;
  *) echo "fuzz: unknown FUZZ_TARGET $target" >&2; exit 2 ;;
esac
. tools/sanitize-env.sh
[ -f build-asan/CMakeCache.txt ] && grep -q "TORVAN_FUZZ:BOOL=ON" build-asan/CMakeCache.txt || configure_sanitize_build
grep -q "TORVAN_FUZZ:BOOL=ON" build-asan/CMakeCache.txt || { echo "fuzz: needs clang and libFuzzer (tools/setup.sh)" >&2; exit 2; }
build=build-asan
if [ "${FUZZ_FAST:-0}" = 1 ]; then
  build=build-fuzz
  configure_fast_fuzz_build
fi
cmake --build $build -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target "$target"
mkdir -p "$run/corpus" "$run/artifacts"
cd "$run"
# The runs write the job's result files: in a memory file system they cost a
# tenth of the time of a disk (truncating files that exist is slow there).
work=$(mktemp -d "${FUZZ_WORK_DIR:-/dev/shm}/torvan-fuzz.XXXXXX" 2>/dev/null || mktemp -d "$root/$run/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" -artifact_prefix="$root/$run/artifacts/")
[ "$seconds" -gt 0 ] && args+=(-max_total_time="$seconds")
# A small quarantine keeps the allocator on warm memory: four times the
# executions per second of the default, use-after-free of recent blocks still
# caught.
export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=16:malloc_context_size=10"
# JOBS independent processes share the corpus folder (libFuzzer's fork mode
# spends most of its time starting processes here); each works in a folder of
# its own, where the runs write their result files.
pids=()
for j in $(seq "$jobs"); do
  mkdir -p "$work/job-$j"
  (cd "$work/job-$j" && exec "$root/$build/$target" "${args[@]}" "$@" "$root/$run/corpus" "$root/$seeds") \
    > "fuzz-$j.log" 2>&1 &
  pids+=($!)
done
status=0
for j in $(seq "$jobs"); do
  wait "${pids[$((j - 1))]}" || status=$?
  grep -E "^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)" "fuzz-$j.log" | sed "s/^/fuzz $j: /" || true
done
if [ "$status" -ne 0 ]; then
  echo "fuzz: the target failed (status $status); inputs in $run/artifacts:" >&2
  ls -l artifacts >&2 || true
  for j in $(seq "$jobs"); do grep -q -E "ERROR|SUMMARY|Test unit written" "fuzz-$j.log" && tail -60 "fuzz-$j.log" >&2; done
fi
# The inputs a fast run kept, run once more under both sanitizers.
if [ "$status" -eq 0 ] && [ "$build" = build-fuzz ]; then
  cmake --build "$root/build-asan" -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target "$target"
  (cd "$work/job-1" && exec "$root/build-asan/$target" -runs=0 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$root/$run/artifacts/" "$root/$run/corpus" "$root/$seeds") > replay.log 2>&1 || status=$?
  grep -E "^#[0-9]+ +(INITED|DONE)" replay.log | sed "s/^/replay under ASan and UBSan: /" || true
  [ "$status" -eq 0 ] || { echo "fuzz: the replay failed (status $status)" >&2; tail -60 replay.log >&2; }
fi
exit "$status"
