#!/usr/bin/env bash
# cluster_scale.sh [BUILD] [MPI_BUILD] - vqbreed of the cluster build on
# R = 1, 2, 4, 8 processes of this machine, each process bound to a core of
# its own (mpirun --map-by core --bind-to core: cores 0 .. R-1, one thread
# each), on the training sets of bench/bigset.sh (1,000,000 and 10,000,000
# vectors), beside one process of the ordinary build on core 0 (one thread)
# and on cores 0-7 (eight threads). For every run:
#   - the maximum resident set size of each process (/usr/bin/time %M),
#   - the time per generation: runs of -N1 and -N5 with VQ_SEED fixed,
#     (t5 - t1) / 4 of the wall times (GENERATIONS="1 5"),
#   - the bytes each process sent and the collective operations per
#     generation, from VQ_CLUSTER_STATS, differenced the same way,
#   - whether the codebook of the longer run equals the ordinary build's byte for byte.
# Then the memory-limit demonstration: under `ulimit -v` (LIMIT_KB) one
# process of either build cannot hold the largest set and ends with an
# ERROR line, status 255 and no codebook, while LIMIT_PROCESSES processes,
# each under the same limit, complete with the same codebook as an
# unlimited run. Last, a projection to 8, 64 and 512 machines (see the
# end of this file for the model).
#
# Environment: SIZES ("1000000 10000000"), PROCESSES ("1 2 4 8"), OPTIONS
# ("-S256"), GENERATIONS ("1 5"), SEED (1), LIMIT_KB (1000000), LIMIT_PROCESSES (4), LATENCY_US
# (30, per step of a collective operation), GBITS (10, network bandwidth),
# WORK (a folder for the sets and runs, removed at the end unless KEEP=1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mpi=${2:-$root/build-mpi}
sizes=${SIZES:-"1000000 10000000"}
processes=${PROCESSES:-"1 2 4 8"}
options=${OPTIONS:-"-S256"}
seed=${SEED:-1}
read -r short long <<<"${GENERATIONS:-1 5}"
limit_kb=${LIMIT_KB:-1000000}
limit_processes=${LIMIT_PROCESSES:-4}
latency_us=${LATENCY_US:-30}
gbits=${GBITS:-10}
work=${WORK:-$(mktemp -d /tmp/cluster_scale.XXXXXX)}
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
for b in "$build/vqbreed" "$build/vqdata" "$mpi/vqbreed"; do
  [ -x "$b" ] || { echo "cluster_scale.sh: $b is missing (make; make mpi)" >&2; exit 1; }
done
command -v mpirun >/dev/null || { echo "cluster_scale.sh: mpirun is missing (openmpi-bin)" >&2; exit 1; }
run_mpi=(mpirun --map-by core --bind-to core)
[ "$(id -u)" = 0 ] && run_mpi+=(--allow-run-as-root)

# Room: the largest set takes 21 bytes per vector and its CSV about 60
# while it is made.
largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done
avail_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
need_kb=$(( (largest * 21 * 2 + largest * 60) / 1024 ))
[ "$avail_kb" -gt "$need_kb" ] ||
  { echo "cluster_scale.sh: $work has $avail_kb KiB free, the sets need about $need_kb" >&2; exit 1; }

echo "== threads per process (the processors each may use)"
for R in $processes; do
  echo "R=$R: $("${run_mpi[@]}" -np "$R" bash -c 'echo "$(taskset -pc $$ | sed "s/.*: //")"' | sort -n | tr '\n' ' ')"
done

now() { date +%s.%N; }
results=$work/results.txt
: > "$results"
# run SET LABEL R GENERATIONS: R = 0 is the ordinary build on core 0, R = -8
# on cores 0-7. Leaves wall, rss (KiB, the largest of the processes),
# bytes (the most any process sent), ops and the codebook in $work/o.cb.
run() {
  local set=$1 R=$2 generations=$3 start
  rm -f "$work"/rss.* "$work/o.cb"
  start=$(now)
  if [ "$R" -le 0 ]; then
    local cpus=0
    [ "$R" -lt 0 ] && cpus=0-$((-R - 1))
    # shellcheck disable=SC2086
    VQ_SEED=$seed /usr/bin/time -f %M -o "$work/rss.0" taskset -c "$cpus" \
      "$build/vqbreed" $options -Q1 -N"$generations" "$set" "$work/o.cb" >/dev/null 2>"$work/err.txt"
  else
    # shellcheck disable=SC2086
    VQ_SEED=$seed VQ_CLUSTER_STATS=1 "${run_mpi[@]}" -np "$R" \
      bash -c 'exec /usr/bin/time -f %M -o "$0.$OMPI_COMM_WORLD_RANK" "$@"' "$work/rss" \
      "$mpi/vqbreed" $options -Q1 -N"$generations" "$set" "$work/o.cb" >/dev/null 2>"$work/err.txt"
  fi
  wall=$(echo "$(now) - $start" | bc)
  rss=$(cat "$work"/rss.* | sort -n | tail -1)
  read -r bytes ops < <(sed -n 's/^cluster: [0-9]* processes; bytes sent, operations: //p' "$work/err.txt" |
    awk '{ b = 0; for (i = 1; i < NF; i += 2) if ($i > b) b = $i; print b, $2 } END { if (NR == 0) print 0, 0 }')
}

for n in $sizes; do
  set=$work/set$n.ts
  echo "== training set of $n vectors (bench/bigset.sh)"
  [ -s "$set" ] || "$root/bench/bigset.sh" "$n" "$set" "$build"
  for R in 0 -8 $processes; do
    run "$set" "$R" "$short"
    w1=$wall b1=$bytes o1=$ops
    run "$set" "$R" "$long"
    if [ "$R" = 0 ]; then
      cp "$work/o.cb" "$work/reference.cb"
      same=reference
    elif cmp -s "$work/o.cb" "$work/reference.cb"; then
      same=yes
    else
      same=NO
    fi
    echo "$n $R $rss $w1 $wall $b1 $bytes $o1 $ops $same" >> "$results"
    echo "  R=$R: -N$short $w1 s, -N$long $wall s, max RSS $rss KiB, bytes $b1 / $bytes, operations $o1 / $ops, same: $same"
  done
  [ "$n" = "$largest" ] || rm -f "$set"
done

echo
echo "== vqbreed $options -Q1, time per generation = (t(-N$long) - t(-N$short)) / $((long - short)), VQ_SEED=$seed"
awk -v g=$((long - short)) 'BEGIN {
    printf "%-10s %-22s %12s %10s %10s %14s %10s  %s\n", "vectors", "run", "RSS/process", "bytes/vec", "s/gen",
           "bytes sent/gen", "ops/gen", "same bytes"
  }
  { n = $1; R = $2
    run = R == 0 ? "ordinary, 1 thread" : R < 0 ? "ordinary, " (-R) " threads" : "mpirun -np " R
    per = R > 0 ? n / R : n
    printf "%-10d %-22s %8.1f MiB %10.1f %10.3f %14.0f %10.1f  %s\n", n, run, $3 / 1024, $3 * 1024 / per,
           ($5 - $4) / g, ($7 - $6) / g, ($9 - $8) / g, $10 }' "$results"

echo
echo "== memory limit: ulimit -v $limit_kb on every process, the largest set ($largest vectors)"
set=$work/set$largest.ts
rm -f "$work/limit.cb"
status=0
(ulimit -v "$limit_kb"; VQ_SEED=$seed taskset -c 0 "$build/vqbreed" $options -Q0 -N1 "$set" "$work/limit.cb" \
  >/dev/null 2>"$work/err.txt") || status=$?
echo "ordinary build, one process: status $status, $(grep -m1 '^ERROR' "$work/err.txt" || echo 'no ERROR line')," \
  "codebook $([ -e "$work/limit.cb" ] && echo left || echo 'not written')"
for R in 1 "$limit_processes"; do
  rm -f "$work/limit.cb"
  status=0
  # shellcheck disable=SC2086
  VQ_SEED=$seed "${run_mpi[@]}" -np "$R" bash -c 'ulimit -v "$0" && exec "$@"' "$limit_kb" \
    "$mpi/vqbreed" $options -Q0 -N1 "$set" "$work/limit.cb" >/dev/null 2>"$work/err.txt" || status=$?
  echo "mpirun -np $R: status $status, $(grep -m1 '^ERROR' "$work/err.txt" || echo 'no ERROR line')," \
    "codebook $([ -e "$work/limit.cb" ] && echo written || echo 'not written')"
done
rm -f "$work/free.cb"
VQ_SEED=$seed "$build/vqbreed" $options -Q0 -N1 "$set" "$work/free.cb" >/dev/null
if cmp -s "$work/limit.cb" "$work/free.cb"; then
  echo "the $limit_processes processes' codebook is the unlimited run's, byte for byte"
else
  echo "the $limit_processes processes' codebook differs from the unlimited run's (or is missing)"
fi

# The projection. On M machines with one process each, a generation takes
#   compute: c * N / M, with c the measured seconds per vector per
#            generation: on machines of one core the most processes' run
#            (R one-thread processes on N vectors: c = t * R / N), on
#            machines of eight cores the ordinary build's eight threads
#            (c = t / N) - the runs on one core of a shared machine vary
#            the most,
#   latency: ops * ceil(log2 M) * LATENCY_US (every collective operation
#            a tree of log2 M steps),
#   transfer: bytes * ceil(log2 M) * 8 / (GBITS * 10^9) (each step passes
#            the whole payload on),
# with ops and bytes the measured figures per generation (the most any
# process sent in that run, which hardly depend on N or R). The
# operations before the first generation (reading, the initial
# generation) are counted apart. Memory per machine: the replicated part A
# plus the per-vector part v * N / M, fitted to the largest set's R=1 and
# most processes' maxima.
echo
echo "== projection: time per generation on M machines of one core and of eight, $gbits Gbit/s,"
echo "   $latency_us us per step of a collective operation, ceil(log2 M) steps per operation"
awk -v n="$largest" -v lat="$latency_us" -v gbits="$gbits" -v g=$((long - short)) -v short="$short" '
  $1 == n && $2 == -8 { c8 = ($5 - $4) / g / n }
  $1 == n && $2 == 1 { rss1 = $3 * 1024 }
  $1 == n && $2 > 1 && $2 > R { R = $2; c1 = ($5 - $4) / g * R / n; bytes = ($7 - $6) / g; ops = ($9 - $8) / g
                               rssR = $3 * 1024; ops0 = $8 - short * ops; bytes0 = $6 - short * bytes }
  END {
    if (!c1 || !c8 || !rss1) { print "(needs the runs of R = 1 and more on the largest set)"; exit }
    v = (rss1 - rssR) / (n - n / R); A = rss1 - v * n
    printf "measured: %.3g s per vector per generation on one core (%d processes), %.3g on eight (threads),\n", c1, R, c8
    printf "          %.0f bytes and %.0f operations per generation (%.0f bytes, %.0f operations before the first),\n", bytes, ops, bytes0, ops0
    printf "          %.1f bytes per vector and %.1f MiB replicated per process\n", v, A / 2^20
    printf "%-11s %8s %12s %12s %10s %10s %13s %13s %14s %11s\n", "vectors", "machines", "compute 1", "compute 8",
           "latency", "transfer", "s/gen 1 core", "s/gen 8 cores", "memory/machine", "start comm"
    split("100000000 1000000000", sets, " "); split("8 64 512", machines, " ")
    for (s = 1; s <= 2; s++) for (m = 1; m <= 3; m++) {
      N = sets[s]; M = machines[m]; steps = int(log(M) / log(2) + 0.999)
      l = ops * steps * lat / 1e6; x = bytes * steps * 8 / (gbits * 1e9)
      start = ops0 * steps * lat / 1e6 + bytes0 * steps * 8 / (gbits * 1e9)
      printf "%-11d %8d %10.2f s %10.2f s %7.2f ms %7.2f ms %11.2f s %11.2f s %10.1f GiB %9.2f s\n", N, M,
             c1 * N / M, c8 * N / M, l * 1000, x * 1000, c1 * N / M + l + x, c8 * N / M + l + x,
             (A + v * N / M) / 2^30, start
    }
  }' "$results"
