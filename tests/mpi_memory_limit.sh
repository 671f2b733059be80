#!/usr/bin/env bash
# mpi_memory_limit.sh MPI_BUILD [REFERENCE_BUILD] - a training set too big
# for one process's memory limit is designed by several processes whose
# limits each hold one shard:
#   - one process of the reference build (default: the cluster build's
#     vqbreed without mpirun) under the limit ends with an ERROR line and
#     status 255, leaving no codebook;
#   - mpirun on 2 and 3 processes (PROCESSES), each under the same limit,
#     writes the codebook the unlimited process writes, byte for byte;
#   - under a limit too small for one shard as well, every process count
#     ends with one ERROR line and status 255, leaving no codebook.
# The limit is `ulimit -d` (the memory the processes ask for: heap and
# private mappings), not -v: the address space of an MPI process holds
# hundreds of MiB of libraries and shared-memory segments whose size
# differs between machines and process counts. Every process runs on one
# processor, so one thread (and one thread stack) each. The limit is 0.8
# times the largest resident set of the unlimited process (LIMIT_KB
# overrides it): the per-vector part of the memory dominates, so one
# process cannot hold the set and one of two or three can. Exit status:
# the number of failed checks.
set -uo pipefail
mpi=$1
ref=${2:-$1}
processes=${PROCESSES:-"2 3"}
vectors=${VECTORS:-1000000}
small_kb=${SMALL_KB:-40000}    # too small for a shard's records
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_mpi=(mpirun --oversubscribe --bind-to none -np)
[ "$(id -u)" = 0 ] && run_mpi=(mpirun --allow-run-as-root --oversubscribe --bind-to none -np)

# Random vectors of 16 one-byte elements, frequency 1, without names.
python3 - "$work/big.ts" "$vectors" <<'PY'
import random, sys
n = int(sys.argv[2])
random.seed(3)
data = random.randbytes(16 * n)
head = b"VQ TRAINING SET 2.0\n16\n1\n%d\n%d\n1\n0\n255\n0\nlimit test set\n" % (n, n) + b"-" * 37 + b"\n"
body = b"\0" + b"\0\0\0\1\0".join(data[i:i + 16] for i in range(0, 16 * n, 16)) + b"\0\0\0\1"
open(sys.argv[1], "wb").write(head + body)
PY
options=(-S16 -N1 -Q0)
failed=0
check() {  # verdict, text
  if [ "$1" = 0 ]; then echo "ok      $2"; else echo "FAILED  $2"; failed=$((failed + 1)); fi
}
# clean_refusal NAME: status 255, exactly one ERROR line, no codebook.
clean_refusal() {
  local rc errors
  rc=$(cat "$work/rc")
  errors=$(grep -c '^ERROR: ' "$work/err")
  [ "$rc" = 255 ] && [ "$errors" = 1 ] && [ ! -e "$work/o.cb" ]
  check $? "$1: status $rc, $errors ERROR lines ($(grep -m1 '^ERROR: ' "$work/err")), codebook $([ -e "$work/o.cb" ] && echo left || echo 'not left')"
  rm -f "$work/o.cb"
}
# The processor of process number N among those this script may use.
pick='import os, sys; c = sorted(os.sched_getaffinity(0)); print(c[int(sys.argv[1]) % len(c)])'
cpu() { python3 -c "$pick" "$1"; }
limited_mpi() {  # R, limit in KiB
  (cd "$work" && VQ_SEED=5 timeout 120 "${run_mpi[@]}" "$1" bash -c \
     'ulimit -d "$0" && exec taskset -c "$(python3 -c "$1" "$OMPI_COMM_WORLD_RANK")" "${@:2}"' "$2" "$pick" \
     "$mpi/vqbreed" "${options[@]}" big.ts o.cb >/dev/null 2>err; echo $? >rc)
}

# The largest resident set in KiB of a command's process, into file rss.
(cd "$work" && VQ_SEED=5 python3 -c 'import resource, subprocess, sys
status = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL)
open("rss", "w").write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)' taskset -c "$(cpu 0)" "$ref/vqbreed" "${options[@]}" big.ts free.cb)
check $? "one process without a limit: largest resident set $(cat "$work/rss") KiB"
limit_kb=${LIMIT_KB:-$(($(cat "$work/rss") * 8 / 10))}
(cd "$work" && ulimit -d "$limit_kb" && VQ_SEED=5 taskset -c "$(cpu 0)" "$ref/vqbreed" "${options[@]}" big.ts o.cb \
   >/dev/null 2>err; echo $? >rc)
clean_refusal "one process under ulimit -d $limit_kb"
for R in $processes; do
  limited_mpi "$R" "$limit_kb"
  same=$(cmp -s "$work/o.cb" "$work/free.cb" && echo the same codebook || echo 'not the same codebook')
  [ "$same" = "the same codebook" ]
  check $? "$R processes under ulimit -d $limit_kb each: status $(cat "$work/rc"), $same"
  rm -f "$work/o.cb"
  limited_mpi "$R" "$small_kb"
  clean_refusal "$R processes under ulimit -d $small_kb each"
done
echo "mpi_memory_limit: $failed failed"
exit "$failed"
