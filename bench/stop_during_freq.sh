#!/usr/bin/env bash
# How soon SIGTERM ends a frequency job of a large LJ cluster: FREQ of N argon
# atoms (default 500) on a simple cubic grid, the signal sent DELAYS seconds
# after the start (default 1, 3, 10 and 30: in the numerical Hessian and in
# its diagonalisation), one run per delay. Prints, per delay, the seconds
# from the signal to the end of the run, its exit status and whether the job
# report ends with the stop line.
#
#   bash bench/stop_during_freq.sh [BUILD_DIR]
#   N=1500 DELAYS="5 60" bash bench/stop_during_freq.sh build
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
bin="$(torvan_in "${1:-$here/../build}")"
n="${N:-500}"
delays="${DELAYS:-1 3 10 30}"
enter_scratch

{
  printf '#GEOOPT\n*LJ 18 18\n 1.0 3.4\n\n@AR%d FREQ\n' "$n"
  awk -v n="$n" 'BEGIN {
    side = 1; while (side * side * side < n) side++
    for (i = 0; i < n; i++)
      printf "Ar %.4f %.4f %.4f\n", (i % side) * 3.82, (int(i / side) % side) * 3.82, int(i / side / side) * 3.82
    print ""
  }'
} > job.inp

for d in $delays; do
  rm -f job.out
  "$bin" job > console.txt &
  pid=$!
  sleep "$d"
  if ! kill -TERM "$pid" 2> /dev/null; then
    echo "delay $d s: the run ended before the signal"
    wait "$pid" || true
    continue
  fi
  t0=$(date +%s.%N)
  status=0
  wait "$pid" || status=$?
  t1=$(date +%s.%N)
  mark=no
  tail -n 1 job.out | grep -q 'stopped by the signal SIGTERM' && mark=yes
  printf 'N=%d, SIGTERM after %s s: ended %.2f s later, exit status %d, stop line %s\n' \
    "$n" "$d" "$(echo "$t1 - $t0" | bc -l)" "$status" "$mark"
done
