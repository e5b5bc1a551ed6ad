#!/usr/bin/env bash
# Runs the suite on the bundled photograph data/forest.exr and writes small
# PNG previews of the results into docs/gallery/ (the README's gallery).
# Usage: docs/gallery.sh   (after tools/build.sh; BUILD_DIR names another build)
#
# Every program runs on the full 1024x512 image; only the finished result is
# box-filtered down by exrshrink before radexport turns it into a preview,
# which keeps the committed previews at a few tens of KB each.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bin=$build/bin
shrink=$build/tools/exrshrink
photo=data/forest.exr
gallery=docs/gallery
factor=6

work=$(mktemp -d "${TMPDIR:-/tmp}/gallery.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one program quietly; on failure shows its messages and stops.
run() {
  if ! "$@" >"$work/log" 2>&1; then
    tr '\r' '\n' <"$work/log" | grep -v '^$' >&2 || true
    echo "gallery.sh: $* failed" >&2
    exit 1
  fi
}

# preview NAME IMAGE.exr: writes docs/gallery/NAME.png from a full-size result.
preview() {
  run "$shrink" "$2" "$work/small.exr" "$factor"
  run "$bin/radexport" "$work/small.exr" "$gallery/$1.png"
}

mkdir -p "$gallery"
w=$work

preview plain "$photo"

# radphoto's tone mapping: base and detail layers, parameters chosen by the
# quality index.
run "$bin/raddetail" "$photo" "$w/detail.exr"
preview detail "$w/detail.exr"
run "$bin/radreceptor-cone" -a 0 "$photo" "$w/receptor-cone.exr"
preview receptor-cone "$w/receptor-cone.exr"
run "$bin/radsoften" "$photo" "$w/blur.exr" 0.05
preview blur "$w/blur.exr"

# Global photoreceptor tone mappers. radreceptor adapts to the image mean
# (-a 0); its default, each pixel adapted to itself, flattens this scene.
run "$bin/radreceptor" -a 0 "$photo" "$w/receptor.exr"
preview receptor "$w/receptor.exr"
run "$bin/radreceptor-rgb" "$photo" "$w/receptor-rgb.exr"
preview receptor-rgb "$w/receptor-rgb.exr"
run "$bin/radconereceptor" "$photo" "$w/conereceptor.exr"
preview conereceptor "$w/conereceptor.exr"

# Nonlinear masking expects a 0..1 image: it masks the tone-mapped result
# against that result's own blur (on the raw HDR image the bright sky turns
# the trees around the sun black).
run "$bin/radsoften" "$w/receptor.exr" "$w/receptor-blur.exr" 0.05
run "$bin/radmask" "$w/receptor.exr" "$w/receptor-blur.exr" "$w/mask.exr"
preview mask "$w/mask.exr"

# radappear scales by c = 100 and leaves its result unnormalised (65504,
# the largest half, where it overflows); radclamp brings it back into 0..1.
run "$bin/radappear" "$photo" "$w/blur.exr" "$w/appear.exr"
run "$bin/radclamp" "$w/appear.exr" "$w/appear-clamp.exr"
preview appear "$w/appear-clamp.exr"

run "$bin/radadapt" "$photo" "$w/blur.exr" "$w/adapt.exr"
preview adapt "$w/adapt.exr"
run "$bin/radadapt-degree" "$photo" "$w/blur.exr" "$w/adapt-degree.exr" 1
preview adapt-degree "$w/adapt-degree.exr"

run "$bin/radclamp" "$photo" "$w/clamp.exr"
preview clamp "$w/clamp.exr"

# radpublish on the photograph at half size: the radmask picture as the SDR
# rendition of a JPEG with a gain map, which brings the photograph's own
# light back on screens that show HDR, and the map itself (brighter is more
# boost), taken out of the file by exiftool.
run "$shrink" "$photo" "$w/half.exr" 2
run "$bin/radreceptor" -a 0 "$w/half.exr" "$w/half-receptor.exr"
run "$bin/radsoften" "$w/half-receptor.exr" "$w/half-blur.exr" 0.05
run "$bin/radmask" "$w/half-receptor.exr" "$w/half-blur.exr" "$w/half-sdr.exr"
run "$bin/radpublish" "$w/half.exr" "$w/half-sdr.exr" "$gallery/publish-hdr.jpg"
exiftool -b -MPImage2 "$gallery/publish-hdr.jpg" >"$gallery/publish-map.jpg"

echo "Gallery previews in $gallery/"
