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

# A real photograph for the PNG benchmark, from the PNG files Debian's scikit-image package ships
# as sample data: only the package's file is fetched and unpacked here, not installed.
photos="$root/build-bench/photos"
if [ ! -f "$photos/motorcycle_left.png" ]; then
  mkdir -p "$photos/deb"
  if (cd "$photos/deb" && apt-get download -qq python3-skimage >/dev/null 2>&1) ||
     { apt-get update -qq && (cd "$photos/deb" && apt-get download -qq python3-skimage >/dev/null 2>&1); }; then
    dpkg-deb --fsys-tarfile "$photos"/deb/python3-skimage_*.deb |
      tar -x -O --wildcards '*/skimage/data/motorcycle_left.png' >"$photos/motorcycle_left.png" || rm -f "$photos/motorcycle_left.png"
  fi
  rm -rf "$photos/deb"
fi

cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMMORA_BENCH=ON \
      -DGLIMMORA_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)"
if [ $# -gt 0 ]; then
  program=$1
  shift
  exec "$root/build-bench/bench/$program" "$@"
fi
