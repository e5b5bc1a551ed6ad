#!/bin/bash
# A Slurm job array that tone-maps a list of photographs with radphoto.
# Usage: sbatch --array=0-N [--cpus-per-task=C] radphoto-array.sbatch LIST [OUTPUT]
#
# LIST holds one photograph a line, a path relative to the folder the job is
# submitted from (find photos -type f ... > LIST). The array's tasks share
# it out: each takes every COUNT-th line, from the line of its own index,
# and runs GNU parallel over them, one photograph per CPU it was given. The
# PNG of photos/a/IMG_0001.exr is OUTPUT/photos/a/IMG_0001.exr.png (OUTPUT
# is mapped unless given), so no two photographs share a result. One whose
# PNG exists is skipped: a PNG is written whole or not at all, so the same
# array submitted again does exactly what failed or was cut short. A task
# fails when one of its photographs does; its log names them.
#SBATCH --job-name=radphoto
#SBATCH --output=radphoto-%A_%a.log
set -euo pipefail

usage="Usage: sbatch --array=0-N [--cpus-per-task=C] radphoto-array.sbatch LIST [OUTPUT]"
list=${1:?$usage}
export out=${2:-mapped}
if [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "radphoto-array: not a task of a job array. $usage" >&2
  exit 1
fi
count=$SLURM_ARRAY_TASK_COUNT
offset=$(( SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0} ))
step=${SLURM_ARRAY_TASK_STEP:-1}
index=$(( offset / step ))
# An array numbered irregularly (--array=1,5,7) would leave lines to no task.
if (( offset % step != 0 || index >= count )); then
  echo "radphoto-array: task $SLURM_ARRAY_TASK_ID is not one of $count numbered A-B or A-B:S" >&2
  exit 1
fi
if [ ! -r "$list" ]; then
  echo "radphoto-array: cannot read $list" >&2
  exit 1
fi

awk -v n="$count" -v i="$index" '(NR - 1) % n == i && $0 != ""' "$list" |
  parallel --jobs "${SLURM_CPUS_PER_TASK:-$(nproc)}" \
    'test -e "$out"/{}.png || { mkdir -p "$out"/{//} && radphoto {} "$out"/{}.png; }'
