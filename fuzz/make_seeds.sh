#!/usr/bin/env bash
# Writes the fuzzers' seed corpora: small valid files made by the suite's
# own programs and benchmark tools from data/forest.exr, byte by byte, and
# (for the importer, where they are installed) by netpbm, libtiff's tools,
# cjpeg, exiftool and oiiotool.
#   fuzz/make_seeds.sh [BUILD_DIR]          the committed seeds, fuzz/seeds/<reader>/
#   fuzz/make_seeds.sh BUILD_DIR --raw DIR  the raw grid seed (1.5 MB), into DIR
# BUILD_DIR (default build) is a build of the programs with the benchmarks
# and tests (-DSUITE_BENCH=ON -DBUILD_TESTING=ON, as tools/test.sh makes it:
# bench/makeimages, bench/makeformats, fuzz/make_exr_layouts). The PNG and
# JPEG variants come from netpbm and libjpeg-turbo's cjpeg. Only the files named here are rewritten: the other
# entries of a seed folder (corpus entries and inputs that once crashed or
# hung, named by their hash) stay.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
photo=data/forest.exr
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [[ "${2:-}" == --raw ]]; then
    mkdir -p "$3"
    "$build/bench/makeimages" "$photo" "$tmp/small.exr" 24 16 >/dev/null
    "$build/bench/makeformats" "$tmp/small.exr" "$tmp/small" >/dev/null
    cp "$tmp/small.raw" "$3/grid.raw"
    exit 0
fi

seeds=fuzz/seeds
mkdir -p "$seeds"/{exrinput,pnginput,jpeginput,ppminput,rawinput}

# EXR: a small image, and a narrow one of more rows than the reader's
# 32-row block, both PIZ as the suite writes them.
"$build/bench/makeimages" "$photo" "$seeds/exrinput/small.exr" 24 16 >/dev/null
"$build/bench/makeimages" "$photo" "$seeds/exrinput/tall.exr" 3 70 >/dev/null
# Every compression in scanlines, tiles, a second part, a layer, luminance
# and chroma, float channels, rows bottom first.
"$build/fuzz/make_exr_layouts" "$seeds/exrinput/small.exr" "$seeds/exrinput"

# PNG: 8-bit RGB from makeformats, 8-bit RGBA with the sRGB chunks from
# radexport. The crop is scaled to a maximum of 1 first, so that the 8-bit
# files are not clipped to white.
"$build/bin/radrescale-max" "$seeds/exrinput/small.exr" "$tmp/scaled.exr" >/dev/null 2>&1
"$build/bench/makeformats" "$tmp/scaled.exr" "$tmp/small" >/dev/null
cp "$tmp/small.png" "$seeds/pnginput/rgb.png"
"$build/bin/radexport" "$tmp/scaled.exr" "$seeds/pnginput/rgba.png" >/dev/null 2>&1
# Every colour type and depth the reader expands: a palette with and
# without transparency (tRNS), grey of 1, 8 and 16 bits, grey with alpha,
# 16-bit RGB, an RGB colour made transparent, and an interlaced file.
ppm=$tmp/small.ppm
pnmquant 16 "$ppm" 2>/dev/null >"$tmp/16.ppm"
pnmtopng "$tmp/16.ppm" >"$seeds/pnginput/palette.png" 2>/dev/null
# the first pixel's colour, made transparent
first=$(pnmtopnm -plain "$tmp/16.ppm" | sed -n '4p' | awk '{printf "rgb:%02x/%02x/%02x", $1, $2, $3}')
pnmtopng -transparent "$first" "$tmp/16.ppm" >"$seeds/pnginput/palette-trns.png" 2>/dev/null
ppmtopgm "$ppm" >"$tmp/grey.pgm"
pnmtopng "$tmp/grey.pgm" >"$seeds/pnginput/grey8.png" 2>/dev/null
pnmdepth 65535 "$tmp/grey.pgm" | pnmtopng >"$seeds/pnginput/grey16.png" 2>/dev/null
pgmtopbm "$tmp/grey.pgm" 2>/dev/null | pnmtopng >"$seeds/pnginput/grey1.png" 2>/dev/null
pnmtopng -alpha="$tmp/grey.pgm" "$tmp/grey.pgm" >"$seeds/pnginput/grey-alpha.png" 2>/dev/null
pnmdepth 65535 "$ppm" | pnmtopng >"$seeds/pnginput/rgb16.png" 2>/dev/null
pnmtopng -interlace "$ppm" >"$seeds/pnginput/interlaced.png" 2>/dev/null
pnmtopng -transparent "$first" "$ppm" >"$seeds/pnginput/rgb-trns.png" 2>/dev/null

# JPEG: baseline YCbCr with 2x2 chroma subsampling.
cp "$tmp/small.jpg" "$seeds/jpeginput/small.jpg"
# Progressive and arithmetic coding, greyscale, 4:4:4, restart markers,
# optimised tables.
cjpeg -progressive "$ppm" >"$seeds/jpeginput/progressive.jpg"
cjpeg -arithmetic "$ppm" >"$seeds/jpeginput/arithmetic.jpg"
cjpeg -progressive -arithmetic "$ppm" >"$seeds/jpeginput/progressive-arithmetic.jpg"
cjpeg -grayscale "$ppm" >"$seeds/jpeginput/grey.jpg"
cjpeg -sample 1x1 -optimize "$ppm" >"$seeds/jpeginput/444-optimised.jpg"
cjpeg -restart 1 "$ppm" >"$seeds/jpeginput/restarts.jpg"

# PPM: 8-bit from makeformats, and a 16-bit one with comment lines.
cp "$tmp/small.ppm" "$seeds/ppminput/rgb8.ppm"
{
    printf 'P6\n# sixteen bits\n3 2\n# maxval\n1000\n'
    printf '\x00\x00\x01\x00\x03\xe8\xff\xff\x80\x00\x00\x07'
    printf '\x02\x00\x00\x10\x03\xe7\x00\x01\x00\x02\x00\x03'
} > "$seeds/ppminput/rgb16.ppm"

# raw: the start of a grid, whose samples are 1, -0, +infinity and a NaN
# (big-endian), and nothing more; the whole grid is made at run time.
printf '\x3f\x80\x00\x00\x80\x00\x00\x00\x7f\x80\x00\x00\x7f\xc0\x00\x01' > "$seeds/rawinput/short.raw"

# The container code of the writers. A gain-map container's input: two
# bytes giving the base's length, a small JPEG from radpublish as the base
# and as the map, and metadata bytes at the end. An AVIF as libavif makes
# it, before radpublish adds its light levels (avifenc writes none).
mkdir -p "$seeds"/{jpegassemble,avifoutput}
"$build/bin/radpublish" -q 50 "$tmp/scaled.exr" "$tmp/small.jpg" >/dev/null 2>&1
python3 - "$tmp/small.jpg" "$seeds/jpegassemble/pair" <<'PY'
import sys
jpeg = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(len(jpeg).to_bytes(2, 'big') + jpeg + jpeg + bytes([32, 48, 40, 0xf8]))
PY
"$build/bin/radexport" "$tmp/scaled.exr" "$tmp/small.png" >/dev/null 2>&1
avifenc -s 9 -d 10 --cicp 9/16/9 "$tmp/small.png" "$seeds/avifoutput/small.avif" >/dev/null
avifenc -s 9 -y 444 "$tmp/small.png" "$seeds/avifoutput/small444.avif" >/dev/null

# Radiance: flat, new run-length and old run-length scanlines, a header
# with every line the reader knows, XYZE, and a picture stored in columns.
mkdir -p "$seeds"/{hdrinput,pfminput,imageinput}
{
    printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\nCOLORCORR=1 0.9 1.1\n'
    printf 'PRIMARIES=0.708 0.292 0.170 0.797 0.131 0.046 0.3127 0.3290\n\n-Y 2 +X 3\n'
    printf '\x40\x80\x20\x89\x0a\x14\x1e\x88\x01\x02\x03\x80'
    printf '\xff\x00\x00\x81\x00\xff\x00\x81\x00\x00\xff\x81'
} > "$seeds/hdrinput/flat.hdr"
{
    printf '#?RADIANCE\n\n-Y 2 +X 10\n'
    for _ in 1 2; do
        printf '\x02\x02\x00\x0a\x8a\x05\x0a\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a'
        printf '\x84\x09\x06\x01\x02\x03\x04\x05\x06\x8a\x88'
    done
} > "$seeds/hdrinput/rle.hdr"
{
    printf '#?RGBE\nFORMAT=32-bit_rle_xyze\n\n+X 300 -Y 1\n'
    printf '\x07\x08\x09\x88\x01\x01\x01\x2b\x01\x01\x01\x01'
} > "$seeds/hdrinput/old-columns.hdr"

# PFM: colour little-endian and grey big-endian, rows from the bottom.
{
    printf 'PF\n2 2\n-1.0\n'
    printf '\x00\x00\x80\x3f\x00\x00\x00\x40\x00\x00\x40\x40\x00\x00\x00\x00\x00\x00\x80\xbf\x00\x00\xc0\x7f'
    printf '\x00\x00\x80\x7f\x00\x00\x80\x3e\x00\x00\x00\x3f\x01\x00\x00\x00\xff\xff\x7f\x7f\x00\x00\x20\x41'
} > "$seeds/pfminput/colour.pfm"
{
    printf 'Pf\n3 1\n2.5\n'
    printf '\x3f\x80\x00\x00\x00\x00\x00\x00\x41\x20\x00\x00'
} > "$seeds/pfminput/grey.pfm"

# The importer's own seeds, where the tools are installed: TIFFs of each
# layout (libtiff's tools), colour-managed JPEG and PNG (an ICC profile),
# a PGM, and an EXR with wide chromaticities. Each is from the PNG seed.
if command -v pngtopnm >/dev/null && command -v pnmtotiff >/dev/null && command -v tiffcp >/dev/null &&
   command -v cjpeg >/dev/null && command -v exiftool >/dev/null && command -v oiiotool >/dev/null; then
    profile=/usr/share/color/icc/colord/AdobeRGB1998.icc
    pngtopnm "$seeds/pnginput/rgb.png" > "$tmp/rgb.ppm"
    pnmtotiff -lzw -predictor=2 -rowsperstrip=4 "$tmp/rgb.ppm" > "$seeds/imageinput/lzw.tif"
    tiffcp -t -w 16 -l 16 -p separate "$seeds/imageinput/lzw.tif" "$seeds/imageinput/tiles.tif"
    oiiotool "$seeds/exrinput/small.exr" -d float -o "$tmp/float.tif"
    tiffcp -c zip:3 "$tmp/float.tif" "$seeds/imageinput/float.tif"
    cjpeg -icc "$profile" "$tmp/rgb.ppm" > "$seeds/imageinput/adobe.jpg"
    exiftool -q -n -overwrite_original -Orientation=6 "$seeds/imageinput/adobe.jpg"
    cp "$seeds/pnginput/rgb.png" "$seeds/imageinput/adobe.png"
    exiftool -q -overwrite_original "-icc_profile<=$profile" "$seeds/imageinput/adobe.png"
    ppmtopgm "$tmp/rgb.ppm" | pamdepth 1000 > "$seeds/imageinput/grey.pgm"
    oiiotool "$seeds/exrinput/small.exr" --attrib:type=float[8] chromaticities \
        "0.708,0.292,0.170,0.797,0.131,0.046,0.3127,0.3290" -o "$seeds/imageinput/bt2020.exr"
fi
