#!/bin/sh
# Makes the seed corpora of the fuzz targets in BUILD/seeds/TARGET (default build: build-fuzz):
# the project's own fixtures, the public conformance suites beside the tree (read in place,
# never copied into it) and small pictures made by ImageMagick in every variant its writers
# offer. The picture target's seeds are all of these, each behind the byte that picks its
# extension.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
testdata=${GLIMMORA_TESTDATA_DIR:-$root/../shared/testdata}
seeds=$build/seeds
# Debian's ImageMagick itself.
convert=${CONVERT:-/usr/bin/convert}

rm -rf "$seeds"
for t in bmp ico jpeg metafile png gif picture; do mkdir -p "$seeds/$t"; done

# take TARGET FILE...: copies the files that exist into the target's seeds.
take() {
    target=$1
    shift
    for f in "$@"; do
        if [ -f "$f" ]; then cp "$f" "$seeds/$target/"; fi
    done
}

# make TARGET [FORMAT:]NAME ARGS...: one picture by ImageMagick (FORMAT picks its writer, as
# BMP3: or BMP2:); a variant it cannot write is skipped.
make() {
    target=$1
    name=${2#*:}
    prefix=${2%"$name"}
    shift 2
    "$convert" "$@" "$prefix$seeds/$target/$name" 2>/dev/null || rm -f "$seeds/$target/$name"
}

take bmp "$root"/tests/tools/data/*.bmp
take ico "$root"/tests/tools/data/*.ico
take jpeg "$root"/tests/tools/data/*.jpg
take metafile "$root"/tests/tools/data/*.emf "$root"/tests/tools/data/*.wmf "$root"/tests/graphics/crashers/*.emf \
    "$root"/tests/graphics/crashers/*.wmf
take png "$root"/tests/png/crashers/*.png "$testdata"/pngsuite/png/*.png
take gif "$root"/tests/gif/hostile/*.gif "$root"/tests/gif/corpus/* "$testdata"/gifsuite/*.gif

if [ -x "$convert" ]; then
    small="-size 13x7 gradient:red-blue"
    for depth in 1 4 8; do
        make bmp "BMP3:palette-$depth.bmp" $small -colors $((1 << depth)) -type Palette
        make bmp "BMP2:palette-$depth-os2.bmp" $small -colors $((1 << depth)) -type Palette
        make bmp "palette-$depth-v5.bmp" $small -colors $((1 << depth)) -type Palette
    done
    make bmp "BMP3:rle8.bmp" $small -colors 200 -type Palette -compress RLE
    make bmp "BMP3:rle4.bmp" $small -colors 16 -type Palette -compress RLE
    make bmp "BMP3:rgb24.bmp" $small -type TrueColor
    make bmp "BMP2:rgb24-os2.bmp" $small -type TrueColor
    make bmp rgba32.bmp $small -alpha on -type TrueColorAlpha
    make bmp rgb565.bmp $small -define bmp:subtype=RGB565
    make bmp rgb555.bmp $small -define bmp:subtype=RGB555
    make bmp "BMP3:mono.bmp" $small -monochrome

    for size in 16 32 48; do
        make ico "colour-$size.ico" -size ${size}x${size} gradient:yellow-navy -alpha on
        make ico "palette-$size.ico" -size ${size}x${size} gradient:yellow-navy -colors 16 -type Palette
    done
    make ico mono-16.ico -size 16x16 pattern:checkerboard -monochrome
    "$convert" -size 16x16 gradient:red-blue -size 32x32 gradient:green-white "$seeds/ico/two-entries.ico" 2>/dev/null || true

    make jpeg baseline.jpg -size 19x11 gradient:red-blue -quality 90
    make jpeg grey.jpg -size 19x11 gradient:white-black -colorspace Gray
    make jpeg progressive.jpg -size 19x11 gradient:red-blue -interlace Plane
    make jpeg sampling-411.jpg -size 33x17 gradient:orange-teal -sampling-factor 4:1:1
    make jpeg sampling-444.jpg -size 33x17 gradient:orange-teal -sampling-factor 1x1
    make jpeg cmyk.jpg -size 19x11 gradient:red-blue -colorspace CMYK
    make jpeg restart.jpg -size 40x24 gradient:red-blue -define jpeg:restart-interval=1
    make jpeg low-quality.jpg -size 19x11 gradient:red-blue -quality 5
    make jpeg optimised.jpg -size 19x11 gradient:red-blue -define jpeg:optimize-coding=true

    make png palette.png -size 11x6 gradient:red-blue -colors 5 -type Palette
    make png grey-alpha.png -size 11x6 gradient:white-black -alpha on -colorspace Gray
    make png rgb16-interlaced.png -size 11x6 gradient:red-blue -depth 16 -interlace PNG

    make gif animated.gif -delay 7 -size 9x5 xc:red xc:green xc:blue -loop 3
    make gif interlaced.gif -size 17x9 gradient:red-blue -interlace GIF
    make gif transparent.gif -size 9x9 gradient:red-none -dispose Background
fi

# picture seeds: the extension byte (bmp 0, ico 1, jpg 2, png 3, gif 4, emf 5, wmf 6) then the file.
n=0
for target in bmp ico jpeg png gif; do
    for f in "$seeds/$target"/*; do
        [ -f "$f" ] || continue
        { printf "\\$(printf %03o $n)"; cat "$f"; } >"$seeds/picture/$(basename "$f")-$target"
    done
    n=$((n + 1))
done
for f in "$seeds/metafile"/*; do
    [ -f "$f" ] || continue
    case $f in *.emf) n=5 ;; *) n=6 ;; esac
    { printf "\\$(printf %03o $n)"; cat "$f"; } >"$seeds/picture/$(basename "$f")-metafile"
done

for t in bmp ico jpeg metafile png gif picture; do
    echo "$t: $(ls "$seeds/$t" | wc -l) seeds"
done
