#!/usr/bin/env bash
# GEOOPT=ABC on argon LJ13, LJ19, LJ26 and LJ38 over several seeds: hit rate,
# median cycle of the first hit, local minimisations and wall time to the hit.
#
#   bench/abc_hits.sh [BUILD_DIR]     (default: build)
# Environment: TORVAN_ABC_CYCLES (1000), TORVAN_ABC_SEEDS (8),
# TORVAN_ABC_CLUSTER (0 RAND, 1 FCC, 2 SPHER, 3 ALL; default 0).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
bin="$build/bench/bench_abc"
if [[ ! -x "$bin" ]]; then
  echo "bench_abc not found in $build/bench (build the target bench_abc first)" >&2
  exit 1
fi
echo "| Cluster | Known E (eps) | Hits | Median cycle of first hit | Median local minimisations to hit | Median time to hit (s) | Median time per search (s) |"
echo "|---|---|---|---|---|---|---|"
"$bin" --benchmark_format=console 2>&1 >/dev/null | grep '^| LJ'
