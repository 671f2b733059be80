#!/usr/bin/env bash
# same_output.sh OLD_BUILD NEW_BUILD [THREADS...]
#
# Runs vqbreed and vqmate of two builds on the same inputs with the same
# pinned seeds (VQ_SEED) and compares standard output, standard error, the
# exit status and every written file byte for byte. Time fields of the
# result lines ("h:mm:ss") are the one thing allowed to differ.
#
# The option sets cover every crossing method 0-8, every initial method,
# every selection, mutations with both random-vector kinds, annealing noise
# of both distributions and decrease functions, GLA and GLA of the best,
# quiet levels 0-5, the ways a generation's children are made side by side
# (crossing and mutation drawing or not, noise or not), runs to convergence,
# and option sets that end with an error, whose message and status must be
# the same too. THREADS lists the processor sets to run on through taskset,
# or VQ_THREADS=N for N threads on every processor (default: "0" for one
# thread, every processor, and VQ_THREADS=7); output must not depend on it.
#
# Prints one line per run that differs and a summary; exits 1 on any
# difference.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [CPUSET|VQ_THREADS=N...]" >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
cpusets=("$@")
[ ${#cpusets[@]} -gt 0 ] || cpusets=(0 "0-$(($(nproc) - 1))" VQ_THREADS=7)
# launch SETTING PROGRAM ARGS...: PROGRAM on the processors or threads of
# SETTING (a build that knows no VQ_THREADS runs on every processor).
launch() {
  case $1 in
    VQ_THREADS=*) env "$1" taskset -c "0-$(($(nproc) - 1))" "${@:2}" ;;
    *) taskset -c "$1" "${@:2}" ;;
  esac
}
here=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# Inputs, made once with the old build's tool: every 4th camera block
# (4096 vectors of 16 elements), and a small set of 3x2 vectors with
# frequencies and names from a table.
"$old/vqdata" from-image "$here/data/camera.pgm" "$work/full.ts" -f >/dev/null
"$old/vqdata" to-csv "$work/full.ts" "$work/full.csv" -f >/dev/null
awk 'NR == 1 || (NR - 2) % 4 == 0' "$work/full.csv" >"$work/quarter.csv"
"$old/vqdata" from-csv "$work/quarter.csv" "$work/cam.ts" --dims 4x4 -f >/dev/null
rm -f "$work/full.ts" "$work/full.csv" "$work/quarter.csv"
python3 - "$work/small.csv" <<'EOF'
import random, sys
random.seed(5)
with open(sys.argv[1], "w") as f:
    f.write("a,b,c,d,e,g,freq\n")
    for i in range(300):
        v = [random.randint(0, 90) for _ in range(6)]
        f.write(",".join(map(str, v)) + ",%d\n" % random.randint(1, 9))
EOF
"$old/vqdata" from-csv "$work/small.csv" "$work/small.ts" --dims 3x2 -f >/dev/null

norm() { sed -E 's/[0-9]+:[0-9][0-9]:[0-9][0-9]/T/g' "$1"; }

runs=0
fails=0
# run NAME SEED PROGRAM ARGS... : runs PROGRAM of both builds in folders of
# their own (inputs linked in) and compares. With FAILING=1 the run must
# fail in the old build (an option set that ends with an error).
run() {
  local name=$1 seed=$2 prog=$3 cpus=$4
  shift 4
  local b d
  for b in old new; do
    d="$work/run/$b"
    rm -rf "$d" && mkdir -p "$d"
    cp "$work"/*.ts "$d"/
    [ -d "$work/parents" ] && cp "$work"/parents/* "$d"/
    local bin
    [ $b = old ] && bin=$old || bin=$new
    (cd "$d" && VQ_SEED=$seed launch "$cpus" "$bin/$prog" "$@" >stdout.txt 2>stderr.txt </dev/null
     echo $? >status.txt)
    norm "$d/stdout.txt" >"$d/stdout.txt.n" && mv "$d/stdout.txt.n" "$d/stdout.txt"
  done
  runs=$((runs + 1))
  # A set that fails in both builds would compare equal without testing
  # anything: it is reported.
  if [ -n "${FAILING:-}" ]; then
    if [ "$(cat "$work/run/old/status.txt")" = 0 ]; then
      echo "SUCCEEDS IN THE OLD BUILD [cpus $cpus] $name: $prog $* (an error set)"
      fails=$((fails + 1))
    fi
  elif [ "$(cat "$work/run/old/status.txt")" != 0 ]; then
    echo "FAILS IN THE OLD BUILD [cpus $cpus] $name: $prog $* ($(head -c 200 "$work/run/old/stderr.txt"))"
    fails=$((fails + 1))
  fi
  if ! diff -r -q "$work/run/old" "$work/run/new" >/dev/null; then
    fails=$((fails + 1))
    echo "DIFFERS [cpus $cpus] $name: $prog $*"
    diff -r "$work/run/old" "$work/run/new" | head -n 6 | sed 's/^/    /'
  fi
}

breed_sets=(
  "-Q0 -S32 -N3"
  "-Q1 -S32 -N3"
  "-Q2 -S32 -N3"
  "-Q3 -S16 -N2"
  "-Q4 -S16 -N2"
  "-Q5 -S8 -N1 -Z2"
  "-S64 -N4 -C0"
  "-S64 -N4 -C1"
  "-S64 -N4 -C2"
  "-S64 -N4 -C3"
  "-S64 -N4 -C4"
  "-S64 -N4 -C5"
  "-S64 -N4 -C5,0"
  "-S32 -N3 -C6"
  "-S32 -N3 -C6,0"
  "-S64 -N4 -C7"
  "-S64 -N4 -C7,0"
  "-S64 -N4 -C8"
  "-S32 -N3 -I1"
  "-S32 -N3 -I2"
  "-S32 -N3 -I3 -G2"
  "-S32 -N3 -I4 -G2"
  "-S32 -N3 -I5"
  "-S32 -N4 -E2"
  "-S32 -N4 -E3"
  "-S32 -N4 -E4 -Z5"
  "-S32 -N4 -M3"
  "-S32 -N4 -M3,1"
  "-S32 -N4 -R1"
  "-S32 -N4 -R2,1"
  "-S32 -N4 -R3,0,0,30,5"
  "-S32 -N4 -G2"
  "-S32 -N4 -G2,1 -Z6"
  "-S256 -G2 -N3"
  "-S32 -N0 -Z4"
  "-Q3 -S32 -N3 -C1 -M2"
  "-Q4 -S32 -N2 -C7"
  "-Q4 -S32 -N2 -C6"
  "-Q5 -S16 -N2 -Z3 -C7"
  "-Q5 -S16 -N2 -Z3 -C6"
  "-Q5 -S16 -N2 -Z3 -C1 -M1 -R1"
  "-Q5 -S16 -N2 -Z4 -E3 -G1,1"
  "-Q4 -S16 -N2 -Z4 -E4 -C8"
  "-Q3 -S16 -N3 -R1 -I4 -G1"
  "-Q1 -S32 -N3 -C6 -R1"
  "-Q0 -S32 -N2 -I5 -C8"
  "-S48 -N3 -C0 -I5"
  "-S48 -N3 -C8 -I3 -G1"
  "-S48 -N3 -C2 -M2,1"
  "-S48 -N3 -C3 -E2"
  "-S48 -N3 -C4 -E3"
  "-S48 -N3 -C5 -E4 -Z5"
  "-S48 -N3 -C6 -E2 -G1"
  "-S48 -N3 -C7 -E3 -R1"
  "-S48 -N3 -C8 -M1"
  "-S48 -N3 -C7 -R1,1"
  "-S48 -N3 -C1 -M2 -R1"
  "-S48 -N3 -C0 -R1,0,0,50,10"
  "-S48 -N3 -C7,0 -I5 -G1"
  "-S32 -N3 -I1 -R1"
  "-S32 -N3 -I2 -R1,1"
  "-S32 -N3 -I4 -R3,1,1,40,2 -G1"
  "-S32 -N3 -I5 -R1 -G2"
  "-S32 -N3 -I3 -G3,2 -Z5"
  "-S32 -N3 -G1,8 -Z8"
  "-S32 -N3 -G0,3"
  "-S32 -N0 -Z3 -C1"
  "-S32 -N0 -E3 -Z4"
  "-S24 -N5 -Z1"
  "-S24 -N3 -Z2 -E3"
  "-S24 -N3 -Z12 -E2"
  "-S24 -N3 -Z20 -E1 -C7"
  "-S100 -N2 -Z3"
  "-S7 -N4 -Z4 -C2"
  "-S500 -N1 -Z2 -C7"
  "-S32 -N2 -M200"
  "-O -S32 -N2"
)
small_sets=(
  "-S10 -N5"
  "-S10 -N5 -C1 -M2,1"
  "-S10 -N5 -C6 -I5"
  "-S20 -N5 -E3 -R1"
  "-S10 -N5 -C2 -M2,1"
  "-S10 -N5 -C8 -E3"
  "-S10 -N5 -I2 -R1,1"
  "-S10 -N5 -C7 -M1,1 -G1,2"
  "-S30 -N3 -I5 -C7,0"
  "-S10 -N0 -C3"
  "-Q5 -S6 -N2 -Z3 -M1,1"
)
# Option sets that end with an error (on cam.ts, then on small.ts).
breed_error_sets=(
  "-S5000 -N1"
  "-S0"
  "-X1"
  "-C9"
  "-S8 -N1 -E4 -Z13"
)
small_error_sets=(
  "-S160 -I5"
  "-S300 -N1"
)
mate_sets=(
  "-Q0"
  "-Q1"
  "-Q2"
  "-Q3"
  "-C0"
  "-C1"
  "-C2"
  "-C3"
  "-C4"
  "-C5"
  "-C6"
  "-C7"
  "-C8"
  "-M4"
  "-G3"
  "-C1 -M2 -G1"
  "-Q4"
  "-Q5"
  "-C0 -M3 -G2"
  "-C2 -M1"
  "-C3 -G1"
  "-C5 -M5 -G2"
  "-C6 -G1"
  "-C7 -M2"
  "-C8 -G2"
  "-Q3 -C1"
  "-Q0 -C7 -G1"
  "-O -C4"
  "-M100"
  "-G10"
)
mate_error_sets=(
  "-C9"
  "-M30001"
)

for cpus in "${cpusets[@]}"; do
  seed=11
  for opts in "${breed_sets[@]}"; do
    # shellcheck disable=SC2086
    run "breed $seed" $seed vqbreed "$cpus" $opts cam.ts out.cb
    seed=$((seed + 1))
  done
  for opts in "${small_sets[@]}"; do
    # shellcheck disable=SC2086
    run "breed-small $seed" $seed vqbreed "$cpus" $opts small.ts out.cb
    seed=$((seed + 1))
  done
  for opts in "${breed_error_sets[@]}"; do
    # shellcheck disable=SC2086
    FAILING=1 run "breed-error $seed" $seed vqbreed "$cpus" $opts cam.ts out.cb
    seed=$((seed + 1))
  done
  for opts in "${small_error_sets[@]}"; do
    # shellcheck disable=SC2086
    FAILING=1 run "breed-small-error $seed" $seed vqbreed "$cpus" $opts small.ts out.cb
    seed=$((seed + 1))
  done
done

# Parents for vqmate: two codebooks of the old build, each with the
# partitioning of its nearest code vectors (first smallest distance).
mkdir -p "$work/parents"
for p in 1 2; do
  VQ_SEED=$((100 + p)) "$old/vqbreed" -Q0 -S48 -N2 "$work/cam.ts" "$work/parents/p$p.cb" >/dev/null
  "$old/vqdata" to-csv "$work/parents/p$p.cb" "$work/p$p.csv" -f >/dev/null
done
"$old/vqdata" to-csv "$work/cam.ts" "$work/cam.csv" -f >/dev/null
python3 - "$work" <<'EOF'
import sys
w = sys.argv[1]
def rows(name):
    with open(name) as f:
        lines = f.read().split("\n")[1:]
    return [[int(x) for x in l.split(",")[:16]] for l in lines if l]
ts = rows(w + "/cam.csv")
for p in (1, 2):
    cb = rows(w + "/p%d.csv" % p)
    with open(w + "/parents/p%d.pa" % p, "w") as f:
        f.write("VQ PARTITIONING 2.0\n%d\n%d\n%s\n" % (len(cb), len(ts), "-" * 37))
        for v in ts:
            best, bi = None, 0
            for i, c in enumerate(cb):
                d = sum((a - b) ** 2 for a, b in zip(v, c))
                if best is None or d < best:
                    best, bi = d, i
            f.write("%d\n" % (bi + 1))
EOF

for cpus in "${cpusets[@]}"; do
  seed=500
  for opts in "${mate_sets[@]}"; do
    # shellcheck disable=SC2086
    run "mate $seed" $seed vqmate "$cpus" $opts cam.ts p1 p2 child
    seed=$((seed + 1))
  done
  for opts in "${mate_error_sets[@]}"; do
    # shellcheck disable=SC2086
    FAILING=1 run "mate-error $seed" $seed vqmate "$cpus" $opts cam.ts p1 p2 child
    seed=$((seed + 1))
  done
done

sets=$((${#breed_sets[@]} + ${#small_sets[@]} + ${#breed_error_sets[@]} + ${#small_error_sets[@]} +
  ${#mate_sets[@]} + ${#mate_error_sets[@]}))
echo "same_output: $runs runs of $sets option sets, $fails differ (old $old, new $new)"
[ $fails -eq 0 ]
