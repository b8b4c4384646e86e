#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, with compiler warnings as errors.
# With CI=true it also builds and runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread and painter tests under ThreadSanitizer, and builds the
# Release configuration (-O3, what a user builds) with the benchmarks and runs the tests there too.
#
# The conformance tests read the public suites from GLIMMORA_TESTDATA_DIR (default
# ../shared/testdata beside the project) and are skipped where they are absent; the last lines
# name every skipped test and why. With CI=true a skipped test is a failure.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
# shellcheck disable=SC2086
glimmora_ensure_packages $GLIMMORA_BUILD_PACKAGES $GLIMMORA_TEST_PACKAGES
# shellcheck disable=SC2086
if [ "${CI:-}" = "true" ]; then glimmora_ensure_packages $GLIMMORA_BENCH_PACKAGES; fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
testdata=$(realpath -m "${GLIMMORA_TESTDATA_DIR:-../shared/testdata}")
skipped=""

# configure_and_test FOLDER TIMEOUT CMAKE-OPTION...: builds into FOLDER and runs its tests;
# the skipped ones join $skipped.
configure_and_test() {
  local folder=$1 timeout=$2
  shift 2
  cmake -S . -B "$folder" -G Ninja -DGLIMMORA_WERROR=ON "-DGLIMMORA_TESTDATA_DIR=$testdata" "$@"
  cmake --build "$folder" -j "$jobs"
  rm -f "$folder/ctest-junit.xml"
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" --timeout "$timeout" \
        --output-junit "$PWD/$folder/ctest-junit.xml"
  local list
  list=$(/usr/bin/python3 scripts/skipped_tests.py "$folder/ctest-junit.xml" | sed "s|^|  $folder: |")
  if [ -n "$list" ]; then skipped+="$list"$'\n'; fi
}

configure_and_test build 600 -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "${CI:-}" = "true" ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    configure_and_test build-asan 1200 -DCMAKE_BUILD_TYPE=Debug -DGLIMMORA_SANITIZE=ON
  # ThreadSanitizer over the thread layer and the painters (their tests need no Qt): only those
  # two test programs are built, and any report fails the run.
  cmake -S . -B build-tsan -G Ninja -DGLIMMORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGLIMMORA_SANITIZE_THREAD=ON
  cmake --build build-tsan -j "$jobs" --target base_tests painter_tests
  for t in build-tsan/tests/base/base_tests build-tsan/tests/gif/painter_tests; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$t"
  done
  configure_and_test build-release 600 -DCMAKE_BUILD_TYPE=Release -DGLIMMORA_BENCH=ON
fi

if [ -n "$skipped" ]; then
  echo
  echo "Skipped tests (the public suites are read from $testdata):"
  printf '%s' "$skipped"
  if [ "${CI:-}" = "true" ]; then
    echo "In CI every test must run: a skipped test is a failure." >&2
    exit 1
  fi
  echo "All tests that ran passed; the tests above were skipped."
  exit 0
fi
echo "All tests passed."
