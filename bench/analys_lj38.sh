#!/usr/bin/env bash
# ANALYS of the ten minima of a short GEOOPT=ABC search of argon LJ38
# (epsilon 1, sigma 3.4 Angstrom): re-optimisation of every minimum with
# frequencies, similarity table, selection. Prints the wall time of the
# analysis job alone (best of three runs).
#
#   bench/analys_lj38.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
bin="$(torvan_in "${1:-$here/../build}")"
enter_scratch

{
  echo "#GEOOPT=ABC SEED=(1,2) ABCO=(MAXCYC=3,BEE=20)"
  printf '*LJ 18 18\n 1.0 3.4\n\n@AR38\n'
  for i in $(seq 0 37); do
    echo "Ar $(( i % 4 * 3 )).1 $(( i / 4 % 4 * 3 )).2 $(( i / 16 * 3 )).3"
  done
  echo
} > search.inp
"$bin" search > /dev/null
nlm=$(grep -c '^ LMstructure' search.lm)

printf '#ANALYS=(FILE=search.lm)\n*LJ 18 18\n 1.0 3.4\n\n' > analys.inp
best=""
for run in 1 2 3; do
  t0=$(date +%s.%N)
  "$bin" analys > /dev/null
  t1=$(date +%s.%N)
  t=$(echo "$t1 - $t0" | bc -l)
  if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
done
cycles=$(grep -c '^ *[0-9]\+ \+-\?[0-9]\+\.[0-9]\{12\}' search.lm.opt || true)
printf 'ANALYS of %d LJ38 minima (FineOpt and frequencies): %.2f s, %d Newton cycles in all\n' "$nlm" "$best" "$cycles"
grep -m1 -A3 '       i  LM(initial)' analys.out
