#!/usr/bin/env bash
# Installs what is missing and builds the fuzz targets (bmp_fuzz, ico_fuzz, jpeg_fuzz,
# metafile_fuzz, png_fuzz, gif_fuzz, picture_fuzz) with the distribution's clang into BUILD
# (default: build-fuzz at the top of the tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
. "$root/scripts/packages.sh"
# shellcheck disable=SC2086
glimmora_ensure_packages $GLIMMORA_BUILD_PACKAGES $GLIMMORA_FUZZ_PACKAGES
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
