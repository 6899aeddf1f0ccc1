#!/usr/bin/env bash
# LAMMPS' REAXFF on water375, the box of bench_reaxff (QEq to 1e-10, NVE,
# 0.1 fs): time per MD step and its Pair and Modify (QEq) parts.
#   bash bench/reaxff_lammps.sh BUILD_DIR [STEPS]
set -euo pipefail
build="${1:-build}"
steps="${2:-50}"
lmp="${TORVAN_LMP_REAXFF:-${TORVAN_LAMMPS_PREFIX:-/opt/lammps-reaxff}/bin/lmp}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_reaxff" --lammps-data "$work/water375.data"
cat > "$work/in.lmp" <<IN
units real
atom_style charge
boundary p p p
read_data water375.data
pair_style reaxff NULL
pair_coeff * * /usr/share/lammps/potentials/ffield.reax.cho H O
fix q all qeq/reaxff 1 0.0 10.0 1.0e-10 reaxff
timestep 0.1
fix nve all nve
thermo $steps
run $steps
IN
(cd "$work" && "$lmp" -in in.lmp -log log.lmp -screen none)
awk -v n="$steps" '
  /^Loop time of/ { printf "LAMMPS time per MD step: %.1f ms\n", 1000 * $4 / n }
  /^Pair  *\|/   { printf "  Pair:   %.1f ms per step\n", 1000 * $5 / n }
  /^Modify  *\|/ { printf "  Modify: %.1f ms per step (QEq)\n", 1000 * $5 / n }' "$work/log.lmp"
