#!/usr/bin/env bash
# Runs the README's batch recipes (the one over several machines with a
# stand-in for ssh whose machines are folders here), and the Slurm array
# script with the array's environment as Slurm sets it, on a folder of small
# photographs
# that share names across folders and formats, one of them damaged. Each
# run must give every good photograph its own PNG at its relative path, fail
# for the damaged one, and, run again once that is mended, make it alone
# and leave the others untouched.
# Usage: batch_check.sh SOURCE_DIR BIN_DIR SHRINK WORK_DIR
# Exits 77 (skipped) without GNU parallel and rsync.
set -euo pipefail
source_dir=$1 bin=$2 shrink=$3 work=$4
for tool in parallel rsync; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 77; }
done
export PATH="$bin:$PATH"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# GNU parallel's ssh: runs the command given for a host in a home folder of
# that host's own under remote/, so that photographs and results really
# travel (rsync runs through it too).
cat >ssh <<'SSH'
#!/bin/bash
while [ $# -gt 0 ]; do
  case $1 in
    -l|-p|-o|-S|-i|-F) shift 2 ;;
    --) shift; break ;;
    -*) shift ;;
    *) break ;;
  esac
done
host=$1
shift
[ "${1:-}" != -- ] || shift
# What a login there sets, and parallel's worker needs.
export HOME=$PWD/remote/${host#*@} SHELL=/bin/bash
mkdir -p "$HOME"
cd "$HOME"
exec bash -c "$*"
SSH
chmod +x ssh
export PARALLEL_SSH=$work/ssh

fail() { echo "FAIL: $*" >&2; exit 1; }

# Photographs of different widths, so that each PNG shows whose it is.
"$shrink" "$source_dir/data/forest.exr" w16.exr 64 >/dev/null
"$shrink" "$source_dir/data/forest.exr" w32.exr 32 >/dev/null
"$shrink" "$source_dir/data/forest.exr" w8.exr 128 >/dev/null
radexport w8.exr w8.png >/dev/null 2>&1
head -c 300 w16.exr >broken.exr
declare -A width=(
  ["photos/a/IMG_0001.exr"]=16
  ["photos/b/IMG_0001.exr"]=32
  ["photos/a/IMG_0001.png"]=8
  ["photos/c d/x y.exr"]=32
  ["photos/top.JPG.exr"]=16
)
damaged="photos/b/IMG_0002.exr"
make_photos() {
  rm -rf photos mapped photos.list remote ./*.log
  mkdir -p photos/a photos/b "photos/c d"
  cp w16.exr photos/a/IMG_0001.exr
  cp w32.exr photos/b/IMG_0001.exr
  cp w8.png photos/a/IMG_0001.png
  cp w32.exr "photos/c d/x y.exr"
  cp w16.exr photos/top.JPG.exr
  cp broken.exr "$damaged"
}

# The width in a PNG's header, or nothing.
png_width() { od -An -tu4 --endian=big -j16 -N4 "$1" 2>/dev/null | tr -d ' '; }

# Every good photograph has its PNG of its own width, the damaged none, and
# nothing else is under mapped/.
check_results() {
  local name=$1 photo n=0
  for photo in "${!width[@]}"; do
    [ "$(png_width "mapped/$photo.png")" = "${width[$photo]}" ] ||
      fail "$name: mapped/$photo.png is not the ${width[$photo]}-pixel-wide PNG of $photo"
    n=$((n + 1))
  done
  if [ "${2:-}" = mended ]; then
    [ "$(png_width "mapped/$damaged.png")" = 16 ] || fail "$name: $damaged was not made once mended"
    n=$((n + 1))
  else
    [ ! -e "mapped/$damaged.png" ] || fail "$name: a PNG of the damaged $damaged"
  fi
  [ "$(find mapped -type f | wc -l)" = "$n" ] || fail "$name: unexpected files: $(find mapped -type f)"
}

# The PNGs' inode numbers and modification times.
stamps() { find mapped -type f -name '*.png' ! -path "*/IMG_0002*" -printf '%p %i %T@\n' | sort; }

# The README's recipe of that name: the indented block after its marker.
recipe() {
  awk -v marker="<!-- batch recipe: $1 -->" '
    $0 == marker { on = 1; next }
    on && /^    / { print substr($0, 5); found = 1; next }
    on && found { exit }' "$source_dir/README.md"
}

# run_twice NAME COMMAND: runs COMMAND on the photographs, expects a
# failure, mends the damaged photograph and expects the rerun to make it
# alone.
run_twice() {
  local name=$1 command=$2 before
  make_photos
  if bash -c "$command" >"$name.out" 2>&1; then
    fail "$name: status 0 with a damaged photograph"
  fi
  grep -q "IMG_0002" "$name.out" || fail "$name: the damaged photograph is not named: $(cat "$name.out")"
  check_results "$name"
  before=$(stamps)
  cp w16.exr "$damaged"
  bash -c "$command" >"$name.out" 2>&1 || fail "$name: rerun failed: $(cat "$name.out")"
  check_results "$name" mended
  [ "$(stamps)" = "$before" ] || fail "$name: the rerun remade PNGs that existed"
}

for name in parallel xargs ssh; do
  command=$(recipe $name)
  [ -n "$command" ] || fail "README.md has no batch recipe '$name'"
  run_twice "$name" "$command"
done
# The machines were left as they were found.
[ -z "$(find remote -type f)" ] || fail "ssh: copies left on the machines: $(find remote -type f)"

# The Slurm array: the README's list, then its three tasks at once, numbered
# 10, 12 and 14 (--array=10-14:2) as Slurm numbers them.
list_command=$(recipe slurm | grep -v '^sbatch ')
[ -n "$list_command" ] || fail "README.md has no batch recipe 'slurm'"
script=$source_dir/docs/examples/radphoto-array.sbatch
array="$list_command
status=0
for id in 10 12 14; do
  SLURM_ARRAY_TASK_ID=\$id SLURM_ARRAY_TASK_MIN=10 SLURM_ARRAY_TASK_MAX=14 SLURM_ARRAY_TASK_STEP=2 \
  SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=2 \
    '$script' photos.list mapped >task\$id.log 2>&1 &
done
for id in 10 12 14; do wait -n || status=1; done
cat task*.log
exit \$status"
run_twice slurm "$array"
# Exactly one task failed the first time: the damage stays in its share.
make_photos
bash -c "$array" >/dev/null 2>&1 || true
[ "$(grep -l IMG_0002 task*.log | wc -l)" = 1 ] || fail "slurm: the damaged photograph is named by other than one task"

# More tasks than photographs, an array numbered irregularly, no array.
rm -rf mapped
SLURM_ARRAY_TASK_ID=40 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_COUNT=41 "$script" photos.list mapped ||
  fail "slurm: a task with no photograph failed"
[ ! -e mapped ] || fail "slurm: a task with no photograph wrote $(find mapped)"
if SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_STEP=1 SLURM_ARRAY_TASK_COUNT=3 \
   "$script" photos.list mapped 2>err.log; then
  fail "slurm: task 5 of an array 1,5,7 ran"
fi
grep -q "task 5 is not one of 3 numbered A-B or A-B:S" err.log || fail "slurm: $(cat err.log)"
if (unset SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_COUNT; "$script" photos.list mapped 2>err.log); then
  fail "slurm: ran outside an array"
fi
grep -q "not a task of a job array" err.log || fail "slurm outside an array: $(cat err.log)"
cd /
rm -rf "$work"
echo "batch recipes: parallel, xargs, ssh and the Slurm array keep every photograph and resume"
