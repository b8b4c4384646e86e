#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, with compiler warnings as errors.
# With CI=true it also builds and runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, and builds the Release configuration (-O3, what a user builds)
# with the benchmarks and runs the tests there too.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
# shellcheck disable=SC2086
glimmora_ensure_packages $GLIMMORA_BUILD_PACKAGES $GLIMMORA_TEST_PACKAGES
# shellcheck disable=SC2086
if [ "${CI:-}" = "true" ]; then glimmora_ensure_packages $GLIMMORA_BENCH_PACKAGES; fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMMORA_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

if [ "${CI:-}" = "true" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLIMMORA_SANITIZE=ON -DGLIMMORA_WERROR=ON
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 1200

  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMMORA_WERROR=ON \
        -DGLIMMORA_BENCH=ON
  cmake --build build-release -j "$jobs"
  ctest --test-dir build-release --output-on-failure -j "$jobs" --timeout 600
fi
echo "All tests passed."
