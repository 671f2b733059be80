#!/usr/bin/env bash
# quality_per_second.sh TS SEEDS OPTIONS... - the distortion vqbreed reaches
# and the whole-process time it takes, for each option set (one argument
# each, such as "--budget 1 -S256" or "-S256 -G2 -N200 -Z50") and each seed
# 1..SEEDS (VQ_SEED), the option sets taking turns seed by seed so that a
# change in the machine's load spreads over all of them.
#
#   CPUS=0-14   the processors (taskset) the runs may use (default: all)
#   BUILD=dir   the build whose vqbreed runs (default: build)
#   REF=64.3156 a distortion to compare with: each run's excess over it in
#               per cent, and per option set how many runs are within 0.1 %
#
# Prints one line per run (option set, seed, distortion, generations,
# seconds) and per option set the minimum and median of the distortion and
# of the seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] || { echo "usage: quality_per_second.sh TS SEEDS OPTIONS..." >&2; exit 1; }
ts=$1
seeds=$2
shift 2
build=${BUILD:-$root/build}
cpus=${CPUS:-0-$(($(nproc) - 1))}
ref=${REF:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-40s %4s %10s %6s %8s%s\n' "options" "seed" "MSE" "gens" "seconds" "${ref:+  excess}"
for seed in $(seq 1 "$seeds"); do
  n=0
  for options in "$@"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    VQ_SEED=$seed taskset -c "$cpus" /usr/bin/time -f '%e' -o "$work/time" \
      "$build/vqbreed" -Q0 -O $options "$ts" "$work/out.cb" >"$work/out"
    read -r mse gens <"$work/out" || true
    seconds=$(tail -1 "$work/time")
    excess=""
    [ -z "$ref" ] || excess=$(awk -v m="$mse" -v r="$ref" 'BEGIN { printf "  %+.3f %%", 100 * (m - r) / r }')
    printf '%-40s %4d %10s %6s %8s%s\n' "$options" "$seed" "$mse" "${gens//[()]/}" "$seconds" "$excess"
    echo "$mse $seconds" >>"$work/set$n"
  done
done
echo
printf '%-40s %10s %10s %8s %8s%s\n' "options" "MSE min" "median" "s min" "median" "${ref:+  within 0.1 %}"
n=0
for options in "$@"; do
  n=$((n + 1))
  sort -n -k1,1 "$work/set$n" >"$work/by-mse"
  sort -n -k2,2 "$work/set$n" >"$work/by-time"
  count=$(wc -l <"$work/set$n")
  middle=$(((count + 1) / 2))
  within=""
  [ -z "$ref" ] || within=$(awk -v r="$ref" '$1 <= r * 1.001 { k++ } END { printf "  %d of %d", k, NR }' "$work/set$n")
  printf '%-40s %10s %10s %8s %8s%s\n' "$options" "$(head -1 "$work/by-mse" | cut -d' ' -f1)" \
    "$(sed -n "${middle}p" "$work/by-mse" | cut -d' ' -f1)" "$(head -1 "$work/by-time" | cut -d' ' -f2)" \
    "$(sed -n "${middle}p" "$work/by-time" | cut -d' ' -f2)" "$within"
done
