#!/usr/bin/env bash
# Seconds of `tolvane audit` of a few seeds' reports against the results of
# sweeps of more and more seeds: the same reports each time, so that what
# grows with the sweep is the reading of its results file alone. Each audit
# must find every report as replayed. With --compare, an older build audits
# the same files beside it, round by round.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/audit_sweep.sh [options] [-- sweep options...]

  --sizes LIST    seeds of each sweep, ascending (default "30 1000 10000")
  --reports N     reports audited, of seeds 0 to N-1 (default 30; at most the smallest size)
  --jobs N        the audit's --jobs, and the sweeps' (default 4)
  --rounds N      audits of each file per build; the median is shown (default 3)
  --binary PATH   time PATH instead of build/release/tolvane (nothing is built)
  --compare PATH  also time the build at PATH on the same files
  --no-build      do not build; time build/release/tolvane as it is
  -h, --help      this text

Arguments after "--" go to every sweep (default: --attempts 5000).
Environment: BUILD_JOBS (parallel build jobs, default 4).
USAGE
}

root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="30 1000 10000"
reports=30
jobs=4
rounds=3
build=1
binary="$root/build/release/tolvane"
compare=""
extra=(--attempts 5000)
while (($# > 0)); do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --reports) reports="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --binary) binary="$2"; build=0; shift 2 ;;
    --compare) compare="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "audit_sweep.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
for n in "$reports" "$jobs" "$rounds" $sizes; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "audit_sweep.sh: $n is no positive number" >&2; exit 2; }
done
if ((build)); then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j "${BUILD_JOBS:-4}" --target tolvane >/dev/null)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The reports, and one results file per size (each holds the reports' seeds).
mkdir "$scratch/reports"
"$binary" sweep --seeds "0-$((reports - 1))" --reports "$scratch/reports" \
  --out "$scratch/reports.jsonl" --jobs "$jobs" --quiet "${extra[@]}"
for size in $sizes; do
  "$binary" sweep --seeds "0-$((size - 1))" --out "$scratch/s$size.jsonl" --jobs "$jobs" \
    --quiet "${extra[@]}"
done
report_files=("$scratch"/reports/seed-*.txt)

# Seconds of one audit of every report against results file $2 by build $1.
audit_seconds() {
  local start end out
  start=$(date +%s.%N)
  out=$("$1" audit "${report_files[@]}" --sweep "$2" --jobs "$jobs")
  end=$(date +%s.%N)
  [[ $out == *" ${#report_files[@]} of ${#report_files[@]} reports as replayed"* ]] || {
    echo "audit_sweep.sh: $1 did not find every report as replayed: $out" >&2
    exit 1
  }
  echo "$end - $start" | bc
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

builds=("$binary")
[[ -n "$compare" ]] && builds+=("$compare")
declare -A times
for ((r = 0; r < rounds; ++r)); do
  for size in $sizes; do
    for b in "${builds[@]}"; do
      times["$b $size"]+="$(audit_seconds "$b" "$scratch/s$size.jsonl") "
    done
  done
done

first=${sizes%% *}
echo "audit of ${#report_files[@]} reports, --jobs $jobs, median of $rounds; sweeps ${extra[*]};" \
  "load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
printf "%-10s %12s" "seeds" "MB"
for b in "${builds[@]}"; do printf " %14s %8s" "s ($(basename "$(dirname "$(dirname "$(dirname "$b")")")"))" "ratio"; done
echo
for size in $sizes; do
  printf "%-10d %12.1f" "$size" "$(echo "$(stat -c %s "$scratch/s$size.jsonl") / 1048576" | bc -l)"
  for b in "${builds[@]}"; do
    t=$(echo "${times["$b $size"]}" | median)
    t0=$(echo "${times["$b $first"]}" | median)
    printf " %14.2f %7.2fx" "$t" "$(echo "$t / $t0" | bc -l)"
  done
  echo
done
