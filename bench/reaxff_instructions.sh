#!/usr/bin/env bash
# Instructions (valgrind's callgrind) of the built-in ReaxFF energy of
# water375 in bench_reaxff: per evaluation, and per whole difference
# gradient through CalcEnergyGrad (with its count of evaluations): counts
# that do not depend on the load of the machine. A dump before each
# evaluation splits the energy run into its evaluations: the first after a
# set-up builds what the later ones keep (the benchmark sets up once per
# run of it), so the first and the least (one that keeps) are printed.
# Usage: bash bench/reaxff_instructions.sh BENCH_DIR   (needs lammps-data)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="$(cd "$1" && pwd)/bench_reaxff"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && valgrind --tool=callgrind --dump-before='torvan::ReaxFFEnergyOf*' --callgrind-out-file="$tmp/e" \
  "$bench" --benchmark_filter='BM_ReaxEnergy$' --benchmark_min_time=4 >/dev/null 2>&1)
(cd "$tmp" && valgrind --tool=callgrind --callgrind-out-file="$tmp/g" "$bench" --benchmark_filter=BM_ReaxGradient \
  >/dev/null 2>&1)
callgrind_annotate --inclusive=yes --tree=caller "$tmp/g" >"$tmp/g.txt" 2>/dev/null
python3 - "$tmp" "$here" <<'PY'
import glob, sys
sys.path.insert(0, sys.argv[2])
from callgrind_calls import inclusive_calls
tmp = sys.argv[1]
def summary(path):
    for l in open(path):
        if l.startswith("summary:"):
            return int(l.split()[1])
# e.1 holds the start up to the first evaluation, e.2 ... one evaluation each
# (the last one is in e, with the end of the program).
dumps = sorted(glob.glob(f"{tmp}/e.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
evals = [summary(p) for p in dumps[1:]]
if len(evals) < 3:
    sys.exit("reaxff_instructions: the energy run made fewer than three evaluations")
kept = min(evals)
lines = open(f"{tmp}/g.txt").read().split("\n")
def count(function):
    return inclusive_calls(lines, function) or sys.exit(f"reaxff_instructions: no {function} in the gradient run")
g, ng = count("torvan::CalcEnergyGrad(")
_, ne = count("torvan::ReaxFFEnergyOf(")
print(f"energy:   {kept / 1e6:8.2f} M per evaluation (the least of {len(evals)}; the first {evals[0] / 1e6:.2f} M)")
print(f"gradient: {g / ng / 1e9:8.2f} G per gradient ({ng} gradients of {ne // ng} evaluations)")
PY
