#!/usr/bin/env bash
# One shard of a sweep per task of a Slurm job array.
#
#   sbatch --array=0-(N-1) [--cpus-per-task=C] scripts/slurm/sweep.sbatch SEEDS DIR [OPTIONS...]
#
# Task K of N runs shard K/N of SEEDS into DIR/shard-K.jsonl on C threads
# (--jobs), with the experiment OPTIONS (such as --attempts 100000). The array
# indices must be 0 to N-1. A task that is requeued resumes its file. The
# program is $TOLVANE, else build/release/tolvane of the folder sbatch was
# called from, else tolvane on the PATH.
#SBATCH --job-name=tolvane-sweep
#SBATCH --ntasks=1
set -euo pipefail

if (($# < 2)); then
  echo "sweep.sbatch: usage: sbatch --array=0-(N-1) sweep.sbatch SEEDS DIR [OPTIONS...]" >&2
  exit 2
fi
if [[ -z ${SLURM_ARRAY_TASK_ID:-} || -z ${SLURM_ARRAY_TASK_COUNT:-} ]]; then
  echo "sweep.sbatch: not a task of a job array; submit it with sbatch --array=0-(N-1)" >&2
  exit 2
fi
if ((SLURM_ARRAY_TASK_ID >= SLURM_ARRAY_TASK_COUNT)); then
  echo "sweep.sbatch: array task $SLURM_ARRAY_TASK_ID of $SLURM_ARRAY_TASK_COUNT;" \
    "the array indices must be 0 to $((SLURM_ARRAY_TASK_COUNT - 1))" >&2
  exit 2
fi
seeds=$1
dir=$2
shift 2

tolvane=${TOLVANE:-}
if [[ -z $tolvane && -x ${SLURM_SUBMIT_DIR:-.}/build/release/tolvane ]]; then
  tolvane=${SLURM_SUBMIT_DIR:-.}/build/release/tolvane
fi
tolvane=${tolvane:-tolvane}

mkdir -p "$dir"
exec "$tolvane" sweep --seeds "$seeds" \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  --out "$dir/shard-$SLURM_ARRAY_TASK_ID.jsonl" --resume \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@"
