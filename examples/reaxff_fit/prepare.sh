#!/bin/sh
# Makes hh.rps, the parameter file of the fit: ffield.reax.cho (Debian's
# lammps-data) converted into the sectioned format, with the first row of the
# H-H bond section (De sigma, kcal/mol) flagged 1 for fitting, its start value
# set to 120 and its bounds to [100, 200].
#   sh prepare.sh            (TORVAN names the program, default ../../build/torvan)
set -e
torvan="${TORVAN:-../../build/torvan}"
cp /usr/share/lammps/potentials/ffield.reax.cho .
"$torvan" convert
awk '/^\*/ { hh = ($1 == "*BOND" && $2 == "2" && $3 == "2") }
     hh && $1 == "1" && NF >= 5 { printf "%5d%12.5f%5s%12.5f%12.5f%s\n", 1, 120.0, "1", 100.0, 200.0, substr($0, 47); next }
     { print }' ffield.reax.cho.rps > hh.rps
