#!/usr/bin/env bash
# What the decimals of the written ReaxFF files change: C-H pbo1 of
# ffield.reax.cho is set to -0.0503217 and the energies of five molecules of
# tests/data/localopt/reaxff_minima.xyz at that value are the targets of an
# SQP fit of pbo1 from -0.05; the molecules are then computed again from the
# two files the fit writes (sectioned, 5 decimals; standard, 4 decimals).
# Prints the fitted value as each file holds it, the largest energy
# difference from the targets and the F of those energies.
#   bash bench/reaxff_written_decimals.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp /usr/share/lammps/potentials/ffield.reax.cho .
mols="METHANE ETHANE ETHYLENE BENZENE PROPANE"
atoms() {  # the atom lines of molecule $1
  awk -v want="$1" 'NF == 1 { n = $1; getline; name = $1; for (i = 0; i < n; i++) { getline; if (name == want) print } }' \
    "$here/tests/data/localopt/reaxff_minima.xyz"
}
job() {  # job NAME TASK-LINE PARAMETER-FILE [EDISCREP]: the five molecules as SP structures
  { echo "$2"; echo "*REAX $3"; echo
    for m in $mols; do
      if [ -n "${4:-}" ]; then echo "@$m SP EDISCREP=(E,$(cat "target.$m"))"; else echo "@$m SP"; fi
      atoms "$m"; echo
    done; } > "$1.inp"
  rm -f ./*.opt ./*.beg ./*.end
  "$build/torvan" "$1" > /dev/null
}
energy() { awk '/Structure energy/ { print $NF }' "$1.opt"; }
# pbo1 of C-H is parameter row 164 of the converted file.
row() {  # row VALUE FLAG LOW HIGH < file.rps
  awk -v v="$1" -v f="$2" -v lo="$3" -v hi="$4" \
    'NF >= 9 && $1 ~ /^[0-9]+$/ && $6 == 164 { printf "%5d%12.7f%5s%12.5f%12.5f%s\n", $1, v, f, lo, hi, substr($0, 47); next } { print }'
}
job convert "#GEOOPT" ffield.reax.cho
row -0.0503217 = 0 0 < ffield.reax.cho.rps > ref.rps
row -0.05 1 -0.06 -0.04 < ffield.reax.cho.rps > fit.rps
job ref "#GEOOPT" ref.rps
for m in $mols; do energy "$m" > "target.$m"; done
job fit "#PAROPT MAXCYC=50" fit.rps yes
best="$(ls fit.rps_best* | grep -v RPM)"
echo "fit: $(grep "Total discrepancy" fit.out | tail -1) (last X line:$(grep " X:" fit.out | tail -1))"
echo "sectioned file: pbo1 $(awk 'NF >= 9 && $6 == 164 { print $2 }' "$best")"
echo "standard file:  pbo1 $(awk '/^  1  2 / && !done { getline; print $5; done = 1 }' "$best.RPM")"
for f in ref.rps "$best" "$best.RPM"; do
  job run "#GEOOPT" "$f"
  for m in $mols; do echo "$(energy "$m") $(cat "target.$m")"; done |
    awk -v f="$f" '{ d = $1 - $2; F += d * d; if (d < 0) d = -d; if (d > mx) mx = d }
                   END { printf "%-28s largest |E - target| %.6f kcal/mol, F %.6f\n", f, mx, F }'
done
