#!/usr/bin/env bash
# Runs a Google Benchmark program of two builds alternately and prints the
# least and the median time of each benchmark over the rounds.
# Usage: tools/bench-compare.sh OLD_BENCH_DIR NEW_BENCH_DIR PROGRAM ROUNDS [FILTER]
set -euo pipefail
old=$1; new=$2; prog=$3; rounds=$4; filt=${5:-.}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for r in $(seq "$rounds"); do
  "$old/$prog" --benchmark_filter="$filt" --benchmark_format=json 2>/dev/null > "$tmp/old.$r.json"
  "$new/$prog" --benchmark_filter="$filt" --benchmark_format=json 2>/dev/null > "$tmp/new.$r.json"
done
python3 - "$tmp" "$rounds" <<'PY'
import collections, json, statistics, sys
tmp, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for v in ("old", "new"):
    d = collections.defaultdict(list)
    for r in range(1, rounds + 1):
        for b in json.load(open(f"{tmp}/{v}.{r}.json"))["benchmarks"]:
            d[b["name"]].append((b["real_time"], b["time_unit"]))
    times[v] = d
print(f"{'benchmark':34s} {'unit':>4s} {'old min':>9s} {'new min':>9s} {'ratio':>6s} {'old med':>9s} {'new med':>9s}")
for name, runs in times["old"].items():
    o = [t for t, _ in runs]
    n = [t for t, _ in times["new"][name]]
    print(f"{name:34s} {runs[0][1]:>4s} {min(o):9.4g} {min(n):9.4g} {min(n) / min(o):6.3f} "
          f"{statistics.median(o):9.4g} {statistics.median(n):9.4g}")
PY
