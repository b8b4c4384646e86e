#!/bin/sh
# Builds the fuzz targets (bmp_fuzz, ico_fuzz, jpeg_fuzz, png_fuzz, gif_fuzz, picture_fuzz)
# with clang into BUILD (default: build-fuzz at the top of the tree).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
