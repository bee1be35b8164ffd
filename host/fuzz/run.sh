#!/usr/bin/env bash
# Fuzzes every target of the sanitizer build for FUZZ_SECONDS each (default
# 60) and prints one line per target: executions, executions per second,
# coverage (edges and features) and findings.
#
#   bash host/fuzz/run.sh build/sanitize [TARGET...]
#
# New inputs that reach new code go to BUILD/fuzz-corpus/TARGET (kept between
# runs); crashes, leaks, timeouts and failed properties go to
# BUILD/fuzz-findings/TARGET/. A finding, once fixed, belongs in the seed
# corpus host/fuzz/corpus/TARGET/ so that `make test` keeps replaying it.
# FUZZ_PARALLEL=N runs N targets at once (default 1).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(realpath "${1:?usage: run.sh SANITIZE_BUILD_DIR [TARGET...]}")
shift
SECONDS_EACH=${FUZZ_SECONDS:-60}
PARALLEL=${FUZZ_PARALLEL:-1}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for bin in "$BUILD"/fuzz/fuzz_*; do targets+=("$(basename "$bin")"); done
fi

fuzz_one() {
  local name=$1 bin=$BUILD/fuzz/$1
  local corpus=$BUILD/fuzz-corpus/$name findings=$BUILD/fuzz-findings/$name
  local log=$BUILD/fuzz-logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  "$bin" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$ROOT/host/fuzz/corpus/$name" \
    >"$log" 2>&1
  local status=$?
  local execs rate cov ft found
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  rate=$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | awk '{print $2}')
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | awk '{print $2}')
  found=$(find "$findings" -type f | wc -l)
  printf '%-20s %5ss  execs %10s  exec/s %7s  cov %5s  ft %6s  findings %s%s\n' "$name" \
    "$SECONDS_EACH" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found" \
    "$( ((status != 0)) && echo "  (exit $status, see $log)")"
  ((status == 0 && found == 0))
}
export -f fuzz_one
export BUILD ROOT SECONDS_EACH

echo "Fuzzing ${#targets[@]} targets for ${SECONDS_EACH}s each, $PARALLEL at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$PARALLEL" -I{} bash -c 'fuzz_one "$@"' _ {}
