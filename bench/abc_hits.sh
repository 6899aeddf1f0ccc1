#!/usr/bin/env bash
# Table of GEOOPT=ABC searches run to their first hit of the known global
# minimum (bench_abc), LJ13, 19, 26, 31 and 38 in argon and reduced units, the
# cases run side by side in JOBS processes.
#
#   bench/abc_hits.sh [BUILD_DIR]     (default: build)
# Environment: JOBS (2), SIZES ("13 19 26 31 38"), UNITS ("0 1": 0 argon,
# 1 reduced) and the TORVAN_ABC_* settings of bench/bench_abc.cpp (cycle cap
# TORVAN_ABC_CYCLES, default 500; TORVAN_ABC_SEEDS, default 10).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
bin="$build/bench/bench_abc"
if [[ ! -x "$bin" ]]; then
  echo "bench_abc not found in $build/bench (build the target bench_abc first)" >&2
  exit 1
fi
rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
for n in ${SIZES:-13 19 26 31 38}; do
  for u in ${UNITS:-0 1}; do
    echo "BM_AbcFirstHit/atoms:$n/reduced:$u/"
  done
done | xargs -P "${JOBS:-2}" -I{} sh -c '"$0" --benchmark_filter="^$1" 2>&1 >/dev/null | grep "^| LJ"' "$bin" {} >>"$rows"
echo "| cluster | units | hits | median minimisations to hit | median time to hit (s) | expected time per hit (s) | ms per minimisation |"
echo "|---|---|---|---|---|---|---|"
sort -t'|' -k2.4n -k3 "$rows"
