#!/usr/bin/env bash
# Instructions (valgrind's callgrind) per pass of the structure-set driver and
# per structure discrepancy in the objective benchmarks of bench_fit: counts
# that do not depend on the load of the machine.
# Usage: bash bench/fit_instructions.sh BENCH_DIR
set -euo pipefail
bench=$1/bench_fit
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for set in LJ Gupta; do
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$bench" --benchmark_filter="BM_Objective/$set\$" \
    --benchmark_min_time=0.5 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --tree=caller "$tmp/cg.out" > "$tmp/cg.txt" 2>/dev/null
  python3 - "$tmp/cg.txt" "$set" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().split("\n")
def per_call(name):
    for i, l in enumerate(lines):
        if "*  " in l and name in l:
            total = int(l.split()[0].replace(",", ""))
            calls, j = 0, i - 1
            while j >= 0 and "<" in lines[j]:
                m = re.search(r"\(([\d,]+)x\)", lines[j])
                calls += int(m.group(1).replace(",", "")) if m else 0
                j -= 1
            return total / max(calls, 1), calls
    return 0.0, 0
ps, n = per_call("torvan::ProcessStructures(int, double const*, double&)")
sd, m = per_call("torvan::StructureDiscrepancy(int, double, double)")
print(f"{sys.argv[2]:6s} pass: {ps:9.0f} instructions ({n} passes)   discrepancy: {sd:6.0f} per structure, {sd * m / max(n, 1):6.0f} per pass")
PY
done
