#!/usr/bin/env bash
# Installs what is missing and builds the benchmarks (Release, into build-bench):
#   scripts/bench.sh [PROGRAM [ARGUMENTS...]]
# then runs PROGRAM (bench_graphics, bench_png, bench_gif_decode, bench_gif_encode,
# bench_gif_optimize, bench_gif_draw, bench_reduce, bench_routines) with its arguments, when
# one is named.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/packages.sh"
# shellcheck disable=SC2086
glimmora_ensure_packages $GLIMMORA_BUILD_PACKAGES $GLIMMORA_BENCH_PACKAGES

cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMMORA_BENCH=ON \
      -DGLIMMORA_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)"
if [ $# -gt 0 ]; then
  program=$1
  shift
  exec "$root/build-bench/bench/$program" "$@"
fi
