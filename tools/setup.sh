#!/usr/bin/env bash
# Installs the build tools, GoogleTest, Google Benchmark, LAMMPS with its
# data files, and the fixed LAMMPS command name lmp_serial.exe.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v lmp >/dev/null || need+=(lammps)
# The ReaxFF parameter files (ffield.reax.cho) that the tests and benchmarks read.
[ -f /usr/share/lammps/potentials/ffield.reax.cho ] || need+=(lammps-data)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "setup: please install: ${need[*]}" >&2
  fi
fi
if ! cmp -s "$here/lmp_serial.exe" /usr/local/bin/lmp_serial.exe; then
  install -m 0755 "$here/lmp_serial.exe" /usr/local/bin/lmp_serial.exe 2>/dev/null || true
fi
