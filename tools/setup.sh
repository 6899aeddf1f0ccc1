#!/usr/bin/env bash
# Installs the build tools, GoogleTest, Google Benchmark, LAMMPS with its
# data files, clang with libFuzzer, clang-format 14 (tools/format-check.sh),
# and the fixed LAMMPS command name
# lmp_serial.exe (tools/install-lmp-serial.sh), which runs the REAXFF build of
# tools/build-lammps-reaxff.sh for ReaxFF inputs once it is there.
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
# clang with libFuzzer and its sanitizer run-times for tools/fuzz.sh
command -v clang++ >/dev/null || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-14-dev)
command -v clang-format-14 >/dev/null || need+=(clang-format-14)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "setup: please install: ${need[*]}" >&2
  fi
fi
bash "$here/install-lmp-serial.sh" || true
