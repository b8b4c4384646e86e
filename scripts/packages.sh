# Debian packages of the project, and the installer every README command uses.
# Sourced by run.sh, test.sh, scripts/bench.sh, fuzz/build.sh and app/icons/render.sh.

GLIMMORA_BUILD_PACKAGES="cmake g++ ninja-build pkg-config zlib1g-dev libdeflate-dev libjpeg62-turbo-dev qt6-base-dev qt6-translations-l10n"
# Metafiles: EMF and WMF to SVG, SVG drawn into pixels, and the fonts their text is set in
# (libwmf measures text with the URW fonts).
GLIMMORA_BUILD_PACKAGES="$GLIMMORA_BUILD_PACKAGES libemf2svg-dev libuemf-dev libwmf-dev librsvg2-dev fonts-urw-base35 fonts-dejavu-core"
# Independent decoders and fixture makers, for tests and benchmarks only, and the checker of
# the installed desktop entry.
GLIMMORA_TEST_PACKAGES="libgtest-dev libpng-dev libgif-dev imagemagick gifsicle python3-pil netpbm desktop-file-utils xvfb"
# The benchmarks: Google Benchmark, libpng, libspng and giflib to compare with, and gifsicle,
# ImageMagick and Pillow for the frame optimisation benchmark, libimagequant and
# ImageMagick for the colour reduction benchmark.
GLIMMORA_BENCH_PACKAGES="libbenchmark-dev libpng-dev libspng-dev libgif-dev gifsicle imagemagick python3-pil libimagequant-dev"
# The fuzz targets: the distribution's clang with its libFuzzer and sanitizer run-times, and
# ImageMagick for the seed pictures.
GLIMMORA_FUZZ_PACKAGES="clang libclang-rt-dev imagemagick"
# Rendering the application icon from its SVG (app/icons/render.sh).
GLIMMORA_ICON_PACKAGES="librsvg2-bin imagemagick"

glimmora_ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
