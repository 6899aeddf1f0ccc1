#!/usr/bin/env bash
# Instructions (valgrind's callgrind) per pass of the structure-set driver and
# per structure discrepancy in the objective benchmarks of bench_fit: counts
# that do not depend on the load of the machine.
# Usage: bash bench/fit_instructions.sh BENCH_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench=$1/bench_fit
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for set in LJ Gupta; do
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$bench" --benchmark_filter="BM_Objective/$set\$" \
    --benchmark_min_time=0.5 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --tree=caller "$tmp/cg.out" > "$tmp/cg.txt" 2>/dev/null
  python3 - "$tmp/cg.txt" "$set" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from callgrind_calls import inclusive_calls
lines = open(sys.argv[1]).read().split("\n")
def per_call(name):
    total, calls = inclusive_calls(lines, name) or (0, 0)
    return total / max(calls, 1), calls
ps, n = per_call("torvan::ProcessStructures(int, double const*, double&)")
sd, m = per_call("torvan::StructureDiscrepancy(int, double, double)")
print(f"{sys.argv[2]:6s} pass: {ps:9.0f} instructions ({n} passes)   discrepancy: {sd:6.0f} per structure, {sd * m / max(n, 1):6.0f} per pass")
PY
done
