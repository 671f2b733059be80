#!/usr/bin/env bash
# mpi_same_output.sh MPI_BUILD [REFERENCE_BUILD] - vqbreed and vqmate of a
# cluster build, started by mpirun on 2 and 3 processes (PROCESSES), write
# the same files and print the same text (time fields masked) as one
# process of the reference build (default: the cluster build's programs
# started without mpirun) for a table of option sets with pinned seeds.
# Options that are refused on several processes must be refused with the
# message and status 255, leaving no file. Exit status: the number of
# differences (0: all the same).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mpi=$1
ref=${2:-$1}
processes=${PROCESSES:-"2 3"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_mpi=(mpirun --oversubscribe -np)
[ "$(id -u)" = 0 ] && run_mpi=(mpirun --allow-run-as-root --oversubscribe -np)

"$ref/vqdata" from-image "$root/data/camera.pgm" "$work/cam.ts" -f >/dev/null
# A small set with names and frequencies, so that shards of named records
# and weighted draws are covered.
python3 - "$work/named.ts" <<'PY'
import random, struct, sys
random.seed(7)
n = 300
out = [b"VQ TRAINING SET 2.0\n3\n1\n%d\n" % n]
records, total = [], 0
for i in range(n):
    freq = 1 + random.randrange(4)
    total += freq
    name = b"v%d" % i if i % 3 else b""
    records.append(name + b"\0" + bytes(random.randrange(40) for _ in range(3)) + struct.pack(">i", freq))
out.append(b"%d\n1\n0\n39\n0\nnamed test set\n" % total + b"-" * 37 + b"\n")
open(sys.argv[1], "wb").write(b"".join(out + records))
PY

# Faulty sets whose fault lies in the last shard, or across shards: each
# process sees only part of it, and all must end with the message that one
# process reading the whole file gives.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
data = open(work + "/named.ts", "rb").read()
head_end = data.index(b"-" * 37) + 38
head, body = data[:head_end], data[head_end:]
def records(body):
    out, at = [], 0
    while at < len(body):
        end = body.index(b"\0", at) + 1 + 3 + 4
        out.append(bytearray(body[at:end]))
        at = end
    return out
recs = records(body)
def save(name, recs, head=head):
    open(work + "/" + name, "wb").write(head + b"".join(bytes(r) for r in recs))
bad = [bytearray(r) for r in recs]
bad[290][-4:] = struct.pack(">i", -1)
save("negative.ts", bad)
long_name = [bytearray(r) for r in recs]
long_name[280] = bytearray(b"x" * 90) + long_name[280][long_name[280].index(b"\0"):]
save("longname.ts", long_name)
big = [bytearray(r) for r in recs]
big[10][-4:] = struct.pack(">i", 2**31 - 10)
big[250][-4:] = struct.pack(">i", 2**31 - 10)
save("bigfreq.ts", big)
# One vector with nearly all the frequency: weighted draws are rejected
# again and again, and the draws that can be taken are worked out over all
# shards.
heavy = [b"\0" + bytes([i, 2 * i]) + struct.pack(">i", 2**24 if i == 0 else 1) for i in range(4)]
save("heavy.ts", heavy, b"VQ TRAINING SET 2.0\n2\n1\n4\n%d\n1\n0\n6\n0\n" % (2**24 + 3) + b"-" * 37 + b"\n")
# Bytes after the last record, which only the last shard reaches: the
# warning that counts them comes as from one process.
open(work + "/trailing.ts", "wb").write(data + b"xyz")
PY

mask() { sed -E 's/[0-9]+:[0-9]{2}:[0-9]{2}/T/g; s/ (Time|Elapsed)[^\n]*//'; }
differ=0
compare() {  # name, then the command's words after the program
  local name=$1 program=$2
  shift 2
  (cd "$work" && VQ_SEED=${SEED:-5} "$ref/$program" "$@" >ref.out 2>ref.err; echo $? >ref.rc)
  mkdir -p "$work/ref.files" && find "$work" -maxdepth 1 -name 'o*' -exec mv {} "$work/ref.files/" \;
  for R in $processes; do
    (cd "$work" && VQ_SEED=${SEED:-5} timeout 300 "${run_mpi[@]}" "$R" "$mpi/$program" "$@" >mpi.out 2>mpi.err
     echo $? >mpi.rc)
    local bad="" files=0
    cmp -s <(mask <"$work/ref.out") <(mask <"$work/mpi.out") || bad="$bad stdout"
    cmp -s "$work/ref.rc" "$work/mpi.rc" || bad="$bad status($(cat "$work/ref.rc")/$(cat "$work/mpi.rc"))"
    grep -q '^ERROR' "$work/ref.err" && ! grep -qF "$(grep '^ERROR' "$work/ref.err" | head -1)" "$work/mpi.err" &&
      bad="$bad error-message"
    for f in "$work"/ref.files/*; do
      [ -e "$f" ] || continue
      cmp -s "$f" "$work/$(basename "$f")" || bad="$bad $(basename "$f")"
      files=$((files + 1))
    done
    # A run that succeeded has written something to compare.
    [ "$(cat "$work/ref.rc")" != 0 ] || [ "$files" -gt 0 ] || bad="$bad no-output"
    if [ -n "$bad" ]; then
      echo "DIFFER  $name R=$R:$bad"
      differ=$((differ + 1))
    else
      echo "same    $name R=$R ($files files)"
    fi
    find "$work" -maxdepth 1 -name 'o*' -delete
  done
  rm -rf "$work/ref.files"
}

breed=(
  "-S32 -N2"
  "-S32 -N2 -Q0" "-S32 -N2 -Q1" "-S32 -N2 -Q3"
  "-S32 -N2 -C0" "-S32 -N2 -C1" "-S32 -N2 -C2" "-S32 -N2 -C3" "-S32 -N2 -C4" "-S32 -N2 -C5"
  "-S32 -N2 -C7,0"
  "-S32 -N2 -I1" "-S32 -N2 -I2 -R1" "-S32 -N2 -I3 -G2" "-S32 -N2 -I4 -R1 -G2" "-S32 -N2 -I5 -G2"
  "-S32 -N2 -E2" "-S32 -N2 -E3" "-S32 -N2 -E4"
  "-S32 -N2 -M3" "-S32 -N2 -M3,1"
  "-S32 -N2 -R1" "-S32 -N2 -R2" "-S32 -N2 -R3,1,1"
  "-S32 -N2 -G2" "-S32 -N2 -G2,2" "-S32 -N0 -G1"
  "-S32 -Z4 --stages 16" "-S32 -Z4 --stages=8 -G2,1 -Q3 -M1" "-S32 -Z4 --stages 16 --budget 1000"
)
for o in "${breed[@]}"; do
  # shellcheck disable=SC2086
  compare "vqbreed $o" vqbreed $o -O cam.ts ocb.cb
done
compare "vqbreed named -S8 -M2,1 -G2" vqbreed -S8 -N2 -M2,1 -G2 -O named.ts onamed.cb
compare "vqbreed named -S8 -I1 -C3 -G1" vqbreed -S8 -N2 -I1 -C3 -G1 -O named.ts onamed.cb
compare "vqbreed heavy -S2 -M1,1" vqbreed -S2 -N3 -M1,1 -Z2 -O heavy.ts oheavy.cb

compare "vqbreed trailing.ts" vqbreed -S8 -N1 -O trailing.ts otrail.cb
for bad in negative longname bigfreq; do
  compare "vqbreed $bad.ts" vqbreed -S8 -N1 -O $bad.ts obad.cb
done

# vqmate on two stored solutions of each set: codebook and partitioning.
for set in cam named; do
  for seed in 1 2; do
    VQ_SEED=$seed "$ref/vqbreed" -S16 -N1 -Q0 -O "$work/$set.ts" "$work/$set$seed.cb" >/dev/null
    "$ref/vqdata" assign "$work/$set.ts" "$work/$set$seed.cb" "$work/$set$seed.pa" -f >/dev/null
  done
done
mate=("" "-Q0" "-Q1" "-Q3" "-C0" "-C1" "-C2" "-C3" "-C4" "-C5" "-C6" "-M2" "-G2" "-M1 -G1 -C1")
for o in "${mate[@]}"; do
  # shellcheck disable=SC2086
  compare "vqmate cam $o" vqmate $o -O cam.ts cam1 cam2 ochild
done
compare "vqmate named -G2" vqmate -G2 -O named.ts named1 named2 ochild
# A parent with bytes after its last record and after its last line.
{ cat "$work/named1.cb"; printf 'x'; } >"$work/tnamed1.cb"
{ cat "$work/named1.pa"; printf '\n\n'; } >"$work/tnamed1.pa"
compare "vqmate trailing" vqmate -O named.ts tnamed1 named2 ochild

# Refused on several processes, with the same message at every count (one
# process holds the whole set and runs them; the comparisons above cover it).
refused() {  # name, then the command's words after the program
  local name=$1 program=$2
  shift 2
  for R in $processes; do
    [ "$R" -gt 1 ] || continue  # one process holds the whole set
    (cd "$work" && VQ_SEED=5 timeout 300 "${run_mpi[@]}" "$R" "$mpi/$program" "$@" >mpi.out 2>mpi.err; echo $? >mpi.rc)
    if [ "$(cat "$work/mpi.rc")" = 255 ] && grep -q "^ERROR: Crossing method 8 (Adoption swap) cannot run on several processes" "$work/mpi.err" &&
       [ -z "$(find "$work" -maxdepth 1 -name 'o*' -print -quit)" ]; then
      echo "refused $name R=$R"
    else
      echo "DIFFER  $name R=$R: not refused (status $(cat "$work/mpi.rc"))"
      differ=$((differ + 1))
    fi
    find "$work" -maxdepth 1 -name 'o*' -delete
  done
}
refused "vqbreed -C8" vqbreed -S16 -N1 -C8 cam.ts ocb.cb
refused "vqmate -C8" vqmate -C8 cam.ts cam1 cam2 ochild
# Without VQ_SEED every process takes process 0's seed: the run completes.
for R in $processes; do
  if (cd "$work" && env -u VQ_SEED timeout 300 "${run_mpi[@]}" "$R" "$mpi/vqbreed" -S16 -N2 -Q0 cam.ts ofree.cb >/dev/null 2>&1) &&
     [ -s "$work/ofree.cb" ]; then
    echo "same    vqbreed unseeded R=$R (completes)"
  else
    echo "DIFFER  vqbreed unseeded R=$R: did not complete"
    differ=$((differ + 1))
  fi
  rm -f "$work/ofree.cb"
done
echo "mpi_same_output: $differ differ"
exit "$differ"
