#!/usr/bin/env bash
# mpi_differing_inputs.sh MPI_BUILD [REFERENCE_BUILD] - every process of a
# cluster run reads its input files under the names given, and a folder
# that is not shared after all can give one of them other files of those
# names. Each process here runs in a folder of its own (the wrapper below
# changes into r<rank>) that holds other files under one name: a training
# set of another vector length, one of the same shape with other values,
# one missing, and other parents of vqmate. Every run must end before it
# uses what was read, with one "ERROR" line that names the process and what
# differs, status 255 and no file written. A training set smaller than the
# number of processes is refused before the banner; the same files in every
# folder give the run of one process. Exit status: the number of cases that
# went otherwise.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mpi=$(cd "$1" && pwd)
ref=$(cd "${2:-$1}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_mpi=(mpirun --oversubscribe -np)
[ "$(id -u)" = 0 ] && run_mpi=(mpirun --allow-run-as-root --oversubscribe -np)

cat >"$work/in-own-folder" <<'SH'
#!/bin/sh
cd "$(dirname "$0")/r${OMPI_COMM_WORLD_RANK:?}" && exec "$@"
SH
chmod +x "$work/in-own-folder"

# The photograph as blocks of 4x4 and of 4x8 pixels, and upside down as
# blocks of 4x4 (a set of the same header and size with other values: the
# picture keeps its name, which the header's method line holds).
"$ref/vqdata" from-image "$root/data/camera.pgm" "$work/cam.ts" -f >/dev/null
"$ref/vqdata" from-image "$root/data/camera.pgm" "$work/long.ts" --block 4x8 -f >/dev/null
mkdir "$work/flipped"
python3 - "$root/data/camera.pgm" "$work/flipped/camera.pgm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:  # magic, width, height, maxval; no comments in this file
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
width, height = int(fields[1]), int(fields[2])
head, raster = data[:at + 1], data[at + 1:]
rows = [raster[y * width:(y + 1) * width] for y in range(height)]
open(sys.argv[2], "wb").write(head + b"".join(reversed(rows)))
PY
"$ref/vqdata" from-image "$work/flipped/camera.pgm" "$work/flipped.ts" -f >/dev/null
"$ref/vqdata" from-image "$root/data/camera.pgm" "$work/two.ts" --block 512x256 -f >/dev/null
for seed in 1 2; do
  VQ_SEED=$seed "$ref/vqbreed" -Q0 -S16 -N1 -O "$work/cam.ts" "$work/sol$seed.cb" >/dev/null
  "$ref/vqdata" assign "$work/cam.ts" "$work/sol$seed.cb" "$work/sol$seed.pa" -f >/dev/null
done

failed=0
# A folder with the inputs of every case.
inputs() {
  mkdir "$1"
  cp "$work/cam.ts" "$1/t.ts"
  cp "$work/two.ts" "$1/two.ts"
  for seed in 1 2; do cp "$work/sol$seed.cb" "$work/sol$seed.pa" "$1/"; done
}

# case NAME PROCESSES 'FILE=SOURCE ...' EXPECTED PROGRAM ARGS... - the
# folders r0.. get the inputs, then the last process's files are replaced
# as FILE=SOURCE says (an empty SOURCE removes the file); EXPECTED is a
# pattern that the one ERROR line must match, or "" for a run that must
# write what one process of the reference build writes.
case_() {
  local name=$1 R=$2 changes=$3 expected=$4 program=$5
  shift 5
  rm -rf "$work"/r* "$work/single"
  for ((r = 0; r < R; r++)); do inputs "$work/r$r"; done
  local last=$((R - 1)) change
  for change in $changes; do
    if [ -n "${change#*=}" ]; then
      cp "$work/${change#*=}" "$work/r$last/${change%%=*}"
    else
      rm "$work/r$last/${change%%=*}"
    fi
  done
  VQ_SEED=4 timeout 120 "${run_mpi[@]}" "$R" "$work/in-own-folder" "$mpi/$program" "$@" >"$work/out" 2>"$work/err"
  local status=$? bad=""
  local errors
  errors=$(grep '^ERROR' "$work/err")
  if [ -z "$expected" ]; then
    [ "$status" = 0 ] && [ -z "$errors" ] || bad="$bad status $status"
    inputs "$work/single"
    (cd "$work/single" && VQ_SEED=4 "$ref/$program" "$@" >/dev/null 2>&1)
    local file
    for file in "$work"/single/out*; do
      cmp -s "$file" "$work/r0/$(basename "$file")" || bad="$bad $(basename "$file")"
    done
    [ -e "$work/single/out.cb" ] || bad="$bad no-output"
  else
    [ "$status" = 255 ] || bad="$bad status $status"
    [ "$(printf '%s\n' "$errors" | grep -c .)" = 1 ] || bad="$bad $(printf '%s\n' "$errors" | grep -c .) error lines"
    printf '%s\n' "$errors" | grep -Eq -- "$expected" || bad="$bad message"
    [ -z "$(find "$work"/r* -name 'out*' -print -quit)" ] || bad="$bad wrote"
  fi
  if [ -n "$bad" ]; then
    echo "WRONG   $name:$bad"
    sed 's/^/    /' "$work/err" | head -5
    failed=$((failed + 1))
  else
    echo "ok      $name${errors:+: $errors}"
  fi
}

breed=(vqbreed -S8 -N2 t.ts out.cb)
case_ "same files" 2 "" "" "${breed[@]}"
case_ "another vector length" 2 "t.ts=long.ts" \
  "^ERROR: t.ts differs between the processes of the run: DimensionY is 8 in process 1 and 4 in process 0" \
  "${breed[@]}"
case_ "same shape, other values" 2 "t.ts=flipped.ts" \
  "^ERROR: t.ts differs between the processes of the run: the checksum of the records sampled .* in process 1 " \
  "${breed[@]}"
case_ "missing in process 2" 3 "t.ts=" \
  "^ERROR: t.ts differs between the processes of the run: process 2 cannot read it \(Cannot find the file: t.ts\)" \
  "${breed[@]}"
case_ "two vectors on three processes" 3 "" \
  "^ERROR: The training set two.ts has 2 vectors, fewer than the 3 processes of the run" \
  vqbreed -S1 -N1 two.ts out.cb
grep -q 'Version' "$work/out" && { echo "WRONG   two vectors on three processes: the banner came first"; failed=$((failed + 1)); }

mate=(vqmate -G1 t.ts sol1 sol2 out)
case_ "vqmate, same files" 2 "" "" "${mate[@]}"
case_ "vqmate, another training set" 2 "t.ts=flipped.ts" \
  "^ERROR: t.ts differs between the processes of the run: the checksum of the records sampled" "${mate[@]}"
case_ "vqmate, another codebook" 2 "sol1.cb=sol2.cb" \
  "^ERROR: sol1.cb differs between the processes of the run: the checksum of the records is" "${mate[@]}"
case_ "vqmate, another partitioning" 2 "sol1.pa=sol2.pa" \
  "^ERROR: sol1.pa differs between the processes of the run: " "${mate[@]}"
case_ "vqmate, a parent missing" 2 "sol2.pa=" \
  "^ERROR: sol2.pa differs between the processes of the run: process 1 cannot read it" "${mate[@]}"

echo "mpi_differing_inputs: $failed wrong"
exit "$failed"
