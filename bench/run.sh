#!/usr/bin/env bash
# Times the whole default experiment with a fixed seed: builds the release
# preset, then runs `tolvane --seed 0` several times (a fresh report before
# each) and prints the median wall time and the peak resident memory. Further
# binaries are compared side by side: their runs are interleaved, one run of
# each binary per round in a rotating order, so a change in the machine's load
# falls on all of them alike. The reports' checksums show whether they wrote
# the same bytes.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run.sh [options] [-- tolvane arguments...]

  --runs N        timed runs per binary (default 5)
  --warmup N      untimed runs per binary before timing (default 0)
  --seed S        seed of the experiment (default 0)
  --binary PATH   time PATH instead of the freshly built build/release/tolvane
                  (nothing is built)
  --compare PATH  also time PATH, side by side; may be given more than once
  --no-build      do not build; time build/release/tolvane as it is
  -h, --help      this text

Arguments after "--" go to every binary, e.g. bench/run.sh -- --jobs 12
Environment: BUILD_JOBS (parallel build jobs, default 4).
EOF
}

root="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
warmup=0
seed=0
build=1
binary="$root/build/release/tolvane"
compare=()
extra=()

while (($# > 0)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --binary) binary="$2"; build=0; shift 2 ;;
    --compare) compare+=("$2"); shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --runs needs a positive number" >&2; exit 2; }
[[ "$warmup" =~ ^[0-9]+$ ]] || { echo "run.sh: --warmup needs a number" >&2; exit 2; }

# GNU time from apt-get when missing.
missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q "${missing[@]}" >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q "${missing[@]}" >/dev/null; }
fi

if ((build)); then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "${BUILD_JOBS:-4}")
fi

binaries=()
for b in "$binary" "${compare[@]}"; do
  [[ -x "$b" ]] || { echo "run.sh: $b is not an executable" >&2; exit 2; }
  binaries+=("$(realpath "$b")")
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

args=(--seed "$seed" "${extra[@]}")
count=${#binaries[@]}

# One run of binary $1 in its own scratch folder, the report removed first;
# prints the wall time in seconds. A failing run stops the script.
run_once() {
  local dir="$work/run$1" start end
  mkdir -p "$dir"
  rm -f "$dir/Simular.txt"
  start=$(date +%s%N)
  (cd "$dir" && "${binaries[$1]}" "${args[@]}" >/dev/null) ||
    { echo "run.sh: ${binaries[$1]} failed" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

for ((round = 0; round < warmup; round++)); do
  for ((i = 0; i < count; i++)); do run_once "$i" >/dev/null; done
done
# Round r starts with binary r mod count, so none is always first after a pause.
for ((round = 0; round < runs; round++)); do
  for ((k = 0; k < count; k++)); do
    i=$(((round + k) % count))
    t=$(run_once "$i")
    echo "$t" >>"$work/times$i.txt"
  done
done

medians=()
for ((i = 0; i < count; i++)); do
  medians+=("$(sort -n "$work/times$i.txt" |
    awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')")
done

echo
echo "seed $seed, arguments: ${args[*]}, median of $runs interleaved runs"
printf '%-44s %10s %8s %8s %18s  %s\n' binary "median s" "min s" "t/first" "peak RSS" "report sha256"
for i in "${!binaries[@]}"; do
  b="${binaries[$i]}"
  dir="$work/rss$i"
  mkdir "$dir"
  (cd "$dir" && /usr/bin/time -v -o "$dir/time.txt" "$b" "${args[@]}" >/dev/null)
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
  sum="-"
  [[ -f "$dir/Simular.txt" ]] && sum=$(sha256sum "$dir/Simular.txt" | cut -c1-16)
  ratio=$(awk -v a="${medians[0]}" -v b="${medians[$i]}" 'BEGIN { printf "%.2f", b / a }')
  min=$(sort -n "$work/times$i.txt" | head -1)
  printf '%-44s %10.3f %8.3f %8s %8d KB %4.1f MB  %s\n' "$b" "${medians[$i]}" "$min" "$ratio" "$rss" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$sum"
done
