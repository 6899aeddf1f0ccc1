# The sanitizer build build-asan/, shared by tools/test-sanitize.sh (every
# test) and tools/fuzz.sh (the libFuzzer target); sourced by both.
#
# GCC's and clang's "undefined" leave out float-cast-overflow, so it is named.
# Every finding stops the program with a stack trace and exit status 86, so a
# test that expects the program's own status 1 cannot pass on a sanitizer
# abort. Both sets of options name the status: the two run-times share one
# exit code, and the one parsed last (UBSan's, default 1) wins. Run ctest of
# build-asan through tools/test-sanitize.sh, or after sourcing this file. With clang (and libFuzzer) the code also carries the coverage
# instrumentation of the fuzzer, so one build serves the tests and the fuzz
# target; without clang the tests build with g++ and there is no fuzz target.
# The -fsanitize flags also give every test of this build ten times the
# timeout of the Release build (tests/CMakeLists.txt, TORVAN_TEST_TIMEOUT_FACTOR).
SANITIZE_FLAGS="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=86:print_stacktrace=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1"

# Configures build-asan (from the source root).
configure_sanitize_build() {
  local flags="$SANITIZE_FLAGS" fuzz=OFF compilers=()
  if command -v clang++ >/dev/null &&
     compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    flags="$flags -fsanitize=fuzzer-no-link"
    fuzz=ON
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  # A build made with the other compiler starts afresh.
  if [ -f build-asan/CMakeCache.txt ] && ! grep -q "TORVAN_FUZZ:BOOL=$fuzz" build-asan/CMakeCache.txt; then
    rm -rf build-asan
  fi
  cmake -S . -B build-asan "${compilers[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DTORVAN_BENCH=OFF -DTORVAN_FUZZ=$fuzz -DTORVAN_WERROR=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
}

# Configures build-fuzz (from the source root): the fuzz target alone with
# UndefinedBehaviorSanitizer at -O2 and without AddressSanitizer, several
# times the executions per second of build-asan, for long runs whose corpus
# is then replayed under both sanitizers (tools/fuzz.sh with FUZZ_FAST=1).
configure_fast_fuzz_build() {
  local flags="-fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all -fsanitize=fuzzer-no-link"
  cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DTORVAN_TESTS=OFF -DTORVAN_BENCH=OFF -DTORVAN_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
}

# Configures build-jobfuzz (from the source root): the program alone under
# ASan and UBSan (the flags of build-asan) at -O2, without the fuzzer's
# coverage, for the whole-job campaign of tools/fuzz-jobs.py (build the
# targets torvan and torvan_jobserver).
configure_jobfuzz_build() {
  cmake -S . -B build-jobfuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only" -DTORVAN_TESTS=ON -DTORVAN_BENCH=OFF -DTORVAN_WERROR=ON \
    -DTORVAN_FUZZ=OFF -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE_FLAGS" >/dev/null
}
