#!/usr/bin/env bash
# Builds the viewer and starts it, optionally on a picture: ./run.sh [picture]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/scripts/packages.sh"
# shellcheck disable=SC2086
glimmora_ensure_packages $GLIMMORA_BUILD_PACKAGES

cmake -S "$here" -B "$here/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMMORA_TESTS=OFF >/dev/null
cmake --build "$here/build-run" -j "$(nproc)" --target glimmora
exec "$here/build-run/app/glimmora" "$@"
