#!/usr/bin/env bash
# The summary of a sweep's shards, as a job that runs after the array:
#
#   sbatch --dependency=afterok:ARRAY_JOB_ID scripts/slurm/summary.sbatch DIR [--below 1,10]
#
# Writes DIR/summary.txt (the table) and DIR/summary.csv from DIR/shard-*.jsonl.
# The program is found as in sweep.sbatch.
#SBATCH --job-name=tolvane-summary
#SBATCH --ntasks=1
set -euo pipefail

if (($# < 1)); then
  echo "summary.sbatch: usage: sbatch summary.sbatch DIR [SUMMARY OPTIONS...]" >&2
  exit 2
fi
dir=$1
shift

tolvane=${TOLVANE:-}
if [[ -z $tolvane && -x ${SLURM_SUBMIT_DIR:-.}/build/release/tolvane ]]; then
  tolvane=${SLURM_SUBMIT_DIR:-.}/build/release/tolvane
fi
tolvane=${tolvane:-tolvane}

shopt -s nullglob
shards=("$dir"/shard-*.jsonl)
if ((${#shards[@]} == 0)); then
  echo "summary.sbatch: no shard-*.jsonl in $dir" >&2
  exit 2
fi
"$tolvane" sweep-summary --format table "$@" "${shards[@]}" >"$dir/summary.txt"
"$tolvane" sweep-summary --csv "$@" "${shards[@]}" >"$dir/summary.csv"
