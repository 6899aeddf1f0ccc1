#!/usr/bin/env bash
# Builds (Release, warnings as errors) and runs every test. It configures
# build/ with the options of the README's first command, the test libraries
# looked for again and the tests and benchmarks on, so that it adds them to
# the program that command built and does not compile the program again.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTORVAN_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=OFF -DTORVAN_TESTS=ON -DTORVAN_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)"
cd build && ctest --output-on-failure -j"$(nproc)"
