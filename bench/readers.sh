#!/usr/bin/env bash
# Peak resident memory and wall time of the verbs that read reports, on large
# inputs: `audit`, `summary`, `export` (csv, and the best program as C) and
# `plot` of a report of about --size MB made by concatenating the real reports
# of several seeds, `summary` of as many bytes of line feeds, and
# `sweep-summary` of a sweep's results of that size. Each command runs once per binary
# under /usr/bin/time -v; the outputs of the binaries are checked to be the
# same bytes.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/readers.sh [options]

  --size MB       size of the generated report and of the file of line feeds (default 200)
  --seeds LIST    seeds whose reports are concatenated (default 0 1 2 3 4 5, space-separated)
  --attempts N    attempts per stage of each seed's run (default 20000)
  --binary PATH   time PATH instead of build/release/tolvane (nothing is built)
  --compare PATH  also time PATH on the same files; may be given more than once
  --no-build      do not build; time build/release/tolvane as it is
  --keep DIR      make the inputs in DIR and keep them (default: a temporary folder)
  -h, --help      this text

Environment: BUILD_JOBS (parallel build jobs, default 4).
USAGE
}

root="$(cd "$(dirname "$0")/.." && pwd)"
size=200
seeds="0 1 2 3 4 5"
attempts=20000
build=1
binary="$root/build/release/tolvane"
compare=()
keep=""
while (($# > 0)); do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --seeds) seeds="$2"; shift 2 ;;
    --attempts) attempts="$2"; shift 2 ;;
    --binary) binary="$2"; build=0; shift 2 ;;
    --compare) compare+=("$2"); shift 2 ;;
    --no-build) build=0; shift ;;
    --keep) keep="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "readers.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
[[ "$size" =~ ^[1-9][0-9]*$ ]] || { echo "readers.sh: --size needs a positive number" >&2; exit 2; }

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
binaries=()
for b in "$binary" "${compare[@]}"; do
  [[ -x "$b" ]] || { echo "readers.sh: $b is not an executable" >&2; exit 2; }
  binaries+=("$(realpath "$b")")
done

if [[ -n "$keep" ]]; then
  mkdir -p "$keep"
  work="$(realpath "$keep")"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi

# The inputs: one report per seed, repeated in turn until the file reaches the size.
bytes=$((size * 1024 * 1024))
big="$work/big.txt"
newlines="$work/newlines.txt"
if [[ ! -f "$big" || $(stat -c %s "$big") -lt $bytes ]]; then
  parts=()
  for seed in $seeds; do
    "${binaries[0]}" --seed "$seed" --attempts "$attempts" --report "$work/seed$seed.txt" >/dev/null
    parts+=("$work/seed$seed.txt")
  done
  : >"$big"
  while (($(stat -c %s "$big") < bytes)); do cat "${parts[@]}" >>"$big"; done
fi
if [[ ! -f "$newlines" || $(stat -c %s "$newlines") -ne $bytes ]]; then
  head -c "$bytes" /dev/zero | tr '\0' '\n' >"$newlines"
fi
# A sweep's results: the records of a sweep of 20 seeds, repeated with the
# seeds renumbered (20 more each time) until the file reaches the size.
sweep="$work/sweep.jsonl"
if [[ ! -f "$sweep" || $(stat -c %s "$sweep") -lt $bytes ]]; then
  rm -f "$work/one.jsonl" "$work/one.sweep.json"
  "${binaries[0]}" sweep --seeds 0-19 --attempts "$attempts" --out "$work/one.jsonl" --quiet
  cp "$work/one.sweep.json" "$work/sweep.sweep.json"
  one=$(stat -c %s "$work/one.jsonl")
  awk -v copies=$(((bytes + one - 1) / one)) '
    { line[NR] = $0 }
    END {
      for (c = 0; c < copies; c++)
        for (i = 1; i <= NR; i++) {
          text = line[i]
          if (match(text, /"seed":[0-9]+/)) {
            seed = substr(text, RSTART + 7, RLENGTH - 7) + 20 * c
            text = substr(text, 1, RSTART + 6) seed substr(text, RSTART + RLENGTH)
          }
          print text
        }
    }' "$work/one.jsonl" >"$sweep"
fi
runs=$(grep -ac '^TOLVANE3\. ' "$big" || true)
echo "report: $(($(stat -c %s "$big") / 1024 / 1024)) MB, $runs runs of seeds $seeds" \
  "($attempts attempts); line feeds: $size MB;" \
  "sweep results: $(($(stat -c %s "$sweep") / 1024 / 1024)) MB, $(grep -c '"stage":5,' "$sweep") seeds"

# One command of binary $1 (its index) under /usr/bin/time -v; prints
# "status seconds peak-KB". The output goes to $work/out-NAME-$1.
timed() {
  local index=$1 name=$2
  shift 2
  local status=0
  /usr/bin/time -v -o "$work/time.txt" "${binaries[$index]}" "$@" \
    >"$work/out-$name-$index" 2>"$work/err-$name-$index" || status=$?
  # time reports a killed or failed command in its first line.
  local wall peak
  wall=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
  echo "$status $wall $peak"
}

# Each writes its output to $work/result (-o), moved aside after the command.
commands=(
  "audit|audit $big"
  "summary|summary $big"
  "export|export $big --format csv"
  "plot|plot $big"
  "export-c|export $big --format c"
  "summary-newlines|summary $newlines"
  "sweep-summary|sweep-summary $sweep"
)
printf '%-18s %-40s %7s %9s %10s  %s\n' verb binary status seconds "peak MB" "output sha256"
for entry in "${commands[@]}"; do
  name=${entry%%|*}
  read -r -a words <<<"${entry#*|}"
  first=""
  for i in "${!binaries[@]}"; do
    rm -f "$work/result"
    read -r status wall peak < <(timed "$i" "$name" "${words[@]}" -o "$work/result")
    out="$work/out-$name-$i"
    if [[ -f "$work/result" ]]; then mv "$work/result" "$out"; else : >"$out"; fi
    sum=$(sha256sum "$out" | cut -c1-16)
    [[ -s "$work/err-$name-$i" ]] && sum="$sum, stderr: $(head -c 60 "$work/err-$name-$i" | head -1)"
    printf '%-18s %-40s %7s %9.2f %10.1f  %s\n' "$name" "${binaries[$i]}" "$status" "$wall" \
      "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$sum"
    if [[ -z "$first" ]]; then
      first="$out"
    elif ! cmp -s "$first" "$out"; then
      echo "readers.sh: $name: the output of ${binaries[$i]} differs from ${binaries[0]}'s" >&2
    fi
  done
done
load=$(cut -d' ' -f1 /proc/loadavg)
echo "load average $load at the end, $(nproc) cores"
