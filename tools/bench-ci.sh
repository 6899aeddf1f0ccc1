#!/usr/bin/env bash
# The benchmarks behind the figures of docs/performance.md, run once on the
# Release build of tools/test.sh (CI runs it after the tests). Their figures go
# to the log: speed is read there, never asserted. What fails the step is a
# benchmark that does not run (at the end every benchmark runs once, short,
# from a folder of its own, and must leave nothing behind), a FREQ run
# stopped by SIGTERM that does not end with the stop line, or the FOPT
# report jobs writing reports that
# differ from those of the build before the fast formatter (BASE, built from
# the history into build-base/build; without that commit in the clone the jobs run
# on this build alone).
set -euo pipefail
cd "$(dirname "$0")/.."
base="${BASE:-91e6ddf}"
b=build/bench

echo "== bench_fortformat (records per second)"
"$b/bench_fortformat" --benchmark_min_time=0.1

echo "== FOPT report jobs (LJ38, LJ1000): CPU time, reports compared"
if git cat-file -e "$base^{commit}" 2>/dev/null; then
  if [[ ! -x build-base/build/torvan ]]; then
    rm -rf build-base
    mkdir -p build-base/src
    git archive "$base" | tar -x -C build-base/src
    if ! { cmake -S build-base/src -B build-base/build -DCMAKE_BUILD_TYPE=Release -DTORVAN_TESTS=OFF \
      -DTORVAN_BENCH=OFF && cmake --build build-base/build -j"$(nproc)" --target torvan; } >build-base/log 2>&1; then
      cat build-base/log
      exit 1
    fi
  fi
  # (the geometric discrepancy masked: BASE chains the superpositions of the steps)
  GEODISCR=1 ROUNDS=3 bash bench/fopt_reports.sh build build-base/build
else
  echo "(commit $base not in this clone: this build alone)"
  ROUNDS=3 bash bench/fopt_reports.sh build
fi

echo "== SIGTERM during FREQ of 500 LJ atoms: seconds from the signal to the end"
# (the time is a figure; the run must end with the stop status and line)
stops="$(DELAYS="2 10" bash bench/stop_during_freq.sh build)"
echo "$stops"
if grep -v 'exit status 143, stop line yes' <<<"$stops" | grep -q .; then
  echo "bench-ci: a stopped FREQ run did not end with the stop line" >&2
  exit 1
fi

echo "== GEOOPT=ABC of examples/abc_lj38 with and without FREQ (vibrational analyses made)"
"$b/bench_abc" --benchmark_filter=BM_AbcSearchFreq

echo "== TORS peak memory"
bash bench/tors_rss.sh build 500 1000 1500

if [[ -f /usr/share/lammps/potentials/ffield.reax.cho ]]; then
  echo "== built-in ReaxFF, water375 (and the Hessian of four of its waters by step)"
  # (without the warning on the box's short cell, which every evaluation repeats)
  "$b/bench_reaxff" --benchmark_filter='BM_ReaxEnergy$|BM_ReaxDifferenceStep|BM_ReaxHessian' --benchmark_min_time=0.2 2>&1 |
    { grep -v 'WARNING! ReaxFF periodic cell length' || true; }
fi

echo "== every benchmark once, short: none may fail or leave files behind"
# Each runs in a scratch folder of its own, with a temporary folder of its own
# (TMPDIR), both empty before and checked empty after; the ABC search with one
# seed and a short cycle cap.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for exe in "$PWD/$b"/bench_*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  name="$(basename "$exe")"
  mkdir -p "$scratch/run" "$scratch/tmp"
  start=$SECONDS
  if ! (cd "$scratch/run" && TMPDIR="$scratch/tmp" TORVAN_ABC_SEEDS=1 TORVAN_ABC_CYCLES=20 \
    "$exe" --benchmark_min_time=0.01 >"$scratch/log" 2>&1); then
    cat "$scratch/log"
    echo "$name failed"
    exit 1
  fi
  left="$(cd "$scratch" && find run tmp -mindepth 1 | head -5)"
  if [[ -n "$left" ]]; then
    echo "$name left files behind:"
    echo "$left"
    exit 1
  fi
  grep -E '^BM_' "$scratch/log" | sed "s/^/$name: /" || true
  echo "$name: $((SECONDS - start)) s"
  rm -rf "$scratch/run" "$scratch/tmp"
done

echo "== bench_reaxparams from a folder where nothing can be written (/proc, also for root)"
mkdir -p "$scratch/tmp"
exe="$PWD/$b/bench_reaxparams"
if ! (cd /proc && TMPDIR="$scratch/tmp" "$exe" --benchmark_min_time=0.01 >"$scratch/log" 2>&1); then
  cat "$scratch/log"
  echo "bench_reaxparams failed in a read-only folder"
  exit 1
fi
if [[ -n "$(find "$scratch/tmp" -mindepth 1 | head -1)" ]]; then
  echo "bench_reaxparams left files in its temporary folder"
  exit 1
fi
echo "bench_reaxparams: exit 0 in /proc, its temporary folder empty"
