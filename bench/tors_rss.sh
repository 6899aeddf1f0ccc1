#!/usr/bin/env bash
# Peak resident memory (/usr/bin/time -v) of TORS jobs at three sizes:
#   bonds   a simple cubic carbon lattice (1.5 A) whose TORS cut-off of 1.6 A
#           admits the bonds only: 75 torsions per atom, one SPG evaluation;
#   all     the same lattice without CUTOFF (the default of 7.71 A for carbon
#           makes some 500 arms per atom): far more torsions than one
#           evaluation serves, so the run stops with its ERROR.
# Prints one row per case and size: atoms, exit status, seconds, peak RSS.
#
#   bench/tors_rss.sh [BUILD_DIR] [SIZES...]     (default: build 500 1000 1500)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(500 1000 1500)
. "$here/lib.sh"
bin="$(torvan_in "$build")"
enter_scratch

# job NAME ATOMS CUTOFF-WORD: the first ATOMS sites of a 12 x 12 x 12 lattice.
job() {
  {
    echo "#GEOOPT"
    echo "*TORS 6 6 $3"
    echo " 1.0 0.0 0.5 0.0 0.2 0.0 0 0 0 0 0 0 0 0 0 0 0 0"
    echo
    echo "@C$2 SPG"
    awk -v n="$2" 'BEGIN { for (i = 0; i < n; ++i) printf "C %.1f %.1f %.1f\n", 1.5 * (i % 12), 1.5 * (int(i / 12) % 12), 1.5 * int(i / 144) }'
    echo
  } > "$1.inp"
}

printf '%-6s %6s %6s %9s %12s\n' case atoms status seconds "peak RSS kB"
for kind in bonds all; do
  for n in "${sizes[@]}"; do
    cut=""
    [[ $kind == bonds ]] && cut="CUTOFF=1.6"
    job "$kind$n" "$n" "$cut"
    status=0
    /usr/bin/time -v "$bin" "$kind$n" > /dev/null 2> time.txt || status=$?
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    sec=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (k = 1; k <= n; ++k) s = 60 * s + p[k]; print s }' time.txt)
    printf '%-6s %6d %6d %9.2f %12d\n' "$kind" "$n" "$status" "$sec" "$rss"
    rm -f ./*.opt "$kind$n".out "$kind$n".pdb
  done
done
