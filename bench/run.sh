#!/usr/bin/env bash
# Times the whole default experiment with a fixed seed: builds the release
# preset, then runs `tolvane --seed 0` under hyperfine (median of several runs,
# a fresh report before each) and once under /usr/bin/time -v for the peak
# resident memory. Further binaries are timed in the same hyperfine run, so two
# builds can be compared side by side; their reports' checksums show whether
# they wrote the same bytes.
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

# hyperfine and GNU time from apt-get when missing.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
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

# Every binary runs in the same scratch folder; the report is removed before each run.
args=(--seed "$seed" "${extra[@]}")
commands=()
for b in "${binaries[@]}"; do
  command="$(printf '%q ' "$b" "${args[@]}")"
  commands+=("${command% }")
done
(cd "$work" && hyperfine --runs "$runs" --warmup "$warmup" --prepare 'rm -f Simular.txt' \
  --export-csv "$work/times.csv" "${commands[@]}")

# The CSV ends in mean,stddev,median,user,system,min,max; the command (first) may hold commas.
mapfile -t medians < <(awk -F, 'NR > 1 { print $(NF - 4) }' "$work/times.csv")

echo
echo "seed $seed, arguments: ${args[*]}, median of $runs runs"
printf '%-44s %10s %8s %18s  %s\n' binary "median s" "t/first" "peak RSS" "report sha256"
for i in "${!binaries[@]}"; do
  b="${binaries[$i]}"
  dir="$work/rss$i"
  mkdir "$dir"
  (cd "$dir" && /usr/bin/time -v -o "$dir/time.txt" "$b" "${args[@]}" >/dev/null)
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
  sum="-"
  [[ -f "$dir/Simular.txt" ]] && sum=$(sha256sum "$dir/Simular.txt" | cut -c1-16)
  ratio=$(awk -v a="${medians[0]}" -v b="${medians[$i]}" 'BEGIN { printf "%.2f", b / a }')
  printf '%-44s %10.3f %8s %8d KB %4.1f MB  %s\n' "$b" "${medians[$i]}" "$ratio" "$rss" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$sum"
done
