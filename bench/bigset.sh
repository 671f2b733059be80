#!/usr/bin/env bash
# bigset.sh N OUT.ts [BUILD] - a large training set of 16-element vectors:
# the photograph's 4x4 blocks again and again (in turn), every element moved
# by -2..2 and kept within 0..255, no frequencies beyond 1. The same N gives
# the same file. Needs about 60 bytes per vector of room beside OUT.ts for
# the intermediate CSV (removed at the end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: bigset.sh N OUT.ts [BUILD]" >&2; exit 1; }
vectors=$1
out=$2
build=${3:-$root/build}
[ -x "$build/vqdata" ] || { echo "bigset.sh: $build/vqdata is missing (make first)" >&2; exit 1; }
tmp=$(mktemp -d "$(dirname "$out")/bigset.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

"$build/vqdata" from-image "$root/data/camera.pgm" "$tmp/camera.ts" -f >/dev/null
"$build/vqdata" to-csv "$tmp/camera.ts" "$tmp/camera.csv" -f >/dev/null
# Each output row is a block (in turn) with every element moved by -2..2
# and kept within 0..255; the frequency column is dropped.
awk -v n="$vectors" -F, 'NR == 1 { for (k = 0; k < 16; k++) printf "%se%d", (k ? "," : ""), k; print ""; next }
  { for (k = 1; k <= 16; k++) b[NR - 2, k] = $k; blocks = NR - 1 }
  END { srand(1); for (i = 0; i < n; i++) { r = i % blocks; line = "";
          for (k = 1; k <= 16; k++) { v = b[r, k] + int(rand() * 5) - 2; v = v < 0 ? 0 : v > 255 ? 255 : v;
            line = line (k > 1 ? "," : "") v }
          print line } }' "$tmp/camera.csv" > "$tmp/big.csv"
"$build/vqdata" from-csv "$tmp/big.csv" "$out" -f
