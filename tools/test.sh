#!/usr/bin/env bash
# Builds the tool and runs the whole test suite twice: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, warnings as errors.
# A build without GoogleTest has no tests, and then this fails.
# KELPIX_JOBS sets how many compilers and tests run at once (default: one
# per core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KELPIX_JOBS:-$(nproc 2>/dev/null || echo 2)}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DKELPIX_WERROR=ON -DKELPIX_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs")
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELPIX_SANITIZE=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-sanitize -DKELPIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
