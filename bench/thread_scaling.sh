#!/usr/bin/env bash
# thread_scaling.sh TS [OPTIONS] - how a whole vqbreed run scales with the
# processors it may use: the run "OPTIONS TS out.cb" (default options
# "-S256 -G2 -N20", VQ_SEED=1) under taskset on the first 1, 2, 4, 8, ...
# processors and on all of them, RUNS times each (default 3), taking turns
# so that a change in the machine's load spreads over all counts.
#
#   BUILD=dir  the build whose vqbreed runs (default: build)
#   RUNS=n     runs per processor count (default 3)
#   COPIES=1   also run, once, one single-thread copy of the run on every
#              processor at the same time: how much each processor gives
#              when all are busy, the ceiling of any parallel run here
#
# Prints per processor count the median wall time, the median processor
# time (user + system), the largest resident set, the speed-up over one
# processor and the parallel efficiency (speed-up / processors), and with
# COPIES=1 the median and largest time of the copies against the median of
# one processor alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: thread_scaling.sh TS [OPTIONS]" >&2; exit 1; }
ts=$1
options=${2:--S256 -G2 -N20}
build=${BUILD:-$root/build}
runs=${RUNS:-3}
all=$(nproc)
[ -x "$build/vqbreed" ] || { echo "thread_scaling.sh: $build/vqbreed is missing (make first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

counts=""
for ((n = 1; n < all; n *= 2)); do counts="$counts $n"; done
counts="$counts $all"

run() {  # run CPUS OUT-TIME-FILE: "wall user system maxrss"
  local start end
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  VQ_SEED=1 taskset -c "$1" /usr/bin/time -f '%U %S %M' -o "$2.t" \
    "$build/vqbreed" -Q0 -O $options "$ts" "$work/out-$1.cb" >/dev/null
  end=$(date +%s%N)
  # The wall time to the millisecond (time's own has hundredths).
  echo "$(((end - start) / 1000000)) $(tail -1 "$2.t")" | awk '{ print $1 / 1000, $2, $3, $4 }' >"$2"
}

for r in $(seq 1 "$runs"); do
  for n in $counts; do
    run "0-$((n - 1))" "$work/time"
    tail -1 "$work/time" >>"$work/n$n"
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "vqbreed $options $ts, VQ_SEED=1, $runs runs per count (medians)"
printf '%10s %10s %12s %12s %9s %11s\n' processors "wall s" "processor s" "max RSS KB" speed-up efficiency
one=$(awk '{ print $1 }' "$work/n1" | median)
for n in $counts; do
  wall=$(awk '{ print $1 }' "$work/n$n" | median)
  cpu=$(awk '{ print $2 + $3 }' "$work/n$n" | median)
  rss=$(awk '{ print $4 }' "$work/n$n" | sort -g | tail -1)
  awk -v n="$n" -v w="$wall" -v c="$cpu" -v m="$rss" -v one="$one" \
    'BEGIN { printf "%10d %10.3f %12.3f %12d %9.2f %11.2f\n", n, w, c, m, one / w, one / w / n }'
done

if [ "${COPIES:-}" = 1 ]; then
  for ((c = 0; c < all; c++)); do run "$c" "$work/copy$c" & done
  wait
  for ((c = 0; c < all; c++)); do awk '{ print $1 }' "$work/copy$c"; done >"$work/copies"
  awk -v one="$one" -v n="$all" -v med="$(median <"$work/copies")" \
    '{ if ($1 > top) top = $1 } END { printf "%d copies of the one-processor run at once: median %.3f s, longest %.3f s, against %.3f s alone: each processor gives %.2f of its time alone\n", n, med, top, one, one / med }' "$work/copies"
fi
