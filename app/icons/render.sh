#!/usr/bin/env bash
# Renders the application icon from glimmora.svg, its only source: the PNG sizes that desktops
# look for, and glimmora.ico (16, 32 and 48 pixels), which the program carries as its window
# icon. Run it after a change to the SVG and commit what it writes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../scripts/packages.sh"
# shellcheck disable=SC2086
glimmora_ensure_packages $GLIMMORA_ICON_PACKAGES
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/glimmora.svg" -o "$here/glimmora-$size.png"
done
convert "$here/glimmora-16.png" "$here/glimmora-32.png" "$here/glimmora-48.png" "$here/glimmora.ico"
