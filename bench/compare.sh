#!/usr/bin/env bash
# compare.sh: tone-maps HDR photographs with radphoto, the suite's other
# chains and the tone mappers of other Debian packages, scores every picture
# with radtmqi and writes the table of scores (Markdown) on standard output.
# Usage: bench/compare.sh [-b bindir] [-o folder] [-s sheet.png] photo.exr...
#
# -b  the suite's programs (default: build/bin of this checkout)
# -o  where the pictures are kept (default: a scratch folder, removed)
# -s  also write a contact sheet: for each photograph the plain export, the
#     best other package's picture and radphoto's, side by side
#
# Other packages' operators run when installed: pfstools (each after
# `pfsclamp --rgb --min 1e-6`, since several black out on negative pixels,
# with the gamma correction its manual page asks for) and luminance-hdr-cli
# (on the same clamped image), all with their default parameters. Every picture is scored as an 8-bit
# PNG. A candidate that fails on a photograph is shown as "failed" and left
# out of the mean. Needs ImageMagick (convert, montage) for the peers'
# 16-bit output and the sheet.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=$here/build/bin
keep=
sheet=
while getopts "b:o:s:" opt; do
  case $opt in
    b) bin=$OPTARG ;;
    o) keep=$OPTARG ;;
    s) sheet=$OPTARG ;;
    *) echo "Usage: compare.sh [-b bindir] [-o folder] [-s sheet.png] photo.exr..." >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -eq 0 ]; then
  echo "Usage: compare.sh [-b bindir] [-o folder] [-s sheet.png] photo.exr..." >&2
  exit 1
fi
export PATH=$bin:$PATH
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  out=$(cd "$keep" && pwd)
else
  out=$(mktemp -d "${TMPDIR:-/tmp}/compare.XXXXXX")
  trap 'rm -rf "$out"' EXIT
fi

# The candidates: a name, and a command in which IN, OUT and T stand for the
# photograph, the PNG to write and a scratch prefix.
names=()
commands=()
add() { names+=("$1"); commands+=("$2"); }

add "radphoto" "radphoto IN OUT"
add "raddetail -r 8 -d 1 (fixed)" "raddetail -r 8 -d 1 IN T.exr && radexport T.exr OUT"
add "radreceptor-cone -a 0" "radreceptor-cone -a 0 IN T.exr && radexport T.exr OUT"
add "radhybrid, blur 0.5" "radsoften IN T.b.exr 0.5 && radhybrid IN T.b.exr T.exr && radexport T.exr OUT"
add "earlier radphoto (radreceptor, radmask)" \
  "radreceptor -a 0 IN T.a.exr && radsoften T.a.exr T.b.exr 0.05 && radmask T.a.exr T.b.exr T.exr && radexport T.exr OUT"
plain=${#names[@]}
add "plain export (radexport)" "radexport IN OUT"

if command -v pfsin >/dev/null && command -v pfsout >/dev/null; then
  pfs() { add "pfstools $1" "pfsin IN | pfsclamp --rgb --min 1e-6 | $2 | pfsout T.png && convert T.png -depth 8 OUT"; }
  pfs mai11 "pfstmo_mai11"
  pfs mantiuk08 "pfstmo_mantiuk08"
  pfs "reinhard02" "pfstmo_reinhard02 | pfsgamma -g 2.2"
  pfs "reinhard05" "pfstmo_reinhard05 | pfsgamma -g 2.2"
  pfs "drago03" "pfstmo_drago03 | pfsgamma -g 2.2"
  pfs "durand02" "pfstmo_durand02 | pfsgamma -g 2.2"
  pfs "fattal02" "pfstmo_fattal02"
  pfs "mantiuk06" "pfstmo_mantiuk06 | pfsgamma -g 2.2"
  pfs "ferradans11" "pfstmo_ferradans11"
fi
if command -v luminance-hdr-cli >/dev/null; then
  # Luminance HDR stops on negative samples too: with pfstools at hand it
  # gets the same clamped image.
  lin=IN
  if command -v pfsin >/dev/null; then
    lin="T.clamped.exr"
    clamp="pfsin IN | pfsclamp --rgb --min 1e-6 | pfsout T.clamped.exr && "
  fi
  for tmo in mai mantiuk08 reinhard02 reinhard05 drago durand fattal mantiuk06 ashikhmin pattanaik; do
    add "luminance-hdr $tmo" "${clamp:-}luminance-hdr-cli -l $lin --tmo $tmo -o T.png && convert T.png -depth 8 OUT"
  done
fi

# Scores every candidate on every photograph: score[candidate, photo].
declare -A score
photos=()
for photo in "$@"; do
  # The commands run in the scratch folder: the photograph by its full path.
  photo=$(cd "$(dirname "$photo")" && pwd)/$(basename "$photo")
  name=$(basename "${photo%.*}")
  photos+=("$name")
  # Each candidate reads the photograph as in.exr in the scratch folder:
  # pfstmo_mai11 overflows a buffer of its own on a long path.
  ln -sf "$photo" "$out/in.exr"
  for i in "${!names[@]}"; do
    png=$out/$name-$i.png
    cmd=${commands[$i]//T./\"$out/tmp.\"}
    cmd=${cmd//IN/in.exr}
    cmd=${cmd//OUT/\"$png\"}
    rm -f "$png"
    if (cd "$out" && eval "$cmd") >"$out/log" 2>&1 && [ -f "$png" ] &&
       q=$(radtmqi "$photo" "$png" 2>/dev/null | awk '$1 == "Q" { print $2 }') && [ -n "$q" ]; then
      score[$i,$name]=$q
    else
      score[$i,$name]=failed
    fi
    echo "$name: ${names[$i]}: ${score[$i,$name]}" >&2
  done
done

# The table, best mean first.
{
  for i in "${!names[@]}"; do
    sum=0 n=0 row=""
    for p in "${photos[@]}"; do
      s=${score[$i,$p]}
      row="$row | $s"
      if [ "$s" != failed ]; then
        sum=$(awk -v a="$sum" -v b="$s" 'BEGIN { print a + b }')
        n=$((n + 1))
      fi
    done
    mean=$(awk -v s="$sum" -v n="$n" 'BEGIN { if (n) printf "%.4f", s / n; else print "failed" }')
    printf '%s\t| %s%s | %s |\n' "$mean" "${names[$i]}" "$row" "$mean"
  done
} | sort -t$'\t' -k1,1 -g -r | cut -f2- > "$out/rows"
header="| candidate"
rule="|---"
for p in "${photos[@]}"; do
  header="$header | $p"
  rule="$rule|---:"
done
echo "$header | mean |"
echo "$rule|---:|"
cat "$out/rows"

# The sheet: plain export, the best other package, radphoto.
if [ -n "$sheet" ]; then
  best=
  best_mean=-1
  for i in "${!names[@]}"; do
    case ${names[$i]} in pfstools*|luminance-hdr*) ;; *) continue ;; esac
    m=$(grep -F "| ${names[$i]} |" "$out/rows" | awk -F'|' '{ print $(NF - 1) }' | tr -d ' ')
    if [ "$m" != failed ] && awk -v a="$m" -v b="$best_mean" 'BEGIN { exit !(a > b) }'; then
      best=$i
      best_mean=$m
    fi
  done
  tiles=()
  for p in "${photos[@]}"; do
    tiles+=("$out/$p-$plain.png")
    [ -n "$best" ] && tiles+=("$out/$p-$best.png")
    tiles+=("$out/$p-0.png")
  done
  columns=$([ -n "$best" ] && echo 3 || echo 2)
  montage "${tiles[@]}" -tile "${columns}x" -geometry 512x256+2+2 "$sheet"
  echo "sheet: plain export | ${best:+${names[$best]} | }radphoto" >&2
fi
