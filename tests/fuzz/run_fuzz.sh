#!/usr/bin/env bash
# run_fuzz.sh BUILD [SECONDS] - runs every fuzz target of BUILD/fuzz for
# SECONDS (default 60) at once, each on its corpus BUILD/corpus/TARGET
# (seeded by make_corpus.sh and kept between runs), and reports the
# executions and findings of each. A finding is a crash, a sanitizer
# report, a leak, an input that takes over 2 s or one that allocates over
# 1 GiB; its input is kept in BUILD/findings/TARGET. Exits 1 when any
# target has a finding.
set -uo pipefail
build=$(cd "${1:?usage: run_fuzz.sh BUILD [SECONDS]}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
seeds=$build/seeds
rm -rf "$seeds"
"$here/make_corpus.sh" "$seeds"

targets=()
for t in "$build"/fuzz/*_fuzz; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
if [ ${#targets[@]} -eq 0 ]; then
  echo "run_fuzz.sh: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  # Standard error of the runs (the library's own messages for every bad
  # input) is closed; libFuzzer keeps its reports on a copy of it. Standard
  # input is empty, for command lines that read it (vqdata plot -).
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=1024 -malloc_limit_mb=1024 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
    "$build/corpus/$t" "$seeds/$t" </dev/null > "$build/findings/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-20s %12s %8s  %s\n' target executions corpus findings
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  status=$?
  log=$build/findings/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus=$(ls "$build/corpus/$t" | wc -l)
  found=$(ls "$build/findings/$t" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | tr '\n' ' ')
  if [ $status -ne 0 ] || [ -n "$found" ]; then
    failed=1
    printf '%-20s %12s %8s  %s\n' "$t" "${runs:-?}" "$corpus" "${found:-status $status} (see $log)"
  else
    printf '%-20s %12s %8s  %s\n' "$t" "${runs:-?}" "$corpus" none
  fi
done
exit $failed
