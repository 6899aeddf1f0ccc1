#!/usr/bin/env bash
# FOPT jobs whose reports outweigh the minimisation: the Lennard-Jones
# clusters of bench/data from random starts, LJ38 (437 cycles, a 3.5 MB
# structure report) and LJ1000 (1338 cycles, 264 MB). Prints the CPU time
# (user + sys) of each job, the least of ROUNDS runs; a run of the short LJ38
# job is 20 jobs in a row, its time given per job.
#
# Given a second build, the two run in turn; the script prints the ratio of
# their times and compares what the jobs wrote (job report, structure report,
# PDB file) but for the date and time lines (dates, calculation times, run
# identifiers); a difference fails it.
#
# INSTRUCTIONS=1 adds one run of each job and build under callgrind and the
# share of the instructions spent in the report formatter (FWrite, FFormat,
# the single-field helpers and all they call, the writes into the files
# included), in the energy (CalcEnergy, CalcEnergyGrad) and in the bond and
# angle histograms (their few lines of print counted in both).
#
#   bash bench/fopt_reports.sh [BUILD_DIR] [OLD_BUILD_DIR]
#   ROUNDS=5 JOBS="lj1000_start49" INSTRUCTIONS=1 bash bench/fopt_reports.sh build build-base
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
rounds="${ROUNDS:-3}"
jobs="${JOBS:-lj38_start lj1000_start49}"
builds=("$(cd "${1:-$here/../build}" && pwd)")
[[ $# -ge 2 ]] && builds+=("$(cd "$2" && pwd)")
. "$here/lib.sh"
for b in "${builds[@]}"; do torvan_in "$b" > /dev/null; done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + sys) of one job $2 by build $1 in folder $3: the mean
# of $4 jobs run in a row.
run_job() {
  local bin="$1/torvan" job="$2" dir="$3" n="$4"
  mkdir -p "$dir"
  cp "$here/data/$job.inp" "$dir/"
  (cd "$dir" && /usr/bin/time -f "%U %S" -o cpu.txt \
    bash -c 'for i in $(seq "$1"); do "$2" "$3" > console.txt || exit 1; done' run "$n" "$bin" "$job")
  awk -v n="$n" '{printf "%.4f\n", ($1 + $2) / n}' "$dir/cpu.txt"
}

# The text of a report without what changes from run to run. GEODISCR=1 also
# masks the geometric discrepancy (the per-step lines, the totals and the two
# columns of the summary row), for an old build that chained the step-to-step
# superpositions where this one superposes the end on the start directly.
masked() {
  sed -E -e 's/^ Date:.*/ Date: <masked>/' -e 's/ Calculation time:.*/ Calculation time: <masked>/' \
    -e 's/[0-9]{6}-[0-9]{6}-[0-9]{6}/<runid>/g' "$1" |
    if [[ "${GEODISCR:-0}" == 1 ]]; then
      sed -E -e 's/(Discrepancy with first step =).*/\1 <masked>/' -e 's/(Total discrepancy for .*:).*/\1 <masked>/' \
        -e 's/^( Geo discrepancy .*:).*/\1 <masked>/' -e 's/^( Total discrepancy +Discrep +:).*/\1 <masked>/' |
        awk 'NF >= 20 && $1 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $4 ~ /^[0-9]+$/ { $7 = "<g>"; $15 = "<g>" } { print }'
    else
      cat
    fi
}

status=0
for job in $jobs; do
  declare -A best=()
  repeat=1
  [[ "$job" == lj38_start ]] && repeat=20
  for r in $(seq "$rounds"); do
    for i in "${!builds[@]}"; do
      t=$(run_job "${builds[$i]}" "$job" "$work/$job.$i" "$repeat")
      if [[ -z "${best[$i]:-}" ]] || (( $(echo "$t < ${best[$i]}" | bc -l) )); then best[$i]=$t; fi
    done
  done
  line="$job: CPU ${best[0]} s (least of $rounds runs)"
  if [[ ${#builds[@]} -eq 2 ]]; then
    line+=", old build ${best[1]} s, new/old $(echo "scale=3; ${best[0]} / ${best[1]}" | bc -l)"
    same=yes
    for f in "$work/$job.1"/*; do
      name="$(basename "$f")"
      case "$name" in *.inp | cpu.txt | console.txt) continue ;; esac
      if ! cmp -s <(masked "$f") <(masked "$work/$job.0/$name"); then
        echo "$job: $name differs between the builds:" >&2
        diff <(masked "$f") <(masked "$work/$job.0/$name") | head -20 >&2 || true
        same=no
        status=1
      fi
    done
    line+=", reports the same but for date and time lines: $same"
  fi
  echo "$line"
  unset best
done

if [[ "${INSTRUCTIONS:-0}" == 1 ]]; then
  for job in $jobs; do
    for i in "${!builds[@]}"; do
      dir="$work/$job.cg$i"
      mkdir -p "$dir"
      cp "$here/data/$job.inp" "$dir/"
      (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=cg.out "${builds[$i]}/torvan" "$job" \
        > console.txt 2> valgrind.txt)
      callgrind_annotate --inclusive=yes --tree=caller "$dir/cg.out" > "$dir/cg.txt" 2> /dev/null
      printf '%s, %s: ' "$job" "${builds[$i]}"
      python3 "$here/instruction_shares.py" "$dir/cg.txt"
      rm -f "$dir"/*.opt
    done
  done
fi
exit $status
