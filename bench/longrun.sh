#!/usr/bin/env bash
# longrun.sh [BUILD] - a long run on a large training set, measured for
# memory: 1,000,000 vectors of 16 elements, the photograph's 4x4 blocks
# again and again with small noise (made by bench/bigset.sh, not kept),
# then vqbreed on them under /usr/bin/time -v. Prints the maximum resident
# set size beside an estimate of what the run must hold: the training set
# (elements and one entry record per vector) and the 2*Z solutions (each a
# codebook and a partitioning with 6 bytes per training vector plus sums;
# the solutions being worked on, one per thread at most, hold 4 more), and
# fails when the maximum exceeds 1.5 times that estimate. Both are also
# given in bytes per training vector.
#
# Environment: VECTORS (1000000), OPTIONS ("-S256 -N2 -Z8"), WORK (a
# temporary folder, removed at the end unless KEEP=1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
vectors=${VECTORS:-1000000}
options=${OPTIONS:-"-S256 -N2 -Z8"}
work=${WORK:-$(mktemp -d)}
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
for b in vqbreed vqdata; do
  [ -x "$build/$b" ] || { echo "longrun.sh: $build/$b is missing (make first)" >&2; exit 1; }
done

echo "== training set: $vectors vectors of the photograph's 4x4 blocks with noise"
"$root/bench/bigset.sh" "$vectors" "$work/big.ts" "$build"

echo "== vqbreed $options on it"
/usr/bin/time -v "$build/vqbreed" $options -Q1 "$work/big.ts" "$work/big.cb" 2> "$work/time.txt"
echo
rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt")
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): *//p' "$work/time.txt")

# The estimate. S and Z from the options (defaults of vqbreed otherwise).
S=$(echo " $options" | sed -n 's/.* -S\([0-9]*\).*/\1/p'); S=${S:-256}
Z=$(echo " $options" | sed -n 's/.* -Z\([0-9]*\).*/\1/p'); Z=${Z:-8}
# Threads: the processors this script may run on.
threads=$(nproc)
awk -v n="$vectors" -v S="$S" -v Z="$Z" -v rss="$rss_kb" -v wall="$wall" -v threads="$threads" 'BEGIN {
  dim = 16; node = 24                     # one BookNode: pointer, mean, freq, name (a pointer, empty without one)
  ts = n * (dim * 4 + node)
  # One solution of k code vectors: its codebook (elements and entry
  # records) and its partitioning: PartitionIndex (int16 up to 32768
  # partitions, int32 beyond) and NextVector (int32) per training vector,
  # and per partition the sums (int64 per element), the
  # sum record, FirstVector, LastVector and CCSize. Each solution being
  # worked on (the children of a generation side by side, at most one per
  # thread) also holds PrevVector.
  index1 = S <= 32768 ? 2 : 4; index2 = 2 * S <= 32768 ? 2 : 4
  sol1 = S * (dim * 4 + node) + n * (index1 + 4) + S * (dim * 8 + 16 + 12)
  sol2 = 2 * S * (dim * 4 + node) + n * (index2 + 4) + 2 * S * (dim * 8 + 16 + 12)
  busy = threads < Z ? threads : Z
  need = ts + Z * (sol1 + sol2) + busy * n * 4
  mib = 1024 * 1024
  printf "wall time                    %s\n", wall
  printf "training set (estimate)      %8.1f MiB  (%d vectors: elements %.1f MiB, entry records %.1f MiB)\n", ts / mib, n, n * dim * 4 / mib, n * node / mib
  printf "%2d solutions (estimate)      %8.1f MiB  (%.1f MiB per-training-vector arrays)\n", 2 * Z, (Z * (sol1 + sol2) + busy * n * 4) / mib, (Z * n * (index1 + index2 + 8) + busy * n * 4) / mib
  printf "need (estimate)              %8.1f MiB\n", need / mib
  printf "maximum resident set size    %8.1f MiB  (%.2f x the need)\n", rss / 1024, rss * 1024 / need
  printf "per training vector          %8.1f bytes (need %.1f)\n", rss * 1024 / n, need / n
  if (rss * 1024 > 1.5 * need) { print "FAIL: more than 1.5 x the need"; exit 1 }
  print "OK: within 1.5 x the need"
}'
