#!/usr/bin/env bash
# Seeds per second of `tolvane sweep` at --jobs 1 and at --jobs N, side by side
# in one run, and the peak resident memory of each (/usr/bin/time -v). Each
# sweep runs the same seeds into a fresh results file; the records of the two
# are checked to be the same.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/sweep.sh [options] [-- experiment options...]

  --seeds LIST    seeds of each sweep (default 0-47)
  --jobs N        the parallel sweep's --jobs (default 12)
  --binary PATH   time PATH instead of build/release/tolvane (nothing is built)
  --no-build      do not build; time build/release/tolvane as it is
  -h, --help      this text

Arguments after "--" go to both sweeps (default: --attempts 20000).
Environment: BUILD_JOBS (parallel build jobs, default 4).
USAGE
}

root="$(cd "$(dirname "$0")/.." && pwd)"
seeds=0-47
jobs=12
build=1
binary="$root/build/release/tolvane"
extra=(--attempts 20000)
while (($# > 0)); do
  case "$1" in
    --seeds) seeds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --binary) binary="$2"; build=0; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "sweep.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "sweep.sh: --jobs needs a positive number" >&2; exit 2; }

if [[ ! -x /usr/bin/time ]]; then
  echo "installing: time"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q time >/dev/null
fi
if ((build)); then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j "${BUILD_JOBS:-4}" --target tolvane >/dev/null)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs one sweep; prints "seconds peak-KB cpu-seconds".
timed() {
  local out=$1
  shift
  /usr/bin/time -v -o "$scratch/time.txt" "$binary" sweep --seeds "$seeds" --out "$out" --quiet \
    "$@" "${extra[@]}"
  local wall peak
  wall=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$scratch/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$scratch/time.txt")
  cpu=$(sed -n 's/^\s*\(User\|System\) time (seconds): //p' "$scratch/time.txt" |
    awk '{ s += $1 } END { print s }')
  echo "$wall $peak $cpu"
}

load_start=$(cut -d' ' -f1 /proc/loadavg)
read -r one_s one_kb one_cpu < <(timed "$scratch/one.jsonl" --jobs 1)
read -r many_s many_kb many_cpu < <(timed "$scratch/many.jsonl" --jobs "$jobs")
count=$(grep -c '"stage":5,' "$scratch/one.jsonl") # seeds: every seed has a stage of 5

results() { grep -h '"record":"stage"' "$1" | sed 's/,"seconds":[^,}]*}$/}/' | sort; }
same=yes
cmp -s <(results "$scratch/one.jsonl") <(results "$scratch/many.jsonl") || same=NO

load=$(cut -d' ' -f1 /proc/loadavg)
awk -v n="$count" -v j="$jobs" -v s1="$one_s" -v k1="$one_kb" -v c1="$one_cpu" -v sn="$many_s" \
  -v kn="$many_kb" -v cn="$many_cpu" -v same="$same" -v seeds="$seeds" -v cores="$(nproc)" \
  -v load="$load" -v load0="$load_start" 'BEGIN {
  printf "sweep of %d seeds (%s) on %d cores, load average %s at the start, %s at the end\n",
    n, seeds, cores, load0, load
  printf "%-6s %10s %10s %10s %12s %10s\n", "jobs", "seconds", "seeds/s", "cpu s", "cpu s/seed",
    "peak MB"
  printf "%-6d %10.2f %10.2f %10.2f %12.4f %10.1f\n", 1, s1, n / s1, c1, c1 / n, k1 / 1024
  printf "%-6d %10.2f %10.2f %10.2f %12.4f %10.1f\n", j, sn, n / sn, cn, cn / n, kn / 1024
  printf "speed-up %.2fx (cores kept busy: %.1f of %d); memory %+.2f MB per extra thread; same records: %s\n",
    s1 / sn, cn / sn, j, (kn - k1) / 1024 / (j - 1 > 0 ? j - 1 : 1), same
  # What the parallel sweep'"'"'s CPU time per seed gives with a core for every thread.
  printf "on %d idle cores: 1,500 seeds in %.1f s, 10,000 in %.2f min\n", j, 1500 * cn / n / j,
    10000 * cn / n / j / 60
}'
[[ $same == yes ]]
