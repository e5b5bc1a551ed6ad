#!/usr/bin/env bash
# Installs the Debian packages a task needs, those that are missing, without
# the packages they only recommend, and says which it installs. Run as root,
# or as a user who may use sudo. The one list of the suite's packages.
# Usage: tools/setup.sh [--programs] [--test] [--fuzz] [--bench]
#   --programs  what the programs build with (tools/demo.sh)
#   --test      that, and what the tests and benchmark kit run with
#               (tools/test.sh): the packaging test's tools, the real
#               encoders that the converters' tests make their files with
#               (netpbm, libjpeg-turbo's cjpeg, djpeg and jpegtran,
#               exiftool, OpenEXR's tools), fuse2fs for a file system
#               without unnamed temporary files (FUSE ext4), GNU parallel
#               and rsync for the batch recipes, lintian for the package,
#               the formats' own decoders that radpublish's tests read its
#               files back with (avifdec, heif-convert, heif-info, djxl,
#               jxlinfo, ImageMagick), and the encoders and colour tools
#               radimport's tests make and read their files with
#               (OpenImageIO, vips, pfstools, libtiff's and lcms2's tools,
#               the ICC profiles of colord and ghostscript)
#   --fuzz      the clang toolchain of the fuzzers
#   --bench     oiiotool, vips and strace, for the benchmark kit's comparisons
# With none, what CI uses: --programs --test --fuzz.
set -euo pipefail

programs=(build-essential cmake pkg-config libopenexr-dev libpng-dev libjpeg62-turbo-dev
          liblcms2-dev libtiff-dev libavif-dev libjxl-dev)
test=(libgtest-dev libbenchmark-dev python3 groff-base time dpkg-dev file lintian parallel rsync
      openexr netpbm libjpeg-turbo-progs libimage-exiftool-perl fuse2fs fuse3
      libavif-bin libheif-examples libjxl-tools imagemagick
      openimageio-tools libvips-tools pfstools libtiff-tools liblcms2-utils colord-data libgs-common)
fuzz=(clang-14 libclang-rt-14-dev)
bench=(openimageio-tools strace libvips-tools)

[ $# -gt 0 ] || set -- --programs --test --fuzz
packages=("${programs[@]}")
for group in "$@"; do
  case $group in
    --programs) ;;
    --test) packages+=("${test[@]}") ;;
    --fuzz) packages+=("${fuzz[@]}") ;;
    --bench) packages+=("${bench[@]}") ;;
    *) echo "Usage: tools/setup.sh [--programs] [--test] [--fuzz] [--bench]" >&2; exit 1 ;;
  esac
done

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "tools/setup.sh: not a Debian system; install the equivalents of: ${packages[*]}" >&2
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "tools/setup.sh: missing packages: ${missing[*]}; run tools/setup.sh $* as root, or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "tools/setup.sh: installing ${missing[*]}, with the packages they depend on:"
"${sudo[@]}" apt-get update -qq
# apt's own account (the packages, the download, the disk space) without a
# line for each file fetched and each step of dpkg.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}" |
  sed -E '/^(Get:|Fetched |Selecting |Preparing |Unpacking |Setting up |Processing |\(Reading database)/d'
